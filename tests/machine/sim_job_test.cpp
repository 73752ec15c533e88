// A job of a few seconds on the simulated controller, run through MachineService on a clock the
// test moves: in-process as the Virtual ACMER, and on a pseudo-terminal as a serial controller.
// The job shows Run with a moving position, a pause holds the motion where it is, resume carries
// it on, abort ends it; and the work position (from MPos and the occasional WCO) is known in every
// report, as the jog check needs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/open.h"
#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/pty_peer.h"
#include "testing/wait_until.h"

namespace quorvex::machine::sim_job_tests {

using namespace std::chrono_literals;

// Sixty 1 mm moves at 10 mm/s: six seconds of motion, more lines than the planner holds, so the
// job streams while the head moves.
std::vector<std::string> job_program() {
    std::vector<std::string> lines{"G21", "G90", "M4 S0", "F600"};
    for (int x = 1; x <= 60; ++x) lines.push_back(fmt::format("G1 X{} S100", x));
    lines.emplace_back("M5");
    return lines;
}
const std::vector<std::string> program = job_program();

struct SharedClock {
    std::atomic<std::int64_t> ns{0};
    SimClock source() {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns.load())); };
    }
    void pass(std::chrono::milliseconds d) { ns += std::chrono::nanoseconds(d).count(); }
};

enum class Peer { VirtualAcmer, Pty };

class SimJob : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override {
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);
        auto conn = db::Connection::open_in_memory();
        ASSERT_TRUE(conn);
        db = std::make_unique<db::Database>(std::move(*conn));
        service = std::make_unique<MachineService>(*db, transport, activity);
        if (GetParam() == Peer::Pty) {
            id = "acmer-s2";
            peer = std::make_unique<testing::PtyPeer>(testing::grbl_simulator_peer(clock.source()));
            ASSERT_TRUE(service->connect(id, peer->path(), 115200));
        } else {
            id = "acmer-s2-virtual";
            auto entry = service->registry().lookup(id);
            ASSERT_TRUE(entry);
            (*entry)->lock()->sim_clock = clock.source();
            ASSERT_TRUE(service->connect(id, std::nullopt, std::nullopt));
        }
        const auto info = service->query_info(id);
        ASSERT_TRUE(info) << info.error().message();
    }
    void TearDown() override {
        service.reset();
        peer.reset();
        ::setenv("QUORVEX_NO_HARDWARE", "1", 1);
    }

    // A fresh status report through the service (a streaming step, then "?").
    MachineSnapshot polled() {
        auto s = service->snapshot(id);
        EXPECT_TRUE(s) << s.error().message();
        return s ? *s : MachineSnapshot{};
    }
    // Moves the clock on in steps of 50 ms, each after a poll (a streaming step, then a status round
    // trip that the controller answers only once it has taken every byte written before), so the
    // host keeps the planner fed as it would in real time.
    void run_for(std::chrono::milliseconds d) {
        for (auto left = d; left.count() > 0; left -= 50ms) {
            polled();
            clock.pass(std::min(left, std::chrono::milliseconds(50)));
        }
    }
    // Polls until the report shows `state` at `x` (the pty's replies take their time to arrive).
    bool shows(std::string_view state, double x) {
        std::string last;
        const bool seen = testing::wait_until(
            [&] {
                const auto s = polled();
                if (s.status) last = s.status->raw;
                return s.status && s.status->state == state && s.status->mpos_mm && s.status->mpos_mm->x == x;
            },
            std::chrono::seconds(20));
        if (!seen) ADD_FAILURE() << "the last report was " << last;
        return seen;
    }

    SharedClock clock;
    std::string id;
    std::unique_ptr<db::Database> db;
    printer::TransportLog transport;
    state::ActivityLog activity;
    std::unique_ptr<testing::PtyPeer> peer;
    std::unique_ptr<MachineService> service;
};

TEST_P(SimJob, RunsPausesResumesAndCompletesInItsOwnTime) {
    const auto started = service->run_job(id, program, std::nullopt);
    ASSERT_TRUE(started) << started.error().message();
    EXPECT_TRUE(shows("Run", 0));
    run_for(2s);
    EXPECT_TRUE(shows("Run", 20));

    const auto paused = service->pause_job(id);
    ASSERT_TRUE(paused) << paused.error().message();
    EXPECT_EQ(paused->job->state, JobState::Paused);
    run_for(10s);
    EXPECT_TRUE(shows("Hold", 20));  // no motion while held

    const auto resumed = service->resume_job(id);
    ASSERT_TRUE(resumed) << resumed.error().message();
    EXPECT_EQ(resumed->job->state, JobState::Running);
    run_for(1s);
    EXPECT_TRUE(shows("Run", 30));
    run_for(10s);
    EXPECT_TRUE(shows("Idle", 60));
    EXPECT_TRUE(testing::wait_until([&] {
        const auto s = polled();
        return s.job && s.job->state == JobState::Completed;
    }));
    EXPECT_EQ(polled().job->acked_lines, program.size());
}

TEST_P(SimJob, AbortEndsAMovingJobWhereItStands) {
    ASSERT_TRUE(service->run_job(id, program, std::nullopt));
    run_for(1s);
    EXPECT_TRUE(shows("Run", 10));
    const auto aborted = service->abort_job(id);
    ASSERT_TRUE(aborted) << aborted.error().message();
    EXPECT_EQ(aborted->job->state, JobState::Aborted);
    run_for(10s);
    EXPECT_TRUE(shows("Idle", 10));
}

TEST_P(SimJob, EveryReportGivesTheWorkPositionForTheJogCheck) {
    // The controller sends its work offset in one report of ten when idle: every snapshot still
    // knows where the head is in work coordinates.
    for (int i = 0; i < 25; ++i) {
        const auto s = polled();
        ASSERT_TRUE(s.status);
        EXPECT_EQ(s.status->raw.find("WPos"), std::string::npos);
        ASSERT_TRUE(s.status->wpos_mm) << s.status->raw;
        EXPECT_EQ(s.status->wpos_mm, (PositionMm{0, 0, 0}));
    }
    const auto jogged = service->jog(id, 5, 0, 0, 600);
    ASSERT_TRUE(jogged) << jogged.error().message();
    run_for(1s);
    EXPECT_TRUE(shows("Idle", 5));
    EXPECT_EQ(polled().status->wpos_mm, (PositionMm{5, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Peers, SimJob, ::testing::Values(Peer::VirtualAcmer, Peer::Pty),
                         [](const auto& info) { return info.param == Peer::Pty ? "Pty" : "VirtualAcmer"; });

}  // namespace quorvex::machine::sim_job_tests
