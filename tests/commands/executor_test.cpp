#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "commands/executor.h"

namespace quorvex::commands {
namespace {

// Waits until every surplus worker has ended (each ends after 1 ms without work).
void wait_until_no_worker_runs(ThreadPool& pool) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool.live_count() != 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the idle workers never ended";
        std::this_thread::yield();
    }
}

// A blocking pool grows for a burst and shrinks after it, all day: the threads of workers that
// ended are joined, so it never holds more threads than one burst needs.
TEST(ThreadPool, WorkersThatEndedAreJoinedNotHeld) {
    ThreadPool pool(0, 8, 1);
    for (int burst = 0; burst < 40; ++burst) {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::vector<std::future<void>> done;
        for (int i = 0; i < 3; ++i) {
            auto task = std::make_shared<std::packaged_task<void()>>([released] { released.wait(); });
            done.push_back(task->get_future());
            pool.post([task] { (*task)(); });
        }
        release.set_value();
        for (auto& d : done) d.get();
        wait_until_no_worker_runs(pool);
        EXPECT_LE(pool.held_count(), 3u) << "burst " << burst;
    }
}

}  // namespace
}  // namespace quorvex::commands
