// The simulated flatbed on a clock the test moves by hand.
#include "printer/simulator.h"

#include <gtest/gtest.h>

#include "base/record.h"

namespace quorvex::printer::simulator_tests {
namespace {
using namespace std::chrono_literals;
using Clock = SimulatorAdapter::Clock;

struct ManualClock {
    Clock::time_point now{std::chrono::hours(1)};
};

struct Sim {
    ManualClock clock;
    SimulatorAdapter sim{[this] { return clock.now; }};

    Sim() { EXPECT_TRUE(sim.connect()); }
    void start(const std::string& job_id) {
        models::JobData job;
        job.id = job_id;
        ASSERT_TRUE(sim.start_print(job));
    }
    PrinterStatus status() { return *sim.status(); }
};

TEST(Simulator, FreshAndDisconnectedReportsItselfWithFullInk) {
    SimulatorAdapter sim;
    auto s = *sim.status();
    EXPECT_EQ(s.state, PrinterState::Disconnected);
    EXPECT_EQ(s.message, "SIMULATION: Simulator is not connected");
    EXPECT_FALSE(s.progress);
    EXPECT_TRUE(s.is_simulation);
    EXPECT_EQ(
        json::to_text(*s.ink_levels),
        R"([{"channel":"CYAN","level":0.82,"source":"SIMULATED"},{"channel":"MAGENTA","level":0.78,"source":"SIMULATED"},)"
        R"({"channel":"YELLOW","level":0.85,"source":"SIMULATED"},{"channel":"BLACK","level":0.74,"source":"SIMULATED"},)"
        R"({"channel":"WHITE","level":0.66,"source":"SIMULATED"},{"channel":"WHITE2","level":0.64,"source":"SIMULATED"}])");
    models::JobData job;
    job.id = "j";
    auto refused = sim.configure_job(job);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "SIMULATION: Simulator is not connected");
}

TEST(Simulator, PrintRunsOnTheClockAndPausesExactly) {
    Sim t;
    t.start("job-1");
    t.clock.now += 5s;
    auto s = t.status();
    EXPECT_EQ(s.state, PrinterState::Printing);
    EXPECT_DOUBLE_EQ(*s.progress, 0.25);
    EXPECT_EQ(s.message, "SIMULATION: Printing (simulated) — 25%");

    // Paused for a minute: the minute does not count.
    ASSERT_TRUE(t.sim.pause_print());
    ASSERT_TRUE(t.sim.pause_print());  // already paused: nothing changes
    t.clock.now += 60s;
    s = t.status();
    EXPECT_EQ(s.state, PrinterState::Paused);
    EXPECT_DOUBLE_EQ(*s.progress, 0.25);
    ASSERT_TRUE(t.sim.resume_print());
    t.clock.now += 10s;
    ASSERT_TRUE(t.sim.resume_print());  // already running: the stretch is not restarted
    t.clock.now += 5s;
    s = t.status();
    EXPECT_EQ(s.message, "SIMULATION: Print job finishing (simulated)");
    EXPECT_DOUBLE_EQ(*s.progress, 1.0);

    auto tick = t.sim.advance_print();
    ASSERT_TRUE(tick);
    EXPECT_TRUE(tick->finished);
    EXPECT_EQ(tick->job_id, "job-1");
    EXPECT_FALSE(t.sim.active_print());
    EXPECT_EQ(t.sim.completed_prints(), 1u);
    EXPECT_EQ(t.status().message, "SIMULATION: Ready (simulated)");
}

TEST(Simulator, ScenariosShapeStatusAndTheRunningPrint) {
    {
        SCOPED_TRACE("a stopping fault pauses the print until it is resumed");
        Sim t;
        t.start("j");
        t.clock.now += 5s;
        t.sim.set_scenario(SimulatorScenario::Error);
        auto s = t.status();
        EXPECT_EQ(s.state, PrinterState::Error);
        EXPECT_EQ(s.alerts, std::vector<std::string>{"SIMULATION: General printer error (simulated)"});
        t.clock.now += 60s;
        t.sim.set_scenario(SimulatorScenario::Ready);
        s = t.status();
        EXPECT_EQ(s.state, PrinterState::Paused);
        EXPECT_DOUBLE_EQ(*s.progress, 0.25);
    }
    {
        SCOPED_TRACE("busy hides the print but its clock runs on");
        Sim t;
        t.start("j");
        t.sim.set_scenario(SimulatorScenario::Busy);
        t.clock.now += 60s;
        EXPECT_EQ(t.status().state, PrinterState::Busy);
        t.sim.set_scenario(SimulatorScenario::Ready);
        EXPECT_EQ(t.status().message, "SIMULATION: Print job finishing (simulated)");
    }
    {
        SCOPED_TRACE("a lost USB link drops the print and the pending job");
        Sim t;
        t.start("j");
        t.sim.set_scenario(SimulatorScenario::UsbDisconnect);
        auto report = *t.sim.evidence_report();
        EXPECT_TRUE(report["activeJobId"].is_null());
        EXPECT_TRUE(report["activeJobProgress"].is_null());
        EXPECT_TRUE(report["pendingJobId"].is_null());
        EXPECT_EQ(t.status().state, PrinterState::Disconnected);
        // A gated operation names the blocking scenario and changes nothing.
        auto refused = t.sim.nozzle_check();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message,
                  "SIMULATION: Simulator scenario UsbDisconnect blocks this operation");
        EXPECT_TRUE(t.sim.maintenance_state()->empty());
        ASSERT_TRUE(t.sim.connect());
        EXPECT_EQ(t.sim.scenario(), SimulatorScenario::Ready);
    }
}

TEST(Simulator, OneJobAtATimeAndCancelEndsWhatThereIs) {
    Sim t;
    t.start("a");
    models::JobData other;
    other.id = "b";
    auto busy = t.sim.configure_job(other);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().kind, AdapterError::Kind::Unsupported);
    EXPECT_EQ(busy.error().message, "SIMULATION: A simulated print is already in progress");

    ASSERT_TRUE(t.sim.cancel());
    EXPECT_FALSE(t.sim.active_print());
    ASSERT_TRUE(t.sim.configure_job(other));
    ASSERT_TRUE(t.sim.cancel());  // only a pending job: that goes
    EXPECT_FALSE(t.sim.pending_job_id());
    auto nothing = t.sim.cancel();
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message, "SIMULATION: No simulated print to cancel");
    auto no_print = t.sim.pause_print();
    ASSERT_FALSE(no_print);
    EXPECT_EQ(no_print.error().message(), "Invalid input: SIMULATION: No simulated print is in progress");
}

TEST(Simulator, RangesAndRasterGeometryAreChecked) {
    Sim t;
    struct Case {
        const char* name;
        AdapterStatus result;
        const char* error;  // nullptr: accepted
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"bed at the end", t.sim.move_bed(483), nullptr},
        {"bed beyond", t.sim.move_bed(483.5), "Bed position 483.5 mm outside emulated travel 0–483 mm"},
        {"bed NaN", t.sim.move_bed(nan), "Bed position NaN mm outside emulated travel 0–483 mm"},
        {"origin corner", t.sim.set_origin(329, 0), nullptr},
        {"origin beyond", t.sim.set_origin(329.5, 0), "Origin (329.5, 0) mm outside emulated bed 329×483 mm"},
        {"height top", t.sim.set_print_height(50), nullptr},
        {"height beyond", t.sim.set_print_height(50.1),
         "Print height 50.1 mm outside emulated range 0–50 mm"},
        {"raster fits",
         t.sim.send_raster({{models::InkRole::Cyan, models::InkRole::Magenta, models::InkRole::White},
                            100,
                            50,
                            720,
                            std::vector<std::uint8_t>(15000)}),
         nullptr},
        {"raster short",
         t.sim.send_raster({{models::InkRole::Cyan, models::InkRole::Magenta, models::InkRole::White},
                            100,
                            50,
                            720,
                            std::vector<std::uint8_t>(14999)}),
         "Raster payload length 14999 does not match geometry (expected 15000)"},
        {"raster empty", t.sim.send_raster({{}, 100, 50, 720, {}}), "Raster payload has empty geometry"},
        {"raster dpi", t.sim.send_raster({{models::InkRole::Cyan}, 1, 1, 0, {0}}),
         "Raster payload has a non-positive DPI"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error) {
            EXPECT_TRUE(c.result);
        } else {
            ASSERT_FALSE(c.result);
            EXPECT_EQ(c.result.error().message, std::string("SIMULATION: ") + c.error);
        }
    }
    auto report = *t.sim.evidence_report();
    EXPECT_EQ(report["originMm"],
              (json::Value{{"x", 329.0}, {"y", 0.0}}));  // the refused origin changed nothing
    std::vector<std::string> keys;
    for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"activeJobId", "activeJobProgress", "adapterId", "bedPositionMm",
                                        "completedJobs", "connected", "isSimulation", "maintenanceLog",
                                        "note", "originMm", "pendingJobId", "printHeightMm", "scenario"}));
}

TEST(Simulator, InkFallsOnePointPerCompletedPrintToAFloor) {
    Sim t;
    for (int i = 0; i < 78; ++i) {
        t.start("j");
        t.clock.now += 20s;
        ASSERT_TRUE(t.sim.advance_print()->finished);
    }
    auto levels = *t.sim.ink_levels();
    EXPECT_DOUBLE_EQ(levels[0].level, 0.05);   // cyan: 0.82 - 0.78 is under the floor
    EXPECT_NEAR(levels[2].level, 0.07, 1e-9);  // yellow
}

}  // namespace
}  // namespace quorvex::printer::simulator_tests
