// Running a job through MachineService: on a GRBL controller on a pseudo-terminal timed like the
// real one (its wire, receive ring and planner), where the job streams without anyone polling, and
// stops cleanly when the device vanishes, the controller resets or the link is closed; on the
// Virtual ACMER; the refusals made before anything is written; and the laser job log in a real
// SQLite file.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/laser_job_repo.h"
#include "db/open.h"
#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/fake_grbl.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace quorvex::machine::run_job_tests {

using testing::FakeGrbl;

// The first machine is connected by port path and baud rate, the second without either.
constexpr std::string_view real_id = "acmer-s2";
constexpr std::string_view virtual_id = "acmer-s2-virtual";

// A raster-like program: a header, then short moves with power, blank elements and stray blanks.
std::vector<std::string> raster_program(std::size_t moves) {
    // For 3000 moves the result has 3036 elements: 4 of header, 3000 moves, 31 blanks and the
    // closing M5. Of these 3004 carry text, so the count of program lines and the count of lines
    // on the wire differ.
    std::vector<std::string> lines{"G21", "G90", "  M4 S0  ", ""};
    for (std::size_t i = 0; i < moves; ++i) {
        // Rows of 350 moves, 0.1 mm apart. Move 349 is "G1 X39.900 Y5.0 S349" and move 350 starts
        // the next row with "G1 X5.000 Y5.1 S350", so the program stays well inside the bed.
        lines.push_back(fmt::format("G1 X{:.3f} Y{:.1f} S{}", static_cast<double>(i % 350) * 0.1 + 5,
                                    static_cast<double>(i / 350) * 0.1 + 5, i % 1000));
        // The first blank follows move 0, so blank elements appear right from the first window.
        if (i % 97 == 0) lines.emplace_back("   ");
    }
    lines.emplace_back("M5");
    return lines;
}

// Gives the lines as the controller should receive them, in order. Only spaces are trimmed: "  M4
// S0  " has its first character at 2 and its last at 6, which gives the 5 characters "M4 S0".
std::vector<std::string> trimmed_non_blank(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        const auto first = line.find_first_not_of(' ');
        // Holds for an empty string as well as for one made of spaces.
        if (first == std::string::npos) continue;
        out.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
    }
    return out;
}

// Unlike a database in memory, the one here is a file in a temporary directory, opened through
// db::open_database. The service is built in SetUp because it needs that database, and opening it
// can fail.
class RunJob : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);
        auto conn = db::open_database(dir.path() / "quorvex.db");
        ASSERT_TRUE(conn) << conn.error().message();
        db = std::make_unique<db::Database>(std::move(*conn));
        service = std::make_unique<MachineService>(*db, transport, activity);
    }
    void TearDown() override {
        // Ends the service while the database and logs it was given still exist, and before the
        // environment changes back.
        service.reset();
        ::setenv("QUORVEX_NO_HARDWARE", "1", 1);
    }

    // Connects the real machine to the controller and reads its travel ("$I", "$$", "?").
    void connect_to(const FakeGrbl& fake) {
        // The query has to follow the connection: run_job refuses a program while the machine's
        // travel is unknown.
        ASSERT_TRUE(service->connect(std::string(real_id), fake.path(), 115200));
        const auto info = service->query_info(std::string(real_id));
        ASSERT_TRUE(info) << info.error().message();
        ASSERT_TRUE(info->work_area_mm);
    }

    // Returns a copy of what the registry holds, without a round trip to the controller;
    // service->snapshot asks the controller first. EXPECT stands here because ASSERT needs a
    // function that returns void.
    MachineSnapshot stored(std::string_view id) {
        auto snapshot = machine_snapshot_by_id(service->registry(), id);
        EXPECT_TRUE(snapshot);
        return *snapshot;
    }

    // Watches the registry alone, so a job that gets on while a test waits here does so without
    // any status request from the test. A machine that has had no job yet counts as not there yet.
    // False means the state was not seen in time, for example because the job ended in another
    // one.
    bool wait_for_job_state(std::string_view id, JobState state) {
        return testing::wait_until(
            [&] {
                const auto s = stored(id);
                return s.job && s.job->state == state;
            },
            std::chrono::seconds(60));
    }

    // Declared first, so it is destroyed after the database whose file it holds.
    testing::TempDir dir;
    std::unique_ptr<db::Database> db;
    printer::TransportLog transport;
    state::ActivityLog activity;
    std::unique_ptr<MachineService> service;
};

// The size of the program matters: it is far larger than one window, so it completes only if the
// service keeps sending as answers arrive.
TEST_F(RunJob, ThousandsOfLinesStreamWithoutPollingAndNeverOverfillTheRing) {
    FakeGrbl fake({.baud = 921600, .block_time = std::chrono::microseconds(300)});
    connect_to(fake);
    const auto program = raster_program(3000);
    const auto started = service->run_job(std::string(real_id), program, std::nullopt);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(started->job);
    EXPECT_EQ(started->job->state, JobState::Running);
    // run_job returns once the first window is out. Within 127 bytes fit the header's 14 and six
    // moves of 18, which is 122; with the two blank elements that makes 11 program lines. The
    // bound of 20 leaves room for answers that come in before the snapshot is taken.
    EXPECT_GT(started->job->sent_lines, 0u);
    EXPECT_LT(started->job->sent_lines, 20u);  // one window

    ASSERT_TRUE(wait_for_job_state(real_id, JobState::Completed));
    const auto done = stored(real_id);
    // The counts are the program's own lines, blank ones included; the wire carries the others.
    const auto expected = trimmed_non_blank(program);
    // Both counts are 3036 here, while 3004 lines went over the wire.
    EXPECT_EQ(done.job->acked_lines, program.size());
    EXPECT_EQ(done.job->total_lines, program.size());
    EXPECT_EQ(done.job->last_error, std::nullopt);
    // Compares content and order, so a lost, doubled or swapped line fails as well.
    EXPECT_EQ(fake.job_lines(), expected);
    // The fake's record of the most bytes that were waiting for an answer at one time. The check
    // after it shows the same from the other side: no byte was lost to a full ring.
    EXPECT_LE(fake.max_unanswered_bytes(), 127u);
    EXPECT_EQ(fake.dropped_bytes(), 0u);
}

// The bytes the host wrote: the query's "$I" and "$$", then the program's first `sent` lines (a
// blank one writes nothing).
std::size_t bytes_written(const std::vector<std::string>& program, std::size_t sent) {
    // "$I" and "$$" with their newlines are 3 bytes each. The "?" is in neither this sum nor the
    // fake's count, or the status request made before the comparison would upset it. For the first
    // 5 lines of a raster program the result is 6 + 4 + 4 + 6 + 0 + 18 = 38.
    std::size_t bytes = 6;
    for (std::size_t i = 0; i < sent; ++i) {
        // The braces make a list of one line, so the result is either empty or holds that line
        // trimmed. The 1 added below is its newline.
        const auto line = trimmed_non_blank({program[i]});
        if (!line.empty()) bytes += line[0].size() + 1;
    }
    return bytes;
}

TEST_F(RunJob, AControllerThatResetsMidJobEndsIt) {
    // Two forms of the startup banner, since firmwares word it differently. Either one has to end
    // the job, and the error quotes it as received.
    for (const std::string greeting :
         {"Grbl 1.1h ['$' for help]", "GrblHAL 1.1f ['$' or '$HELP' for help]"}) {
        FakeGrbl fake({.baud = 921600,
                       .block_time = std::chrono::microseconds(300),
                       .reset_after_lines = 300,
                       .reset_greeting = greeting});
        connect_to(fake);
        const auto program = raster_program(2000);
        ASSERT_TRUE(service->run_job(std::string(real_id), program, std::nullopt));
        ASSERT_TRUE(wait_for_job_state(real_id, JobState::Errored)) << greeting;
        const auto stopped = stored(real_id);
        // How many lines were acknowledged before the banner depends on timing, so the expected
        // text takes its counts from the snapshot it is compared with.
        EXPECT_EQ(
            stopped.job->last_error,
            fmt::format("the job stopped because the controller RE-INITIALISED mid-job — it sent its startup "
                        "banner (\"{}\") after {} of {} lines. Every line still in its buffer was discarded, "
                        "and the modal state the program header set (units, absolute positioning, laser off) "
                        "is gone, so the rest of this program can no longer be trusted to mean what it says. "
                        "Nothing more was sent. Re-home the machine and run the job again from the start.",
                        greeting, stopped.job->acked_lines, stopped.job->total_lines))
            << greeting;
        // A status round trip passes every byte written before it: then nothing more may arrive.
        ASSERT_TRUE(service->snapshot(std::string(real_id)));
        // Reads sent_lines again after the round trip. Had the service gone on writing after the
        // banner, the fake would hold more bytes than those lines account for, or the count itself
        // would be wrong.
        EXPECT_EQ(fake.received_bytes(), bytes_written(program, stored(real_id).job->sent_lines)) << greeting;
        // An answered status request shows that the controller is back, yet the job stays ended.
        EXPECT_EQ(stored(real_id).job->state, JobState::Errored);
        // Frees the machine for the next greeting, which comes from a new fake on another path.
        ASSERT_TRUE(service->disconnect(std::string(real_id)));
    }
}

// The program is longer than the 500 lines after which the device goes away, so the loss falls in
// the middle of the job.
TEST_F(RunJob, ADeviceThatVanishesMidJobEndsItWithTheLinksFailure) {
    FakeGrbl fake({.baud = 921600, .block_time = std::chrono::microseconds(300), .vanish_after_lines = 500});
    connect_to(fake);
    ASSERT_TRUE(service->run_job(std::string(real_id), raster_program(3000), std::nullopt));
    ASSERT_TRUE(wait_for_job_state(real_id, JobState::Errored));
    const auto stopped = stored(real_id);
    // A missing error becomes an empty string, which matches neither text below and so fails the
    // check.
    const std::string text = stopped.job->last_error.value_or("");
    // Whether a read or a write meets the lost device first depends on timing, so either text is
    // accepted.
    const bool read_failed = text.starts_with(
        "the job stopped because the link to the controller failed while reading its replies after ");
    const bool write_failed =
        text.starts_with("the job stopped because a command line could not be written to the controller (");
    EXPECT_TRUE(read_failed || write_failed) << text;
    // A lost device also puts the connection itself in the Error state, not just the job.
    EXPECT_EQ(stopped.conn_state, ConnState::Error);
    EXPECT_LT(stopped.job->acked_lines, stopped.job->total_lines);
}

TEST_F(RunJob, ClosingTheLinkMidJobEndsItAndReconnectingLeavesItEnded) {
    // The controller stops answering after 100 lines, so the job cannot complete before the test
    // closes the link.
    FakeGrbl fake({.baud = 921600, .block_time = std::chrono::microseconds(300), .stall_after_lines = 100});
    connect_to(fake);
    const auto program = raster_program(2000);
    ASSERT_TRUE(service->run_job(std::string(real_id), program, std::nullopt));
    // Without this wait the link could be closed before the controller has reached the stall.
    ASSERT_TRUE(fake.wait_job_lines(100));
    // The stuck controller holds the job RUNNING; a second start is refused and leaves it so.
    const auto again = service->run_job(std::string(real_id), program, std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(),
              "Invalid input: A job is already running on this machine. Abort it before starting another.");
    // The snapshot that disconnect returns already shows the job as ended, so there is nothing to
    // wait for.
    const auto closed = service->disconnect(std::string(real_id));
    ASSERT_TRUE(closed);
    ASSERT_TRUE(closed->job);
    EXPECT_EQ(closed->job->state, JobState::Errored);
    // The lines that may still run are those sent but not acknowledged. With 110 sent and 100
    // acknowledged, the text would name 10.
    EXPECT_EQ(
        closed->job->last_error,
        fmt::format("the job stopped because the link to the controller was closed after {} of {} "
                    "acknowledged lines. Nothing more will be sent. The controller may still be executing "
                    "the {} line(s) already in its buffer — check the machine before touching the work area.",
                    closed->job->acked_lines, closed->job->total_lines,
                    closed->job->sent_lines - closed->job->acked_lines));
    // Makes sure the text above was checked with a count over zero.
    EXPECT_GT(closed->job->sent_lines, closed->job->acked_lines);
    // Connecting again to the same controller neither resumes the job nor clears its outcome.
    ASSERT_TRUE(service->connect(std::string(real_id), fake.path(), 115200));
    EXPECT_EQ(stored(real_id).job->state, JobState::Errored);
}

TEST_F(RunJob, TheVirtualAcmerRunsAJobAndTheLogKeepsItsRow) {
    ASSERT_TRUE(service->connect(std::string(virtual_id), std::nullopt, std::nullopt));
    ASSERT_TRUE(service->query_info(std::string(virtual_id)));
    // The caller supplies what the service cannot know, the garment and the layers. Both JSON
    // texts have to come back unchanged.
    models::LaserJobRecord record;
    record.on_garment = true;
    record.garment_fabric_json = R"({"fibre":"COTTON","syntheticPercent":null,"hasAppliedPrint":false})";
    record.layers_json = R"([{"name":"Layer 1"}])";
    record.is_simulation = false;  // ignored: the row's own values come from the command
    record.machine_id = "someone-else";
    const auto program = raster_program(400);
    // Passing a record is what asks for a row in the log; with nullopt the job runs without one.
    const auto started = service->run_job(std::string(virtual_id), program, record);
    ASSERT_TRUE(started) << started.error().message();
    ASSERT_TRUE(wait_for_job_state(virtual_id, JobState::Completed));
    EXPECT_EQ(stored(virtual_id).job->acked_lines, program.size());

    const auto rows = service->recent_laser_jobs(std::nullopt);
    ASSERT_TRUE(rows) << rows.error().message();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].machine_id, virtual_id);
    // Counts blank elements too: 400 moves make a program of 410 lines.
    EXPECT_EQ((*rows)[0].line_count, static_cast<std::int64_t>(program.size()));
    // The record said false and named another machine; the row holds the machine that ran the job.
    EXPECT_TRUE((*rows)[0].is_simulation);
    EXPECT_TRUE((*rows)[0].on_garment);
    EXPECT_EQ((*rows)[0].garment_fabric_json, record.garment_fabric_json);
    EXPECT_EQ((*rows)[0].layers_json, record.layers_json);
    // The record had no start time, so this one was filled in by the service, in UTC with a
    // numeric offset.
    EXPECT_TRUE((*rows)[0].started_at.ends_with("+00:00"));

    // Neither waiting for the job nor reading the rows adds an entry, so the last one still
    // belongs to run_job.
    const auto event = transport.entries().back();
    EXPECT_EQ(event.operation,
              fmt::format("machine_run_job machine=acmer-s2-virtual lines={}", program.size()));
    EXPECT_EQ(event.result, "OK");
    EXPECT_EQ(event.interface, "SIMULATOR");
    EXPECT_EQ(event.command_class, printer::CommandClass::Motion);
    EXPECT_EQ(event.direction, "OUT");
}

TEST_F(RunJob, RefusalsBeforeAnythingIsWritten) {
    // Ends the texts of the three cases whose bytes cannot be streamed. The other refusals say the
    // same in their opening words.
    const std::string guard_tail = " Nothing was sent and no job was started.";
    struct Case {
        const char* name;
        std::vector<std::string> gcode;
        std::string error;
    };
    const std::vector<Case> cases{
        {"an empty program",
         {},
         "Invalid input: This job was refused before anything was sent:\n\nThe program is empty — there is "
         "nothing to send."},
        {"an arc",
         {"G0 X1", "G3 X2 Y2 R1"},
         "Invalid input: This job was refused before anything was sent:\n\nLine 2 uses an arc (G2/G3). This "
         "app cannot yet verify an arc's extent, so it will not claim the job fits. Convert arcs to line "
         "segments."},
        {"past the bed",
         {"G0 X301 Y-1"},
         "Invalid input: This job was refused before anything was sent:\n\nThe job does not fit the 300 x "
         "300 mm bed: 1.00 mm past the FRONT edge (Y min -1.00); 1.00 mm past the RIGHT edge (X max 301.00, "
         "bed 300.0)."},
        {"G92",
         {"G92 X0"},
         "Invalid input: This job was refused before anything was sent:\n\nLine 1 uses G92, which moves in "
         "machine coordinates, to a stored position or changes the work offset. This app cannot verify where "
         "that leaves the head, so it will not claim the job fits."},
        {"a real-time byte, blank elements counted",
         {"", "G0 X1 ~"},
         "Invalid input: line 2 of the program cannot be streamed to a GRBL controller — Invalid input: byte "
         "6 of \"G0 X1 ~\" (0x7E) is a GRBL real-time command; GRBL strips those out of the byte stream "
         "before the line buffer, so the controller would receive this line with that character missing. "
         "Send it with write_realtime instead." +
             guard_tail},
        {"a non-ASCII line",
         {"G0 X1", "  G1 X2é"},
         "Invalid input: line 2 of the program cannot be streamed to a GRBL controller — Invalid input: a "
         "GRBL command line must be ASCII; byte 5 of \"G1 X2é\" is not" +
             guard_tail},
        {"a control byte",
         {"G0 X1\x01"},
         "Invalid input: line 1 of the program cannot be streamed to a GRBL controller — Invalid input: byte "
         "5 of \"G0 X1\\u{1}\" (0x01) is a control character and is not valid G-code" +
             guard_tail},
    };
    // Not connected yet.
    const auto unconnected = service->run_job(std::string(virtual_id), {"G0 X1"}, models::LaserJobRecord{});
    ASSERT_FALSE(unconnected);
    EXPECT_EQ(unconnected.error().message(),
              "Invalid input: Nothing is connected, so there is no machine to send this job to.");
    ASSERT_TRUE(service->connect(std::string(virtual_id), std::nullopt, std::nullopt));
    // Connected but not yet queried, so the travel is unknown and even a short move is refused.
    const auto no_area = service->run_job(std::string(virtual_id), {"G0 X1"}, std::nullopt);
    ASSERT_FALSE(no_area);
    EXPECT_TRUE(no_area.error().message().ends_with("risks driving the head into the frame."))
        << no_area.error().message();
    ASSERT_TRUE(service->query_info(std::string(virtual_id)));
    // A finished job stands before the refusals; none of them may touch it.
    ASSERT_TRUE(service->run_job(std::string(virtual_id), {"G0 X1"}, std::nullopt));
    ASSERT_TRUE(wait_for_job_state(virtual_id, JobState::Completed));
    // The last acknowledgement comes as the move enters the planner: wait for the head to stop.
    ASSERT_TRUE(testing::wait_until([&] {
        // Asks the controller for a new status, because the stored one would not change by itself.
        const auto s = service->snapshot(std::string(virtual_id));
        return s && s->status && s->status->state == "Idle";
    }));
    const auto before = stored(virtual_id).job;
    for (const auto& c : cases) {
        // A record goes with every refused program, so the check for an empty log at the end means
        // something.
        const auto refused = service->run_job(std::string(virtual_id), c.gcode, models::LaserJobRecord{});
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().message(), c.error) << c.name;
        // Compares the whole job, its counts and error included, with the finished one.
        EXPECT_EQ(stored(virtual_id).job, before) << c.name;
        EXPECT_EQ(transport.entries().back().result, "ERROR: " + c.error) << c.name;
    }
    // One line over the limit. The elements are empty strings, which shows that the limit counts
    // blank lines as well.
    const auto too_long =
        service->run_job(std::string(virtual_id), std::vector<std::string>(4'000'001), std::nullopt);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(),
              "Invalid input: This program is 4000001 lines, beyond the 4000000-line limit.");
    {
        // Writes the travel straight into the registry, because this controller reports 300 x 300.
        // The inner block lets go of the entry before the next call.
        auto entry = service->registry().lookup(virtual_id);
        (*entry)->lock()->work_area = WorkAreaMm{0, 300};
    }
    // A width of 0 is refused as unusable in itself, before any talk of whether the job fits.
    const auto unusable = service->run_job(std::string(virtual_id), {"G0 X1"}, std::nullopt);
    ASSERT_FALSE(unusable);
    EXPECT_EQ(unusable.error().message(),
              "Invalid input: This job was refused before anything was sent:\n\nThe reported work area is "
              "not usable (0.0 x 300.0 mm).");
    // This also covers the job that did run above: it was started without a record.
    EXPECT_TRUE(service->recent_laser_jobs(std::nullopt)->empty()) << "a refused job leaves no row";
}

// A job is complete once its last line is acknowledged, which can be before the motion ends. Here
// the fake stalls after that one line and goes on reporting Run, so the next start has to be
// refused by the controller's state, not by the job's.
TEST_F(RunJob, AControllerThatIsNotIdleIsRefused) {
    FakeGrbl fake({.baud = 921600, .block_time = std::chrono::microseconds(300), .stall_after_lines = 1});
    connect_to(fake);
    ASSERT_TRUE(service->run_job(std::string(real_id), {"G1 X1 Y1"}, std::nullopt));
    ASSERT_TRUE(wait_for_job_state(real_id, JobState::Completed));
    const auto refused = service->run_job(std::string(real_id), {"G1 X2 Y2"}, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid input: Start job refused: the machine reports Run. No motion or laser command was "
              "sent. Clear the alarm, close the door or wake the controller first.");
    // The refused move did not reach the controller.
    EXPECT_EQ(fake.job_lines(), std::vector<std::string>{"G1 X1 Y1"});
}

// Rows go in through the repository, so no machine has to run 205 jobs.
TEST_F(RunJob, RecentRowsAreNewestFirstUpToTheCap) {
    for (int i = 0; i < 205; ++i) {
        models::LaserJobRecord row;
        row.machine_id = fmt::format("m{}", i);
        // All rows have the same start time, so putting m204 first has to rest on the order of
        // insertion.
        row.started_at = "2026-01-01T00:00:00+00:00";
        row.layers_json = "[]";
        ASSERT_TRUE(db::insert_laser_job(*db, row));
    }
    // No limit gives 10 rows, and 0 gives none rather than the default. 5000 is cut to 200; with
    // 205 rows stored, the cap and not the size of the table decides.
    const std::vector<std::pair<std::optional<std::uint32_t>, std::size_t>> cases{
        {std::nullopt, 10}, {1, 1}, {0, 0}, {5000, 200}, {200, 200}};
    for (const auto& [limit, count] : cases) {
        const auto rows = service->recent_laser_jobs(limit);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), count) << limit.value_or(0);
        // Calling front on an empty vector is undefined, and the limit of 0 returns one.
        if (count > 0) {
            EXPECT_EQ(rows->front().machine_id, "m204");
            EXPECT_EQ(rows->front().garment_fabric_json, std::nullopt);
        }
    }
}

}  // namespace quorvex::machine::run_job_tests
