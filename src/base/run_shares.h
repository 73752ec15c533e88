#pragma once
// Splitting one piece of work over threads of its own.
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvex {

// Runs work(0) … work(n − 1), each on a thread of its own (work(0) on the caller's), and returns
// once all have ended. Where no thread can be had, the caller runs that share itself.
template <typename Work>
void run_shares(std::size_t n, const Work& work) {
    std::vector<std::thread> pool;
    std::vector<std::size_t> inline_shares;
    for (std::size_t k = 1; k < n; ++k) {
        try {
            pool.emplace_back([&work, k] { work(k); });
        } catch (const std::system_error&) {
            inline_shares.push_back(k);
        }
    }
    if (n > 0) work(0);
    for (const std::size_t k : inline_shares) work(k);
    for (auto& thread : pool) thread.join();
}

}  // namespace quorvex
