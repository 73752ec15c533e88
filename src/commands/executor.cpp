#include "commands/executor.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace quorvex::commands {

ThreadPool::ThreadPool(std::size_t keep, std::size_t max_threads, int idle_ms)
    : keep_(keep), max_threads_(max_threads), idle_ms_(idle_ms) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void ThreadPool::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    join_retired();
    queue_.push_back(std::move(work));
    // Threads start lazily: one more whenever nobody is idle to take the work.
    if (idle_ < queue_.size() && live_ < max_threads_) {
        try {
            threads_.emplace_back([this] { worker(); });
            ++live_;  // the new worker reads it only once this lock is released
        } catch (const std::exception&) {
            // Out of threads or memory: a live worker takes the work in turn; with none, the work is
            // handed back to the caller as the failure.
            if (live_ == 0) {
                queue_.pop_back();
                throw;
            }
        }
    }
    wake_.notify_one();
}

void ThreadPool::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (queue_.empty() && !stopping_) {
            ++idle_;
            bool woke = wake_.wait_for(lock, std::chrono::milliseconds(idle_ms_),
                                       [this] { return !queue_.empty() || stopping_; });
            --idle_;
            // Surplus threads go away after a quiet spell; the next post joins them, so a pool
            // that grows and shrinks all day holds no more threads than it runs.
            if (!woke && live_ > keep_) {
                --live_;
                retired_.push_back(std::this_thread::get_id());
                return;
            }
        }
        if (queue_.empty() && stopping_) {
            --live_;
            return;
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

// A retired worker has given up the lock for good, so its join only waits for the thread's exit.
void ThreadPool::join_retired() {
    if (retired_.empty()) return;
    std::erase_if(threads_, [this](std::thread& t) {
        if (std::find(retired_.begin(), retired_.end(), t.get_id()) == retired_.end()) return false;
        t.join();
        return true;
    });
    retired_.clear();
}

std::size_t ThreadPool::live_count() {
    std::lock_guard lock(mutex_);
    return live_;
}

std::size_t ThreadPool::held_count() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

namespace {
std::size_t cores() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : n;
}
}  // namespace

Executor::Executor() : tasks_(cores(), cores(), 10000), blocking_(0, 512, 10000) {}

}  // namespace quorvex::commands
