// The board's status read: one session per 8 seconds at most, the cached reading or the last
// failure in between, and ink slots as levels that say where they came from.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "printer/board_status.h"
#include "printer/probe_mock.h"
#include "probe_support.h"

namespace quorvex::printer {
namespace {
using namespace std::chrono_literals;
using protocol::InkSlotColor;
using protocol::InkSlotStatus;
using testing::ManualClock;

// Builds the preview script and puts the given payload in reply 7, the status reply, leaving the
// other replies alone. The mock keeps a pointer to the clock, so the clock must outlive it.
MockProbeTransport board_answering(ManualClock& clock, std::vector<std::uint8_t> payload) {
    MockProbeTransport mock = build_preview_script();
    mock.clock = &clock;
    mock.script[7] = MockReply::reply(mock_status_reply_packet(payload));
    return mock;
}

// Swaps in a whole new script, since a session uses up the replies of the old one. Only the script
// is replaced: the mock keeps its clock and its record of writes, so a write count taken before a
// read can still be compared afterwards.
void refill(MockProbeTransport& mock, std::vector<std::uint8_t> payload) {
    auto fresh = build_preview_script();
    fresh.script[7] = MockReply::reply(mock_status_reply_packet(payload));
    mock.script = fresh.script;
}

TEST(BoardStatus, ReadingsAreCachedForEightSeconds) {
    ManualClock clock;
    // Two ink slots of three bytes each, whose last bytes 0x64 and 0x63 are 100 and 99.
    const auto payload = testing::st2_payload({0x04, {}, {{0x00, 0x00, 0x64}, {0x01, 0x01, 0x63}}});
    auto mock = board_answering(clock, payload);
    BoardStatusCache cache;
    auto first = read_board_status(cache, &mock, clock);
    ASSERT_TRUE(std::holds_alternative<BoardReading>(first));
    // An empty age marks a reading that came from the board in this very call.
    EXPECT_FALSE(std::get<BoardReading>(first).age);
    EXPECT_EQ(std::get<BoardReading>(first).status.ink_slots.size(), 2u);

    // Each wait adds to the one before it. The reading is 3 s old, then 7.9 s, then exactly 8.0 s,
    // which already counts as expired and runs a session. That session restarts the count: 7.9 s
    // is cached again and 8.0 s is not.
    struct Step {
        std::chrono::nanoseconds after;
        bool session;
    } steps[] = {{3s, false}, {4900ms, false}, {100ms, true}, {7900ms, false}, {100ms, true}};
    for (const auto& step : steps) {
        clock.advance(step.after);
        // Refilled before the cached reads too, so a session run by mistake would find its replies
        // and show up as extra writes.
        refill(mock, payload);
        // Growth of the write record is the sign of a session, because a read answered from the
        // cache sends nothing to the transport.
        const std::size_t writes = mock.written.size();
        auto read = read_board_status(cache, &mock, clock);
        ASSERT_TRUE(std::holds_alternative<BoardReading>(read));
        EXPECT_EQ(mock.written.size() > writes, step.session);
        EXPECT_EQ(std::get<BoardReading>(read).age.has_value(), !step.session);
    }
    // 3 s after the last session: no I/O and the cached provenance.
    clock.advance(3s);
    const std::size_t writes = mock.written.size();
    auto read = read_board_status(cache, &mock, clock);
    EXPECT_EQ(mock.written.size(), writes);
    // The age goes in next to the slots, because the slots alone do not tell a fresh reading from
    // a cached one. With it set, the source text ends in the cache warning checked below.
    const auto levels =
        ink_levels_from_st2(std::get<BoardReading>(read).status.ink_slots, std::get<BoardReading>(read).age);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_TRUE(
        levels[0].source.ends_with(" — CACHED, 3.0s old: the board was NOT queried for this poll, so an ink "
                                   "end since then is not in this number (cache expires after 8s)"))
        << levels[0].source;
}

TEST(BoardStatus, AnOldTextReplyIsAFailureServedAgainWithTheRateLimitPreface) {
    ManualClock clock;
    const std::string old = "@BDC ST\r\nST:04;";
    // The braces hold two iterators, so the payload vector is built from the range of characters
    // and not from a list of two bytes.
    auto mock = board_answering(clock, {old.begin(), old.end()});
    BoardStatusCache cache;
    auto first = read_board_status(cache, &mock, clock);
    // The string alternative of the result is the account of a failure. It is kept here because
    // the next read must quote it word for word.
    ASSERT_TRUE(std::holds_alternative<std::string>(first));
    const std::string account = std::get<std::string>(first);
    EXPECT_EQ(account,
              "the read-only D4 status probe did not return a parsed @BDC ST2 reply: the session reported no "
              "failure text. Failing step: no step reported an error. The printer answered in the old @BDC "
              "ST text format, not @BDC ST2: \"@BDC ST\\r\\nST:04;\". No status is being reported for this "
              "read — nothing is assumed.");
    // 2.5 s is inside the 8 s window, so the failed attempt blocks a new session just as a good
    // reading would. The write count stays put and the stored account comes back behind the
    // preface.
    clock.advance(2500ms);
    const std::size_t writes = mock.written.size();
    auto again = read_board_status(cache, &mock, clock);
    EXPECT_EQ(mock.written.size(), writes);
    EXPECT_EQ(std::get<std::string>(again),
              "no status is available: the last status attempt, 2.5s ago, failed and the printer has NOT "
              "been queried again for this poll. Status sessions are rate-limited to one per 8s (failures "
              "included, so a board in trouble is not hammered). Account of that attempt: " +
                  account);
}

TEST(BoardStatus, FailedSessionsNameTheirStep) {
    ManualClock clock;
    MockProbeTransport mock = build_preview_script();
    mock.clock = &clock;
    // Bytes three and four give the packet length, 0x0009: six header bytes and the payload 01 02
    // 03. That payload is the "hex 010203" quoted twice in the account below.
    mock.script[7] = MockReply::reply(testing::from_hex("02 02 00 09 00 01 01 02 03"));
    // Puts four pairs of packets straight after the status reply. Every insert goes in at index 8
    // and pushes the earlier pairs back, while the order inside a pair stays the same. The second
    // packet of a pair has length 6, the header alone, so it carries no payload.
    for (int i = 0; i < 4; ++i) {
        mock.script.insert(mock.script.begin() + 8,
                           {MockReply::reply(testing::from_hex("00 00 00 0A 01 00 83 00 02 02")),
                            MockReply::reply(testing::from_hex("02 02 00 06 00 01"))});
    }
    BoardStatusCache cache;
    auto read = read_board_status(cache, &mock, clock);
    EXPECT_EQ(std::get<std::string>(read),
              "the read-only D4 status probe did not return a parsed @BDC ST2 reply: the printer replied, "
              "but the reply parsed as neither @BDC ST2 nor the old @BDC ST text format — raw bytes "
              "preserved in the transcript and status field. Failing step: StatusReply got an unexpected "
              "reply (hex 010203). The printer answered with bytes neither parser recognized (hex 010203). "
              "No status is being reported for this read — nothing is assumed.");

    // A new cache is needed: the old one holds the failure just recorded and would serve it again,
    // as the clock has not passed the 8 s.
    BoardStatusCache fresh;
    // Having no transport is an answer of its own and does not start the rate limit. The next read
    // uses the same cache, with no wait in between, and still runs a session.
    EXPECT_TRUE(std::holds_alternative<BoardNotConnected>(read_board_status(fresh, nullptr, clock)));
    MockProbeTransport silent;  // the script is empty: the drain ends, the EnterIEEE read fails
    silent.clock = &clock;
    auto failed = read_board_status(fresh, &silent, clock);
    EXPECT_EQ(
        std::get<std::string>(failed),
        "the read-only D4 status probe did not return a parsed @BDC ST2 reply: EnterIEEE reply: read failed: "
        "mock: script exhausted (no reply). Failing step: EnterIeee failed: EnterIEEE reply: read failed: "
        "mock: script exhausted (no reply). No status is being reported for this read — nothing is assumed.");
}

TEST(BoardStatus, InkSlotReadings) {
    struct Case {
        const char* name;
        std::uint8_t cartridge, colour, status;
        // A slot may carry no level. With the END status it still reads as 0.0, an empty
        // cartridge, while with FAIL it gives no reading at all, so a fault is not shown as an
        // amount of ink.
        std::optional<std::uint8_t> level;
        // The expected channel and level, as a fraction of one: status 0x32 with level 50 becomes
        // 0.5. Matte black is reported on the Black channel and light cyan as Unassigned, though
        // the source text keeps the slot's own name.
        std::optional<std::pair<models::InkRole, double>> reading;
        std::string slot_name;
    } cases[] = {
        {"black at 100", 0x00, 0x00, 0x64, 100, std::pair{models::InkRole::Black, 1.0}, "Black"},
        {"END without level", 0x02, 0x02, 0x00, std::nullopt, std::pair{models::InkRole::Magenta, 0.0},
         "Magenta"},
        {"FAIL without level", 0x03, 0x03, 0x72, std::nullopt, std::nullopt, ""},
        {"matte black", 0x0B, 0x00, 0x32, 50, std::pair{models::InkRole::Black, 0.5}, "MatteBlack"},
        {"light cyan", 0x04, 0x04, 0x50, 80, std::pair{models::InkRole::Unassigned, 0.8}, "LightCyan"},
        {"white", 0x0F, 0x0F, 0x0A, 10, std::pair{models::InkRole::White, 0.1}, "White"},
    };
    for (const auto& c : cases) {
        protocol::InkSlot slot;
        slot.cartridge_raw = c.cartridge;
        slot.color_code = c.colour;
        // The colour needs both codes. Black and matte black share colour code 0x00, and the
        // cartridge code, 0x00 or 0x0B, tells them apart.
        slot.color = protocol::ink_slot_color(c.cartridge, c.colour);
        slot.status_raw = c.status;
        slot.status = protocol::ink_slot_status(c.status);
        slot.level_percent = c.level;
        // The raw bytes have to agree with the fields above, because the source text prints them
        // as the raw block.
        slot.raw = {c.cartridge, c.colour, c.status};
        const auto reading = ink_slot_reading(slot);
        ASSERT_EQ(reading.has_value(), c.reading.has_value()) << c.name;
        // The assertion has shown that both sides are empty or both are set, so past this line
        // either may be dereferenced.
        if (!reading) continue;
        EXPECT_EQ(reading->channel, c.reading->first) << c.name;
        EXPECT_DOUBLE_EQ(reading->level, c.reading->second) << c.name;
        EXPECT_EQ(
            reading->source,
            fmt::format(
                "DEVICE_ST2 firmware slot {} (colour code 0x{:02X}, cartridge 0x{:02X}, raw block {}) — the "
                "BOARD'S OWN CARTRIDGE COUNTER, not measured fluid in the bulk/CISS tanks; the slot name is "
                "the firmware's claim and which physical ink it feeds is UNVERIFIED (channel map pending)",
                c.slot_name, c.colour, c.cartridge, testing::to_hex(slot.raw)))
            << c.name;
    }
    // No slots give no levels, not a set of zero readings.
    EXPECT_TRUE(ink_levels_from_st2({}, std::nullopt).empty());
}

}  // namespace
}  // namespace quorvex::printer
