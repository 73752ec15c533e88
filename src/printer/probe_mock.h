#pragma once
// A probe transport that answers from a fixed script instead of a USB device, and the preview built
// on it: the status session run against the script, keeping only the packets it transmitted. The
// scripted replies only steer the session along its successful path; they are not device data.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "printer/probe_clock.h"
#include "printer/usb_printer.h"

namespace quorvex::printer {

struct MockReply {
    enum class Kind { Reply, DelayedReply, Timeout, Error };
    Kind kind = Kind::Reply;
    std::vector<std::uint8_t> bytes;
    std::chrono::nanoseconds delay{};
    std::string message;  // Error only

    static MockReply reply(std::vector<std::uint8_t> bytes) {
        return {Kind::Reply, std::move(bytes), {}, {}};
    }
    static MockReply delayed(std::vector<std::uint8_t> bytes, std::chrono::nanoseconds delay) {
        return {Kind::DelayedReply, std::move(bytes), delay, {}};
    }
    static MockReply timeout() { return {Kind::Timeout, {}, {}, {}}; }
    static MockReply error(std::string message) { return {Kind::Error, {}, {}, std::move(message)}; }
};

// Ignores every time-out it is passed; a delayed reply sleeps on `clock`.
class MockProbeTransport final : public ProbeTransport {
public:
    std::optional<std::size_t> failing_write;  // the write with this index fails once
    std::deque<MockReply> script;
    std::vector<std::vector<std::uint8_t>> written;
    ProbeClock* clock = &steady_probe_clock();

    IoResult<std::size_t> write_bulk(std::span<const std::uint8_t> bytes,
                                     std::chrono::nanoseconds timeout) override;
    IoResult<std::size_t> read_bulk(std::span<std::uint8_t> buffer,
                                    std::chrono::nanoseconds timeout) override;
};

// The 15-byte ST2 payload of the script ("@BDC ST2" CR LF, length 3, printer state IDLE) and the
// data packet on socket 0x02 that carries it.
std::vector<std::uint8_t> mock_st2_payload();
std::vector<std::uint8_t> mock_status_reply_packet(std::span<const std::uint8_t> payload);

// The nine scripted replies that walk the session along its successful path.
MockProbeTransport build_preview_script();

struct PreviewFrame {
    std::string label;
    std::string hex;
    std::uint64_t byte_count = 0;
    bool operator==(const PreviewFrame&) const = default;
};

struct ProbePreview {
    std::vector<PreviewFrame> frames;
    std::uint64_t total_bytes = 0;
    std::string note;
    bool operator==(const ProbePreview&) const = default;
};

// The frames a session transmitted, in order, with the preview's note.
struct StatusSessionResult;
ProbePreview probe_preview_of(const StatusSessionResult& session);

// Runs the session over the preview script and keeps the transmitted frames. Touches no device
// and does not consult the hardware switch.
ProbePreview run_probe_preview(ProbeClock& clock = steady_probe_clock());

}  // namespace quorvex::printer

namespace quorvex::json {

template <>
struct RecordTraits<printer::PreviewFrame> {
    using T = printer::PreviewFrame;
    static constexpr std::string_view name = "PreviewFrame";
    static constexpr auto fields =
        std::make_tuple(field("label", &T::label), field("hex", &T::hex), field("byteCount", &T::byte_count));
};

template <>
struct RecordTraits<printer::ProbePreview> {
    using T = printer::ProbePreview;
    static constexpr std::string_view name = "ProbePreview";
    static constexpr auto fields = std::make_tuple(
        field("frames", &T::frames), field("totalBytes", &T::total_bytes), field("note", &T::note));
};

}  // namespace quorvex::json
