// Job streaming under GRBL's character counting, step by step on a scripted link: what each step
// writes, how replies are counted, and every way a job stops. After every step the counters must
// hold: acknowledged never above the next line, and the bytes in flight the sum of the lengths of
// the lines written and not yet acknowledged.
#include <deque>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/adapter.h"
#include "machine/stream.h"

namespace quorvex::machine::stream_tests {

// Replies handed out one batch per read; every written line kept.
class ScriptedLink : public MachineLink {
public:
    // The front batch answers the next read. An empty batch stands for a read that found nothing,
    // which is not a failure.
    std::deque<std::vector<std::string>> replies;
    std::vector<std::string> written;
    // Compared with the number of lines kept so far, and a failed write keeps none, so once this
    // index is reached a repeated attempt fails again. With 2, the first two writes succeed and
    // the third fails.
    std::optional<std::size_t> fail_write_at;  // the write with this index fails
    bool fail_reads = false;
    // Set by a failed write or a failed read and not cleared again, so is_lost() keeps reporting
    // the device as gone after the first failure.
    bool lost = false;

    Status write_line(std::string_view line) override {
        if (fail_write_at && written.size() == *fail_write_at) {
            lost = true;
            return fail(
                AppError::message("scripted link: writing a command line failed: Input/output error"));
        }
        written.emplace_back(line);
        return {};
    }
    // Shares the record and the failure index with write_line, so lines sent either way land in
    // one ordered list.
    Status write_marlin_line(std::string_view line) override { return write_line(line); }
    // Realtime bytes are accepted and dropped. Counts taken from `written` therefore cover command
    // lines only.
    Status write_realtime(std::uint8_t) override { return {}; }
    Result<std::vector<std::string>> take_lines() override {
        // Tested before the queue, so a failing read consumes no batch.
        if (fail_reads) {
            lost = true;
            return fail(AppError::message("scripted link: read failed: Input/output error"));
        }
        if (replies.empty()) return std::vector<std::string>{};
        // The batch is moved out before pop_front destroys its slot. Popping first would leave
        // nothing to return.
        auto batch = std::move(replies.front());
        replies.pop_front();
        return batch;
    }
    bool is_simulation() const override { return false; }
    std::string describe() const override { return "scripted link"; }
    bool is_lost() const override { return lost; }
};

// Puts a job in the running state on a machine entry without going through any connect or start
// procedure, so a test controls each step and may set the job's state directly.
struct Bench {
    MachineEntry entry;
    // Not an owner: entry.link holds the object. The pointer dangles once the entry drops its
    // link, as happens after a failed write, so read what is needed from it before that.
    ScriptedLink* link = nullptr;

    explicit Bench(std::vector<std::string> lines) {
        // The raw pointer has to be taken before the move below, which leaves `owned` null.
        auto owned = std::make_unique<ScriptedLink>();
        link = owned.get();
        entry.id = "bench";
        entry.link = std::move(owned);
        entry.conn_state = ConnState::Connected;
        entry.job = new_job_stream(std::move(lines));
        entry.job.state = JobState::Running;
    }

    // One step with `replies` as what the controller sent; the counters checked afterwards.
    Result<StreamStep> step(std::vector<std::string> replies = {}) {
        // Pushed at the back even when empty, so a step without arguments is a read with no
        // replies.
        link->replies.push_back(std::move(replies));
        auto result = pump_job_stream(entry);
        // Runs before the result is handed back, so the counters are checked after a failed step
        // too.
        check_invariants();
        return result;
    }

    void check_invariants() const {
        const JobStream& job = entry.job;
        EXPECT_LE(job.acknowledged, job.next_line);
        // Sums the half-open range from acknowledged to next_line. With 61-byte lines, three
        // written and one acknowledged, that is lengths[1] + lengths[2] = 122. Blank lines have
        // length 0 and add nothing. The std::size_t{0} start value sets the type of the sum; a
        // plain 0 would add up in int.
        const std::size_t expected = std::accumulate(
            job.line_lengths.begin() + static_cast<std::ptrdiff_t>(job.acknowledged),
            job.line_lengths.begin() + static_cast<std::ptrdiff_t>(job.next_line), std::size_t{0});
        EXPECT_EQ(job.bytes_in_flight, expected);
    }
};

// Builds lines of exactly `length` characters, without the line feed, so a line takes length + 1
// bytes of the window. The index is at the front, which keeps the lines of a short job distinct
// and lets a comparison with `written` show their order.
std::vector<std::string> lines_of(std::size_t count, std::size_t length) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = "G1 X" + std::to_string(i);
        // Pads short text with zeros and also cuts long text: "G1 X12" at length 5 becomes "G1
        // X1".
        line.resize(length, '0');
        lines.push_back(line);
    }
    return lines;
}

TEST(JobStream, NewJobTrimsAndCountsTheLineFeed) {
    const JobStream job = new_job_stream({"  G0 X1 \t", "M5", "  "});
    EXPECT_EQ(job.lines, (std::vector<std::string>{"G0 X1", "M5", ""}));
    // "G0 X1" is 5 characters after trimming and counts 6 with its line feed; "M5" counts 3. The
    // blank line counts 0, not 1, because no line feed is sent for it either.
    EXPECT_EQ(job.line_lengths, (std::vector<std::size_t>{6, 3, 0}));
    EXPECT_EQ(job.state, JobState::Idle);
    // Counts cannot be negative, so a zero sum shows that all three start at zero.
    EXPECT_EQ(job.next_line + job.acknowledged + job.bytes_in_flight, 0u);
}

TEST(JobStream, TheWindowDecidesHowManyLinesEachStepWrites) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // How many lines the first step must write, with nothing in flight before it.
        std::size_t first_step;
    };
    // Worked sizes, line feed included: two lines of 61 make 122 and a third would make 183; six
    // of 21 make 126 and a seventh would make 147. The 130-byte line exceeds the window by itself,
    // yet it must go when nothing is in flight, or the job would never advance; the second one
    // waits.
    const std::vector<Case> cases{
        {"a line longer than the window goes alone when nothing is in flight", lines_of(2, 129), 1},
        {"61-byte lines: two fit below 127, not three", lines_of(5, 60), 2},
        {"short lines fill the window up to 126 bytes", lines_of(100, 20), 6},
        {"a 126-byte line alone reaches the bound and goes", lines_of(1, 125), 1},
    };
    for (const auto& c : cases) {
        Bench bench(c.lines);
        auto step = bench.step();
        ASSERT_TRUE(step) << c.name;
        // The step's own count, the link's record and the job's running total must agree. They are
        // equal here because this is the first step; later the job's total keeps growing across
        // steps.
        EXPECT_EQ(step->lines_written, c.first_step) << c.name;
        EXPECT_EQ(bench.link->written.size(), c.first_step) << c.name;
        EXPECT_EQ(bench.entry.job.lines_written, c.first_step) << c.name;
    }
}

TEST(JobStream, AcknowledgementsFreeTheWindowUntilTheJobCompletes) {
    Bench bench(lines_of(5, 60));
    ASSERT_TRUE(bench.step());
    // The reply is taken in before the step writes: one ok frees 61 of the 122 bytes, and the
    // third line goes out in the same step.
    ASSERT_TRUE(bench.step({"ok"}));
    EXPECT_EQ(bench.entry.job.acknowledged, 1u);
    EXPECT_EQ(bench.link->written.size(), 3u);
    ASSERT_TRUE(bench.step({"ok", "[MSG:noise]", "<Run|MPos:0,0,0>", "ok"}));
    EXPECT_EQ(bench.link->written.size(), 5u);
    // Two lines are outstanding and five ok replies arrive. The surplus is dropped; counting it
    // would push acknowledged past next_line.
    ASSERT_TRUE(bench.step({"ok", "ok", "ok", "ok", "ok"}));  // two more than outstanding
    EXPECT_EQ(bench.entry.job.acknowledged, 5u);
    EXPECT_EQ(bench.entry.job.state, JobState::Completed);
    // Checks order, repeats and content at once. The link receives the text without a line feed,
    // although the lengths include one.
    EXPECT_EQ(bench.link->written, lines_of(5, 60));
    EXPECT_EQ(bench.entry.job.last_error, std::nullopt);
}

// Comment-only lines of a program arrive blank: they keep their place in the counts, go nowhere
// on the wire, and count as executed once the lines before them are.
TEST(JobStream, BlankLinesCountAsTheProgramsLinesButAreNeverWritten) {
    Bench bench({"", "G21", "", "", "G1 X1", ""});
    ASSERT_TRUE(bench.step());
    // Both commands go out in one step, 4 + 6 bytes, since the blanks between them take no room in
    // the window.
    EXPECT_EQ(bench.link->written, (std::vector<std::string>{"G21", "G1 X1"}));
    EXPECT_EQ(bench.entry.job.acknowledged, 1u);  // the leading blank
    ASSERT_TRUE(bench.step({"ok"}));
    // The ok acknowledges G21, the second line, and the two blanks behind it follow at once: 1 + 1
    // + 2 = 4. G1 X1 is still outstanding, so the count stops there.
    EXPECT_EQ(bench.entry.job.acknowledged, 4u);
    EXPECT_EQ(bench.entry.job.state, JobState::Running);
    ASSERT_TRUE(bench.step({"ok"}));
    // The second ok covers G1 X1 and carries the trailing blank along. No reply will ever come for
    // that blank, so without this the job could not complete.
    EXPECT_EQ(bench.entry.job.acknowledged, 6u);
    EXPECT_EQ(bench.entry.job.state, JobState::Completed);
}

TEST(JobStream, AnOkWithNothingOutstandingChangesNothing) {
    Bench bench(lines_of(3, 60));
    // Pausing before the first step keeps next_line at 0, so the ok replies have no line to belong
    // to. If they were counted, acknowledged would be 2 with nothing written.
    bench.entry.job.state = JobState::Paused;  // nothing written yet
    ASSERT_TRUE(bench.step({"ok", "ok"}));
    EXPECT_EQ(bench.entry.job.acknowledged, 0u);
    EXPECT_EQ(bench.link->written.size(), 0u);
    EXPECT_EQ(bench.entry.job.state, JobState::Paused);
}

TEST(JobStream, RepliesThatStopTheJob) {
    // The messages are compared word for word, so a change of wording in the streamer has to be
    // repeated in these texts.
    const std::string tail_reset =
        " Every line still in its buffer was discarded, and the modal state the program header set (units, "
        "absolute positioning, laser off) is gone, so the rest of this program can no longer be trusted to "
        "mean what it says. Nothing more was sent. Re-home the machine and run the job again from the start.";
    const std::string tail_status =
        " Nothing more was sent. Press Abort, check the machine, then re-home and run the job again from the "
        "start.";
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // the second step's, after 3 of 10 lines were written
        std::string error;
        // An error reply answers a line just as ok does, so the rejected line is included in this
        // count. Alarms, greetings and status reports answer no line and leave it unchanged.
        std::size_t acknowledged;
    };
    const std::vector<Case> cases{
        {"error as the first reply names line 1",
         {"error:20"},
         "the job stopped because the controller REJECTED line 1 of 10: GRBL error:20 — Unsupported or "
         "invalid g-code command found in block. 1 line(s) had been acknowledged. Nothing more was sent — a "
         "laser job does not carry on past a rejected block. Fix that line (or the controller setting it "
         "depends on) and run the job again.",
         1},
        {"the lines after the stopping one are not looked at",
         {"ok", "error:9", "ok", "ALARM:1"},
         "the job stopped because the controller REJECTED line 2 of 10: GRBL error:9 — G-code locked out "
         "during alarm or jog state. 2 line(s) had been acknowledged. Nothing more was sent — a laser job "
         "does not carry on past a rejected block. Fix that line (or the controller setting it depends on) "
         "and run the job again.",
         2},
        {"an alarm names the oldest line in the buffer",
         {"ok", "ALARM:1"},
         "the job stopped because the controller raised GRBL ALARM:1 — Hard limit triggered. Machine "
         "position is likely lost due to sudden and immediate halt. Re-homing is highly recommended. after 1 "
         "of 10 lines. The oldest line not yet acknowledged was line 2 of 10, and 2 line(s) were still in "
         "the controller's buffer. Nothing more was sent. GRBL locks out motion until the alarm is cleared, "
         "and an alarm means the machine's position is no longer trustworthy — re-home before running "
         "anything else.",
         1},
        {"a classic greeting after lines were written",
         {"ok", "Grbl 1.1h ['$' for help]"},
         "the job stopped because the controller RE-INITIALISED mid-job — it sent its startup banner (\"Grbl "
         "1.1h ['$' for help]\") after 1 of 10 lines." +
             tail_reset,
         1},
        {"a grblHAL greeting is a re-initialisation too",
         {"GrblHAL 1.1f ['$' or '$HELP' for help]"},
         "the job stopped because the controller RE-INITIALISED mid-job — it sent its startup banner "
         "(\"GrblHAL 1.1f ['$' or '$HELP' for help]\") after 0 of 10 lines." +
             tail_reset,
         0},
        {"an Alarm status",
         {"<Alarm|MPos:1.000,2.000,0.000>"},
         "the job stopped because the controller reported <Alarm|MPos:1.000,2.000,0.000> after 0 of 10 "
         "lines." +
             tail_status,
         0},
        {"a Door status with its sub-state",
         {"ok", "<Door:1|WPos:0,0,0>"},
         "the job stopped because the controller reported <Door:1|WPos:0,0,0> after 1 of 10 lines." +
             tail_status,
         1},
    };
    for (const auto& c : cases) {
        Bench bench(lines_of(10, 40));
        // Replies are handled before writing, so this greeting arrives while nothing has been sent
        // and the step then writes its three lines: 3 x 41 = 123 bytes, while a fourth would make
        // 164.
        ASSERT_TRUE(bench.step({"Grbl 1.1h ['$' for help]"})) << c.name;  // before any line: ignored
        ASSERT_EQ(bench.link->written.size(), 3u) << c.name;
        // A stop caused by a reply is not a failed step: the result is still a success, and the
        // reason is found in last_error. Only failures of the link make the step itself fail.
        ASSERT_TRUE(bench.step(c.replies)) << c.name;
        EXPECT_EQ(bench.entry.job.state, JobState::Errored) << c.name;
        EXPECT_EQ(bench.entry.job.last_error, c.error) << c.name;
        EXPECT_EQ(bench.entry.job.acknowledged, c.acknowledged) << c.name;
        // In the rows that begin with an ok, 41 bytes have been freed and a fourth line would fit,
        // so this shows that the stop is honoured before the step gets to writing.
        EXPECT_EQ(bench.link->written.size(), 3u) << c.name << ": nothing more written";
        // Late replies must neither restart the job nor replace the first error text.
        ASSERT_TRUE(bench.step({"ok", "ok"})) << c.name;
        EXPECT_EQ(bench.link->written.size(), 3u) << c.name;
        EXPECT_EQ(bench.entry.job.last_error, c.error) << c.name;
    }
}

TEST(JobStream, RepliesThatDoNotStopTheJob) {
    // Near misses of the stopping replies: states other than Alarm and Door, and greetings without
    // a version, with a longer name or without the space.
    for (const std::string reply : {"<Hold:0|MPos:0,0,0>", "<Run|MPos:0,0,0>", "[MSG:Pgm End]", "Grbl",
                                    "GrblHALx 1.1", "ok:1", "Grbl1.1h"}) {
        Bench bench(lines_of(10, 40));
        // Lines must be outstanding first. A greeting before the first write is ignored anyway, so
        // without this step those rows would prove nothing.
        ASSERT_TRUE(bench.step());
        ASSERT_TRUE(bench.step({reply}));
        EXPECT_EQ(bench.entry.job.state, JobState::Running) << reply;
    }
}

TEST(JobStream, AJobAcknowledgedWhilePausedCompletesAfterResume) {
    Bench bench(lines_of(3, 30));
    ASSERT_TRUE(bench.step());
    ASSERT_EQ(bench.link->written.size(), 3u);
    bench.entry.job.state = JobState::Paused;
    // Three 31-byte lines make 93 bytes, so the whole job is already written and these replies
    // acknowledge the last of it. The pause still holds: completion waits for a step in the
    // running state.
    ASSERT_TRUE(bench.step({"ok", "ok", "ok"}));
    EXPECT_EQ(bench.entry.job.acknowledged, 3u);
    EXPECT_EQ(bench.entry.job.state, JobState::Paused);
    bench.entry.job.state = JobState::Running;
    // Neither a reply nor a write happens here; the step completes the job from the counters
    // alone.
    ASSERT_TRUE(bench.step());
    EXPECT_EQ(bench.entry.job.state, JobState::Completed);
}

TEST(JobStream, APausedJobCountsButWritesNothing) {
    Bench bench(lines_of(10, 40));
    ASSERT_TRUE(bench.step());
    bench.entry.job.state = JobState::Paused;
    // The two replies free 82 of 123 bytes. A running job would write two more lines here.
    ASSERT_TRUE(bench.step({"ok", "ok"}));
    EXPECT_EQ(bench.link->written.size(), 3u);
    EXPECT_EQ(bench.entry.job.acknowledged, 2u);
}

TEST(JobStream, AnOwedAcknowledgementIsNotTheJobs) {
    Bench bench(lines_of(10, 40));
    // One ok is still due to an earlier exchange, and it must be used up before replies count for
    // the job.
    bench.entry.owed_acknowledgements = 1;
    ASSERT_TRUE(bench.step({"ok"}));  // answers the exchange that gave up, not line 1
    EXPECT_EQ(bench.entry.job.acknowledged, 0u);
    EXPECT_EQ(bench.entry.owed_acknowledgements, 0u);
    // Shows that the debt is paid once: were it still open, this ok would be swallowed as well.
    ASSERT_TRUE(bench.step({"ok"}));
    EXPECT_EQ(bench.entry.job.acknowledged, 1u);
}

TEST(JobStream, AFailedWriteEndsTheJobAndNamesTheStepsWrites) {
    Bench bench(lines_of(10, 20));
    // Six 21-byte lines fit the window, so the third write fails in the middle of a step that has
    // already sent two.
    bench.link->fail_write_at = 2;
    auto step = bench.step();
    ASSERT_FALSE(step);
    const std::string text =
        "the job stopped because a command line could not be written to the controller (0 of 10 lines "
        "acknowledged, 2 written in this step): scripted link: writing a command line failed: Input/output "
        "error Nothing more will be sent. The controller may still be executing what is already in its "
        "buffer — press Abort, or cut power at the machine, before touching the work area.";
    EXPECT_EQ(step.error().message(), text);
    EXPECT_EQ(bench.entry.job.state, JobState::Errored);
    EXPECT_EQ(bench.entry.job.last_error, text);
    // One more than the 2 in the message: the job's total includes the line whose write failed,
    // while the step's figure counts only the writes that succeeded.
    EXPECT_EQ(bench.entry.job.lines_written, 3u);
    // The device is gone: the link is closed and the machine reads ERROR.
    EXPECT_EQ(bench.entry.link, nullptr);
    EXPECT_EQ(bench.entry.conn_state, ConnState::Error);
}

TEST(JobStream, AFailedReadEndsTheJobWithTheReadsText) {
    Bench bench(lines_of(10, 40));
    ASSERT_TRUE(bench.step({}));
    // Acknowledges one line and writes a fourth, which leaves 4 - 1 = 3 in the buffer, the number
    // the message must give.
    ASSERT_TRUE(bench.step({"ok"}));
    bench.link->fail_reads = true;
    // Called directly, without queueing a batch, because the read fails before the queue is looked
    // at.
    auto step = pump_job_stream(bench.entry);
    ASSERT_FALSE(step);
    const std::string text =
        "the job stopped because the link to the controller failed while reading its replies after 1 of 10 "
        "acknowledged lines: scripted link: read failed: Input/output error Nothing more will be sent. The "
        "controller may still be executing the 3 line(s) already in its buffer — check the machine before "
        "touching the work area.";
    EXPECT_EQ(step.error().message(), text);
    EXPECT_EQ(bench.entry.job.last_error, text);
    EXPECT_EQ(bench.entry.job.state, JobState::Errored);
}

TEST(JobStream, ClosingTheLinkEndsAStreamedJob) {
    for (const JobState state : {JobState::Running, JobState::Paused}) {
        Bench bench(lines_of(10, 40));
        ASSERT_TRUE(bench.step());
        ASSERT_TRUE(bench.step({"ok"}));
        // Set after the steps, so both states start from the same counts: four written, one
        // acknowledged, three in the buffer.
        bench.entry.job.state = state;
        close_machine_link(bench.entry);
        EXPECT_EQ(bench.entry.job.state, JobState::Errored);
        EXPECT_EQ(bench.entry.job.last_error,
                  "the job stopped because the link to the controller was closed after 1 of 10 acknowledged "
                  "lines. Nothing more will be sent. The controller may still be executing the 3 line(s) "
                  "already in its buffer — check the machine before touching the work area.");
    }
    // A job that has completed must keep that state and have no error when its link is closed
    // afterwards.
    Bench finished(lines_of(1, 10));
    ASSERT_TRUE(finished.step());
    ASSERT_TRUE(finished.step({"ok"}));
    close_machine_link(finished.entry);
    EXPECT_EQ(finished.entry.job.state, JobState::Completed);
    EXPECT_EQ(finished.entry.job.last_error, std::nullopt);
}

// Whatever a controller sends, in whatever order, the counters stay consistent, nothing is
// acknowledged that was not written, and a stopped job writes nothing more.
TEST(JobStream, HostileReplySequencesKeepTheCounters) {
    // Entries are drawn with equal chance, so listing "ok" three times among the 18 makes it one
    // draw in six and lets jobs make progress between the malformed and stopping replies.
    const std::vector<std::string> vocabulary{"ok",
                                              "ok",
                                              "ok",
                                              "OK ",
                                              "error:65535",
                                              "error:-1",
                                              "ALARM:255",
                                              "ALARM:",
                                              "<Hold:1|MPos:0,0,0>",
                                              "<Idle>",
                                              "<Door",
                                              "Grbl 9",
                                              "GrblHAL",
                                              "[MSG:x]",
                                              "$130=1",
                                              "\xff\xfe",
                                              std::string(300, 'o'),
                                              ""};
    // A fixed seed replays the same replies on each run of a build, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods; the lowest simply
        // alternates. Dropping eight of them keeps the remainders taken below from following that
        // pattern.
        return seed >> 8;
    };
    for (int run = 0; run < 200; ++run) {
        // 1 to 40 lines of 5 to 134 characters, which includes lines longer than the whole window.
        Bench bench(lines_of(1 + next() % 40, 5 + next() % 130));
        for (int step = 0; step < 30; ++step) {
            std::vector<std::string> replies;
            for (std::uint32_t i = next() % 6; i > 0; --i)
                replies.push_back(vocabulary[next() % vocabulary.size()]);
            // One step in seven pauses the job whatever state it was in, and the next step that
            // draws no pause resumes it.
            if (next() % 7 == 0)
                bench.entry.job.state = JobState::Paused;
            else if (bench.entry.job.state == JobState::Paused)
                bench.entry.job.state = JobState::Running;
            // Read after the state change above, so it describes the job exactly as the step will
            // find it.
            const bool stopped = bench.entry.job.state == JobState::Errored;
            const std::size_t written = bench.link->written.size();
            // No reply, however malformed, may make the step itself fail; the link has no failure
            // scripted here.
            ASSERT_TRUE(bench.step(replies));
            const JobStream& job = bench.entry.job;
            // Holds because lines_of gives no blank lines. With blanks, acknowledged can exceed
            // the number written, as it also counts lines that never go on the wire.
            EXPECT_LE(job.acknowledged, job.lines_written);
            EXPECT_EQ(job.lines_written, bench.link->written.size());
            if (stopped) {
                EXPECT_EQ(bench.link->written.size(), written);
            }
            if (job.state == JobState::Errored) {
                EXPECT_TRUE(job.last_error);
            }
            if (job.state == JobState::Completed) {
                EXPECT_EQ(job.acknowledged, job.lines.size());
            }
        }
    }
}

TEST(JobStream, ControllerGreetings) {
    // The name must open the line, after optional spaces and in either case, be exactly Grbl or
    // GrblHAL, and be followed by a space and more text.
    const std::vector<std::pair<std::string, bool>> cases{{"Grbl 1.1h ['$' for help]", true},
                                                          {"  grblhal 1.1f", true},
                                                          {"GRBL 0.9j", true},
                                                          {"Grbl", false},
                                                          {"GrblHAL", false},
                                                          {"Grbl1.1h", false},
                                                          {"[MSG:Grbl 1.1]", false},
                                                          {"GrblX 1.1", false}};
    for (const auto& [line, greeting] : cases) EXPECT_EQ(is_controller_greeting(line), greeting) << line;
}

}  // namespace quorvex::machine::stream_tests
