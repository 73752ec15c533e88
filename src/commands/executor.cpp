#include "commands/executor.h"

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
            // Surplus threads go away after a quiet spell; their std::thread is joined at the end.
            if (!woke && live_ > keep_) {
                --live_;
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

namespace {
std::size_t cores() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : n;
}
}  // namespace

Executor::Executor() : tasks_(cores(), cores(), 10000), blocking_(0, 512, 10000) {}

}  // namespace quorvex::commands
