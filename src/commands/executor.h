#pragma once
// The task runtime: a fixed pool of task threads for asynchronous commands, and a blocking pool
// that grows on demand for their slow work (files, imaging, devices, child processes).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex::commands {

class ThreadPool {
public:
    // `max_threads` workers at most; idle workers beyond `keep` end after `idle_ms`.
    ThreadPool(std::size_t keep, std::size_t max_threads, int idle_ms);
    ~ThreadPool();  // finishes queued work, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues the work. Throws (std::system_error, std::bad_alloc) only when no worker exists and
    // none can be started; the work is then not queued.
    void post(std::function<void()> work);

    // Workers running, and threads held (running or ended but not yet joined).
    std::size_t live_count();
    std::size_t held_count();

private:
    void worker();
    void join_retired();  // with mutex_ held

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> retired_;  // workers that ended and await their join
    std::size_t keep_;
    std::size_t max_threads_;
    int idle_ms_;
    std::size_t idle_ = 0;
    std::size_t live_ = 0;
    bool stopping_ = false;
};

class Executor {
public:
    Executor();
    ThreadPool& tasks() { return tasks_; }
    ThreadPool& blocking() { return blocking_; }

private:
    ThreadPool tasks_;
    ThreadPool blocking_;
};

}  // namespace quorvex::commands
