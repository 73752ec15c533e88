#pragma once
// Turns the bytes a controller sends into lines: CR and LF both end a line, empty lines are
// dropped, invalid UTF-8 becomes U+FFFD, and a line longer than 4096 bytes is dropped whole, so a
// device that never ends a line (a wrong baud rate) cannot make it grow. Pure; not thread-safe.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvex::machine {

// A partial line longer than this is dropped whole.
inline constexpr std::size_t max_line_bytes = 4096;

class LineAssembler {
public:
    // Appends the lines `bytes` completes to `lines`; a partial line waits for the next call.
    void feed(std::span<const std::uint8_t> bytes, std::vector<std::string>& lines);
    // The bytes of over-long lines dropped since the last call.
    std::uint64_t take_discarded();

private:
    std::string partial_;
    std::uint64_t discarded_ = 0;
    bool discarding_ = false;
};

}  // namespace quorvex::machine
