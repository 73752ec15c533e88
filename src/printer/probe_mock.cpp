/*
 * Plays a scripted printer to the status session and turns the session's transcript into a
 * preview. Each read takes one entry off the front of the script, and each successful write is
 * stored, so the script's order has to match the order in which the session reads.
 * `run_probe_preview` builds the script, runs the real session over it and passes the result to
 * `probe_preview_of`, which keeps only the transmitted entries.
 */
#include "printer/probe_mock.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/panic.h"
#include "printer/probe_session.h"

namespace quorvex::printer {

IoResult<std::size_t> MockProbeTransport::write_bulk(std::span<const std::uint8_t> bytes,
                                                     std::chrono::nanoseconds) {
    // The index counts stored writes. With the value 2, the third write fails and is not stored;
    // the setting is then cleared, so a repeat of that write goes through.
    if (failing_write && *failing_write == written.size()) {
        failing_write.reset();
        return tl::unexpected(IoError{IoError::Kind::Other, "mock: scripted write failure"});
    }
    written.emplace_back(bytes.begin(), bytes.end());
    return bytes.size();
}

IoResult<std::size_t> MockProbeTransport::read_bulk(std::span<std::uint8_t> buffer,
                                                    std::chrono::nanoseconds) {
    // An exhausted script looks like a silent printer, not like a broken test.
    if (script.empty())
        return tl::unexpected(IoError{IoError::Kind::TimedOut, "mock: script exhausted (no reply)"});
    MockReply entry = std::move(script.front());
    script.pop_front();
    switch (entry.kind) {
        case MockReply::Kind::Timeout:
            return tl::unexpected(IoError{IoError::Kind::TimedOut, "mock: scripted timeout (no reply)"});
        case MockReply::Kind::Error:
            return tl::unexpected(IoError{IoError::Kind::Other, std::move(entry.message)});
        case MockReply::Kind::DelayedReply:
            // Sleeps on the mock's clock before the bytes are handed over, so a test clock moves
            // by the scripted delay.
            clock->sleep(entry.delay);
            [[fallthrough]];
        case MockReply::Kind::Reply:
            break;
    }
    // The entry has already left the script, so bytes that do not fit in the buffer are dropped,
    // not kept for the next read.
    const std::size_t n = std::min(buffer.size(), entry.bytes.size());
    if (n > 0) std::memcpy(buffer.data(), entry.bytes.data(), n);
    return n;
}

std::vector<std::uint8_t> mock_st2_payload() {
    return {0x40, 0x42, 0x44, 0x43, 0x20, 0x53, 0x54, 0x32, 0x0D, 0x0A, 0x03, 0x00, 0x01, 0x01, 0x04};
}

std::vector<std::uint8_t> mock_status_reply_packet(std::span<const std::uint8_t> payload) {
    if (payload.size() > 4090) panic("mock payload fits");
    // The length counts the six header bytes too and is stored high byte first: 15 payload bytes
    // give 21, written as 0x00 0x15. The limit above keeps the total at 4096 or less.
    const std::size_t length = payload.size() + 6;
    // Sized once and filled in place (growing a six-byte list by the payload makes g++ 12 see a
    // copy past its end that is not there).
    std::vector<std::uint8_t> packet(length);
    const std::uint8_t header[] = {
        0x02, 0x02, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF),
        0x00, 0x01};
    std::copy(std::begin(header), std::end(header), packet.begin());
    std::copy(payload.begin(), payload.end(), packet.begin() + 6);
    return packet;
}

MockProbeTransport build_preview_script() {
    MockProbeTransport mock;
    std::vector<std::uint8_t> socket_reply{0x00, 0x00, 0x00, 0x13, 0x01, 0x00, 0x89, 0x00, 0x02};
    for (char c : std::string_view("EPSON-CTRL")) socket_reply.push_back(static_cast<std::uint8_t>(c));
    // The leading time-out is used up by the session's drain. The status packet comes after the
    // ten-byte credit reply because the session asks for credit before it reads data.
    mock.script = {
        MockReply::timeout(),
        MockReply::reply({0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0xC5, 0x00}),
        MockReply::reply({0x00, 0x00, 0x00, 0x09, 0x01, 0x00, 0x80, 0x00, 0x10}),
        MockReply::reply(std::move(socket_reply)),
        MockReply::reply(
            {0x00, 0x00, 0x00, 0x10, 0x01, 0x00, 0x81, 0x00, 0x02, 0x02, 0x02, 0x00, 0x02, 0x00, 0x00, 0x01}),
        MockReply::reply({0x00, 0x00, 0x00, 0x0C, 0x01, 0x00, 0x84, 0x00, 0x02, 0x02, 0x00, 0x01}),
        MockReply::reply({0x00, 0x00, 0x00, 0x0A, 0x01, 0x00, 0x83, 0x00, 0x02, 0x02}),
        MockReply::reply(mock_status_reply_packet(mock_st2_payload())),
        MockReply::reply({0x00, 0x00, 0x00, 0x0A, 0x01, 0x00, 0x82, 0x00, 0x02, 0x02}),
    };
    return mock;
}

ProbePreview run_probe_preview(ProbeClock& clock) {
    MockProbeTransport mock = build_preview_script();
    // Mock and session must share one clock, or a scripted delay would not count against the
    // session's deadlines.
    mock.clock = &clock;
    return probe_preview_of(run_status_session(mock, clock));
}

ProbePreview probe_preview_of(const StatusSessionResult& session) {
    ProbePreview preview;
    for (const auto& entry : session.transcript) {
        if (entry.direction != "TX") continue;
        preview.frames.push_back({entry.label, entry.hex, entry.byte_count});
        // Adds the full packet size, even where the transcript shortened the hex text.
        preview.total_bytes += entry.byte_count;
    }
    preview.note =
        "DRY RUN: no hardware was touched. These are the exact bytes the read-only probe would transmit, in "
        "order; the state machine was driven by scripted mock replies, which are not device data and are not "
        "shown.";
    return preview;
}

}  // namespace quorvex::printer
