// The read-only status session against a printer that misbehaves: every reply it can refuse,
// packets split and merged, credits refused, replies that never come, the time budget, partial
// writes. The clock is the test's own, so no case waits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/record.h"
#include "printer/probe_mock.h"
#include "printer/probe_session.h"
#include "probe_support.h"

namespace quorvex::printer {
namespace {
using namespace std::chrono_literals;
using testing::from_hex;
using testing::ManualClock;

// The preview's script with the mock sleeping on `clock`. Reads: 0 drain, 1 EnterIEEE, 2 Init,
// 3 GetSocketID, 4 OpenChannel, 5 CreditRequest, 6 Credit, 7 status packet, 8 CloseChannel.
MockProbeTransport script_on(ManualClock& clock) {
    MockProbeTransport mock = build_preview_script();
    mock.clock = &clock;
    return mock;
}

std::vector<std::string> tx_labels(const StatusSessionResult& r) {
    std::vector<std::string> out;
    for (const auto& e : r.transcript) {
        if (e.direction == "TX") out.push_back(e.label);
    }
    return out;
}

std::string kind_of(const StepOutcome& o) {
    static const char* names[] = {"NOT_ATTEMPTED", "SENT", "REPLY_OK", "REPLY_UNEXPECTED", "IO_ERROR"};
    return names[o.index()];
}

std::vector<std::string> step_kinds(const StatusSessionResult& r) {
    std::vector<std::string> out;
    for (const auto& s : r.steps) out.push_back(kind_of(s.outcome));
    return out;
}

std::vector<std::uint8_t> open_reply(std::uint8_t result) {
    auto r = from_hex("00 00 00 10 01 00 81 00 02 02 02 00 02 00 00 01");
    r[7] = result;
    return r;
}
const auto close_reply = from_hex("00 00 00 0A 01 00 82 00 02 02");
const auto credit_reply = from_hex("00 00 00 0A 01 00 83 00 02 02");
const std::string cleanup_exit = "ExitPacketMode blob (cleanup after failure, no ESC @)";

TEST(StatusSession, TheScriptedPrinterWalksTheWholeLadder) {
    ManualClock clock;
    auto mock = script_on(clock);
    const auto r = run_status_session(mock, clock);
    EXPECT_TRUE(r.succeeded) << r.failure.value_or("");
    EXPECT_EQ(r.enter_validation, EnterValidation::EpsonStrict);
    EXPECT_EQ(r.ctrl_socket_id, 2);
    EXPECT_EQ(r.granted_send_packet, 512);
    EXPECT_EQ(r.granted_recv_packet, 512);
    EXPECT_EQ(r.granted_credit, 1);
    EXPECT_EQ(r.granted_send_credit, 1);
    ASSERT_TRUE(r.status && std::holds_alternative<protocol::ProbeStatusSt2>(*r.status));
    EXPECT_EQ(std::get<protocol::ProbeStatusSt2>(*r.status).status.printer_state->state,
              protocol::St2PrinterState::IDLE);
    EXPECT_EQ(step_kinds(r), (std::vector<std::string>{"REPLY_OK", "REPLY_OK", "REPLY_OK", "REPLY_OK",
                                                       "REPLY_OK", "SENT", "REPLY_OK", "REPLY_OK", "SENT"}));
    std::uint64_t tx = 0, rx = 0;
    for (const auto& e : r.transcript) (e.direction == "TX" ? tx : rx) += e.byte_count;
    EXPECT_EQ(r.tx_bytes_total, tx);
    EXPECT_EQ(r.rx_bytes_total, rx);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_TRUE(mock.script.empty());
    // Every member is written, null where absent, in the record's order.
    const std::string json = json::to_text(r);
    EXPECT_TRUE(json.starts_with(
        R"({"succeeded":true,"failure":null,"enterValidation":"EPSON_STRICT","ctrlSocketId":2,)"))
        << json;
    EXPECT_NE(json.find(R"({"step":"STATUS_QUERY","outcome":{"kind":"SENT"}})"), std::string::npos) << json;
}

TEST(StatusSession, EnterReplies) {
    struct Case {
        const char* name;
        MockReply reply;
        std::optional<EnterValidation> validation;
        std::optional<std::string> failure;
        std::string outcome;
    } cases[] = {
        {"epson strict", MockReply::reply(from_hex("00 00 00 08 01 00 C5 00")), EnterValidation::EpsonStrict,
         std::nullopt, "REPLY_OK"},
        {"any non-zero byte", MockReply::reply(from_hex("00 01")), EnterValidation::EscputilLoose,
         std::nullopt, "REPLY_OK"},
        {"refused packing code is still loose", MockReply::reply(from_hex("00 00 00 08 01 00 C5 01")),
         EnterValidation::EscputilLoose, std::nullopt, "REPLY_OK"},
        {"no reply in 2 s", MockReply::timeout(), std::nullopt,
         "EnterIEEE reply: read failed: mock: scripted timeout (no reply)", "IO_ERROR"},
        {"eight zero bytes", MockReply::reply(std::vector<std::uint8_t>(8, 0)), std::nullopt,
         "EnterIEEE reply was empty or all zero — the printer did not acknowledge IEEE 1284.4 packet mode",
         "REPLY_UNEXPECTED"},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        auto mock = script_on(clock);
        mock.script[1] = c.reply;
        const auto r = run_status_session(mock, clock);
        EXPECT_EQ(r.enter_validation, c.validation) << c.name;
        EXPECT_EQ(r.failure, c.failure) << c.name;
        EXPECT_EQ(kind_of(r.outcome(ProbeStep::EnterIeee)), c.outcome) << c.name;
        if (c.failure) {
            // Nothing after the entry is sent, but packet mode is left again.
            EXPECT_EQ(tx_labels(r),
                      (std::vector<std::string>{"ExitPacketMode (force out before entry)",
                                                "EnterIEEE (EpsonPackingCommand)", cleanup_exit}))
                << c.name;
            EXPECT_EQ(kind_of(r.outcome(ProbeStep::Init)), "NOT_ATTEMPTED") << c.name;
        }
    }
    ManualClock clock;
    auto mock = script_on(clock);
    mock.script[1] = MockReply::reply(std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(run_status_session(mock, clock).outcome(ProbeStep::EnterIeee),
              StepOutcome(StepReplyUnexpected{"0000000000000000"}));
}

TEST(StatusSession, ASocketThatIsNotTheControlChannelIsNeverOpened) {
    for (const auto& [sid, name] :
         {std::pair<std::uint8_t, std::string>{0x40, "job DATA channel (CBT_SID_DATA)"},
          {0x00, "transaction channel (CBT_SID_MAIN)"}}) {
        ManualClock clock;
        auto mock = script_on(clock);
        mock.script[3].bytes[8] = sid;
        const auto r = run_status_session(mock, clock);
        EXPECT_EQ(
            r.failure,
            fmt::format(
                "GetSocketID(\"EPSON-CTRL\") answered socket id 0x{:02X} — the {}, not a control socket "
                "(EPSON-CTRL is documented as 0x02, epson-cbt.h) — refusing to open a channel to it",
                sid, name));
        EXPECT_EQ(r.ctrl_socket_id, sid);
        const auto labels = tx_labels(r);
        EXPECT_EQ(labels.size(), 5u);
        EXPECT_EQ(labels.back(), cleanup_exit);
        EXPECT_EQ(kind_of(r.outcome(ProbeStep::OpenChannel)), "NOT_ATTEMPTED");
        EXPECT_EQ(kind_of(r.outcome(ProbeStep::CloseChannel)), "NOT_ATTEMPTED");
    }
}

TEST(StatusSession, OpenChannelRetriesFiveTimesOnInsufficientResources) {
    ManualClock clock;
    auto mock = script_on(clock);
    mock.script.erase(mock.script.begin() + 4);
    for (int i = 0; i < 5; ++i)
        mock.script.insert(mock.script.begin() + 4, MockReply::reply(open_reply(0x04)));
    const auto r = run_status_session(mock, clock);
    EXPECT_EQ(r.failure, "OpenChannel: printer answered 0x04 (insufficient resources) on all 5 attempts");
    const auto labels = tx_labels(r);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "OpenChannel(ctrl sid 0x02, 512/512)"), 5);
    EXPECT_EQ(clock.sleeps, std::vector<std::chrono::nanoseconds>(4, 50ms));
    // No channel was granted, so only the exit blob is cleaned up.
    EXPECT_EQ(labels.back(), cleanup_exit);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "CloseChannel (cleanup after failure)"), 0);
}

TEST(StatusSession, AnAlreadyOpenChannelIsClosedOnceThenTaken) {
    ManualClock clock;
    auto mock = script_on(clock);
    mock.script[4] = MockReply::reply(open_reply(0x06));
    mock.script.insert(mock.script.begin() + 5,
                       {MockReply::reply(close_reply), MockReply::reply(open_reply(0x06))});
    const auto r = run_status_session(mock, clock);
    EXPECT_TRUE(r.succeeded) << r.failure.value_or("");
    const auto labels = tx_labels(r);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "CloseChannel (0x06 already-open recovery)"), 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "OpenChannel(ctrl sid 0x02, 512/512)"), 2);
    EXPECT_EQ(r.granted_credit, 1);
}

TEST(StatusSession, StatusPacketsSplitAndMerged) {
    const auto packet = mock_status_reply_packet(mock_st2_payload());  // 21 bytes
    struct Case {
        const char* name;
        std::vector<MockReply> replies;  // in place of the Credit reply and the status packet
        int continuation_frames;
        std::optional<std::string> failure;
    };
    std::vector<std::uint8_t> merged = credit_reply;
    merged.insert(merged.end(), packet.begin(), packet.end());
    auto huge = packet;
    huge[2] = 0x00, huge[3] = 0xC8;  // declares 200 bytes
    std::vector<MockReply> nine{MockReply::reply(credit_reply),
                                MockReply::reply({huge.begin(), huge.begin() + 6})};
    for (int i = 0; i < 9; ++i) nine.push_back(MockReply::reply({0x00}));
    std::vector<Case> cases{
        {"handed on from the Credit reply", {MockReply::reply(merged)}, 0, std::nullopt},
        {"over three reads",
         {MockReply::reply(credit_reply), MockReply::reply({packet.begin(), packet.begin() + 8}),
          MockReply::reply({packet.begin() + 8, packet.begin() + 15}),
          MockReply::reply({packet.begin() + 15, packet.end()})},
         2,
         std::nullopt},
        {"a ninth continuation", nine, 8,
         "status reply packet: packet incomplete after 8 continuation reads (14 of 200 bytes)"},
        {"header declares less than a header",
         {MockReply::reply(credit_reply), MockReply::reply(from_hex("02 02 00 03 00 01"))},
         0,
         "status reply packet: D4 header declares impossible packet length 3"},
        {"shorter than a header",
         {MockReply::reply(credit_reply), MockReply::reply(from_hex("02 02 00"))},
         0,
         "status reply packet: short read — 3 byte(s), not even a 6-byte D4 header"},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        auto mock = script_on(clock);
        mock.script.erase(mock.script.begin() + 6, mock.script.begin() + 8);
        mock.script.insert(mock.script.begin() + 6, c.replies.begin(), c.replies.end());
        const auto r = run_status_session(mock, clock);
        EXPECT_EQ(r.failure, c.failure) << c.name;
        int continuations = 0, packets = 0;
        for (const auto& e : r.transcript) {
            continuations += e.label == "status reply packet (continuation)";
            packets += e.label == "status reply packet";
            EXPECT_LE(e.byte_count, 512u);
        }
        EXPECT_EQ(continuations, c.continuation_frames) << c.name;
        if (!c.failure) {
            EXPECT_EQ(packets, c.continuation_frames == 0 ? 0 : 1) << c.name;
            EXPECT_TRUE(r.succeeded) << c.name;
        } else {
            // The channel was granted: it is closed again before packet mode is left.
            const auto labels = tx_labels(r);
            ASSERT_GE(labels.size(), 2u);
            EXPECT_EQ(labels[labels.size() - 2], "CloseChannel (cleanup after failure)") << c.name;
            EXPECT_EQ(labels.back(), cleanup_exit) << c.name;
            EXPECT_EQ(kind_of(r.outcome(ProbeStep::StatusReply)), "REPLY_UNEXPECTED") << c.name;
        }
    }
}

TEST(StatusSession, FiveEmptyStatusPacketsEndUnparsed) {
    ManualClock clock;
    auto mock = script_on(clock);
    mock.script.erase(mock.script.begin() + 6, mock.script.begin() + 8);
    for (int i = 0; i < 5; ++i) {
        mock.script.insert(mock.script.begin() + 6,
                           {MockReply::reply(credit_reply), MockReply::reply(from_hex("02 02 00 06 00 01"))});
    }
    const auto r = run_status_session(mock, clock);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.failure,
              "the printer replied, but the reply parsed as neither @BDC ST2 nor the old @BDC ST text format "
              "— raw bytes preserved in the transcript and status field");
    ASSERT_TRUE(r.status);
    EXPECT_EQ(*r.status, protocol::ProbeStatusParse(protocol::ProbeStatusUnparsed{""}));
    EXPECT_EQ(r.outcome(ProbeStep::StatusReply), StepOutcome(StepReplyUnexpected{""}));
    EXPECT_EQ(kind_of(r.outcome(ProbeStep::CloseChannel)), "REPLY_OK");
    EXPECT_EQ(tx_labels(r).back(), "ExitPacketMode blob (no ESC @)");
}

TEST(StatusSession, ARefusedCreditRequestClosesTheChannelAndLeavesPacketMode) {
    ManualClock clock;
    auto mock = script_on(clock);
    mock.script[5].bytes[7] = 0x08;
    mock.script.erase(mock.script.begin() + 6, mock.script.end());
    mock.script.push_back(MockReply::reply(close_reply));
    const auto r = run_status_session(mock, clock);
    EXPECT_EQ(r.failure, "CreditRequest rejected: CommandDenied");
    const auto labels = tx_labels(r);
    EXPECT_EQ(std::vector<std::string>(labels.end() - 2, labels.end()),
              (std::vector<std::string>{"CloseChannel (cleanup after failure)", cleanup_exit}));
    EXPECT_EQ(kind_of(r.outcome(ProbeStep::CloseChannel)), "REPLY_OK");
    EXPECT_EQ(kind_of(r.outcome(ProbeStep::Credit)), "REPLY_UNEXPECTED");
}

TEST(StatusSession, GarbageWhereACommandReplyBelongs) {
    ManualClock clock;
    auto mock = script_on(clock);
    mock.script[2] = MockReply::reply(from_hex("ff ff ff"));
    const auto r = run_status_session(mock, clock);
    ASSERT_TRUE(r.failure);
    EXPECT_TRUE(r.failure->starts_with("Init reply malformed: ")) << *r.failure;
    EXPECT_EQ(r.outcome(ProbeStep::Init), StepOutcome(StepReplyUnexpected{"ffffff"}));
}

TEST(StatusSession, TheTenSecondBudgetStopsTheNextOperation) {
    ManualClock clock;
    auto mock = script_on(clock);
    mock.script[2] = MockReply::delayed(mock.script[2].bytes, 10s + 1ms);
    const auto r = run_status_session(mock, clock);
    EXPECT_EQ(r.failure,
              "session wall-clock budget (10s) exceeded before sending GetSocketID(\"EPSON-CTRL\")");
    EXPECT_EQ(r.outcome(ProbeStep::GetSocketId), StepOutcome(StepIoError{*r.failure}));
    // The cleanup has its own 5 seconds.
    EXPECT_EQ(tx_labels(r).back(), cleanup_exit);
}

TEST(StatusSession, TheCleanupHasFiveSecondsOfGrace) {
    ManualClock clock;
    auto mock = script_on(clock);
    mock.script[5].bytes[7] = 0x08;  // CreditRequest refused after the grant
    mock.script.erase(mock.script.begin() + 6, mock.script.end());
    mock.script.push_back(MockReply::delayed(close_reply, 5s + 1ms));
    const auto r = run_status_session(mock, clock);
    // The grace ran out during the cleanup: recorded on its step, never replacing the failure.
    EXPECT_EQ(r.failure, "CreditRequest rejected: CommandDenied");
    EXPECT_EQ(r.outcome(ProbeStep::ExitPacketMode),
              StepOutcome(StepIoError{"cleanup grace budget (5s) exceeded before sending " + cleanup_exit}));
    EXPECT_EQ(tx_labels(r).back(), "CloseChannel (cleanup after failure)");
}

TEST(StatusSession, APrinterThatNeverAnswersIsWaitedForFourSeconds) {
    ManualClock clock;
    auto script = std::make_shared<testing::LinkScript>();
    script->clock = &clock;
    script->silent = true;  // every read returns nothing
    testing::ScriptedLink link(script);
    const auto r = run_status_session(link, clock);
    EXPECT_EQ(
        r.failure,
        "EnterIEEE reply was empty or all zero — the printer did not acknowledge IEEE 1284.4 packet mode");
    // 4 s of 120 ms pauses, then an empty frame.
    EXPECT_EQ(clock.sleeps.size(), 34u);
    EXPECT_EQ(r.transcript[r.transcript.size() - 2].label, "EnterIEEE reply");
    EXPECT_EQ(r.transcript[r.transcript.size() - 2].byte_count, 0u);
    // The drain reads with 250 ms, everything else with 2 s.
    EXPECT_EQ(script->read_timeouts.front(), 250ms);
    EXPECT_EQ(script->read_timeouts.back(), 2s);
    for (auto t : script->write_timeouts) EXPECT_EQ(t, 2s);
}

TEST(StatusSession, PartialAndRefusedWrites) {
    const IoError stall{IoError::Kind::Other, "libusb: Pipe error"};
    struct Case {
        const char* name;
        std::vector<testing::LinkWrite> writes;
        std::string failure;
        std::optional<std::uint64_t> partial;  // the partial frame's byte count
    } cases[] = {
        {"10 of 17 bytes",
         {{}, {}, {}, {std::nullopt, 10, std::nullopt}, {std::nullopt, 0, stall}},
         "GetSocketID(\"EPSON-CTRL\"): write failed after 10 of 17 bytes: libusb: Pipe error",
         10},
        {"0 bytes accepted",
         {{std::nullopt, 0, std::nullopt}},
         "ExitPacketMode (force out before entry): device accepted 0 bytes (after 0 of 27)",
         std::nullopt},
        {"zero after some",
         {{}, {std::nullopt, 5, std::nullopt}, {std::nullopt, 0, std::nullopt}},
         "EnterIEEE (EpsonPackingCommand): device accepted 0 bytes (after 5 of 27)",
         5},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        auto script = std::make_shared<testing::LinkScript>();
        script->clock = &clock;
        script->writes = {c.writes.begin(), c.writes.end()};
        for (auto& read : testing::good_session_reads(mock_st2_payload())) script->reads.push_back(read);
        testing::ScriptedLink link(script);
        const auto r = run_status_session(link, clock);
        EXPECT_EQ(r.failure, c.failure) << c.name;
        const auto partial = std::find_if(r.transcript.begin(), r.transcript.end(), [](const auto& e) {
            return e.label.ends_with(" (partial write)");
        });
        if (c.partial) {
            ASSERT_NE(partial, r.transcript.end()) << c.name;
            EXPECT_EQ(partial->byte_count, *c.partial) << c.name;
        } else {
            EXPECT_EQ(partial, r.transcript.end()) << c.name;
        }
    }
}

}  // namespace
}  // namespace quorvex::printer
