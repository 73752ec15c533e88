// The serial side of identification: the recording link and its turn into exchanges, and the
// Marlin probe against the Virtual Super Racer and scripted printers on pseudo-terminals.
#include "catalog/serial_probes.h"

#include <algorithm>
#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "machine/line_assembler.h"
#include "machine/serial.h"
#include "printer3d/marlin_sim.h"
#include "profile_catalog/identification.h"
#include "protocol/marlin.h"
#include "testing/pty_peer.h"

namespace quorvex::catalog {
namespace serial_probes_tests {
namespace {

using namespace std::chrono_literals;
using profile_catalog::Exchange;
using testing::PtyPeer;

// A clock that moves by each sleep at once; `on_sleep` runs after each move (the n-th sleep, from 1).
class StepClock final : public printer3d::Printer3dClock {
public:
    printer3d::Instant now() override { return at_; }
    void sleep_for(std::chrono::milliseconds d) override {
        at_ += d;
        ++sleeps;
        if (on_sleep) on_sleep(sleeps);
    }
    int sleeps = 0;
    std::function<void(int)> on_sleep;

private:
    printer3d::Instant at_ = printer3d::Instant(std::chrono::hours(1));
};

// Counts the bytes a real link wrote, so that a test can wait until its peer has read them all.
class CountingLink final : public machine::MachineLink {
public:
    CountingLink(std::unique_ptr<machine::MachineLink> inner,
                 std::shared_ptr<std::atomic<std::size_t>> written)
        : inner_(std::move(inner)), written_(std::move(written)) {}
    Status write_line(std::string_view l) override { return count(inner_->write_line(l), l); }
    Status write_marlin_line(std::string_view l) override { return count(inner_->write_marlin_line(l), l); }
    Status write_realtime(std::uint8_t b) override { return inner_->write_realtime(b); }
    Result<std::vector<std::string>> take_lines() override { return inner_->take_lines(); }
    bool is_simulation() const override { return inner_->is_simulation(); }
    std::string describe() const override { return inner_->describe(); }
    bool is_lost() const override { return inner_->is_lost(); }

private:
    Status count(Status s, std::string_view line) {
        if (s) *written_ += line.size() + 1;
        return s;
    }
    std::unique_ptr<machine::MachineLink> inner_;
    std::shared_ptr<std::atomic<std::size_t>> written_;
};

TEST(SerialRecording, LinesTurnIntoExchanges) {
    using L = RecordedLine;
    struct Case {
        const char* what;
        std::vector<RecordedLine> lines;
        std::vector<Exchange> exchanges;
    };
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"unsolicited lines first",
         {L{false, "start"}, L{false, "echo:boot"}, L{true, "M115"}, L{false, "FIRMWARE_NAME:Marlin"},
          L{false, "ok"}},
         {{"(unsolicited)", {"start", "echo:boot"}}, {"M115", {"FIRMWARE_NAME:Marlin", "ok"}}}},
        {"sent lines without replies",
         {L{true, "M115"}, L{true, "M105"}, L{true, "M114"}},
         {{"M115", {}}, {"M105", {}}, {"M114", {}}}},
        {"a late reply joins the last line sent",
         {L{true, "M115"}, L{true, "M105"}, L{false, "ok"}, L{false, "ok"}},
         {{"M115", {}}, {"M105", {"ok", "ok"}}}},
        {"only unsolicited", {L{false, "\x01\x02"}}, {{"(unsolicited)", {"\x01\x02"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exchanges_from_recording(c.lines), c.exchanges);
    }
    EXPECT_EQ(prepend_connect_banner("Grbl 1.1h ['$' for help]", {{"?", {"<Idle>"}}}),
              (std::vector<Exchange>{{"(on connect)", {"Grbl 1.1h ['$' for help]"}}, {"?", {"<Idle>"}}}));
    EXPECT_EQ(prepend_connect_banner(std::nullopt, {{"?", {}}}), (std::vector<Exchange>{{"?", {}}}));
    EXPECT_EQ(stopped_early_note("the device went away"), "The link stopped early: the device went away");

    machine::SerialDeviceInfo port{"/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0",
                                   "x",
                                   true,
                                   0x1A86,
                                   0x7523,
                                   "QinHeng",
                                   "USB Serial"};
    EXPECT_EQ(build_serial_transport(port),
              (profile_catalog::transport::Serial{port.path, "1a86", "7523", "USB Serial"}));
    port.vendor_id = 0x4b8;
    port.product_id.reset();
    port.usb_product_name.reset();
    EXPECT_EQ(build_serial_transport(port),
              (profile_catalog::transport::Serial{port.path, "04b8", std::nullopt, std::nullopt}));
}

class SerialProbeTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUORVEX_NO_HARDWARE", "0", 1); }
    void TearDown() override { ::setenv("QUORVEX_NO_HARDWARE", "1", 1); }

    // The peer's port opened as identification opens it, counted.
    std::unique_ptr<machine::MachineLink> open(PtyPeer& peer) {
        auto link = machine::open_serial_port(peer.path(), 115200);
        EXPECT_TRUE(link) << link.error().message();
        if (!link) return nullptr;
        EXPECT_TRUE(peer.wait_flushed());
        return std::make_unique<CountingLink>(std::move(*link), written);
    }
    // Each step starts once the peer has read (and so answered) everything written before it.
    void settle_with(PtyPeer& peer) {
        clock.on_sleep = [&peer, this](int) { ASSERT_TRUE(peer.wait_received(written->load())); };
    }

    std::shared_ptr<std::atomic<std::size_t>> written = std::make_shared<std::atomic<std::size_t>>(0);
    StepClock clock;
};

TEST_F(SerialProbeTest, TheRecordingLinkKeepsWhatWentOutAndCameBackAndNoRealTimeByte) {
    PtyPeer peer(testing::scripted_lines({{"M115", "FIRMWARE_NAME:Marlin\nok\n"}}, "start\n"));
    auto recording = std::make_shared<Recording>();
    RecordingLink link(open(peer), recording);
    EXPECT_EQ(link.describe(), "GRBL link");
    EXPECT_FALSE(link.is_simulation());
    const auto refused = link.write_realtime('?');
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Invalid input: identification sends no real-time bytes");
    std::vector<std::string> got;
    while (got.empty()) {  // the greeting, before anything is written
        auto lines = link.take_lines();
        ASSERT_TRUE(lines) << lines.error().message();
        got.insert(got.end(), lines->begin(), lines->end());
    }
    ASSERT_TRUE(link.write_marlin_line("M115"));
    ASSERT_TRUE(peer.wait_received(5));
    while (got.size() < 3) {
        auto lines = link.take_lines();
        ASSERT_TRUE(lines) << lines.error().message();
        got.insert(got.end(), lines->begin(), lines->end());
    }
    EXPECT_EQ(peer.received(), "M115\n") << "the real-time byte never reached the device";
    peer.hang_up();
    EXPECT_FALSE(link.write_line("$I"));
    EXPECT_EQ(exchanges_from_recording(recording->lines()),
              (std::vector<Exchange>{{"(unsolicited)", {"start"}}, {"M115", {"FIRMWARE_NAME:Marlin", "ok"}}}))
        << "a write that failed is not recorded";
}

TEST_F(SerialProbeTest, TheVirtualSuperRacerAnswersAsMarlin) {
    auto probe = probe_marlin_port(std::make_unique<printer3d::MarlinSimLink>(clock), "SIMULATION", clock);
    ASSERT_TRUE(probe) << probe.error().message();
    EXPECT_EQ(clock.sleeps, 35);
    EXPECT_FALSE(probe->lost_reason);
    ASSERT_FALSE(probe->exchanges.empty());
    EXPECT_EQ(probe->exchanges.front().sent, "M115");
    for (const auto& e : probe->exchanges) {
        EXPECT_NE(std::ranges::find(protocol::marlin_status_queries, e.sent),
                  std::end(protocol::marlin_status_queries))
            << e.sent << " is not a report query";
    }
    profile_catalog::Fingerprint f{
        "k",
        profile_catalog::ProfileFamily::MarlinSerial,
        profile_catalog::transport::Serial{"SIMULATION", "0483", "5740", std::nullopt},
        probe->exchanges,
        true,
        "t",
        "v"};
    EXPECT_TRUE(profile_catalog::answered_as_family(f));
    EXPECT_EQ(profile_catalog::match_input_from_fingerprint(f).firmware_machine_type, "FLSUN SuperRacer");
}

TEST_F(SerialProbeTest, ScriptedPrintersOnAPort) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> replies;
        std::string greeting;
        int hang_up_at;  // the sleep after which the cable is pulled; 0: never
        bool lost;
        // Every line the printer sent, in order. Which exchange a line joins depends on when it
        // arrived (a late answer joins the next query), so the lines are compared as one list.
        std::vector<std::string> heard;
        std::optional<std::string> first_sent;
    };
    const std::vector<Case> cases{
        {"M115 without MACHINE_TYPE",
         {{"M115", "FIRMWARE_NAME:Marlin 2.1.2 EXTRUDER_COUNT:1\nok\n"}},
         "",
         0,
         false,
         {"FIRMWARE_NAME:Marlin 2.1.2 EXTRUDER_COUNT:1", "ok"},
         "M115"},
        {"silence", {}, "", 0, false, {}, "M115"},
        {"a hang-up mid-probe",
         {{"M115", "FIRMWARE_NAME:Marlin\nok\n"}},
         "",
         3,
         true,
         {"FIRMWARE_NAME:Marlin", "ok"},
         "M115"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer(testing::scripted_lines(c.replies, c.greeting));
        *written = 0;
        clock.sleeps = 0;
        clock.on_sleep = [&](int n) {
            if (n == c.hang_up_at) {
                ASSERT_TRUE(peer.wait_received(written->load()));
                peer.hang_up();
                return;
            }
            if (c.hang_up_at == 0 || n < c.hang_up_at) {
                ASSERT_TRUE(peer.wait_received(written->load()));
            }
        };
        auto probe = probe_marlin_port(open(peer), peer.path(), clock);
        ASSERT_TRUE(probe) << probe.error().message();
        EXPECT_EQ(probe->lost_reason.has_value(), c.lost) << probe->lost_reason.value_or("");
        if (c.lost) {
            EXPECT_EQ(clock.sleeps, c.hang_up_at) << "the loop ends as the link is lost";
        } else {
            EXPECT_EQ(clock.sleeps, 35);
        }
        ASSERT_FALSE(probe->exchanges.empty());
        EXPECT_EQ(probe->exchanges.front().sent, c.first_sent);
        std::vector<std::string> replies;
        for (const auto& e : probe->exchanges) replies.insert(replies.end(), e.reply.begin(), e.reply.end());
        if (c.lost) {
            // Lines still on their way when the cable was pulled may be lost with it.
            ASSERT_LE(replies.size(), c.heard.size());
            EXPECT_TRUE(std::equal(replies.begin(), replies.end(), c.heard.begin()));
        } else {
            EXPECT_EQ(replies, c.heard);
        }
        if (!c.lost) {
            // What the printer read is exactly what the exchanges say was sent.
            std::string sent;
            for (const auto& e : probe->exchanges)
                if (e.sent != "(unsolicited)") sent += e.sent + "\n";
            EXPECT_EQ(peer.received(), sent);
            // The port was closed: it opens again at once.
            EXPECT_TRUE(machine::open_serial_port(peer.path(), 115200));
        }
    }
}

TEST_F(SerialProbeTest, BootLinesJoinTheQueriesReplies) {
    // A board that restarted as the port opened greets first; M115 is out before anything is read,
    // so its greeting joins a query's reply, never an exchange of its own, and never hides the
    // firmware line.
    PtyPeer peer(testing::scripted_lines({{"M115", "FIRMWARE_NAME:Marlin MACHINE_TYPE:Ender\nok\n"}},
                                         "start\necho: External Reset\n"));
    settle_with(peer);
    auto probe = probe_marlin_port(open(peer), peer.path(), clock);
    ASSERT_TRUE(probe) << probe.error().message();
    ASSERT_FALSE(probe->exchanges.empty());
    EXPECT_EQ(probe->exchanges.front().sent, "M115");
    std::vector<std::string> replies;
    for (const auto& e : probe->exchanges) {
        EXPECT_NE(e.sent, "(unsolicited)");
        replies.insert(replies.end(), e.reply.begin(), e.reply.end());
    }
    // (The session asks M115 again after a "start", so its answer may come twice.)
    const std::vector<std::string> first{"start", "echo: External Reset",
                                         "FIRMWARE_NAME:Marlin MACHINE_TYPE:Ender", "ok"};
    ASSERT_GE(replies.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), replies.begin()));
    profile_catalog::Fingerprint f{"k",
                                   profile_catalog::ProfileFamily::MarlinSerial,
                                   profile_catalog::transport::Serial{},
                                   probe->exchanges,
                                   false,
                                   "t",
                                   "v"};
    EXPECT_TRUE(profile_catalog::answered_as_family(f));
    EXPECT_EQ(profile_catalog::match_input_from_fingerprint(f).firmware_machine_type, "Ender");
}

TEST_F(SerialProbeTest, GarbageIsBoundedByTheLink) {
    // 12 KB of bytes of every value but a line feed (carriage returns end lines too), then a line
    // of invalid bytes: lines stay within the link's cap and come out as valid UTF-8.
    std::string garbage;
    for (int i = 0; i < 12000; ++i) garbage += static_cast<char>(i % 256 == '\n' ? 0x80 : i % 256);
    PtyPeer peer(testing::scripted_lines({{"M115", garbage + "\n\xff\xfeok\n"}}));
    settle_with(peer);
    auto probe = probe_marlin_port(open(peer), peer.path(), clock);
    ASSERT_TRUE(probe) << probe.error().message();
    ASSERT_FALSE(probe->exchanges.empty());
    EXPECT_EQ(probe->exchanges.front().sent, "M115");
    for (const auto& e : probe->exchanges) {
        for (const auto& line : e.reply) {
            EXPECT_LE(line.size(), machine::max_line_bytes);
            EXPECT_TRUE(is_valid_utf8(line));
        }
    }
    profile_catalog::Fingerprint f{"k",
                                   profile_catalog::ProfileFamily::MarlinSerial,
                                   profile_catalog::transport::Serial{},
                                   probe->exchanges,
                                   false,
                                   "t",
                                   "v"};
    EXPECT_FALSE(profile_catalog::answered_as_family(f));
}

}  // namespace
}  // namespace serial_probes_tests
}  // namespace quorvex::catalog
