#pragma once
// A value reachable only under its own mutex: `auto db = ctx.db.lock(); db->execute(...)`.
#include <memory>
#include <mutex>
#include <optional>

namespace quorvex {

template <typename T>
class Guarded {
public:
    class Locked {
    public:
        Locked(std::unique_lock<std::mutex> lock, T* value) : lock_(std::move(lock)), value_(value) {}
        T* operator->() const { return value_; }
        T& operator*() const { return *value_; }
        T* get() const { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Guarded() : value_(std::make_unique<T>()) {}
    explicit Guarded(std::unique_ptr<T> value) : value_(std::move(value)) {}

    Locked lock() { return Locked(std::unique_lock(mutex_), value_.get()); }
    // Never waits: empty when another thread holds the lock.
    std::optional<Locked> try_lock() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Locked(std::move(lock), value_.get());
    }

private:
    std::mutex mutex_;
    std::unique_ptr<T> value_;
};

}  // namespace quorvex
