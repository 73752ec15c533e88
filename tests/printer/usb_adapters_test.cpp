// The flatbed board and garment printer adapters over recorded exchanges: the identity checks of
// connect, the board's status and ink levels, the refusals (the same connected or not, and never
// any traffic), and the evidence reports.
#include <gtest/gtest.h>

#include "base/json.h"
#include "printer/brother_gt3.h"
#include "printer/manager.h"
#include "printer/simulator.h"
#include "printer/transport_log.h"

#include <thread>
#include "printer/zuzur.h"
#include "probe_support.h"

namespace quorvex::printer {
namespace {
using namespace std::chrono_literals;
using testing::LinkScript;
using testing::ManualClock;

std::vector<std::uint8_t> id_reply(std::string_view text,
                                   std::optional<std::uint16_t> declared = std::nullopt) {
    const auto n = declared.value_or(static_cast<std::uint16_t>(text.size() + 2));
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

constexpr std::string_view l800_id =
    "MFG:EPSON;CMD:ESCPL2,BDC,D4,D4PX;MDL:L800;CLS:PRINTER;DES:EPSON L800;CID:EpsonStd2;";

std::shared_ptr<LinkScript> board(ManualClock& clock, std::vector<std::uint8_t> device_id) {
    auto script = std::make_shared<LinkScript>();
    script->clock = &clock;
    script->device_id = std::move(device_id);
    return script;
}

void queue_session(LinkScript& script, const testing::St2Fixture& f) {
    for (auto& read : testing::good_session_reads(testing::st2_payload(f))) script.reads.push_back(read);
}

TEST(ZuzurAdapter, ConnectChecksTheModelOnly) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> id;
        std::optional<std::string> refusal;
    } cases[] = {
        {"recorded id", id_reply(l800_id), std::nullopt},
        {"long model key", id_reply("MFG:EPSON;MODEL:L800;"), std::nullopt},
        {"inconsistent length", id_reply(l800_id, 7), std::nullopt},
        {"lower-case model", id_reply("MFG:EPSON;CMD:ESCPL2,BDC,D4,D4PX;MDL:l800;"),
         "Hardware verification required: the device on VID 0x04B8 / PID 0x002A answered GET_DEVICE_ID with "
         "MDL:l800 — not the recorded MDL:L800 this adapter's evidence covers (the board's first connection "
         "to this app, 2026-08-22). Full id as returned: MFG:EPSON;CMD:ESCPL2,BDC,D4,D4PX;MDL:l800;. "
         "Refusing to connect: nothing verified for the recorded board carries over to a different one."},
        {"no model", id_reply("MFG:EPSON;"),
         "Hardware verification required: the device on VID 0x04B8 / PID 0x002A answered GET_DEVICE_ID with "
         "MDL:(absent) — not the recorded MDL:L800 this adapter's evidence covers (the board's first "
         "connection to this app, 2026-08-22). Full id as returned: MFG:EPSON;. Refusing to connect: nothing "
         "verified for the recorded board carries over to a different one."},
        {"one byte",
         {0x01},
         "Hardware verification required: the device answered GET_DEVICE_ID but the reply did not parse as "
         "an IEEE-1284 device id: GET_DEVICE_ID reply too short for the 2-byte length prefix (1 byte(s) "
         "received); raw bytes (hex): 01"},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        auto script = board(clock, c.id);
        ZuzurAdapter adapter(testing::scripted_opener(script), clock);
        const auto connected = adapter.connect();
        EXPECT_EQ(connected ? std::optional<std::string>() : connected.error().message(), c.refusal)
            << c.name;
        EXPECT_EQ(script->device_id_timeouts, std::vector<std::chrono::nanoseconds>{2s}) << c.name;
        EXPECT_TRUE(script->written.empty()) << c.name;
        EXPECT_EQ(script->links_open, c.refusal ? 0 : 1) << c.name;
        EXPECT_EQ(script->released, c.refusal ? 1 : 0) << c.name;
        const auto report = *adapter.evidence_report();
        EXPECT_EQ(report["connected"], !c.refusal) << c.name;
    }
    // A device-id transfer that fails: the bare message, and the interface given back.
    ManualClock clock;
    auto script = board(clock, {});
    script->device_id = tl::unexpected(IoError{IoError::Kind::TimedOut, "libusb: Operation timed out"});
    ZuzurAdapter adapter(testing::scripted_opener(script), clock);
    const auto connected = adapter.connect();
    EXPECT_EQ(connected.error().kind(), AppError::Kind::Message);
    EXPECT_EQ(connected.error().message(),
              "claimed the printer interface (interface 0 alt 0, bulk IN 0x85, bulk OUT 0x04) but the "
              "printer-class GET_DEVICE_ID request failed: libusb: Operation timed out. Refusing to report a "
              "connection whose identity was never confirmed.");
    EXPECT_EQ(script->links_open, 0);
}

TEST(ZuzurAdapter, StatusStatesAndAlerts) {
    struct Case {
        const char* name;
        testing::St2Fixture st2;
        PrinterState state;
        std::size_t alerts;
        std::string first_sentence;
    } cases[] = {
        {"idle",
         {0x04, {}, {{0x00, 0x00, 0x64}}},
         PrinterState::Ready,
         0,
         "Board reports firmware state IDLE (ST2 field 0x01, raw 0x04) over the verified read-only status "
         "path."},
        {"idle with an error",
         {0x04, {0x04}, {}},
         PrinterState::Error,
         1,
         "Board reports firmware state IDLE"},
        {"shutdown", {0x0A, {}, {}}, PrinterState::Offline, 0, "Board reports firmware state SHUTDOWN"},
        {"no state field",
         {std::nullopt, {}, {}},
         PrinterState::Error,
         0,
         "The board's @BDC ST2 reply carried no ST field (0x01), so its state is UNKNOWN. Not reporting "
         "ready on a reply that did not say so."},
        {"a failed slot",
         {0x02, {}, {{0x03, 0x03, 0x72}}},
         PrinterState::Busy,
         1,
         "Board reports firmware state BUSY"},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        auto script = board(clock, id_reply(l800_id));
        queue_session(*script, c.st2);
        ZuzurAdapter adapter(testing::scripted_opener(script), clock);
        ASSERT_TRUE(adapter.connect()) << c.name;
        const auto status = adapter.status();
        ASSERT_TRUE(status) << c.name << ": " << status.error().message();
        EXPECT_EQ(status->state, c.state) << c.name;
        EXPECT_EQ(status->alerts.size(), c.alerts) << c.name;
        EXPECT_TRUE(status->message.starts_with(c.first_sentence)) << status->message;
        EXPECT_TRUE(
            status->message.ends_with(" This reading is LIVE: the board answered this query just now (status "
                                      "sessions are rate-limited to one per 8s)."))
            << c.name;
        EXPECT_FALSE(status->cached_reading_age_ms) << c.name;
        EXPECT_FALSE(status->is_simulation);
    }
}

TEST(ZuzurAdapter, TwoPollsTwoSecondsApartShareOneSession) {
    ManualClock clock;
    auto script = board(clock, id_reply(l800_id));
    queue_session(*script, {0x04,
                            {},
                            {{0x00, 0x00, 0x64},
                             {0x01, 0x01, 0x64},
                             {0x02, 0x02, 0x64},
                             {0x03, 0x03, 0x63},
                             {0x04, 0x04, 0x64},
                             {0x05, 0x05, 0x64}}});
    ZuzurAdapter adapter(testing::scripted_opener(script), clock);
    ASSERT_TRUE(adapter.connect());
    const auto live = adapter.status();
    ASSERT_TRUE(live) << live.error().message();
    ASSERT_TRUE(live->ink_levels);
    EXPECT_EQ(live->ink_levels->size(), 6u);
    const int transfers = script->transfers;
    clock.advance(2s);
    const auto cached = adapter.status();
    ASSERT_TRUE(cached);
    EXPECT_EQ(script->transfers, transfers);
    EXPECT_EQ(cached->cached_reading_age_ms, 2000u);
    EXPECT_TRUE(cached->message.ends_with(
        " CACHED READING, 2.0s old — the board was NOT queried for this poll. Status sessions are "
        "rate-limited to one per 8s, so anything that changed at the machine since then (ink end, a jam, the "
        "power going off) is not reflected above and can take up to 8s to appear."))
        << cached->message;
    const auto levels = adapter.ink_levels();
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->size(), 6u);
    EXPECT_EQ(script->transfers, transfers);
    // A reconnect empties the cache: the next status is live again.
    queue_session(*script, {0x04, {}, {}});
    ASSERT_TRUE(adapter.connect());
    const auto again = adapter.status();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->cached_reading_age_ms);
    EXPECT_FALSE(again->ink_levels);  // no slots: null, not an empty list
    const auto no_levels = adapter.ink_levels();
    EXPECT_EQ(no_levels.error().message,
              "Reading real ink levels requires an @BDC ST2 reply carrying ink field 0x0F with at least one "
              "readable level. This read parsed but carried 0 slot record(s) with no level. Required "
              "evidence: the channel-mapping test bars (one channel at a time) that establish which physical "
              "ink answers which colour byte — the firmware's LightCyan/LightMagenta slots are expected to "
              "carry WHITE on this conversion, and that is unconfirmed.");
}

TEST(ZuzurAdapter, NotConnected) {
    ManualClock clock;
    auto opens = std::make_shared<int>(0);
    ZuzurAdapter adapter(testing::scripted_opener(board(clock, {}), opens), clock);
    const std::string text =
        "the ZUZUR USB adapter is not connected — connect it (which opens and identifies the board) before "
        "asking for live status or ink levels";
    EXPECT_EQ(adapter.status().error().message(), "Invalid input: " + text);
    EXPECT_EQ(adapter.ink_levels().error().message,
              "Reading real ink levels needs a live connection: " + text);
    EXPECT_EQ(adapter.ink_levels().error().kind, AdapterError::Kind::InvalidInput);
    EXPECT_EQ(*opens, 0);
}

// Every refused operation, in slot order.
std::vector<std::string> refusals(PrinterAdapter& a) {
    std::vector<std::string> out;
    auto take = [&out](const auto& r) {
        EXPECT_FALSE(r);
        if (!r) {
            EXPECT_EQ(r.error().kind, AdapterError::Kind::VerificationRequired);
            out.push_back(r.error().message);
        }
    };
    take(a.configure_job(models::JobData{}));
    take(a.send_raster(RasterPayload{}));
    take(a.cancel());
    take(a.nozzle_check());
    take(a.head_clean());
    take(a.maintenance_state());
    take(a.move_bed(10));
    take(a.set_origin(1, 2));
    take(a.set_print_height(3));
    return out;
}

TEST(UsbAdapters, RefusalsAreTheSameConnectedOrNotAndSendNothing) {
    ManualClock clock;
    auto zuzur_script = board(clock, id_reply(l800_id));
    auto gt3_script = board(clock, id_reply("MFG:Brother;CMD:MAT;MDL:GT-3xx;"));
    ZuzurAdapter zuzur(testing::scripted_opener(zuzur_script), clock);
    BrotherGt3Adapter gt3(testing::scripted_opener(gt3_script));
    for (auto [adapter, script] :
         {std::pair<PrinterAdapter*, LinkScript*>{&zuzur, zuzur_script.get()}, {&gt3, gt3_script.get()}}) {
        const auto before = refusals(*adapter);
        ASSERT_TRUE(adapter->connect());
        const int transfers = script->transfers;
        EXPECT_EQ(refusals(*adapter), before);
        EXPECT_EQ(script->transfers, transfers);
        EXPECT_EQ(before.size(), 9u);
    }
    EXPECT_EQ(
        refusals(zuzur)[2],
        "Cancelling a job on the real printer is not verified on this board. Required evidence: a cancel "
        "exercised against a real accepted job (nothing has ever been printed, so there has never been a job "
        "to cancel); an ESC/P2 raster this board accepts AND RENDERS. Acceptance is settled: on 2026-08-23 "
        "all 1622 bytes of a composed raster were taken by the bulk OUT endpoint with no stall and the head "
        "executed a print pass (observed at the machine). What is still missing is RENDERING — no ink landed "
        "on that run, and running a pass is not the same as marking media.");
    EXPECT_TRUE(
        refusals(zuzur)[6].starts_with("Moving the flatbed from the host is refused: it is strongly "
                                       "indicated to live on the machine's ONBOARD controller"));
    const auto gt3_cancel = refusals(gt3)[2];
    EXPECT_TRUE(
        gt3_cancel.starts_with("Cancelling a job on this printer is not available on this printer yet."));
    EXPECT_NE(gt3_cancel.find("installed on the project's evidence machine and runnable on demand"),
              std::string::npos);
    EXPECT_EQ(gt3_cancel.find("this Mac"), std::string::npos);
    EXPECT_EQ(gt3.ink_levels().error().kind, AdapterError::Kind::VerificationRequired);
    EXPECT_EQ(gt3.status().error().kind(), AppError::Kind::HardwareVerificationRequired);
    EXPECT_TRUE(gt3.status().error().message().starts_with(
        "Hardware verification required: Reading printer status is not available on this printer yet."));
    EXPECT_EQ(gt3_script->written.size() + gt3_script->reads.size(), 0u);
}

TEST(BrotherGt3Adapter, ConnectChecksManufacturerAndCommandSet) {
    struct Case {
        const char* name;
        std::string id;
        std::optional<std::string> refusal;
    } cases[] = {
        {"recorded", "MFG:Brother;CMD:MAT;MDL:GT-3xx;", std::nullopt},
        {"another model warns only", "MFG:Brother;CMD:MAT;MDL:GT-361;", std::nullopt},
        {"upper-case maker", "MFG:BROTHER;CMD:MAT;MDL:GT-3xx;",
         "Hardware verification required: the device on VID 0x04F9 / PID 0x5002 answered GET_DEVICE_ID with "
         "MFG:BROTHER / CMD:MAT — not the recorded MFG:Brother with CMD:MAT this adapter's evidence covers "
         "(the printer's first contact with this app, 2026-08-29). Full id as returned: "
         "MFG:BROTHER;CMD:MAT;MDL:GT-3xx;. Refusing to connect: nothing recorded for the enumerated printer "
         "carries over to a different one."},
        {"no command set", "MFG:Brother;",
         "Hardware verification required: the device on VID 0x04F9 / PID 0x5002 answered GET_DEVICE_ID with "
         "MFG:Brother / CMD:(absent) — not the recorded MFG:Brother with CMD:MAT this adapter's evidence "
         "covers (the printer's first contact with this app, 2026-08-29). Full id as returned: MFG:Brother;. "
         "Refusing to connect: nothing recorded for the enumerated printer carries over to a different one."},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        auto script = board(clock, id_reply(c.id));
        BrotherGt3Adapter adapter(testing::scripted_opener(script));
        const auto connected = adapter.connect();
        EXPECT_EQ(connected ? std::optional<std::string>() : connected.error().message(), c.refusal)
            << c.name;
        EXPECT_EQ(script->links_open, c.refusal ? 0 : 1) << c.name;
        EXPECT_TRUE(script->written.empty());
    }
}

TEST(UsbAdapters, EvidenceReportsKeepTheirKeysInByteOrder) {
    ManualClock clock;
    auto script = board(clock, id_reply(l800_id));
    ZuzurAdapter zuzur(testing::scripted_opener(script), clock);
    BrotherGt3Adapter gt3(testing::scripted_opener(board(clock, {})));
    ASSERT_TRUE(zuzur.connect());
    for (PrinterAdapter* adapter :
         {static_cast<PrinterAdapter*>(&zuzur), static_cast<PrinterAdapter*>(&gt3)}) {
        const auto text = json::write(*adapter->evidence_report());
        const auto parsed = json::parse(text);
        ASSERT_TRUE(parsed);
        std::vector<std::string> keys;
        for (const auto& [key, value] : parsed->items()) keys.push_back(key);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << text;
        // The written order is the byte order too.
        std::size_t at = 0;
        for (const auto& key : keys) {
            const auto found = text.find("\"" + key + "\":", at);
            ASSERT_NE(found, std::string::npos) << key;
            at = found;
        }
    }
    const auto report = *zuzur.evidence_report();
    EXPECT_EQ(report["deviceId"], std::string(l800_id));
    EXPECT_EQ(report["deviceIdLengthMatches"], true);
    EXPECT_EQ(report["endpoints"], "interface 0 alt 0, bulk IN 0x85, bulk OUT 0x04");
    EXPECT_EQ(report["remainingEvidence"].size(), 4u);
    const auto gt3_report = *gt3.evidence_report();
    EXPECT_TRUE(gt3_report["deviceId"].is_null());
    EXPECT_EQ(gt3_report["remainingEvidence"].size(), 8u);
    EXPECT_EQ(zuzur.capabilities().size(), 9u);
    EXPECT_EQ(gt3.capabilities().size(), 12u);
}

// The manager: the garment printer's connect is rolled back on its refused status; the board stays
// connected, and a transport-log label taken while its stale cache would need a session does no I/O.
TEST(UsbAdapters, ThroughTheManager) {
    ManualClock clock;
    auto board_script = board(clock, id_reply(l800_id));
    queue_session(*board_script, {0x04, {}, {}});
    auto gt3_script = board(clock, id_reply("MFG:Brother;CMD:MAT;MDL:GT-3xx;"));
    std::vector<std::unique_ptr<PrinterAdapter>> adapters;
    adapters.push_back(std::make_unique<SimulatorAdapter>());
    adapters.push_back(std::make_unique<ZuzurAdapter>(testing::scripted_opener(board_script), clock));
    adapters.push_back(std::make_unique<BrotherGt3Adapter>(testing::scripted_opener(gt3_script)));
    AdapterManager manager(std::move(adapters));

    const auto refused = manager.connect("brother-gt3-usb");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with(
        "Hardware verification required: Reading printer status is not available on this printer yet."));
    EXPECT_EQ(manager.connected_adapter_id(), "");
    EXPECT_EQ(gt3_script->links_open, 0);

    const auto connected = manager.connect("zuzur-usb");
    ASSERT_TRUE(connected) << connected.error().message();
    EXPECT_EQ(connected->state, PrinterState::Ready);
    EXPECT_EQ(manager.connected_state_label(), "READY");
    clock.advance(9s);  // the cache is stale: a status now would run a session
    const int transfers = board_script->transfers;
    {
        // Even with the adapter's lock held elsewhere, the label neither waits nor asks the board.
        std::lock_guard held(manager.connected_adapter()->mutex);
        EXPECT_EQ(manager.connected_state_label(), "READY");
    }
    EXPECT_EQ(board_script->transfers, transfers);
    ASSERT_TRUE(manager.disconnect());
    EXPECT_EQ(manager.connected_state_label(), "DISCONNECTED");
    EXPECT_EQ(board_script->links_open, 0);
}

}  // namespace
}  // namespace quorvex::printer

namespace quorvex::printer {
namespace {

// Entries appended on another thread while the board's adapter lock is held and its cache is
// stale: none waits for the lock, none reaches the link.
TEST(UsbAdapters, TransportLogEntriesNeverAskTheBoard) {
    ManualClock clock;
    auto script = board(clock, id_reply(l800_id));
    queue_session(*script, {0x04, {}, {}});
    std::vector<std::unique_ptr<PrinterAdapter>> adapters;
    adapters.push_back(std::make_unique<ZuzurAdapter>(testing::scripted_opener(script), clock));
    AdapterManager manager(std::move(adapters));
    ASSERT_TRUE(manager.connect("zuzur-usb"));
    clock.advance(30s);
    const int transfers = script->transfers;
    TransportLog log;
    std::lock_guard held(manager.connected_adapter()->mutex);
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) record_file_transport_event(log, manager, "file op", "OK");
    });
    writer.join();  // would never return if an entry waited for the adapter lock
    EXPECT_EQ(script->transfers, transfers);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.back().printer_state, "READY");
}

}  // namespace
}  // namespace quorvex::printer
