#pragma once
// A clock the test moves by hand; a sleep moves it by the sleep's length at once.
#include <atomic>
#include <thread>

#include "printer3d/clock.h"

namespace quorvex::printer3d::testing {

class TestClock final : public Printer3dClock {
public:
    Instant now() override { return Instant(std::chrono::nanoseconds(ns_.load())); }
    void sleep_for(std::chrono::milliseconds duration) override { advance(duration); }
    void advance(std::chrono::nanoseconds by) { ns_ += by.count(); }

private:
    std::atomic<std::int64_t> ns_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
};

// A clock that holds still while the link's threads really sleep: a simulated print started under it
// never moves on, however the test's thread is scheduled.
class StillClock final : public Printer3dClock {
public:
    Instant now() override { return Instant(std::chrono::hours(1)); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace quorvex::printer3d::testing
