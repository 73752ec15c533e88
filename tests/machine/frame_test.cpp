// Framing: the program it traces, the refusals in their order, and the frame on a GRBL controller
// on a pseudo-terminal, lit and dark, with the controller rejecting a side mid-frame.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/job.h"
#include "machine/service.h"
#include "state/app_ctx.h"
#include "testing/fake_grbl.h"

namespace quorvex::machine::frame_tests {

using testing::FakeGrbl;

// The registry matches ids byte for byte, so this text has to equal a built-in machine's id, in
// the same case and with no spaces around it.
const std::string id = "acmer-s2";

TEST(FrameLines, Program) {
    // Bounds are x, y, width and height, so the corner opposite (10, 20) is 10 + 30 = 40 and 20 +
    // 40 = 60. The four sides run along X first and end where they began. Power 0 leaves out the
    // M4 line, so the opening M5 stays in force.
    EXPECT_EQ(
        build_frame_lines({10, 20, 30, 40}, 1500, 0),
        (std::vector<std::string>{"G21", "G90", "M5", "G0 X10.000 Y20.000", "G1 X40.000 Y20.000 F1500.000",
                                  "G1 X40.000 Y60.000 F1500.000", "G1 X10.000 Y60.000 F1500.000",
                                  "G1 X10.000 Y20.000 F1500.000", "M5", "S0"}));
    // A lit frame has one line more, the M4, placed after the G0 so that the head travels to the
    // first corner dark. The tiny negative x rounds to zero at three decimals but keeps its sign.
    const auto lit = build_frame_lines({-0.0000004, 0, 5, 5}, 600, 25);
    ASSERT_EQ(lit.size(), 11u);
    EXPECT_EQ(lit[3], "G0 X-0.000 Y0.000");
    EXPECT_EQ(lit[4], "M4 S25.000");
    // The $30 value is stored as text: surrounding spaces are ignored, while a word or a missing
    // setting gives no maximum rather than zero.
    EXPECT_EQ(controller_pwm_max({{30, " 1000.000 "}}), 1000.0);
    EXPECT_EQ(controller_pwm_max({{30, "max"}}), std::nullopt);
    EXPECT_EQ(controller_pwm_max({}), std::nullopt);
}

class Frame : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so it is set before the service is built and
    // changed after the service is gone. Teardown writes 1 whatever value stood there before.
    void SetUp() override {
        ::setenv("QUORVEX_NO_HARDWARE", "0", 1);
        service = std::make_unique<MachineService>(db, transport, activity);
    }
    void TearDown() override {
        service.reset();
        ::setenv("QUORVEX_NO_HARDWARE", "1", 1);
    }
    // Writes straight into the registry entry, so a case can pair a work area with settings that
    // lack $130 and $131. The lock ends with this function, before the case calls frame. The id
    // must be registered, as the lookup result is dereferenced at once.
    void set_settings(std::map<std::uint16_t, std::string> settings, std::optional<WorkAreaMm> area) {
        auto entry = service->registry().lookup(id);
        auto locked = (*entry)->lock();
        locked->settings = std::move(settings);
        locked->work_area = area;
    }
    static std::string commands(const FakeGrbl& fake) {
        std::string out;
        // GRBL takes '?' as a real-time status query outside the line stream, so its place among
        // the commands depends on timing. Without it the text can be compared exactly.
        for (const char c : fake.wire_bytes()) {
            if (c != '?') out += c;
        }
        return out;
    }

    // The service is declared last because it is built from these members. Each test gets a fresh
    // fixture, so the last transport entry comes from that test.
    db::Database db{std::move(*db::Connection::open_in_memory())};
    printer::TransportLog transport;
    state::ActivityLog activity;
    std::unique_ptr<MachineService> service;
};

TEST_F(Frame, RefusalsInOrderSendNothing) {
    FakeGrbl fake({.baud = 921600});
    ASSERT_TRUE(service->connect(id, fake.path(), 115200));
    const double nan = std::nan("");
    struct Case {
        const char* name;
        BoundsMm bounds;
        double feed;
        std::optional<double> power;
        std::map<std::uint16_t, std::string> settings;
        std::optional<WorkAreaMm> area;
        std::string error;
    };
    // The framing cap is 10% of $30, here S100, so 100.5 is refused; with $30 at 0 even 0.5 is too
    // much.
    const std::map<std::uint16_t, std::string> pwm{{30, "1000"}};
    const std::optional<WorkAreaMm> bed{WorkAreaMm{400, 300}};
    // The first three cases break two rules at once, and the message shows which is checked first:
    // finite bounds, then the feed, then a positive rectangle, then a known work area. A null
    // power asks for a dark frame.
    const std::vector<Case> cases{
        {"non-finite height before the feed",
         {0, 0, 10, nan},
         0,
         std::nullopt,
         pwm,
         bed,
         "Invalid input: boundsMm.hMm must be a finite number, got NaN. Nothing was sent."},
        {"zero feed",
         {0, 0, 0, 10},
         0,
         std::nullopt,
         pwm,
         bed,
         "Invalid input: framing needs a feed rate greater than zero. Nothing was sent."},
        {"empty rectangle before the work area",
         {0, 0, 0, 10},
         100,
         std::nullopt,
         pwm,
         std::nullopt,
         "Invalid input: framing needs a rectangle with positive width and height; got 0 x 10 mm. Nothing "
         "was sent."},
        {"no work area",
         {0, 0, 10, 10},
         100,
         std::nullopt,
         pwm,
         std::nullopt,
         "Hardware verification required: the work area has not been read from this controller yet, so there "
         "is nothing to check this frame against. Nothing was sent. Run Query Info first ($$ reports "
         "$130/$131); this app will not substitute a default bed size, because a job sent against an "
         "invented work area runs off the machine."},
        {"past the travel",
         {390, 0, 10.001, 10},
         100,
         std::nullopt,
         pwm,
         bed,
         "Invalid input: the frame (390, 0) 10.001 x 10 mm does not fit the work area this controller "
         "reported (400 x 300 mm from $130/$131). Nothing was sent."},
        {"a width with a binary tail reads in millimetres",
         {310, 0, 91.35499999999999, 91},
         100,
         std::nullopt,
         pwm,
         bed,
         "Invalid input: the frame (310, 0) 91.355 x 91 mm does not fit the work area this controller "
         "reported (400 x 300 mm from $130/$131). Nothing was sent."},
        {"negative power",
         {0, 0, 10, 10},
         100,
         -1,
         pwm,
         bed,
         "Invalid input: laser power cannot be negative. Nothing was sent."},
        {"no $30",
         {0, 0, 10, 10},
         100,
         5,
         {},
         bed,
         "Hardware verification required: framing WITH THE LASER ON was requested, but this controller has "
         "not reported its PWM range ($30) yet, so a power value has no scale to be read on. Nothing was "
         "sent and the laser was not enabled. Run Query Info first, or frame with the laser off (the "
         "default)."},
        {"above the cap",
         {0, 0, 10, 10},
         100,
         100.5,
         pwm,
         bed,
         "Invalid input: framing power S100.5 exceeds the framing cap S100 (10% of this controller's own $30 "
         "= 1000). Nothing was sent and the laser was not enabled. Framing is a positioning aid: run a job "
         "to cut or engrave."},
        {"$30 of zero",
         {0, 0, 10, 10},
         100,
         0.5,
         {{30, "0"}},
         bed,
         "Invalid input: framing power S0.5 exceeds the framing cap S0 (10% of this controller's own $30 = "
         "0). Nothing was sent and the laser was not enabled. Framing is a positioning aid: run a job to cut "
         "or engrave."},
    };
    for (const auto& c : cases) {
        set_settings(c.settings, c.area);
        const auto refused = service->frame(id, c.bounds, c.feed, c.power);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().message(), c.error) << c.name;
    }
    // The raw bytes are compared, not the filtered ones, so even a status query would fail this.
    EXPECT_EQ(fake.wire_bytes(), "");
    // At the edges: the cap itself and a far edge 1e-6 mm out are accepted.
    set_settings(pwm, bed);
    // 390 + 10.000001 is 400.000001: the G-code rounds it to X400.000, while the log entry keeps
    // the width as requested.
    const auto edge = service->frame(id, {390, 0, 10.000001, 10}, 100, 100);
    ASSERT_TRUE(edge) << edge.error().message();
    const auto event = transport.entries().back();
    EXPECT_EQ(event.operation,
              "machine_frame machine=acmer-s2 bounds=(390,0) 10.000001x10mm feed=100mm/min laser=ON S=100 — "
              "MARKS THE MATERIAL");
    EXPECT_EQ(event.command_class, printer::CommandClass::HighRisk);
    EXPECT_EQ(commands(fake),
              "G21\nG90\nM5\nG0 X390.000 Y0.000\nM4 S100.000\nG1 X400.000 Y0.000 F100.000\nG1 X400.000 "
              "Y10.000 F100.000\nG1 X390.000 Y10.000 F100.000\nG1 X390.000 Y0.000 F100.000\nM5\nS0\n");
}

TEST_F(Frame, AControllerErrorMidFrameSendsOneM5AndStops) {
    // The rejected text must match the first side exactly as build_frame_lines formats it, three
    // decimals included.
    FakeGrbl fake({.baud = 921600, .reject_line = "G1 X40.000 Y20.000 F1500.000", .reject_code = 22});
    ASSERT_TRUE(service->connect(id, fake.path(), 115200));
    ASSERT_TRUE(service->query_info(id));
    const auto failed = service->frame(id, {10, 20, 30, 40}, 1500, std::nullopt);
    ASSERT_FALSE(failed);
    const std::string reason = "GRBL error:22 — Feed rate has not yet been set or is undefined.";
    EXPECT_EQ(failed.error().message(), "framing stopped at 'G1 X40.000 Y20.000 F1500.000': " + reason);
    // After the rejected side come neither the other three sides nor the closing S0, just an M5,
    // sent although this frame was dark.
    EXPECT_EQ(commands(fake), "$I\n$$\nG21\nG90\nM5\nG0 X10.000 Y20.000\nG1 X40.000 Y20.000 F1500.000\nM5\n");
    // The snapshot keeps the bare GRBL message, while the returned error and the log entry also
    // name the line that failed.
    EXPECT_EQ(machine_snapshot_by_id(service->registry(), id)->last_error, reason);
    const auto event = transport.entries().back();
    EXPECT_EQ(event.command_class, printer::CommandClass::Motion);
    EXPECT_EQ(event.result, "ERROR: framing stopped at 'G1 X40.000 Y20.000 F1500.000': " + reason);
}

TEST_F(Frame, RefusedWhileAJobStreams) {
    // The stall keeps the two-line job unfinished, so it is still running when the frame is asked
    // for.
    FakeGrbl fake({.baud = 921600, .stall_after_lines = 1});
    ASSERT_TRUE(service->connect(id, fake.path(), 115200));
    ASSERT_TRUE(service->query_info(id));
    ASSERT_TRUE(service->run_job(id, {"G1 X1 Y1", "G1 X2 Y2"}, std::nullopt));
    // The bounds, feed and work area are all acceptable here, which leaves the running job as the
    // reason for the refusal.
    EXPECT_EQ(service->frame(id, {0, 0, 10, 10}, 100, std::nullopt).error().message(),
              "Invalid input: Frame refused: a job is running on this machine. Nothing was sent. Use Pause, "
              "Resume or Abort, or let the job finish.");
}

}  // namespace quorvex::machine::frame_tests
