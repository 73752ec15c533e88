#pragma once
// The one clock of the 3D printer links: the monotonic present and a sleep. The poll loop, the
// silence rule, the query spacing, the automatic-report window and the simulator read it, so a
// test can move it by seconds without waiting.
#include <chrono>

namespace quorvex::printer3d {

using Instant = std::chrono::steady_clock::time_point;

class Printer3dClock {
public:
    virtual ~Printer3dClock() = default;
    virtual Instant now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The steady clock and a real sleep.
Printer3dClock& system_printer3d_clock();

}  // namespace quorvex::printer3d
