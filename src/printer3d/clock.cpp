/*
 * Backs the printer clock interface with steady_clock and a real thread sleep, through one
 * function-local static that is built on first use.
 */
#include "printer3d/clock.h"

#include <thread>

namespace quorvex::printer3d {
namespace {

class SystemClock final : public Printer3dClock {
public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Printer3dClock& system_printer3d_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace quorvex::printer3d
