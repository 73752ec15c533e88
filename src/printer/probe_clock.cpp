/*
 * Implements the probe clock on the standard steady clock and hands out one shared instance, built
 * on the first call.
 */
#include "printer/probe_clock.h"

#include <thread>

namespace quorvex::printer {

namespace {
class SteadyProbeClock final : public ProbeClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};
}  // namespace

ProbeClock& steady_probe_clock() {
    static SteadyProbeClock clock;
    return clock;
}

}  // namespace quorvex::printer
