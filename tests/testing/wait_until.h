#pragma once
// Waits for something another thread does, by looking again until it holds (no fixed sleep).
#include <chrono>
#include <thread>

namespace quorvex::testing {

// True once `ready()` holds; false if it still does not after `limit` (a stuck thread).
template <typename Ready>
bool wait_until(Ready&& ready, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace quorvex::testing
