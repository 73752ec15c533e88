#pragma once
// Managed state: one value per type, registered once at start-up and looked up by any thread.
// A value lives until the process ends.
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace quorvex::state {

class Managed {
public:
    // Registers `value` under its type; a second value of a registered type is discarded.
    // Returns whether this value was kept.
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The registered value, or nullptr.
    template <typename T>
    T* try_get() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace quorvex::state
