#pragma once
// The growth of the process's peak resident size over a stretch of a test: the reset puts the
// high-water mark at what is resident now (Linux 4.0 and later), so what a reader held at its
// worst shows however briefly it held it. Pages a test built before the reset are not counted.
#include <cstdint>
#include <fstream>
#include <string>

namespace quorvex::testing {

// The "VmHWM:" figure of /proc/self/status in bytes; 0 when it is not there.
inline std::uint64_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

class PeakGrowth {
public:
    PeakGrowth() {
        std::ofstream("/proc/self/clear_refs") << "5";
        before_ = peak_resident_bytes();
    }
    // How far the peak rose above the resident size at construction.
    std::uint64_t bytes() const {
        const std::uint64_t now = peak_resident_bytes();
        return now > before_ ? now - before_ : 0;
    }

private:
    std::uint64_t before_ = 0;
};

}  // namespace quorvex::testing
