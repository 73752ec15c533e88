// Supervised control: the Virtual Super Racer in simulation on a clock the test moves, scripted
// printers on pseudo-terminals as supervised tests with their local log, the refusal order of the
// actions, the stop, silence and lost links, and the managed state with its worker thread.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/record.h"
#include "machine/serial.h"
#include "printer3d/control.h"
#include "printer3d/marlin_sim.h"
#include "printer3d/service.h"
#include "test_clock.h"
#include "testing/pty_peer.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace quorvex::printer3d::control_tests {
namespace {

using namespace std::chrono_literals;
using namespace control_action;
using quorvex::testing::PtyPeer;
using quorvex::testing::TempDir;
using quorvex::testing::wait_until;
using testing::TestClock;

// Message of an aborted SD print. A stream's abort has a shorter one without the M524 sentence,
// because there is no print from the card to stop.
const std::string abort_sd_message =
    "Aborted. M524 asked the printer to stop its SD print; on some firmware builds that also runs the "
    "printer's own abort G-code (for example a homing move), which is not known for this printer. Heater off "
    "(M104 S0, M140 S0) was sent, but it runs only after everything the printer already accepted. If it is "
    "in a heat-and-wait (M109/M190) it keeps heating to its target first; if it is waiting for you (filament "
    "change, M0/M600) the heater-off waits too. Use Stop (M112) for immediate effect. The metal stays hot "
    "for a while.";
// The same refusal answers each action other than a further stop once M112 has been handled, so
// several tests compare against it.
const std::string halted =
    "Invalid input: M112 was sent: the printer is halted. Reset or power-cycle it, then reconnect.";

// A link that records what was written before passing it on, and can be told to fail writes.
class RecordingLink final : public machine::MachineLink {
public:
    // With an inner link the wrapper passes lines through to it. With a null one it acts as the
    // printer itself: writes end in the record and the test supplies the incoming lines.
    RecordingLink(std::unique_ptr<machine::MachineLink> inner, bool simulation)
        : inner_(std::move(inner)), simulation_(simulation) {}
    Status write_line(std::string_view line) override { return write_marlin_line(line); }
    Status write_marlin_line(std::string_view line) override {
        // A failed write returns before the record is made, so the written list holds only lines
        // that the link accepted.
        if (*fail_writes)
            return fail(AppError::message("could not write to the printer: Input/output error"));
        written->push_back(std::string(line));
        return inner_ ? inner_->write_marlin_line(line) : Status{};
    }
    Status write_realtime(std::uint8_t) override { return {}; }
    Result<std::vector<std::string>> take_lines() override {
        if (inner_) return inner_->take_lines();
        // Taking the lines also empties the queue, so each batch is delivered once. Later steps
        // see a silent printer until the test puts in new lines.
        return std::vector<std::string>(std::exchange(*incoming, {}));
    }
    bool is_simulation() const override { return simulation_; }
    std::string describe() const override { return "recording link"; }

    // The three states are shared because the session takes ownership of the link. A test that
    // holds a copy can still read the record after the session has dropped the link.
    std::shared_ptr<std::vector<std::string>> written = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> incoming = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<bool> fail_writes = std::make_shared<bool>(false);

private:
    std::unique_ptr<machine::MachineLink> inner_;
    bool simulation_;
};

// A scripted printer: each line the host writes may be answered.
PtyPeer::Options scripted(std::function<std::string(const std::string&)> answer) {
    // A read from the terminal may end in the middle of a line, so the rest is kept for the next
    // call. It is held by shared pointer because a std::function can be copied, and the copies
    // have to work on one buffer.
    auto pending = std::make_shared<std::string>();
    return {.greeting = "",
            .respond =
                [answer = std::move(answer), pending](std::string_view received) {
                    *pending += received;
                    std::string out;
                    // Answers complete lines only and leaves the remainder. If "M20\nM1" arrives,
                    // M20 is answered now and "M1" waits until its line end comes in.
                    for (std::size_t end; (end = pending->find('\n')) != std::string::npos;) {
                        out += answer(pending->substr(0, end));
                        pending->erase(0, end + 1);
                    }
                    // All answers of one read go back together, in the order of the lines, so the
                    // host may receive several replies at once.
                    return out;
                },
            .read = true};
}

// Splits the log into records. Text left over after the last line end means that a record was
// written incompletely, which fails the calling test.
std::vector<std::string> log_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::string text = quorvex::testing::read_file(path);
    for (std::size_t end; (end = text.find('\n')) != std::string::npos;) {
        lines.push_back(text.substr(0, end));
        text.erase(0, end + 1);
    }
    EXPECT_EQ(text, "") << "a record without its line end";
    return lines;
}

// Gives "?" for a record that is not a JSON object or has no text under action. A broken record
// then shows up as a mismatch in the compared list and not as a crash.
std::string action_of(const std::string& record) {
    auto node = json::parse_node(record);
    if (!node || node->kind != json::Node::Kind::Object) return "?";
    const auto* action = node->find("action");
    return action && action->kind == json::Node::Kind::String ? std::string(action->string()) : "?";
}

class ControlTest : public ::testing::Test {
public:
    // Permits hardware links while a test runs, since the supervised tests open a pseudo-terminal
    // through the ordinary serial port code.
    void SetUp() override { ::setenv("QUORVEX_NO_HARDWARE", "0", 1); }
    // Switches hardware off and doesn't restore an earlier value, so tests that run later in the
    // same process start with it off.
    void TearDown() override { ::setenv("QUORVEX_NO_HARDWARE", "1", 1); }

    std::filesystem::path log_path() const { return dir_ / "printer3d-supervised-log.jsonl"; }

    // The Virtual Super Racer behind a recording link.
    void open_simulation() {
        auto link = std::make_unique<RecordingLink>(std::make_unique<MarlinSimLink>(clock_), true);
        // Taken before the link moves into the session, after which the wrapper can no longer be
        // reached from here.
        sent_ = link->written;
        // False and nullopt make it a session without supervision and without a log path, which is
        // why the simulation tests can demand that no log file appears.
        auto session = open_control_session(std::move(link), "SIMULATION", false, std::nullopt, clock_.now());
        ASSERT_TRUE(session) << session.error().message();
        session_ = std::move(*session);
    }
    // A supervised test on the peer's port.
    void open_supervised(PtyPeer& peer) {
        auto link = machine::open_serial_port(peer.path(), 115200);
        ASSERT_TRUE(link) << link.error().message();
        ASSERT_TRUE(peer.wait_flushed());
        // Read before the link is moved into the session. step_until needs the descriptor to wait
        // for bytes from the peer.
        fd_ = (*link)->port_fd();
        auto session = open_control_session(std::move(*link), peer.path(), true, log_path(), clock_.now());
        ASSERT_TRUE(session) << session.error().message();
        session_ = std::move(*session);
    }
    // A supervised test on a fake real link that the test feeds by hand.
    RecordingLink& open_fake() {
        auto link = std::make_unique<RecordingLink>(nullptr, false);
        // The reference is valid only while session_ owns this link. Opening another session or
        // losing the link destroys the object, after which just the shared states can be used,
        // through copies made earlier.
        RecordingLink& ref = *link;
        auto session = open_control_session(std::move(link), "/dev/ttyFAKE0", true, log_path(), clock_.now());
        EXPECT_TRUE(session) << session.error().message();
        session_ = std::move(*session);
        return ref;
    }

    void step(std::chrono::milliseconds advance = 50ms) {
        // Time advances before the step, so the worker sees the new time. Nothing else moves this
        // clock here, which lets tests reach a limit to the millisecond, such as 4999 ms and then
        // 1 ms more.
        clock_.advance(advance);
        (void)control_worker_step(session_, clock_.now(), false);
    }
    // Steps every `tick` of the test clock (and, on a port, once bytes arrived) until `done`.
    template <typename Done>
    void step_until(Done done, std::chrono::milliseconds tick = 50ms, int limit = 4000) {
        // The limit bounds a condition that doesn't come true: with the defaults, 4000 steps of 50
        // ms make 200 seconds on the test clock. The condition is tested before the first step, so
        // nothing moves if it already holds.
        for (int i = 0; i < limit && !done(); ++i) {
            // On a port the bytes travel in real time although the session runs on the test clock,
            // so each round waits up to 20 ms for input. Without that wait the steps could be used
            // up before the peer has answered. The descriptor belongs to the link, so it is polled
            // only while the link exists.
            if (fd_ >= 0 && session_.status.link) {
                pollfd p{fd_, POLLIN, 0};
                (void)::poll(&p, 1, 20);
            }
            step(tick);
        }
        // A failed ASSERT leaves only this helper; the calling test carries on and usually fails
        // at its next check.
        ASSERT_TRUE(done());
    }
    Status act(const ControlAction& action) { return execute_locked_action(session_, action, clock_.now()); }
    ControlSnapshot snapshot() { return control_snapshot_at(session_, clock_.now()); }
    // An empty optional stands for a session without a job, so conditions can compare states
    // without testing the pointer first.
    std::optional<ControlJobState> job_state() const {
        return session_.job ? std::optional(session_.job->state) : std::nullopt;
    }
    // Works for sessions from open_simulation, the only opener that fills sent_. Without a record
    // the answer is false.
    bool sent(const std::string& line) const {
        return sent_ && std::find(sent_->begin(), sent_->end(), line) != sent_->end();
    }

    TestClock clock_;
    TempDir dir_;
    ControlSession session_;
    int fd_ = -1;
    std::shared_ptr<std::vector<std::string>> sent_;
};

// Follows one SD print from the listing to the end. Each action only sends its command; the
// listing, the selection and the end of the print come from lines that later worker steps read.
TEST_F(ControlTest, SimulationListsTheCardAndPrintsTheCube) {
    open_simulation();
    auto s = snapshot();
    EXPECT_EQ(s.mode, ControlMode::SIMULATION);
    EXPECT_EQ(s.status.port_path, "SIMULATION");
    EXPECT_EQ(s.log_path, std::nullopt);
    EXPECT_EQ(s.emergency_stop_sent, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(log_path()));

    ASSERT_TRUE(act(ListSd{}));
    EXPECT_EQ(snapshot().sd_files, std::nullopt);  // the answer shows in a later snapshot
    step_until([&] { return session_.sd_files.has_value(); });
    const std::vector<SdFileEntry> listing{{"CUBE~1.GCO", 4000, std::nullopt},
                                           {"BENCHY~1.GCO", 120000, std::nullopt}};
    EXPECT_EQ(session_.sd_files, listing);

    // A name differing only in case, or one that is not listed, is refused before anything is sent.
    EXPECT_EQ(act(StartSd{"cube~1.gco", true}).error().message(),
              "Invalid input: \"cube~1.gco\" is not in the card listing; list the SD card first");
    // Starting sends M23 alone and leaves the job in STARTING. M24 goes out when the printer has
    // confirmed the selection, and only then does the job count as RUNNING.
    ASSERT_TRUE(act(StartSd{"CUBE~1.GCO", true}));
    EXPECT_TRUE(sent("M23 CUBE~1.GCO"));
    EXPECT_EQ(snapshot().job,
              (ControlJobSnapshot{JobKind::SD, "CUBE~1.GCO", ControlJobState::STARTING, {}, {}, {}, {}, {}}));
    step_until([&] { return job_state() == ControlJobState::RUNNING; });
    EXPECT_TRUE(sent("M24"));
    const Instant running_at = clock_.now();
    step_until([&] { return job_state() == ControlJobState::DONE; });
    EXPECT_EQ(session_.job->message, "The printer reported Done printing file.");
    // 4000 bytes at the simulator's pace of two a millisecond.
    EXPECT_NEAR(std::chrono::duration<double>(clock_.now() - running_at).count(), 2.0, 0.2);
    // The job is DONE, but the session is a simulation, so it can't be recorded as a supervised
    // success.
    EXPECT_EQ(act(MarkSupervisedSuccess{}).error().message(),
              "Invalid input: only a finished job in a supervised test can be marked as succeeded");

    // Allowed without an active job. It replaces the message of the finished job and leaves its
    // state alone.
    ASSERT_TRUE(act(HeatersOff{}));
    EXPECT_EQ(session_.job->state, ControlJobState::DONE);
    EXPECT_EQ(session_.job->message,
              "Heater off (M104 S0, M140 S0) was sent. It runs after anything the printer already accepted; "
              "the metal stays hot for a while.");
    EXPECT_FALSE(std::filesystem::exists(log_path()));
}

TEST_F(ControlTest, SimulationPausesResumesAbortsAndStops) {
    open_simulation();
    ASSERT_TRUE(act(ListSd{}));
    step_until([&] { return session_.sd_files.has_value(); });
    ASSERT_TRUE(act(StartSd{"BENCHY~1.GCO", true}));
    // Waits for progress as well as for RUNNING. Without seen progress a "Not SD printing" would
    // be ignored anyway, and the check after the pause would prove nothing.
    step_until([&] { return job_state() == ControlJobState::RUNNING && session_.job->printing_seen; });

    ASSERT_TRUE(act(Pause{}));
    EXPECT_TRUE(sent("M25"));
    EXPECT_EQ(session_.job->state, ControlJobState::PAUSED);
    EXPECT_EQ(session_.job->message, "Paused (M25). The heaters stay on.");
    EXPECT_EQ(act(Pause{}).error().message(), "Invalid input: the job is not running");
    // A paused SD print does not turn PAUSED_BY_PRINTER on the printer's "Not SD printing".
    step(2s);
    EXPECT_EQ(job_state(), ControlJobState::PAUSED);

    sent_->clear();
    ASSERT_TRUE(act(Resume{true}));
    // Resuming sends M24 and nothing more; the file stays selected, so there is no second M23. The
    // message of the pause is cleared along with it.
    EXPECT_EQ(*sent_, std::vector<std::string>{"M24"});
    EXPECT_EQ(session_.job->state, ControlJobState::RUNNING);
    EXPECT_EQ(session_.job->message, std::nullopt);

    sent_->clear();
    ASSERT_TRUE(act(Abort{}));
    // M524 goes first, because the heater commands would otherwise be sent while the card print
    // still feeds the printer.
    EXPECT_EQ(*sent_, (std::vector<std::string>{"M524", "M104 S0", "M140 S0"}));
    EXPECT_EQ(session_.job->state, ControlJobState::ABORTED);
    EXPECT_EQ(session_.job->message, abort_sd_message);

    // Stop: M112 reaches the simulator, which halts; nothing but another stop is accepted after it.
    sent_->clear();
    // A stop has two halves: send_emergency_stop writes M112, and record_emergency_stop then marks
    // the session with the outcome it is given. The empty status passed here stands for a
    // successful write.
    ASSERT_TRUE(send_emergency_stop(session_));
    record_emergency_stop(session_, {});
    EXPECT_EQ(*sent_, std::vector<std::string>{"M112"});
    // The halt is known only from the simulator's reply, so the steps continue until that reply
    // has become the last error.
    step_until([&] {
        return session_.status.last_error && session_.status.last_error->find("halted") != std::string::npos;
    });
    auto s = snapshot();
    EXPECT_TRUE(s.emergency_stopped);
    EXPECT_EQ(s.emergency_stop_sent, true);
    EXPECT_EQ(s.job->state, ControlJobState::ABORTED);  // a finished job is not ended again
    // The periodic status queries end with the stop, since a session that has been stopped sends
    // nothing but another M112.
    EXPECT_FALSE(session_.status.auto_query);
    for (const ControlAction& refused :
         std::vector<ControlAction>{HeatersOff{}, Pause{}, ListSd{}, Resume{true}, MarkSupervisedSuccess{}}) {
        EXPECT_EQ(act(refused).error().message(), halted);
    }
    ASSERT_TRUE(send_emergency_stop(session_));
    // The record holds the two stops and nothing between them. The refused actions and the steps
    // in between wrote no line.
    EXPECT_EQ(*sent_, (std::vector<std::string>{"M112", "M112"}));
}

// Several rows break more than one rule at once, and the expected message tells which check comes
// first: the stop, then the closed link, the confirmation, an active job, and last the file name
// against the listing.
TEST_F(ControlTest, RefusalsComeInTheirOrder) {
    // Each row: the first refusal that applies to a session made for it.
    struct Row {
        const char* what;
        std::function<void(ControlTest&)> arrange;
        ControlAction action;
        std::string message;
    };
    // Puts a job in the wanted state straight into the session, without any command. The row then
    // tests the refusal alone and not the way to that state.
    const auto with_job = [](ControlJobState state) {
        return [state](ControlTest& t) {
            ControlJob job;
            job.name = "A.GCO";
            job.state = state;
            t.session_.job = job;
        };
    };
    const std::vector<Row> rows{
        {"stopped before closed link",
         [](ControlTest& t) {
             // Both conditions are set. A closed link would give a message of its own, so the
             // halted text proves that the stop is checked first.
             t.session_.emergency_stopped = true;
             t.session_.status.link.reset();
         },
         HeatersOff{}, halted},
        {"closed link before confirmation", [](ControlTest& t) { t.session_.status.link.reset(); },
         StartSd{"A.GCO", false}, "the printer link is closed"},
        {"confirmation before a job check", [](ControlTest&) {}, Resume{false},
         "Invalid input: refused: this will heat and move the printer and was not confirmed. Nothing was "
         "sent."},
        {"active job before the listing", with_job(ControlJobState::PAUSED_BY_PRINTER), StartSd{"NOPE", true},
         "Invalid input: a job is already running"},
        {"listing while a job runs", with_job(ControlJobState::RUNNING), ListSd{},
         "Invalid input: a job is already running"},
        {"success needs a supervised test", with_job(ControlJobState::DONE), MarkSupervisedSuccess{},
         "Invalid input: only a finished job in a supervised test can be marked as succeeded"},
        {"no listing", [](ControlTest&) {}, StartSd{"A.GCO", true},
         "Invalid input: \"A.GCO\" is not in the card listing; list the SD card first"},
        {"a blank in the name",
         [](ControlTest& t) {
             t.session_.sd_files = {{{"MY FILE.GCO", 1, {}}}};
         },
         StartSd{"MY FILE.GCO", true}, "Invalid input: \"MY FILE.GCO\" cannot be sent as an M23 file name"},
        {"a star in the name",
         [](ControlTest& t) {
             t.session_.sd_files = {{{"A*B.GCO", 1, {}}}};
         },
         StartSd{"A*B.GCO", true}, "Invalid input: \"A*B.GCO\" cannot be sent as an M23 file name"},
        {"pause without a job", [](ControlTest&) {}, Pause{}, "Invalid input: no job is running"},
        {"pause of a finished job", with_job(ControlJobState::DONE), Pause{},
         "Invalid input: no job is running"},
        {"pause while starting", with_job(ControlJobState::STARTING), Pause{},
         "Invalid input: the job is not running"},
        {"resume while running", with_job(ControlJobState::RUNNING), Resume{true},
         "Invalid input: the job is not paused"},
        {"abort without a job", [](ControlTest&) {}, Abort{}, "Invalid input: no job is running"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Opening anew for each row replaces the session, so a job, listing or stop flag from the
        // row before is gone.
        open_simulation();
        row.arrange(*this);
        // The opening writes queries of its own. They are cleared so that the last check sees only
        // what the refused action might have sent.
        sent_->clear();
        auto result = act(row.action);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), row.message);
        EXPECT_TRUE(sent_->empty());
    }
}

TEST_F(ControlTest, ControlLinesMustBePrintableAscii) {
    open_simulation();
    sent_->clear();
    // The position in the message counts from zero: in G1, tab, X1 the tab is byte 2. The line is
    // refused before it reaches the link, and the link stays open.
    const auto refused = send_control_line(session_, "G1\tX1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid input: byte 2 of \"G1\\tX1\" (0x09) is not printable ASCII; a Marlin command line "
              "cannot carry it (write_line appends exactly one '\\n')");
    EXPECT_TRUE(sent_->empty());
    EXPECT_TRUE(session_.status.link);
    // Forbids control on an open link. Even a well-formed heater command is then refused, with the
    // command quoted in the text.
    session_.status.allows_control = false;
    EXPECT_EQ(send_control_line(session_, "M104 S0").error().message(),
              "Invalid input: refused \"M104 S0\": this is a read-only status link; it cannot move, heat or "
              "print. Nothing was sent.");
}

TEST_F(ControlTest, SupervisedTestLogsEveryStepBeforeItsLineGoesOut) {
    // The printer lists one file, prints it, and says where the log stood when each line arrived.
    std::map<std::string, std::size_t> records_when;
    std::mutex m;
    PtyPeer peer(scripted([&](const std::string& line) -> std::string {
        {
            const std::lock_guard lock(m);
            // Counts the records present at the moment a line arrives. If the log were written
            // after the line was sent, the count would be one lower.
            records_when[line] = log_lines(log_path()).size();
        }
        if (line == "M20") return "Begin file list\nCUBE.GCO 12345 cube.gcode\nA.GCO\nEnd file list\nok\n";
        if (line == "M23 CUBE.GCO") return "File opened: CUBE.GCO Size: 12345\nFile selected\nok\n";
        // The reply to M24 brings the ok, the progress and the end together, so the job passes
        // from RUNNING to DONE without another command from the host.
        if (line == "M24") return "ok\nSD printing byte 100/12345\nDone printing file\n";
        return "ok\n";
    }));
    open_supervised(peer);
    auto s = snapshot();
    EXPECT_EQ(s.mode, ControlMode::SUPERVISED_TEST);
    EXPECT_EQ(s.log_path, log_path().string());
    auto lines = log_lines(log_path());
    ASSERT_EQ(lines.size(), 1u);
    auto connect = json::parse_node(lines[0]);
    ASSERT_TRUE(connect);
    // The time of the record can't be known beforehand. It is read out and put into the expected
    // text, which allows every other byte of the line to be compared.
    const std::string at = std::to_string(connect->find("atUnixMs")->uint_value);
    EXPECT_EQ(lines[0],
              R"({"action":"CONNECT","atUnixMs":)" + at +
                  R"(,"firmware":null,"machineType":null,"note":"local evidence only; changes no catalog )"
                  R"(and unlocks nothing for anyone","outcome":"supervised test started; someone must )"
                  R"(stay at the printer","port":")" +
                  peer.path() + R"("})");

    ASSERT_TRUE(act(ListSd{}));
    step_until([&] { return session_.sd_files.has_value(); });
    // The size and the long name are each optional: an entry with a bare name is listed with both
    // left empty.
    EXPECT_EQ(session_.sd_files,
              (std::vector<SdFileEntry>{{"CUBE.GCO", 12345, "cube.gcode"}, {"A.GCO", {}, {}}}));
    ASSERT_TRUE(act(StartSd{"CUBE.GCO", true}));
    step_until([&] { return job_state() == ControlJobState::DONE; });
    ASSERT_TRUE(act(MarkSupervisedSuccess{}));
    {
        const std::lock_guard lock(m);
        EXPECT_EQ(records_when["M20"], 2u);           // CONNECT, LIST_SD requested
        EXPECT_EQ(records_when["M23 CUBE.GCO"], 3u);  // … START_SD requested
    }
    std::vector<std::string> actions;
    for (const auto& line : log_lines(log_path())) actions.push_back(action_of(line));
    EXPECT_EQ(actions, (std::vector<std::string>{"CONNECT", "LIST_SD", "START_SD CUBE.GCO",
                                                 "JOB_DONE CUBE.GCO", "SUPERVISED_PRINT_SUCCEEDED"}));
    // Index 3 is the JOB_DONE record, which carries the message of the job as its outcome.
    EXPECT_NE(log_lines(log_path())[3].find(R"("outcome":"The printer reported Done printing file.")"),
              std::string::npos);
}

// The log is a precondition for listing, starting and resuming. Pausing, aborting, switching the
// heaters off and stopping go ahead without it, since a full disk must not keep anyone from making
// the printer quieter or colder.
TEST_F(ControlTest, ALogThatCannotBeWrittenHoldsBackOnlyWhatLeadsToMotion) {
    PtyPeer peer(scripted([](const std::string& line) -> std::string {
        if (line == "M20") return "Begin file list\nA.GCO 10\nEnd file list\nok\n";
        if (line == "M23 A.GCO") return "File selected\nok\n";
        if (line == "M24") return "ok\nSD printing byte 1/10\n";
        return "ok\n";
    }));
    open_supervised(peer);
    ASSERT_TRUE(act(ListSd{}));
    step_until([&] { return session_.sd_files.has_value(); });
    ASSERT_TRUE(act(StartSd{"A.GCO", true}));
    step_until([&] { return job_state() == ControlJobState::RUNNING && session_.job->printing_seen; });
    // Root may write anywhere, so the log is made unwritable by a folder in its place.
    std::filesystem::rename(log_path(), dir_ / "moved.jsonl");
    std::filesystem::create_directory(log_path());
    const std::string cannot_open = "could not open the supervised log: Is a directory";
    // The log is already broken here, yet the answer names the running job, so that check comes
    // before the log is opened.
    EXPECT_EQ(act(ListSd{}).error().message(), "Invalid input: a job is already running");
    ASSERT_TRUE(act(Pause{}));
    EXPECT_EQ(job_state(), ControlJobState::PAUSED);
    // The refused resume leaves the job PAUSED; the log is tried before M24 is sent or the state
    // changed.
    EXPECT_EQ(act(Resume{true}).error().message(), cannot_open);
    EXPECT_EQ(job_state(), ControlJobState::PAUSED);
    ASSERT_TRUE(act(Abort{}));
    EXPECT_EQ(job_state(), ControlJobState::ABORTED);
    // The same action as above, but the job has now been aborted, so the check for an active job
    // passes and the log decides.
    EXPECT_EQ(act(ListSd{}).error().message(), cannot_open);
    EXPECT_EQ(act(StartSd{"A.GCO", true}).error().message(), cannot_open);
    ASSERT_TRUE(act(HeatersOff{}));
    ASSERT_TRUE(send_emergency_stop(session_));
    record_emergency_stop(session_, {});
    // The peer takes in bytes on its own time, so the test waits for M112 to arrive last and
    // doesn't read the buffer once.
    EXPECT_TRUE(wait_until([&] { return peer.received().ends_with("M112\n"); }));
    EXPECT_EQ(peer.received().find("M20\nM20"), std::string::npos);
}

// A printer's line changes the job only in the right context. "Not SD printing" matters once
// progress has been seen, an error line is shown but doesn't end the print because the card may go
// on feeding it, and "start" means a restart, which ends the job as FAULTED.
TEST_F(ControlTest, SdJobFollowsWhatThePrinterSays) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;  // after the selection was answered and M24 sent
        ControlJobState state;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases{
        {"not printing before any progress", {"Not SD printing"}, ControlJobState::RUNNING, std::nullopt},
        {"runout after progress",
         {"SD printing byte 5/10", "Not SD printing"},
         ControlJobState::PAUSED_BY_PRINTER,
         "The printer stopped printing from SD without saying it finished (for example a filament runout). "
         "Check the printer before resuming."},
        {"thermal runaway",
         {"SD printing byte 5/10", "Error:Thermal Runaway, system stopped! Heater_ID: 0"},
         ControlJobState::RUNNING,
         "Printer said: Thermal Runaway, system stopped! Heater_ID: 0. It may still be printing from its "
         "card; Abort and Stop are still available."},
        {"restart",
         {"start"},
         ControlJobState::FAULTED,
         "The printer restarted (it sent `start`) during the job."},
        {"done in any letter case",
         {"DONE PRINTING FILE"},
         ControlJobState::DONE,
         "The printer reported Done printing file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingLink& link = open_fake();
        // The listing is placed directly in the session, which saves the exchange with M20; the
        // start only needs to find the name there.
        session_.sd_files = {{{"A.GCO", 10, {}}}};
        ASSERT_TRUE(act(StartSd{"A.GCO", true}));
        *link.incoming = {"File selected"};
        // The step reads "File selected", sends M24 and makes the job RUNNING, the state from
        // which each case begins.
        step();
        ASSERT_EQ(job_state(), ControlJobState::RUNNING);
        *link.incoming = c.lines;
        // All lines of a case are read in one step and taken in order. In the runout case the
        // progress line has already taken effect when "Not SD printing" is read.
        step();
        EXPECT_EQ(job_state(), c.state);
        EXPECT_EQ(session_.job->message, c.message);
    }
    // A selection the printer could not open, and lines that concern no job.
    RecordingLink& link = open_fake();
    *link.incoming = {"File selected", "Done printing file", "Not SD printing"};
    step();
    // Lines about a print that this session did not start create no job.
    EXPECT_FALSE(session_.job);
    session_.sd_files = {{{"X.GCO", 10, {}}}};
    ASSERT_TRUE(act(StartSd{"X.GCO", true}));
    *link.incoming = {"open failed, File: X.GCO."};
    step();
    // The selection failed, so M24 is not sent. The job ends as FAULTED with the printer's own
    // words, and the end is logged.
    EXPECT_EQ(job_state(), ControlJobState::FAULTED);
    EXPECT_EQ(session_.job->message, "Printer said: open failed, File: X.GCO.");
    EXPECT_EQ(action_of(log_lines(log_path()).back()), "JOB_FAULTED X.GCO");
}

// A resume after the printer stopped by itself starts a new round of watching. The progress flag
// is cleared, because the first status reply after M24 may still be a "Not SD printing".
TEST_F(ControlTest, ResumeAfterTheprinterPausedItself) {
    RecordingLink& link = open_fake();
    session_.sd_files = {{{"A.GCO", 10, {}}}};
    ASSERT_TRUE(act(StartSd{"A.GCO", true}));
    *link.incoming = {"File selected", "SD printing byte 5/10", "Not SD printing"};
    step();
    ASSERT_EQ(job_state(), ControlJobState::PAUSED_BY_PRINTER);
    link.written->clear();
    ASSERT_TRUE(act(Resume{true}));
    EXPECT_EQ(*link.written, std::vector<std::string>{"M24"});
    EXPECT_EQ(job_state(), ControlJobState::RUNNING);
    EXPECT_FALSE(session_.job->printing_seen);
    // Until the printer reports progress again, "Not SD printing" does not pause it anew.
    *link.incoming = {"Not SD printing"};
    step();
    EXPECT_EQ(job_state(), ControlJobState::RUNNING);
}

TEST_F(ControlTest, ListingsAreBoundedAndParsedAsTheyCome) {
    RecordingLink& link = open_fake();
    *link.incoming = {"End file list"};
    step();
    // An end line without a begin line is ignored. It must not produce an empty listing, which
    // would look like an empty card.
    EXPECT_EQ(session_.sd_files, std::nullopt);
    // These entries test the split into name, size and long name. One blank separates the fields,
    // so in "C.GCO  7" the size is empty and 7 becomes the long name. A plus sign is accepted. The
    // last number is too large for 64 bits and leaves the size unset.
    std::vector<std::string> lines{"Begin file list", "A;B.GCO 12 long name with blanks", "C.GCO  7",
                                   "D.GCO +9 x", "E.GCO 99999999999999999999"};
    // Adds as many entries as the limit allows to the four above, so four are too many and have to
    // be dropped.
    for (std::size_t i = 0; i < max_sd_listing; ++i) lines.push_back("F" + std::to_string(i) + ".GCO 1");
    *link.incoming = lines;
    step();
    ASSERT_TRUE(session_.pending_listing);
    EXPECT_EQ(session_.pending_listing->size(), max_sd_listing);  // a listing that never ends stays bounded
    *link.incoming = {"end FILE LIST"};
    // The end mark is recognised in any letter case and turns the pending list into the visible
    // one.
    step();
    ASSERT_TRUE(session_.sd_files);
    const auto& files = *session_.sd_files;
    EXPECT_EQ(files[0], (SdFileEntry{"A;B.GCO", 12, "long name with blanks"}));
    EXPECT_EQ(files[1], (SdFileEntry{"C.GCO", std::nullopt, "7"}));
    EXPECT_EQ(files[2], (SdFileEntry{"D.GCO", 9, "x"}));
    EXPECT_EQ(files[3], (SdFileEntry{"E.GCO", std::nullopt, std::nullopt}));
    // The name is in the listing, so it passes that check; the semicolon, which begins a comment
    // in G-code, then makes it unusable for M23.
    EXPECT_EQ(act(StartSd{"A;B.GCO", true}).error().message(),
              "Invalid input: \"A;B.GCO\" cannot be sent as an M23 file name");
}

TEST_F(ControlTest, SilenceKeepsTheLinkAndSaysSo) {
    RecordingLink& link = open_fake();
    session_.sd_files = {{{"A.GCO", 10, {}}}};
    ASSERT_TRUE(act(StartSd{"A.GCO", true}));
    *link.incoming = {"File selected", "SD printing byte 1/10", "Error:Heater fluctuating"};
    step();
    // Keeps the message that the error line left behind, because the silence note has to cover it
    // for a while and then give it back.
    const auto before = session_.job->message;
    ASSERT_TRUE(before);
    for (int i = 0; i < 30; ++i) step(1s);  // thirty simulated seconds without a line
    ASSERT_TRUE(session_.status.link);
    // Silence alone doesn't count as a lost link. A printer may be busy for long, and closing the
    // link would take away the chance to send a stop.
    EXPECT_EQ(snapshot().status.state, Printer3dLinkState::CONNECTED);
    EXPECT_EQ(session_.job->message,
              "The printer has sent nothing for 30 s. It may be busy with a long command, waiting for "
              "someone at the printer, or hung: go to the printer. Stop (M112) is still available.");
    EXPECT_EQ(job_state(), ControlJobState::RUNNING);
    *link.incoming = {"SD printing byte 5/10"};
    step();
    // The first line after the silence removes the note and restores the earlier message, so the
    // error isn't forgotten.
    EXPECT_EQ(session_.job->message, before);
    *link.incoming = {"Done printing file"};
    step();
    EXPECT_EQ(job_state(), ControlJobState::DONE);
}

TEST_F(ControlTest, StopThatCannotBeSentSaysSo) {
    // The link fails the write of M112 during an active job.
    RecordingLink& link = open_fake();
    session_.sd_files = {{{"A.GCO", 10, {}}}};
    ASSERT_TRUE(act(StartSd{"A.GCO", true}));
    *link.fail_writes = true;
    auto sent = send_emergency_stop(session_);
    // The failed status is passed on to the record. The stop counts as requested in any case,
    // while emergency_stop_sent tells whether M112 went out.
    record_emergency_stop(session_, sent);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "could not write to the printer: Input/output error");
    auto s = snapshot();
    // The session is blocked although the printer got nothing. The failed write also drops the
    // link, and the job ends as STOPPED with a message that sends the user to the printer.
    EXPECT_TRUE(s.emergency_stopped);
    EXPECT_EQ(s.emergency_stop_sent, false);
    EXPECT_EQ(s.status.state, Printer3dLinkState::LOST);
    EXPECT_EQ(s.job->state, ControlJobState::STOPPED);
    EXPECT_EQ(s.job->message,
              "M112 could not be sent (could not write to the printer: Input/output error). Nothing more "
              "will be sent, but this app did not stop the printer: switch it off at the printer, and it may "
              "still be hot.");
    // Checks that the failed stop appears in the JSON as false and not as null, which is the value
    // for a session without any stop.
    const auto text = json::to_text(s);
    EXPECT_NE(text.find(R"("emergencyStopped":true,"emergencyStopSent":false,"logPath":)"),
              std::string::npos);

    // Once the link is gone, a stop still records its failure with the bare closed-link text.
    auto again = send_emergency_stop(session_);
    record_emergency_stop(session_, again);
    EXPECT_EQ(again.error().message(), "the printer link is closed");
    // A position of 0 means that the record begins with this action, so the later attempt is
    // logged too, even without a link.
    EXPECT_EQ(log_lines(log_path()).back().find(R"({"action":"STOP_M112",)"), 0u);
    EXPECT_NE(log_lines(log_path()).back().find(R"("outcome":"FAILED: the printer link is closed")"),
              std::string::npos);
}

TEST_F(ControlTest, UnplugDuringAnSdJobInterruptsItWithinOneStep) {
    PtyPeer peer(scripted([](const std::string& line) -> std::string {
        if (line == "M23 A.GCO") return "File selected\nok\n";
        return "ok\n";
    }));
    open_supervised(peer);
    session_.sd_files = {{{"A.GCO", 10, {}}}};
    ASSERT_TRUE(act(StartSd{"A.GCO", true}));
    step_until([&] { return job_state() == ControlJobState::RUNNING; });
    peer.hang_up();
    // Small ticks keep the test clock almost still, so the loss is found through the closed port
    // and not through a time limit.
    step_until([&] { return !session_.status.link; }, 1ms);
    EXPECT_EQ(job_state(), ControlJobState::INTERRUPTED);
    EXPECT_EQ(session_.job->message,
              "The link was lost during an SD print. The printer may still be printing from its card, hot "
              "and moving: go to the printer.");
    // The session still exists after the loss, but without a link there is nothing to write to and
    // the action is refused.
    EXPECT_EQ(act(HeatersOff{}).error().message(), "the printer link is closed");
    EXPECT_EQ(action_of(log_lines(log_path()).back()), "JOB_INTERRUPTED A.GCO");
}

// The number is the first number plus the index, and the checksum is the XOR of all bytes before
// the star. For "N1 G28" the running values are 0x4E, 0x7F, 0x5F, 0x18, 0x2A and 0x12, which is
// 18.
TEST(StreamFraming, LinesNumbersAndChecksums) {
    EXPECT_EQ(frame_stream_line(1, 0, "G28"), "N1 G28*18");
    EXPECT_EQ(frame_stream_line(1, 2, "G1 X1 Y2"), "N3 G1 X1 Y2*41");
    EXPECT_EQ(frame_stream_line(4294967290, 9, "M105"), "N4294967295 M105*26");  // held at the ceiling
    // A star or a control character in the command gives no frame at all. The star would be taken
    // for the start of the checksum, and a carriage return could break the line in two.
    EXPECT_EQ(frame_stream_line(1, 0, "G1*5"), std::nullopt);
    EXPECT_EQ(frame_stream_line(1, 0, "G1\rX"), std::nullopt);
}

std::string write_gcode(const TempDir& dir, const std::string& name, const std::string& text) {
    const auto path = dir / name;
    // Binary mode keeps the line ends and odd bytes exactly as given. The temporary stream is
    // closed at the end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

TEST_F(ControlTest, SimulationStreamsThreeLines) {
    open_simulation();
    // Lets the opening queries be answered first. The stream waits for outstanding commands, and
    // their traffic would otherwise mix with the lines compared below.
    step_until([&] { return session_.status.awaiting_ok == 0 && session_.status.firmware.has_value(); });
    // The text holds a trailing comment, a CRLF line end and a last line without any line end, and
    // still counts as three clean commands.
    const auto path = write_gcode(dir_, "three.gcode", "G28 ; home\nG1 X10 F3000\r\nM400");
    sent_->clear();
    ASSERT_TRUE(act(StartStream{path, true}));
    EXPECT_EQ(snapshot().job, (ControlJobSnapshot{JobKind::STREAM, "three.gcode", ControlJobState::STARTING,
                                                  0u, 3u, 0u, 0u, std::nullopt}));
    step_until([&] { return job_state() == ControlJobState::DONE; });
    // M110 N0 sets the printer's line counter to zero, so the first file line can go out as N1.
    // Each following line takes the next number.
    EXPECT_EQ(*sent_,
              (std::vector<std::string>{"M110 N0", "N1 G28*18", *frame_stream_line(1, 1, "G1 X10 F3000"),
                                        *frame_stream_line(1, 2, "M400")}));
    EXPECT_EQ(
        session_.job->message,
        "All 3 commands were acknowledged. An ok means accepted, so the last moves may still be running.");
    EXPECT_EQ(snapshot().job->acked, 3u);
}

TEST_F(ControlTest, StartStreamRefusals) {
    open_simulation();
    const auto comments = write_gcode(dir_, "comments.gcode", "; nothing\n\n   ; here\n");
    const auto star = write_gcode(dir_, "star.gcode", "G28\n; ok\nG1 X1*7\n");
    const auto accent = write_gcode(dir_, "accent.gcode", "G28\nM117 caf\xc3\xa9\n");
    const auto invalid = write_gcode(dir_, "invalid.gcode", "G28\n\xff\n");
    const std::string missing = (dir_ / "missing.gcode").string();
    const std::vector<std::pair<ControlAction, std::string>> cases{
        {StartStream{comments, false},
         "Invalid input: refused: this will heat and move the printer and was not confirmed. Nothing was "
         "sent."},
        {StartStream{missing, true}, "could not read " + missing + ": No such file or directory"},
        {StartStream{dir_.path().string(), true},
         "could not read " + dir_.path().string() + ": Is a directory"},
        {StartStream{invalid, true}, "could not read " + invalid + ": stream did not contain valid UTF-8"},
        {StartStream{comments, true}, "Invalid input: the file has no G-code commands"},
        {StartStream{star, true}, "Invalid input: line 3 of " + star +
                                      " cannot be sent to the printer: it contains '*', which the printer "
                                      "would read as the start of a checksum. Nothing was sent."},
        {StartStream{accent, true},
         "Invalid input: line 2 of " + accent +
             " cannot be sent to the printer: byte 8 (0xC3) is not printable ASCII. Nothing was sent."},
    };
    // All cases share one session. A refused start must leave no job behind, or the next case
    // would be answered with a running job instead of its own message.
    for (const auto& [action, message] : cases) {
        SCOPED_TRACE(message);
        sent_->clear();
        auto result = act(action);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), message);
        EXPECT_TRUE(sent_->empty());
        EXPECT_FALSE(session_.job);
    }
}

// A stream over a fake printer: the test says what the printer answers, step by step.
class StreamTest : public ControlTest {
public:
    // Not owned. It points into the session and is renewed by each call of start or open_fake.
    RecordingLink* link = nullptr;

    // Brings a stream to the point where N1 is out and waits for its ok. Tests may call it more
    // than once, since it opens a new session each time. The two queries of the opening have to be
    // answered first, or M110 would be held back.
    void start(const std::string& text) {
        link = &open_fake();
        *link->incoming = {"ok"};  // the M115 of the opening; the step asks M105
        step();
        ASSERT_TRUE(act(StartStream{write_gcode(dir_, "job.gcode", text), true}));
        feed({"ok"});  // M105 answered: M110 N0 goes out
        ASSERT_EQ(link->written->back(), "M110 N0");
        feed({"ok"});  // RUNNING, and the first line goes out
        ASSERT_EQ(job_state(), ControlJobState::RUNNING);
    }
    // Replaces the waiting lines and runs one worker step. The default of 2 ms is far below the
    // limits of the session, so only tests that pass a longer time run into them. An empty list
    // lets time pass in silence.
    void feed(std::vector<std::string> lines, std::chrono::milliseconds advance = 2ms) {
        *link->incoming = std::move(lines);
        step(advance);
    }
    std::vector<std::string> stream_lines() const {
        std::vector<std::string> out;
        for (const auto& line : *link->written) {
            // Selects the numbered file lines. M110 N0 and the queries begin with M and are left
            // out.
            if (line.starts_with("N")) out.push_back(line);
        }
        return out;
    }
    // Needs a session whose job is a stream; an SD job or an empty session has nothing to refer to
    // here.
    const StreamState& stream() const { return *session_.job->stream; }
};

TEST_F(StreamTest, AcceptedResendRepeatsTheLineAndSwallowsItsOk) {
    start("G28\nG1 X1\nG1 X2\n");
    feed({"ok"});  // N1 acknowledged, N2 sent
    // The printer answers a refused line with an ok as well. That ok belongs to the refusal and
    // must not acknowledge N2, so the count stays at 1. The next two oks then stand for the
    // repeated N2 and for N3.
    feed({"Error:checksum mismatch, Last Line: 1", "Resend: 2", "ok"});
    EXPECT_EQ(stream().resends, 1u);
    EXPECT_EQ(stream().acked, 1u);
    feed({"ok"});
    feed({"ok"});
    EXPECT_EQ(job_state(), ControlJobState::DONE);
    EXPECT_EQ(stream_lines(), (std::vector<std::string>{"N1 G28*18", *frame_stream_line(1, 1, "G1 X1"),
                                                        *frame_stream_line(1, 1, "G1 X1"),
                                                        *frame_stream_line(1, 2, "G1 X2")}));
}

// Only the line in flight may be asked for again, because executed lines are not repeated and
// later ones have not been sent. Any other number, or one that can't be read, ends the stream as
// FAULTED without a guess. Surplus oks and busy reports do no harm.
TEST_F(StreamTest, HostilePrintersEndAsThePartSays) {
    const std::string lost_sync_resend =
        "Stopped sending: the printer asked to resend line {}, which is outside the range this job assigned. "
        "Host and printer have lost line-number synchronisation. The heaters stay on at their targets until "
        "you turn them off, and the printer may still be hot.";
    // Puts the number asked for into the common text, so the four cases differ in that number
    // alone.
    const auto out_of_range = [&](int n) {
        std::string text = lost_sync_resend;
        text.replace(text.find("{}"), 2, std::to_string(n));
        return text;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> replies;  // one step each, after N1 went out
        ControlJobState state;
        std::uint64_t acked;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases{
        {"resend ahead of the line in flight",
         {{"ok"}, {"Resend: 4"}},
         ControlJobState::FAULTED,
         1,
         out_of_range(4)},
        {"resend of a line already executed",
         {{"ok"}, {"Resend: 1"}},
         ControlJobState::FAULTED,
         1,
         out_of_range(1)},
        {"resend of line 0", {{"Resend: 0"}}, ControlJobState::FAULTED, 0, out_of_range(0)},
        {"resend past the end", {{"Resend: 99"}}, ControlJobState::FAULTED, 0, out_of_range(99)},
        {"start after lines went out",
         {{"start"}},
         ControlJobState::FAULTED,
         0,
         "Stopped sending: the printer sent 'start' — it reset while the job was streaming. Its temperature "
         "targets, its position and its queued commands are gone. Do not assume the heaters are off: a reset "
         "clears the TARGET, and the metal stays hot. The heaters stay on at their targets until you turn "
         "them off, and the printer may still be hot."},
        {"more oks than lines", {{"ok", "ok", "ok", "ok"}}, ControlJobState::RUNNING, 1, std::nullopt},
        {"a resend whose number does not read",
         {{"rs N5"}},
         ControlJobState::FAULTED,
         0,
         "Stopped sending: the printer asked for a resend but its line number did not parse: rs N5. No line "
         "number is guessed. The heaters stay on at their targets until you turn them off, and the printer "
         "may still be hot."},
        {"a busy flood",
         {{"echo:busy: processing", "echo:busy: processing", "echo:busy: processing"}},
         ControlJobState::RUNNING,
         0,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start("G28\nG1 X1\nG1 X2\n");
        // Each group of lines gets a step of its own, so an ok in the first group has already
        // moved the stream on when the second one is read.
        for (const auto& replies : c.replies) feed(replies);
        EXPECT_EQ(job_state(), c.state);
        EXPECT_EQ(stream().acked, c.acked);
        // Holds for every case: acknowledgements can't run ahead of the lines sent. Four oks in
        // one step count once, since a single line was in flight.
        EXPECT_LE(stream().acked, stream().sent);
        EXPECT_EQ(session_.job->message, c.message);
    }
    // Looks at the session that the last case left behind, where three busy lines came in. They
    // are counted but acknowledge nothing.
    EXPECT_EQ(stream().busy_reports, 3u);
}

// Some firmware reports an error and then asks for the line again, so an error line doesn't end
// the stream at once. It becomes final when 5000 ms pass without a resend: after 4999 ms the job
// still runs, and one more millisecond ends it.
TEST_F(StreamTest, AFirmwareErrorWaitsFiveSecondsForAResend) {
    start("G28\nG1 X1\n");
    feed({"Error:Printer halted. kill() called!"});
    feed({}, 4999ms);
    EXPECT_EQ(job_state(), ControlJobState::RUNNING);
    feed({}, 1ms);
    EXPECT_EQ(job_state(), ControlJobState::FAULTED);
    EXPECT_EQ(session_.job->message,
              "Stopped sending: firmware error: Printer halted. kill() called!. The heaters stay on at their "
              "targets until you turn them off, and the printer may still be hot.");
    // The fault sends no heater command. The message says that the heaters stay on, and this keeps
    // it true.
    EXPECT_EQ(std::count(link->written->begin(), link->written->end(), "M104 S0"), 0);

    // An error followed in time by a valid resend is cleared.
    start("G28\nG1 X1\n");
    feed({"Error:Line Number is not Last Line Number+1, Last Line: 0"}, 3s);
    // The resend clears the waiting error and repeats N1, and the ok beside it is swallowed. The
    // two oks that follow acknowledge N1 and N2.
    feed({"Resend: 1", "ok"});
    feed({"ok"});
    feed({"ok"});
    EXPECT_EQ(job_state(), ControlJobState::DONE);
    EXPECT_EQ(stream().resends, 1u);

    // A restart before M110's ok.
    link = &open_fake();
    ASSERT_TRUE(act(StartStream{write_gcode(dir_, "job.gcode", "G28\n"), true}));
    // No step ran after the opening, so M115 is the only command outstanding and one ok is enough
    // to send M110.
    feed({"ok"});
    ASSERT_EQ(link->written->back(), "M110 N0");
    feed({"start"});
    // The job fails here too, but with a different text from a restart in mid-stream: no file line
    // has gone out, so starting again is harmless to the numbering.
    EXPECT_EQ(job_state(), ControlJobState::FAULTED);
    EXPECT_EQ(session_.job->message,
              "The printer restarted (it sent `start`) before the stream began. Nothing from the file was "
              "sent; start again if you still want to print.");
}

// Long silence and a fatal error look alike in that no ok comes. The first only adds a note and
// lets the late ok finish the job; the second ends the stream after the waiting time.
TEST_F(StreamTest, ADwellIsSilenceNotLossAndAKillLineFaults) {
    start("G4 S15\n");
    for (int i = 0; i < 15; ++i) feed({}, 1s);
    EXPECT_EQ(snapshot().status.state, Printer3dLinkState::CONNECTED);
    EXPECT_EQ(session_.job->message,
              "The printer has sent nothing for 15 s. It may be busy with a long command, waiting for "
              "someone at the printer, or hung: go to the printer. Stop (M112) is still available.");
    feed({"ok"});
    EXPECT_EQ(job_state(), ControlJobState::DONE);
    EXPECT_EQ(
        session_.job->message,
        "All 1 commands were acknowledged. An ok means accepted, so the last moves may still be running.");

    start("G28\nG1 X1\n");
    feed({"!! Timer too close"});
    feed({}, 5s);
    EXPECT_EQ(job_state(), ControlJobState::FAULTED);
    EXPECT_EQ(session_.job->message,
              "Stopped sending: Klipper error (!!): Timer too close. The heaters stay on at their targets "
              "until you turn them off, and the printer may still be hot.");
    // Only N1 went out. While an error is waiting for its resend, no further line is sent.
    EXPECT_EQ(stream_lines().size(), 1u);
}

TEST_F(StreamTest, TheStartWaitsForEarlierCommands) {
    link = &open_fake();
    step();  // M115 and M105 both await their ok
    ASSERT_TRUE(act(StartStream{write_gcode(dir_, "job.gcode", "G28\n"), true}));
    feed({}, 4999ms);
    // One millisecond before the limit there is no note yet, since a short wait for earlier
    // replies is normal.
    EXPECT_EQ(session_.job->message, std::nullopt);
    feed({}, 1ms);
    EXPECT_EQ(session_.job->message,
              "Waiting for the printer to acknowledge 2 earlier command(s) before the stream starts. Nothing "
              "from the file has been sent. If this does not clear, abort and reconnect.");
    EXPECT_EQ(std::count(link->written->begin(), link->written->end(), "M110 N0"), 0);
    // Both missing oks arrive in one step, which brings the count of outstanding commands to zero
    // and sends M110 in that same step.
    feed({"ok", "ok"});
    EXPECT_EQ(link->written->back(), "M110 N0");
}

// A stream is paused by holding back lines, so no command goes to the printer. Oks for lines
// already sent still count, and a one-line stream can therefore finish while it is paused.
TEST_F(StreamTest, PauseResumeAndAbortOfAStream) {
    start("G28\n");
    link->written->clear();
    ASSERT_TRUE(act(Pause{}));
    EXPECT_TRUE(link->written->empty());
    EXPECT_EQ(session_.job->message,
              "Paused: no more lines are sent. The printer finishes what it already accepted, and the "
              "heaters stay on.");
    EXPECT_NE(log_lines(log_path())
                  .back()
                  .find(R"x("outcome":"done; nothing was sent (a stream pause only stops sending)")x"),
              std::string::npos);
    feed({"ok"});  // the last line's ok still counts while paused
    EXPECT_EQ(job_state(), ControlJobState::DONE);

    start("G28\nG1 X1\nG1 X2\n");
    ASSERT_TRUE(act(Pause{}));
    feed({"ok"});
    EXPECT_EQ(stream().acked, 1u);
    EXPECT_EQ(stream_lines().size(), 1u);  // nothing more went out while paused
    ASSERT_TRUE(act(Resume{true}));
    // Resuming only allows sending again; the next line goes out with the following worker step.
    step();
    EXPECT_EQ(stream_lines().size(), 2u);
    link->written->clear();
    ASSERT_TRUE(act(Abort{}));
    // No M524 is sent, because that command stops a print from the card and this one comes from
    // the host.
    EXPECT_EQ(*link->written, (std::vector<std::string>{"M104 S0", "M140 S0"}));
    EXPECT_EQ(session_.job->message,
              "Aborted. Heater off (M104 S0, M140 S0) was sent, but it runs only after everything the "
              "printer already accepted. If it is in a heat-and-wait (M109/M190) it keeps heating to its "
              "target first; if it is waiting for you (filament change, M0/M600) the heater-off waits too. "
              "Use Stop (M112) for immediate effect. The metal stays hot for a while.");
}

TEST_F(ControlTest, ATwoThousandLineStreamSurvivesChecksumErrors) {
    // The printer checks each line's number and checksum, and refuses every hundredth line once.
    auto executed = std::make_shared<std::vector<std::string>>();
    // The number the printer wants next. It moves on only when a line has been executed, so a
    // refused line is asked for again under the same number.
    auto expected_number = std::make_shared<std::uint64_t>(1);
    auto refused = std::make_shared<std::set<std::uint64_t>>();
    PtyPeer peer(scripted([executed, expected_number, refused](const std::string& line) -> std::string {
        if (line == "M110 N0") {
            *expected_number = 1;
            return "ok\n";
        }
        if (!line.starts_with("N")) return "ok\n";
        const auto star = line.rfind('*');
        const std::string body = line.substr(0, star);
        std::uint8_t sum = 0;
        for (const char c : body) sum ^= static_cast<std::uint8_t>(c);
        // Skips the N; stoull then reads the digits and stops at the blank before the command.
        const std::uint64_t number = std::stoull(body.substr(1));
        // The insert reports true only the first time a number is added, so every hundredth line
        // is refused once and accepted when it comes again. The numbers 100 to 2000 make 20
        // refusals, the count of resends expected at the end.
        const bool refuse = number % 100 == 0 && refused->insert(number).second;
        // A wrong checksum or number is refused as well. Such a mistake by the host would raise
        // the resend count above 20 and be noticed.
        if (refuse || std::to_string(sum) != line.substr(star + 1) || number != *expected_number) {
            return fmt::format("Error:checksum mismatch, Last Line: {}\nResend: {}\nok\n",
                               *expected_number - 1, *expected_number);
        }
        // Stores the command without its number and checksum, for comparison with the list made
        // from the file.
        executed->push_back(body.substr(body.find(' ') + 1));
        ++*expected_number;
        return "ok\n";
    }));
    open_supervised(peer);
    std::string text;
    std::vector<std::string> commands;
    for (int i = 0; i < 2000; ++i) {
        commands.push_back("G1 X" + std::to_string(i % 200) + " Y" + std::to_string(i));
        // Every seventh line gets a comment in the file but not in the list of commands, so
        // equality at the end also shows that comments were removed.
        text += commands.back() + (i % 7 == 0 ? " ; comment\n" : "\n");
    }
    step_until([&] { return session_.status.awaiting_ok == 0; }, 1ms);
    ASSERT_TRUE(act(StartStream{write_gcode(dir_, "long.gcode", text), true}));
    // Two thousand lines at one exchange each need many more rounds than the default limit, so it
    // is raised. The loop ends in any state other than the two active ones, and the check below
    // then names the actual state.
    step_until(
        [&] { return job_state() != ControlJobState::STARTING && job_state() != ControlJobState::RUNNING; },
        1ms, 200000);
    EXPECT_EQ(job_state(), ControlJobState::DONE);
    EXPECT_EQ(session_.job->stream->resends, 20u);
    EXPECT_EQ(*executed, commands);
    std::vector<std::string> actions;
    for (const auto& line : log_lines(log_path())) actions.push_back(action_of(line));
    // No single line or resend is logged, only the start and the end. The start record carries the
    // path as it was given, the end record the file name in capitals.
    EXPECT_EQ(actions,
              (std::vector<std::string>{"CONNECT", "START_STREAM " + dir_.path().string() + "/long.gcode",
                                        "JOB_DONE LONG.GCODE"}));
}

TEST_F(ControlTest, UnplugMidStreamInterruptsWithTheCounts) {
    PtyPeer peer(scripted([](const std::string&) { return std::string("ok\n"); }));
    open_supervised(peer);
    step_until([&] { return session_.status.awaiting_ok == 0; }, 1ms);
    ASSERT_TRUE(act(StartStream{write_gcode(dir_, "job.gcode", "G28\nG1 X1\nG1 X2\nG1 X3\n"), true}));
    step_until([&] { return session_.job->stream->acked >= 2; }, 1ms);
    peer.hang_up();
    step_until([&] { return !session_.status.link; }, 1ms);
    EXPECT_EQ(job_state(), ControlJobState::INTERRUPTED);
    // The count is taken from the session, because more oks than the two waited for may have been
    // read before the loss was noticed.
    EXPECT_EQ(session_.job->message,
              fmt::format("The link was lost after {} of 4 commands were acknowledged. Nothing more was sent "
                          "and nothing will be resent. The printer may still be hot and moving with what it "
                          "already buffered: go to the printer.",
                          session_.job->stream->acked));
}

// Fixes the order of the members and shows that unset values are written as null and not left out,
// so a reader finds the same members each time.
TEST(ControlSnapshotJson, MembersInOrder) {
    ControlSnapshot s;
    s.job = ControlJobSnapshot{JobKind::SD, "A", ControlJobState::PAUSED_BY_PRINTER, {}, {}, {}, {}, "m"};
    s.sd_files = {{{"A", {}, {}}}};
    const std::string text = json::to_text(s);
    EXPECT_EQ(text.substr(0, 29), R"({"mode":"SIMULATION","status")");
    EXPECT_TRUE(text.ends_with(
        R"("sdFiles":[{"name":"A","sizeBytes":null,"longName":null}],"job":{"kind":"SD","name":"A",)"
        R"("state":"PAUSED_BY_PRINTER","acked":null,"total":null,"resends":null,"busyReports":null,"message":"m"},)"
        R"("emergencyStopped":false,"emergencyStopSent":null,"logPath":null})"));
}

// Members that a kind doesn't use are ignored, even with a wrong type. The kind must match in
// letter case, and confirmed must be present as a true boolean value: neither a default nor the
// text "yes" may stand in for a confirmation.
TEST(ControlActionReading, KindsAndTheirMembers) {
    struct Case {
        const char* json;
        bool ok;
        std::string label;
    };
    const std::vector<Case> cases{
        {R"({"kind":"listSd","file":3})", true, "LIST_SD"},
        {R"({"kind":"startSd","file":"A b","confirmed":true})", true, "START_SD A b"},
        {R"({"kind":"startStream","path":"/x/y.gcode","confirmed":false})", true, "START_STREAM /x/y.gcode"},
        {R"({"kind":"resume","confirmed":true})", true, "RESUME"},
        {R"({"kind":"stop"})", true, "STOP_M112"},
        {R"({"kind":"markSupervisedSuccess"})", true, "SUPERVISED_PRINT_SUCCEEDED"},
        {R"({"kind":"Stop"})", false, ""},
        {R"({"kind":"startSd","file":"A"})", false, ""},
        {R"({"kind":"resume","confirmed":"yes"})", false, ""},
        {R"({"file":"A"})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto action = json::from_text<ControlAction>(c.json);
        ASSERT_EQ(static_cast<bool>(action), c.ok);
        // The label is read only for accepted actions; a refused one holds an error and no value.
        if (c.ok) {
            EXPECT_EQ(control_action_label(*action), c.label);
        }
    }
}

// The managed state with its worker thread.
class ManagedControlTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUORVEX_NO_HARDWARE", "0", 1); }
    void TearDown() override { ::setenv("QUORVEX_NO_HARDWARE", "1", 1); }
    TempDir dir_;
    // Declared after dir_, from whose path it is built, because members are initialised in the
    // order of their declaration.
    platform::DataLayout layout_{dir_.path()};
};

TEST_F(ManagedControlTest, ConnectRefusalsAndDisconnect) {
    // Under a clock that moves with each sleep the simulated print could finish before the refused
    // disconnect; this one keeps the job running.
    testing::StillClock clock;
    Printer3dService service(layout_, clock);
    auto& control = service.control();
    EXPECT_EQ(control.snapshot(), std::nullopt);
    EXPECT_EQ(control.act(Stop{}).error().message(), "Invalid input: no printer control session is open");
    // Disconnecting without a session is not an error, so a caller need not ask first.
    EXPECT_TRUE(control.disconnect(false));
    EXPECT_EQ(service.control_connect("/dev/ttyACM0", false).error().message(),
              "Invalid input: no printer model has verified control yet. On a real printer, control needs "
              "the Supervised test switch; otherwise connect read-only.");

    // The status link blocks supervised control, even of the simulator.
    PtyPeer status_peer(scripted([](const std::string&) { return std::string("ok\n"); }));
    // Only one of the two links may be open at a time. The simulator needs no port, yet it is
    // refused too, so the rule doesn't depend on the port.
    ASSERT_TRUE(service.connect(status_peer.path()));
    EXPECT_EQ(service.control_connect("__virtual_super_racer__", false).error().message(),
              "Invalid input: the read-only status link is connected; disconnect it first");
    service.disconnect();

    auto opened = service.control_connect("__virtual_super_racer__", true);  // "supervised" is ignored
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->mode, ControlMode::SIMULATION);
    EXPECT_EQ(opened->status.port_path, "SIMULATION");
    EXPECT_EQ(service.control_connect("__virtual_super_racer__", false).error().message(),
              "Invalid input: a printer control session is already open; disconnect it first");
    ASSERT_TRUE(control.act(ListSd{}));
    // The worker thread steps the session here, so the test waits in real time instead of stepping
    // it.
    ASSERT_TRUE(wait_until([&] { return control.snapshot()->sd_files.has_value(); }));
    ASSERT_TRUE(control.act(StartSd{"BENCHY~1.GCO", true}));
    const auto refused = control.disconnect(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid input: a print job is running: pause, abort or stop it first. Disconnecting would "
              "stop sending while the printer may still be hot and moving.");
    ASSERT_TRUE(control.snapshot());
    // The refused disconnect has changed nothing: the session is there and its link is still
    // connected.
    EXPECT_TRUE(control.snapshot()->status.state == Printer3dLinkState::CONNECTED);
    ASSERT_TRUE(control.disconnect(true));
    EXPECT_EQ(control.snapshot(), std::nullopt);
    EXPECT_EQ(control.act(Pause{}).error().message(), "Invalid input: no printer control session is open");
    // Asking for supervision had no effect on the simulator, so no evidence log was created for a
    // simulated print.
    EXPECT_FALSE(std::filesystem::exists(layout_.supervised_log()));
}

TEST_F(ManagedControlTest, SupervisedConnectNeedsItsLogAndFreesThePortWhenRefused) {
    Printer3dService service(layout_);
    PtyPeer peer(scripted([](const std::string&) { return std::string("ok\n"); }));
    // A folder in place of the log makes it impossible to open, which has to end the connection
    // attempt.
    std::filesystem::create_directory(layout_.supervised_log());
    EXPECT_EQ(service.control_connect(peer.path(), true).error().message(),
              "could not open the supervised log: Is a directory");
    EXPECT_EQ(service.control().snapshot(), std::nullopt);
    // Opening the port once more shows that the refused attempt gave it back.
    auto again = machine::open_serial_port(peer.path(), 115200);
    EXPECT_TRUE(again) << again.error().message();
    // Overwriting the result with an error destroys the link it held and closes the port, so that
    // the service can open it next.
    again = tl::unexpected(AppError::message("closed"));

    std::filesystem::remove(layout_.supervised_log());
    auto opened = service.control_connect(peer.path(), true);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->log_path, layout_.supervised_log().string());
    EXPECT_EQ(action_of(log_lines(layout_.supervised_log()).at(0)), "CONNECT");
}

TEST_F(ManagedControlTest, ForcedDisconnectInterruptsTheJobAndSaysWhereToGo) {
    Printer3dService service(layout_);
    auto& control = service.control();
    PtyPeer peer(scripted([](const std::string& line) -> std::string {
        if (line == "M20") return "Begin file list\nA.GCO 10\nEnd file list\nok\n";
        if (line == "M23 A.GCO") return "File selected\nok\n";
        return "ok\n";
    }));
    ASSERT_TRUE(service.control_connect(peer.path(), true));
    ASSERT_TRUE(control.act(ListSd{}));
    ASSERT_TRUE(wait_until([&] { return control.snapshot()->sd_files.has_value(); }));
    ASSERT_TRUE(control.act(StartSd{"A.GCO", true}));
    ASSERT_TRUE(wait_until([&] { return control.snapshot()->job->state == ControlJobState::RUNNING; }));
    ASSERT_TRUE(control.act(Pause{}));
    // A paused job still counts as active, so a plain disconnect is refused just as it is for a
    // running one.
    EXPECT_FALSE(control.disconnect(false));
    ASSERT_TRUE(control.disconnect(true));
    EXPECT_EQ(control.snapshot(), std::nullopt);
    const auto last = log_lines(layout_.supervised_log()).back();
    EXPECT_EQ(action_of(last), "JOB_INTERRUPTED A.GCO");
    EXPECT_NE(
        last.find(R"("outcome":"The app disconnected during an SD print. The printer may still be printing )"
                  R"(from its card, hot and moving: go to the printer.")"),
        std::string::npos);
    // Nothing was sent on the way out: no heater-off, no pause, no M112.
    const std::string received = peer.received();
    // A forced disconnect only closes the link and logs the interruption. M112 or M524 could not
    // be taken back, so neither is sent without being asked for.
    for (const char* line : {"M112", "M104", "M140", "M524"}) {
        EXPECT_EQ(received.find(line), std::string::npos) << received;
    }
}

// The program ending: a supervised print is stopped as its Stop stops it (M112, its log record,
// the job STOPPED) before the session closes; a session with no job, and the simulator's print,
// are closed with nothing sent.
TEST_F(ManagedControlTest, EndingTheProgramStopsASupervisedPrintWithM112BeforeItCloses) {
    const struct {
        const char* what;
        bool simulated;
        bool print;
        std::string sent;
    } cases[] = {
        {"a supervised SD print", false, true, "M112 sent"},
        {"a supervised link with no job", false, false, ""},
        {"the simulator's print", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder. Without the removal, a stop logged by the first case would
        // be found again in the second.
        std::filesystem::remove(layout_.supervised_log());
        Printer3dService service(layout_);
        auto& control = service.control();
        PtyPeer peer(scripted([](const std::string& line) -> std::string {
            if (line == "M20") return "Begin file list\nBENCHY~1.GCO 10\nEnd file list\nok\n";
            if (line == "M23 BENCHY~1.GCO") return "File selected\nok\n";
            return "ok\n";
        }));
        ASSERT_TRUE(
            service.control_connect(c.simulated ? "__virtual_super_racer__" : peer.path(), !c.simulated));
        if (c.print) {
            ASSERT_TRUE(control.act(ListSd{}));
            ASSERT_TRUE(wait_until([&] { return control.snapshot()->sd_files.has_value(); }));
            ASSERT_TRUE(control.act(StartSd{"BENCHY~1.GCO", true}));
            ASSERT_TRUE(
                wait_until([&] { return control.snapshot()->job->state == ControlJobState::RUNNING; }));
        }
        // The returned text says what was sent and is empty when nothing was. The session is
        // closed in all three cases.
        EXPECT_EQ(control.stop_for_exit(), c.sent);
        EXPECT_EQ(control.snapshot(), std::nullopt);
        // The simulated session writes no log and doesn't use the peer, so there is nothing
        // further to look at.
        if (c.simulated) continue;
        const auto actions = log_lines(layout_.supervised_log());
        const bool logged = std::any_of(actions.begin(), actions.end(), [](const std::string& line) {
            return action_of(line) == "STOP_M112";
        });
        EXPECT_EQ(logged, !c.sent.empty());
        if (c.sent.empty()) {
            EXPECT_EQ(peer.received().find("M112"), std::string::npos) << peer.received();
        } else {
            // The bytes may reach the peer after the session has closed, so their arrival is
            // waited for.
            EXPECT_TRUE(wait_until([&] { return peer.received().find("M112\n") != std::string::npos; }));
        }
    }
}

TEST_F(ManagedControlTest, StopReachesATricklingPrinterAndALostSessionIsReplaced) {
    Printer3dService service(layout_);
    auto& control = service.control();
    PtyPeer peer(scripted([](const std::string& line) -> std::string {
        if (line == "M23 A.GCO") return "File selected\nok\n";
        return line == "M112" ? "" : "ok\n";
    }));
    auto opened = service.control_connect(peer.path(), true);
    ASSERT_TRUE(opened) << opened.error().message();
    std::atomic<bool> trickle{true};
    // Sends one character every 40 ms without a line end, so the worker keeps finding input that
    // doesn't make a line. The stop has to get through in spite of it.
    std::thread printer([&] {
        while (trickle) {
            peer.send("T");  // a line that never ends
            std::this_thread::sleep_for(40ms);
        }
    });
    auto stopped = control.act(Stop{});
    ASSERT_TRUE(stopped) << stopped.error().message();
    EXPECT_TRUE(stopped->emergency_stopped);
    EXPECT_EQ(stopped->emergency_stop_sent, true);
    ASSERT_TRUE(wait_until([&] { return peer.received().find("M112\n") != std::string::npos; }));
    trickle = false;
    // The thread refers to the peer and the flag, so it must have ended before the peer hangs up.
    printer.join();
    // Nothing but M112 after the stop.
    const std::string after = peer.received().substr(peer.received().find("M112\n"));
    // Compares everything from M112 onwards, so a status query or heater command sent after the
    // stop would fail here.
    EXPECT_EQ(after, "M112\n");
    EXPECT_EQ(control.act(HeatersOff{}).error().message(), halted);

    peer.hang_up();
    ASSERT_TRUE(wait_until([&] { return control.snapshot()->status.state == Printer3dLinkState::LOST; }));
    // The link is now lost as well, but the answer is still the halted text, in the same order as
    // in the refusal table.
    EXPECT_EQ(control.act(Abort{}).error().message(), halted);
    // A session whose link is lost may be replaced without a disconnect, unlike one that is still
    // connected. The new session starts without the stop flag of the old one.
    auto replaced = service.control_connect("__virtual_super_racer__", false);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_FALSE(replaced->emergency_stopped);
    EXPECT_TRUE(control.disconnect(false));
}

}  // namespace
}  // namespace quorvex::printer3d::control_tests
