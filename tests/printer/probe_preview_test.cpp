// The preview: the ten packets the read-only probe would send, byte for byte, and the scripted
// transport it runs on.
#include <gtest/gtest.h>

#include "base/record.h"
#include "printer/probe_mock.h"
#include "printer/probe_session.h"
#include "printer/usb_printer.h"
#include "probe_support.h"

namespace quorvex::printer {
namespace {
using namespace std::chrono_literals;

TEST(ProbePreview, TenFramesOfTheSpecifiedBytes) {
    ASSERT_TRUE(hardware_disabled_by_env());  // works with hardware access switched off
    const std::vector<PreviewFrame> expected{
        {"ExitPacketMode (force out before entry)", "0000001b0140454a4c20313238342e340a40454a4c20202020200a",
         27},
        {"EnterIEEE (EpsonPackingCommand)", "0000001b0140454a4c20313238342e340a40454a4c0a40454a4c0a", 27},
        {"Init (rev 0x10)", "0000000801000010", 8},
        {"GetSocketID(\"EPSON-CTRL\")", "000000110100094550534f4e2d4354524c", 17},
        {"OpenChannel(ctrl sid 0x02, 512/512)", "0000001101000102020200020000000000", 17},
        {"CreditRequest (ask for send credit)", "0000000d01000402020080ffff", 13},
        {"st status query (data packet)", "0202000b00017374010001", 11},
        {"Credit(1) before reply read", "0000000b01000302020001", 11},
        {"CloseChannel", "0000000a010002020200", 10},
        {"ExitPacketMode blob (no ESC @)", "0000001b0140454a4c20313238342e340a40454a4c20202020200a", 27},
    };
    testing::ManualClock clock;
    const ProbePreview first = run_probe_preview(clock);
    EXPECT_EQ(first.frames, expected);
    EXPECT_EQ(first.total_bytes, 168u);
    EXPECT_EQ(first.note,
              "DRY RUN: no hardware was touched. These are the exact bytes the read-only probe would "
              "transmit, in order; the state machine was driven by scripted mock replies, which are not "
              "device data and are not shown.");
    EXPECT_TRUE(clock.sleeps.empty());
    // No timestamps: a second preview is the same reply, to the byte.
    EXPECT_EQ(json::to_text(run_probe_preview()), json::to_text(first));
    EXPECT_TRUE(json::to_text(first).starts_with(
        R"x({"frames":[{"label":"ExitPacketMode (force out before entry)","hex":)x"));
}

TEST(MockProbeTransport, ReadsAndWritesAsScripted) {
    testing::ManualClock clock;
    MockProbeTransport mock;
    mock.clock = &clock;
    mock.failing_write = 0;
    mock.script = {MockReply::reply(std::vector<std::uint8_t>(600, 0xAB)), MockReply::reply({1, 2}),
                   MockReply::delayed({3}, 3s), MockReply::error("bus gone"), MockReply::timeout()};
    const std::vector<std::uint8_t> packet{9, 9};

    auto failed = mock.write_bulk(packet, 2s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (IoError{IoError::Kind::Other, "mock: scripted write failure"}));
    EXPECT_TRUE(mock.written.empty());
    EXPECT_EQ(mock.write_bulk(packet, 2s), 2u);  // the index was cleared: this is write 0
    EXPECT_EQ(mock.write_bulk(packet, 2s), 2u);
    EXPECT_EQ(mock.written.size(), 2u);

    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(mock.read_bulk(buffer, 2s), 512u);  // the rest of the entry is lost
    EXPECT_EQ(mock.read_bulk(buffer, 2s), 2u);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(mock.read_bulk(buffer, 1ms), 1u);  // the delay whatever the time-out
    EXPECT_EQ(clock.sleeps, std::vector<std::chrono::nanoseconds>{3s});
    EXPECT_EQ(mock.read_bulk(buffer, 2s).error(), (IoError{IoError::Kind::Other, "bus gone"}));
    EXPECT_EQ(mock.read_bulk(buffer, 2s).error(),
              (IoError{IoError::Kind::TimedOut, "mock: scripted timeout (no reply)"}));
    EXPECT_EQ(mock.read_bulk(buffer, 2s).error(),
              (IoError{IoError::Kind::TimedOut, "mock: script exhausted (no reply)"}));
}

TEST(ProbePreview, AFailedScriptStillShowsWhatWasSent) {
    testing::ManualClock clock;
    MockProbeTransport mock = build_preview_script();
    mock.clock = &clock;
    mock.script.resize(4);  // nothing after the GetSocketID reply
    const auto r = run_status_session(mock, clock);
    EXPECT_EQ(r.failure, "OpenChannel reply: read failed: mock: script exhausted (no reply)");
    EXPECT_EQ(r.transcript.back().label, "ExitPacketMode blob (cleanup after failure, no ESC @)");
}

}  // namespace
}  // namespace quorvex::printer
