#pragma once
// One mutex per key, made on first use and dropped when its last user lets go: work on the same
// thing (one content hash) runs one at a time while work on different things runs side by side.
// Safe from any thread.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace quorvex {

class KeyedLocks {
    struct Entry {
        std::mutex mutex;
        std::size_t users = 0;  // guarded by KeyedLocks::mutex_
    };

public:
    // Holds the key's lock until it goes away.
    class Guard {
    public:
        Guard(KeyedLocks& owner, std::map<std::string, std::unique_ptr<Entry>>::iterator entry)
            : owner_(&owner), entry_(entry) {}
        Guard(Guard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), entry_(o.entry_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (!owner_) return;
            entry_->second->mutex.unlock();
            std::lock_guard lock(owner_->mutex_);
            if (--entry_->second->users == 0) owner_->entries_.erase(entry_);
        }

    private:
        KeyedLocks* owner_;
        std::map<std::string, std::unique_ptr<Entry>>::iterator entry_;
    };

    // Waits until no other guard holds `key`.
    [[nodiscard]] Guard lock(const std::string& key) {
        std::map<std::string, std::unique_ptr<Entry>>::iterator it;
        {
            std::lock_guard lock(mutex_);
            it = entries_.try_emplace(key, nullptr).first;
            if (!it->second) it->second = std::make_unique<Entry>();
            ++it->second->users;
        }
        it->second->mutex.lock();  // map iterators stay valid while other keys come and go
        return Guard(*this, it);
    }

    // How many callers hold `key` or wait for it: lets a test see that a thread is queued on it.
    std::size_t users(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(key);
        return it == entries_.end() ? 0 : it->second->users;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace quorvex
