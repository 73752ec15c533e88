// The stored-evidence summary and the ink history read from seeded probe_runs rows in a real
// SQLite file with the real migrations. Replies are checked against JSON written out here.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/record.h"
#include "db/open.h"
#include "db/probe_repo.h"
#include "discovery/ink_history.h"
#include "discovery/probe_evidence.h"
#include "testing/temp_dir.h"

namespace quorvex::discovery {
namespace {

struct Store {
    quorvex::testing::TempDir dir;
    db::Database db{[&] {
        auto conn = db::open_database(dir.path() / "quorvex.db");
        EXPECT_TRUE(conn) << conn.error().message();
        return std::move(*conn);
    }()};

    void add(db::ProbeRunRow row) { ASSERT_TRUE(db::insert_probe_run(db, row)) << row.id; }
};

// "2026-01-01T00:00:00+00:00" plus `minutes`.
std::string at(int minutes) {
    return fmt::format("2026-01-01T{:02}:{:02}:00+00:00", minutes / 60, minutes % 60);
}

db::ProbeRunRow run(std::string id, std::string ran_at, std::optional<std::string> status = std::nullopt) {
    db::ProbeRunRow r;
    r.id = std::move(id);
    r.ran_at = std::move(ran_at);
    r.status_json = std::move(status);
    return r;
}

// An ST2 status holding the slots (cartridge, colour code, level or -1 for none).
std::string st2(const std::vector<std::array<int, 3>>& slots) {
    std::string inks;
    for (const auto& [cartridge, color, level] : slots) {
        if (!inks.empty()) inks += ",";
        inks += fmt::format(
            R"({{"cartridgeRaw":{},"colorCode":{},"color":"BLACK","statusRaw":0,"status":"NORMAL","levelPercent":{},"raw":[]}})",
            cartridge, color, level < 0 ? "null" : std::to_string(level));
    }
    return R"({"kind":"ST2","status":{"printerState":{"raw":4,"state":"IDLE"},"errors":[],"warnings":[],"inkSlots":[)" +
           inks + R"(],"cancelRequested":false,"unknownFields":[]}})";
}
const std::string old_text =
    R"({"kind":"OLD_TEXT","status":{"text":"ST:04;","st":null,"er":null,"iqRaw":null,"iqLevels":[]}})";
const std::string unparsed = R"({"kind":"UNPARSED","hex":"7a7a"})";

TEST(ProbeEvidence, AnEmptyTableReadsAsNothing) {
    Store s;
    auto summary = load_probe_evidence(s.db);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(json::to_text(*summary),
              R"({"latest":null,"latestIdentity":null,"latestSt2":null,"runsExamined":0})");
}

TEST(ProbeEvidence, ARowReadsBackMemberByMember) {
    Store s;
    db::ProbeRunRow r = run("a", at(1), unparsed);
    r.succeeded = 0;
    r.enter_validation = "ESCPUTIL_LOOSE";
    r.ctrl_socket_id = 300;
    r.granted_send_packet = 70000;
    r.granted_recv_packet = 512;
    r.granted_credit = -1;
    r.granted_send_credit = 0;
    r.transcript_json =
        R"([{"direction":"TX","label":"EnterIEEE","hex":"00","byteCount":1,"truncated":false,"timestamp":"t"}])";
    r.tx_bytes = -5;
    r.rx_bytes = 7;
    r.failure = "run_status_probe: x";
    s.add(r);
    auto summary = load_probe_evidence(s.db);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(
        json::to_text(*summary->latest),
        R"({"id":"a","ranAt":"2026-01-01T00:01:00+00:00","succeeded":false,"deviceIdRaw":null,"mdl":null,)"
        R"("cmd":null,"enterValidation":"ESCPUTIL_LOOSE","ctrlSocketId":null,"grantedSendPacket":null,)"
        R"("grantedRecvPacket":512,"grantedCredit":null,"grantedSendCredit":0,"printerState":null,)"
        R"("status":{"kind":"UNPARSED","hex":"7a7a"},"transcript":[{"direction":"TX","label":"EnterIEEE",)"
        R"("hex":"00","byteCount":1,"truncated":false,"timestamp":"t"}],"txBytes":0,"rxBytes":7,)"
        R"("failure":"run_status_probe: x"})");
    EXPECT_FALSE(summary->latest_st2);
}

TEST(ProbeEvidence, TheNewestOfEachKindWithinTheWindow) {
    {
        // 250 runs: an ST2 run older than the newest 200 is not seen.
        Store s;
        s.add(run("old-st2", at(0), st2({})));
        for (int i = 1; i < 250; ++i) s.add(run(fmt::format("r{:03}", i), at(i)));
        auto summary = load_probe_evidence(s.db);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->runs_examined, 200u);
        EXPECT_FALSE(summary->latest_st2);
        EXPECT_EQ(summary->latest->id, "r249");
    }
    {
        Store s;
        s.add(run("st2-older", at(1), st2({})));
        s.add(run("old-text", at(2), old_text));
        s.add(run("unparsed", at(3), unparsed));
        db::ProbeRunRow identity = run("id-run", at(4));
        identity.device_id_raw = "MDL:L800;";
        s.add(identity);
        s.add(run("failed-b", at(5)));
        s.add(run("failed-a", at(5)));  // same time: the greater id is the latest
        auto summary = load_probe_evidence(s.db);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->runs_examined, 6u);
        EXPECT_EQ(summary->latest->id, "failed-b");
        EXPECT_EQ(summary->latest_identity->id, "id-run");
        EXPECT_EQ(summary->latest_st2->id, "st2-older");
    }
}

TEST(ProbeEvidence, OneUndecodableRowFailsTheWholeRead) {
    const std::string entry =
        R"({"direction":"TX","label":"l","hex":"","byteCount":0,"truncated":false,"timestamp":"t"})";
    struct Case {
        const char* name;
        std::function<void(db::ProbeRunRow&)> spoil;
        std::string error_start;
    } cases[] = {
        {"enter validation case", [](auto& r) { r.enter_validation = "epson_strict"; },
         "Serialization error: unknown variant `epson_strict`, expected `EPSON_STRICT` or `ESCPUTIL_LOOSE`"},
        {"printer state", [](auto& r) { r.printer_state = "Idle"; },
         "Serialization error: unknown variant `Idle`"},
        {"transcript not an array", [](auto& r) { r.transcript_json = "{}"; },
         "Serialization error: invalid type: map"},
        {"entry not an object", [](auto& r) { r.transcript_json = R"([["TX","l","",0,false,"t"]])"; },
         "Serialization error: invalid type: sequence, expected struct TranscriptEntry"},
        {"entry member missing",
         [](auto& r) {
             r.transcript_json =
                 R"([{"direction":"TX","label":"l","hex":"","byteCount":0,"truncated":false}])";
         },
         "Serialization error: missing field `timestamp`"},
        {"entry member repeated",
         [&](auto& r) { r.transcript_json = "[" + entry.substr(0, entry.size() - 1) + R"(,"label":"m"}])"; },
         "Serialization error: duplicate field `label`"},
        {"direction",
         [](auto& r) {
             r.transcript_json =
                 R"([{"direction":"tx","label":"l","hex":"","byteCount":0,"truncated":false,"timestamp":"t"}])";
         },
         "Serialization error: unknown variant `tx`"},
        {"status envelope", [](auto& r) { r.status_json = R"({"kind":"st2","status":{}})"; },
         "Serialization error: unknown variant `st2`"},
        {"status null", [](auto& r) { r.status_json = "null"; }, "Serialization error: "},
    };
    for (const auto& c : cases) {
        Store s;
        for (int i = 0; i < 200; ++i) {
            db::ProbeRunRow r =
                run(fmt::format("r{:03}", i), at(300 - i), i == 10 ? std::optional(st2({})) : std::nullopt);
            if (i == 149) c.spoil(r);  // the 150th newest
            s.add(r);
        }
        auto summary = load_probe_evidence(s.db);
        ASSERT_FALSE(summary) << c.name;
        EXPECT_TRUE(summary.error().message().starts_with(c.error_start))
            << c.name << ": " << summary.error().message();
    }
    Store s;
    s.add(run("a", at(1)));
    {
        auto conn = s.db.lock();
        ASSERT_TRUE(conn->execute_batch("UPDATE probe_runs SET tx_bytes = 'many'"));
    }
    auto summary = load_probe_evidence(s.db);
    ASSERT_FALSE(summary);
    EXPECT_TRUE(summary.error().message().starts_with("Database error: ")) << summary.error().message();

    Store t;
    t.add(run("a", at(1)));
    {
        auto conn = t.db.lock();
        ASSERT_TRUE(conn->execute_batch("UPDATE probe_runs SET failure = CAST(X'C328' AS TEXT)"));
    }
    auto bad_text = load_probe_evidence(t.db);
    ASSERT_FALSE(bad_text);
    EXPECT_EQ(bad_text.error().message(),
              "Database error: probe_runs.failure holds text that is not valid UTF-8");
}

TEST(InkHistory, SeriesPerSlotFromTheNewestRuns) {
    Store s;
    auto empty = load_ink_reading_history(s.db);
    ASSERT_TRUE(empty);
    EXPECT_EQ(
        json::to_text(*empty),
        R"({"window":200,"runsExamined":0,"runsWithSt2Status":0,"runsWithoutStatus":0,"duplicateBlocksIgnored":0,"slots":[]})");

    s.add(run("r1", at(1), st2({{1, 0, 80}, {1, 0, 10}, {2, 0, -1}})));  // a duplicate block
    s.add(run("r2", at(2), st2({{1, 0, 75}, {2, 0, -1}, {3, 5, 40}})));
    s.add(run("r3", at(3)));
    s.add(run("r4", at(3), old_text));
    s.add(run("r5", at(4), st2({{1, 0, 60}})));
    s.add(run("r6", at(5), st2({})));
    s.add(run("r7", at(6), unparsed));
    auto h = load_ink_reading_history(s.db);
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->runs_examined, 7u);
    EXPECT_EQ(h->runs_with_st2_status, 4u);
    EXPECT_EQ(h->runs_without_status, 3u);
    EXPECT_EQ(h->duplicate_blocks_ignored, 1u);
    ASSERT_EQ(h->slots.size(), 3u);
    // Order of first appearance, newest run first: (0,1) from r5, then (0,2) and (5,3) from r2.
    EXPECT_EQ(
        json::to_text(h->slots[0]),
        R"({"cartridgeRaw":1,"colorCode":0,"color":"BLACK","points":[)"
        R"({"runId":"r1","ranAt":"2026-01-01T00:01:00+00:00","statusRaw":0,"status":"NORMAL","levelPercent":80},)"
        R"({"runId":"r2","ranAt":"2026-01-01T00:02:00+00:00","statusRaw":0,"status":"NORMAL","levelPercent":75},)"
        R"({"runId":"r5","ranAt":"2026-01-01T00:04:00+00:00","statusRaw":0,"status":"NORMAL","levelPercent":60}],)"
        R"("readingCount":3,"levelReadingCount":3,"firstReadingAt":"2026-01-01T00:01:00+00:00",)"
        R"("lastReadingAt":"2026-01-01T00:04:00+00:00","firstLevel":{"ranAt":"2026-01-01T00:01:00+00:00","levelPercent":80},)"
        R"("lastLevel":{"ranAt":"2026-01-01T00:04:00+00:00","levelPercent":60},"levelDelta":-20,"levelMin":60,"levelMax":80})");
    // Two cartridges of one colour code are two series; a slot without levels has no level members.
    EXPECT_EQ(
        json::to_text(h->slots[1]),
        R"({"cartridgeRaw":2,"colorCode":0,"color":"BLACK","points":[)"
        R"({"runId":"r1","ranAt":"2026-01-01T00:01:00+00:00","statusRaw":0,"status":"NORMAL","levelPercent":null},)"
        R"({"runId":"r2","ranAt":"2026-01-01T00:02:00+00:00","statusRaw":0,"status":"NORMAL","levelPercent":null}],)"
        R"("readingCount":2,"levelReadingCount":0,"firstReadingAt":"2026-01-01T00:01:00+00:00",)"
        R"("lastReadingAt":"2026-01-01T00:02:00+00:00","firstLevel":null,"lastLevel":null,"levelDelta":null,"levelMin":null,"levelMax":null})");
    // One level: first and last equal, no delta.
    EXPECT_EQ(h->slots[2].cartridge_raw, 3);
    EXPECT_EQ(h->slots[2].first_level, h->slots[2].last_level);
    EXPECT_EQ(h->slots[2].level_min, 40);
    EXPECT_EQ(h->slots[2].level_max, 40);
    EXPECT_FALSE(h->slots[2].level_delta);
}

TEST(InkHistory, EqualTimesRunInIdOrderAndTheWindowBounds) {
    Store s;
    s.add(run("b", at(1), st2({{1, 0, 95}})));
    s.add(run("a", at(1), st2({{1, 0, 10}})));
    auto h = load_ink_reading_history(s.db);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->slots.size(), 1u);
    EXPECT_EQ(h->slots[0].points[0].run_id, "a");
    EXPECT_EQ(h->slots[0].points[1].run_id, "b");
    EXPECT_EQ(h->slots[0].level_delta, 85);

    Store big;
    big.add(run("old", at(0), st2({{9, 9, 50}})));
    for (int i = 1; i < 250; ++i) big.add(run(fmt::format("r{:03}", i), at(i), st2({{1, 0, 50}})));
    auto window = load_ink_reading_history(big.db);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->runs_examined, 200u);
    ASSERT_EQ(window->slots.size(), 1u);
    EXPECT_EQ(window->slots[0].reading_count, 200u);

    big.add(run("bad", at(100), R"({"kind":"ST2"})"));
    auto bad = load_ink_reading_history(big.db);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("Serialization error: ")) << bad.error().message();
}

}  // namespace
}  // namespace quorvex::discovery
