// The GRBL reply grammar, status reports with their derived positions, applying a batch to a
// machine entry, the reply wait over a scripted line source, and the snapshot's JSON text.
#include <cmath>
#include <deque>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "machine/adapter.h"
#include "machine/grbl.h"
#include "machine/registry.h"

namespace quorvex::machine {
namespace {

using K = GrblReply::Kind;

TEST(GrblReplyGrammar, ClassifiesEachLine) {
    // The defaults let a row state just what it checks: an empty text or tag is not compared, and
    // a number is compared for the four kinds that carry one.
    struct Case {
        const char* line;
        K kind;
        std::uint16_t number = 0;
        std::string text = {};
        std::string tag = {};
    };
    // Numbers must fit their type: 65535 is an error code and 255 an alarm code, but 65536 and 256
    // turn the line into Other with its text whole, not a wrapped number. One plus sign is
    // accepted, a minus is not. Case is ignored for ok, error, alarm and Grbl but counts inside
    // brackets, so [msg:lower] is plain Feedback with its tag kept.
    const Case cases[] = {
        {"", K::Empty},
        {"   \t ", K::Empty},
        {"ok", K::Ok},
        {"OK", K::Ok},
        {"  ok  ", K::Ok},
        {"ok:1", K::Other, 0, "ok:1"},
        {"error:9", K::Error, 9},
        {"Error:9", K::Error, 9},
        {"error: +20", K::Error, 20},
        {"error:65535", K::Error, 65535},
        {"error:65536", K::Other, 0, "error:65536"},
        {"error:abc", K::Other, 0, "error:abc"},
        {"error:-1", K::Other, 0, "error:-1"},
        {"error:++1", K::Other, 0, "error:++1"},
        {"error:", K::Other, 0, "error:"},
        {"ALARM:1", K::Alarm, 1},
        {"alarm:0", K::Alarm, 0},
        {"ALARM:255", K::Alarm, 255},
        {"ALARM:256", K::Other, 0, "ALARM:256"},
        {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>", K::Status},
        {"<Idle", K::Other, 0, "<Idle"},
        {"Grbl 1.1h ['$' for help]", K::Banner, 0, "1.1h"},
        {"grbl 1.1f", K::Banner, 0, "1.1f"},
        {"GrblHAL 1.1f ['$' or '$HELP' for help]", K::Other, 0, "GrblHAL 1.1f ['$' or '$HELP' for help]"},
        {"Grbl", K::Other, 0, "Grbl"},
        {"$N0=G21", K::StartupLine, 0, "G21"},
        {"$N1= G54 ", K::StartupLine, 1, "G54"},
        {"$130=400.000", K::Setting, 130, "400.000"},
        {"$ 10 = 1 ", K::Setting, 10, "1"},
        {"$$", K::Other, 0, "$$"},
        {"$I", K::Other, 0, "$I"},
        {"$x=1", K::Other, 0, "$x=1"},
        {"[MSG:Caution: Unlocked]", K::Message, 0, "Caution: Unlocked"},
        {"[GC:G0 G54 G17 G21 G90 G94 M5 T0 F0 S0]", K::GcodeState, 0, "G0 G54 G17 G21 G90 G94 M5 T0 F0 S0"},
        {"[VER:1.1h.20190825:]", K::Version, 0, "1.1h.20190825:"},
        {"[OPT:VL,15,128]", K::Options, 0, "VL,15,128"},
        {"[PRB:0.000,0.000,0.000:0]", K::Probe, 0, "0.000,0.000,0.000:0"},
        {"[msg:lower]", K::Feedback, 0, "lower", "msg"},
        {"[HLP:$$ $#]", K::Feedback, 0, "$$ $#", "HLP"},
        {"[echo]", K::Feedback, 0, "", "echo"},
        {"[", K::Other, 0, "["},
        {"\xff\xfe garbage", K::Other, 0, "\xff\xfe garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const GrblReply r = parse_grbl_reply(c.line);
        EXPECT_EQ(r.kind, c.kind);
        // For the other kinds the row's number is just the default 0, so comparing it would
        // suggest a rule that the table does not state.
        if (c.kind == K::Error || c.kind == K::Alarm || c.kind == K::Setting || c.kind == K::StartupLine) {
            EXPECT_EQ(r.number, c.number);
        }
        if (!c.text.empty()) {
            EXPECT_EQ(r.text, c.text);
        }
        if (!c.tag.empty()) {
            EXPECT_EQ(r.tag, c.tag);
        }
    }
}

// Returns an optional so that a row can write v({1, 2, 3}) for a position that is present and {}
// for one that is absent.
std::optional<std::vector<double>> v(std::initializer_list<double> values) {
    return std::vector<double>(values);
}

TEST(GrblReplyGrammar, StatusReportsAndDerivedPositions) {
    struct Case {
        const char* line;
        std::string state;
        std::optional<std::uint8_t> sub;
        std::optional<std::vector<double>> mpos, wpos;
        std::optional<double> feed, laser;
    };
    // A report with an offset yields the position it lacks: work is machine minus offset, 3 - 1 =
    // 2, and machine is work plus offset, 1 + 10 = 11. Differing axis counts derive nothing.
    // Fields fail one by one: in FS:bad,12 the feed is lost but the laser value is read, while one
    // bad axis discards the whole position. The state name keeps its spaces, as in " Jog ".
    const Case cases[] = {
        {"<Hold:1|MPos:1.000,2.000,3.000|FS:500,1000|WCO:0.000,0.000,1.000>", "Hold", 1, v({1, 2, 3}),
         v({1, 2, 2}), 500, 1000},
        {"<Idle|WPos:0,0,0>", "Idle", {}, {}, v({0, 0, 0}), {}, {}},
        {"<Idle|WPos:1,2,3|WCO:10,10,10>", "Idle", {}, v({11, 12, 13}), v({1, 2, 3}), {}, {}},
        {"<Idle|MPos:1,2|WCO:0,0,1>", "Idle", {}, v({1, 2}), {}, {}, {}},
        {"<Run|MPos:1,2,3|F:750>", "Run", {}, v({1, 2, 3}), {}, 750, {}},
        {"<Tool|MPos:0,0,0>", "Tool", {}, v({0, 0, 0}), {}, {}, {}},
        {"<Door:x|MPos:a,0,0|FS:bad,12>", "Door", {}, {}, {}, {}, 12},
        {"<Idle|Bf:15,128|Ln:9|Ov:100,100,100|Pn:XYZ|A:S>", "Idle", {}, {}, {}, {}, {}},
        {"< Jog :+2|MPos: 1 , 2 , 3 >", " Jog ", 2, v({1, 2, 3}), {}, {}, {}},
        {"<>", "", {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const GrblReply r = parse_grbl_reply(c.line);
        // Fatal, because the status fields checked next are filled from a report and mean nothing
        // for another kind of reply.
        ASSERT_EQ(r.kind, K::Status);
        EXPECT_EQ(r.status.state, c.state);
        EXPECT_EQ(r.status.sub_state, c.sub);
        EXPECT_EQ(r.status.machine_position, c.mpos);
        EXPECT_EQ(r.status.work_position, c.wpos);
        EXPECT_EQ(r.status.feed, c.feed);
        EXPECT_EQ(r.status.laser, c.laser);
        EXPECT_EQ(r.status.raw, std::string(c.line));
    }
    // The word nan is read as a number, so the feed is present. It needs isnan because NaN does
    // not compare equal to itself.
    EXPECT_TRUE(std::isnan(*parse_grbl_reply("<Idle|F:nan>").status.feed));
}

TEST(GrblMessages, TablesAndUnknownCodes) {
    EXPECT_EQ(grbl_error_message(9), "GRBL error:9 — G-code locked out during alarm or jog state.");
    EXPECT_EQ(grbl_error_message(38), "GRBL error:38 — Tool number greater than max supported value.");
    // 18 and 19 are unknown although 38 is known, so the table has a gap that a check against the
    // highest code would miss. 0 and 65535 are the ends of the code's type.
    for (const std::uint16_t unknown : {0, 18, 19, 39, 65535}) {
        EXPECT_EQ(
            grbl_error_message(unknown),
            fmt::format("GRBL error:{} — Unknown GRBL error code (not defined in the GRBL 1.1 error table).",
                        unknown));
    }
    EXPECT_EQ(grbl_alarm_message(2),
              "GRBL ALARM:2 — G-code motion target exceeds machine travel. Machine position safely retained. "
              "Alarm may be unlocked.");
    // 255 is the largest alarm code the parser lets through, so an unknown code can reach this
    // function and still has to give a message.
    for (const std::uint8_t unknown : {0, 10, 255}) {
        EXPECT_EQ(
            grbl_alarm_message(unknown),
            fmt::format("GRBL ALARM:{} — Unknown GRBL alarm code (not defined in the GRBL 1.1 alarm table).",
                        unknown));
    }
}

TEST(ApplyGrblReplies, BringsTheEntryUpToDate) {
    MachineEntry entry;
    // Replies that are neither an error nor an alarm return no message, however many fields of the
    // entry they fill.
    EXPECT_EQ(
        apply_grbl_replies(entry, {"$130=400.000", "$131=300.000", "[VER:1.1h.20190825:]", "[OPT:VL,15,128]",
                                   "$N0=G21", "[MSG:hello]", "<Idle|MPos:1,2,3|FS:0,0>"}),
        std::nullopt);
    // The width comes from $130 and the height from $131, both read out of the stored text.
    EXPECT_EQ(entry.work_area, (WorkAreaMm{400, 300}));
    EXPECT_EQ(entry.firmware, "1.1h.20190825:");
    EXPECT_EQ(entry.options, "VL,15,128");
    // $N0=G21 looks like a setting but is a startup line, so just $130 and $131 are stored.
    EXPECT_EQ(entry.settings.size(), 2u);
    ASSERT_TRUE(entry.status);
    EXPECT_EQ(entry.status->state, "Idle");
    EXPECT_EQ(entry.status->mpos_mm, (PositionMm{1, 2, 3}));
    // The report gave a machine position without an offset, and this entry has seen none before,
    // so the work position stays unknown instead of repeating the machine position.
    EXPECT_EQ(entry.status->wpos_mm, std::nullopt);

    // A batch without settings recomputes the work area from what is stored.
    EXPECT_EQ(apply_grbl_replies(entry, {"error:20", "ALARM:1"}), grbl_alarm_message(1));
    // error:20 came first in the batch, yet the alarm's message is the one both returned and kept.
    EXPECT_EQ(entry.last_error, grbl_alarm_message(1));
    EXPECT_EQ(entry.work_area, (WorkAreaMm{400, 300}));
    // error:abc is Other: no message, the last error stays.
    EXPECT_EQ(apply_grbl_replies(entry, {"error:abc"}), std::nullopt);
    EXPECT_EQ(entry.last_error, grbl_alarm_message(1));
    // An unreadable $131 takes the work area away.
    apply_grbl_replies(entry, {"$131=wide"});
    // The parser accepts $131=wide as a setting, so it replaces the good value, and a width alone
    // makes no work area.
    EXPECT_EQ(entry.work_area, std::nullopt);
}

// GRBL sends the work offset only now and then: a report with the machine position alone takes its
// work position from the last offset seen; a report's own WPos, or its own offset, comes first.
TEST(ApplyGrblReplies, WorkPositionFromTheLastOffsetSeen) {
    // One entry serves all the steps because the remembered offset lives in it; reordering the
    // steps changes the expected results.
    MachineEntry entry;
    struct Step {
        const char* report;
        std::optional<PositionMm> wpos;
    };
    // With the offset 5,5,0 remembered, machine 12,20,1 gives work 7,15,1. The WPos report is
    // taken as it stands, with no offset applied. The later WCO of zeros replaces the 5s, so from
    // then on work equals machine. The last report has two axes against a three-axis offset, and
    // its unknown position also clears the one from the step before.
    const Step steps[] = {
        {"<Idle|MPos:10,20,0|FS:0,0>", std::nullopt},  // no offset seen yet: unknown
        {"<Idle|MPos:10,20,0|FS:0,0|WCO:5,5,0>", PositionMm{5, 15, 0}},
        {"<Run|MPos:12,20,1|FS:0,0>", PositionMm{7, 15, 1}},
        {"<Run|WPos:1,2,3|FS:0,0>", PositionMm{1, 2, 3}},
        {"<Idle|MPos:12,20,1|FS:0,0|WCO:0,0,0>", PositionMm{12, 20, 1}},
        {"<Idle|MPos:3,4,5|FS:0,0>", PositionMm{3, 4, 5}},
        {"<Idle|MPos:3,4|FS:0,0>", std::nullopt},  // an offset of other axes does not apply
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.report);
        apply_grbl_replies(entry, {step.report});
        ASSERT_TRUE(entry.status);
        EXPECT_EQ(entry.status->wpos_mm, step.wpos);
    }
}

// The lines a scripted controller gives, one batch per call; an empty batch once the script ends.
LineSource script(std::deque<Result<std::vector<std::string>>> batches) {
    // The queue is held through a shared pointer so that copies of the returned function go on
    // draining the same script rather than each replaying it from the start.
    auto shared = std::make_shared<std::deque<Result<std::vector<std::string>>>>(std::move(batches));
    return [shared]() -> Result<std::vector<std::string>> {
        // An empty batch is a success that means nothing has arrived yet, so a wait goes on to its
        // timeout instead of failing.
        if (shared->empty()) return std::vector<std::string>{};
        auto next = std::move(shared->front());
        shared->pop_front();
        return next;
    };
}

TEST(ReplyWait, EndsOnTheWantedReplyAndKeepsTheWholeBatch) {
    std::vector<std::string> lines;
    // The wanted ok sits in the middle of the second batch. The lines after it were already taken
    // from the source and would be lost if the wait dropped them. Blank lines are left out.
    ASSERT_TRUE(wait_for_grbl_reply(
        script({std::vector<std::string>{"[MSG:x]"}, std::vector<std::string>{"", "ok", "<Idle>", "  "}}),
        ReplyWanted::Acknowledgement, std::chrono::milliseconds(2000), std::chrono::milliseconds(0), lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"[MSG:x]", "ok", "<Idle>"}));
}

TEST(ReplyWait, TimesOutNamingWhatArrived) {
    std::vector<std::string> lines;
    // Two acknowledgements do not satisfy a wait for a status report, so it runs out its 20 ms and
    // the message lists both.
    const auto waited =
        wait_for_grbl_reply(script({std::vector<std::string>{"ok", "ok"}}), ReplyWanted::StatusReport,
                            std::chrono::milliseconds(20), std::chrono::milliseconds(1), lines);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message(),
              "the controller sent no status report within 20 ms. Nothing further was sent to it. Received "
              "meanwhile: [ok | ok]");
}

TEST(ReplyWait, AFloodListsOnlyTheFirstFiftyLines) {
    // The flood arrives as a single batch, so the limit of fifty applies to the message and not to
    // reading: the caller still gets 1000 lines. The text shows numbers 0 to 49 and counts the
    // other 1000 - 50 = 950.
    std::vector<std::string> flood;
    for (int i = 0; i < 1000; ++i) flood.push_back(fmt::format("[MSG:{}]", i));
    std::vector<std::string> lines;
    const auto waited =
        wait_for_grbl_reply(script({flood}), ReplyWanted::Acknowledgement, std::chrono::milliseconds(5),
                            std::chrono::milliseconds(1), lines);
    ASSERT_FALSE(waited);
    EXPECT_EQ(lines.size(), 1000u);
    const std::string& text = waited.error().message();
    EXPECT_NE(text.find("[MSG:49] | … and 950 more line(s)]"), std::string::npos) << text;
    EXPECT_EQ(text.find("[MSG:50]"), std::string::npos);
}

TEST(ReplyWait, AReadFailureIsReturnedUnchanged) {
    std::vector<std::string> lines;
    // The failure ends the wait at once, long before the 2000 ms are up, and is not reworded as a
    // timeout. The line read before it stays with the caller.
    const auto waited = wait_for_grbl_reply(
        script({std::vector<std::string>{"[MSG:a]"}, fail(AppError::message("gone"))}),
        ReplyWanted::Acknowledgement, std::chrono::milliseconds(2000), std::chrono::milliseconds(0), lines);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), AppError::message("gone"));
    EXPECT_EQ(lines, std::vector<std::string>{"[MSG:a]"});
}

TEST(MachineSnapshotJson, ByteForByte) {
    auto registry = make_builtin_registry({});
    const auto fresh = machine_snapshot_by_id(*registry, "acmer-s2");
    ASSERT_TRUE(fresh);
    // Keys are compared in order along with their values. What is not known yet is written as null
    // rather than left out, and a machine without a job has a null job.
    EXPECT_EQ(
        snapshot_json(*fresh),
        R"({"machineId":"acmer-s2","nickname":"ACMER S2","category":"LASER_ENGRAVE","connState":"DISCONNECTED",)"
        R"("linkKind":"SIMULATOR","isSimulation":false,"portPath":null,"firmware":null,"workAreaMm":null,)"
        R"("status":null,"job":null,"lastError":null})");

    MachineEntry entry;
    entry.id = "acmer-s2-virtual";
    entry.nickname = "Virtual ACMER S2 (GRBL Simulator)";
    entry.conn_state = ConnState::Connected;
    entry.simulated = true;
    // Two axes give a z of null, and the NaN feed becomes null because JSON has no NaN, while raw
    // keeps the report as it came. error:3 sets the machine's lastError and leaves the job's own
    // at null.
    apply_grbl_replies(entry, {"$130=300.000", "$131=300.000", "<Idle|MPos:1,2|F:nan>", "error:3"});
    entry.job.state = JobState::Running;
    entry.job.lines = {"G0 X1", "G0 X2", "G0 X3"};
    // With next_line at 1 and two lines acknowledged, the snapshot reports 2 for both sentLines
    // and ackedLines.
    entry.job.next_line = 1;
    entry.job.acknowledged = 2;
    entry.job.started_at_ms = 1700000000000;
    // The raw strings use the delimiter j because the nickname ends in a parenthesis followed by a
    // quote, which would close a plain raw string early.
    EXPECT_EQ(
        snapshot_json(snapshot_machine_entry(entry)),
        R"j({"machineId":"acmer-s2-virtual","nickname":"Virtual ACMER S2 (GRBL Simulator)",)j"
        R"("category":"LASER_ENGRAVE","connState":"CONNECTED","linkKind":"SIMULATOR","isSimulation":true,)"
        R"("portPath":null,"firmware":null,"workAreaMm":{"w":300.0,"h":300.0},)"
        R"("status":{"state":"Idle","subState":null,"mposMm":{"x":1.0,"y":2.0,"z":null},"wposMm":null,)"
        R"("feed":null,"laser":null,"raw":"<Idle|MPos:1,2|F:nan>"},)"
        R"("job":{"state":"RUNNING","ackedLines":2,"sentLines":2,"totalLines":3,"startedAtMs":1700000000000,)"
        R"("lastError":null},"lastError":"GRBL error:3 — Grbl '$' system command was not recognized or supported."})");
}

TEST(MachineRegistry, LooksUpIdsByteForByte) {
    auto registry = make_builtin_registry({});
    EXPECT_TRUE(registry->lookup("acmer-s2"));
    // Neither case nor surrounding spaces are normalised. The message quotes the id as given, so a
    // stray space shows between the quotes, and lists the ids that would have worked.
    for (const char* id : {"ACMER-S2", " acmer-s2", "acmer-s2 "}) {
        const auto found = registry->lookup(id);
        ASSERT_FALSE(found) << id;
        EXPECT_EQ(
            found.error().message(),
            fmt::format("Not found: unknown machine '{}'. Registered machines: [acmer-s2-virtual, acmer-s2]",
                        id));
    }
}

}  // namespace
}  // namespace quorvex::machine
