// Connecting an adapter whose first status read fails: the connect is rolled back; and the state a
// transport-log entry names is the one the action left.
#include <gtest/gtest.h>

#include "db/open.h"
#include "print_control/service.h"
#include "printer/simulator.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::print_control {
namespace {

using namespace printer;

// Connects, but every status read fails; its disconnect fails too when asked.
class NoStatus final : public PrinterAdapter {
public:
    // release_fails decides only what disconnect() returns; connect() and status() behave the same
    // either way.
    explicit NoStatus(bool release_fails) : release_fails_(release_fails) {}
    int connects = 0, disconnects = 0;
    AdapterInfo info() const override { return {"no-status", "No status", "USB_RAW", "", false}; }
    Status connect() override {
        ++connects;
        return {};
    }
    // The count goes up before the failure is chosen, so a release that fails still counts as one
    // attempt and the test can expect the same number in both rounds.
    Status disconnect() override {
        ++disconnects;
        if (release_fails_) return fail(AppError::io("cannot release"));
        return {};
    }
    std::vector<AdapterCapability> capabilities() const override { return {}; }
    Result<PrinterStatus> status() override { return fail(AppError::unsupported("status refused")); }
    // From here down the overrides succeed with empty or default values, so a failure in this test
    // can come only from status() or, when asked, from disconnect().
    AdapterStatus configure_job(const models::JobData&) override { return {}; }
    AdapterStatus send_raster(const RasterPayload&) override { return {}; }
    AdapterStatus cancel() override { return {}; }
    AdapterStatus nozzle_check() override { return {}; }
    AdapterStatus head_clean() override { return {}; }
    AdapterResult<std::vector<InkLevel>> ink_levels() override { return {}; }
    AdapterResult<std::vector<std::string>> maintenance_state() override { return {}; }
    AdapterStatus move_bed(double) override { return {}; }
    AdapterStatus set_origin(double, double) override { return {}; }
    AdapterStatus set_print_height(double) override { return {}; }
    AdapterResult<json::Value> evidence_report() override { return json::Value(); }

private:
    bool release_fails_;
};

TEST(ConnectPrinter, AFailedFirstStatusRollsTheConnectBackAndLeavesNothingConnected) {
    // Both rounds must end alike: when the rollback's own disconnect fails, the caller still gets
    // the status error and the adapter still does not count as connected.
    for (const bool release_fails : {false, true}) {
        SCOPED_TRACE(release_fails);
        // Each round has its own folder, database and context, so the logs start empty and the
        // entry count below holds for the second round too.
        quorvex::testing::TempDir dir;
        auto conn = db::open_database(dir / "quorvex.db");
        ASSERT_TRUE(conn);
        auto adapter = std::make_unique<NoStatus>(release_fails);
        // Taken before the unique_ptr is moved away, because the counters are read later. The
        // context owns the adapter from then on, so the pointer may be used only while ctx lives.
        NoStatus* raw = adapter.get();
        std::vector<std::unique_ptr<PrinterAdapter>> adapters;
        adapters.push_back(std::make_unique<SimulatorAdapter>());
        adapters.push_back(std::move(adapter));
        state::AppCtx ctx(dir.path(), std::move(*conn), std::move(adapters));
        PrinterService service(ctx.db, ctx.job_actions, ctx.printers, ctx.transport_log, ctx.activity_log, {},
                               platform::DataLayout(dir.path()));

        // The simulator was connected before: it is released first and stays released.
        ASSERT_TRUE(service.connect_printer("zuzur-simulator"));
        const auto refused = service.connect_printer("no-status");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Unsupported: status refused");
        // One connect means the failed status read is not followed by another try, and one
        // disconnect means a failed release is not repeated.
        EXPECT_EQ(raw->connects, 1);
        EXPECT_EQ(raw->disconnects, 1) << "rolled back";
        EXPECT_FALSE(ctx.printers.connected_adapter());
        // With nothing connected the status query still succeeds and answers Disconnected; it does
        // not pass on the earlier error.
        EXPECT_EQ(service.get_printer_status()->state, PrinterState::Disconnected);

        const auto lines = ctx.activity_log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(
            lines.back().ends_with("connect_printer('no-status') failed: Unsupported: status refused"));
        const auto entries = ctx.transport_log.entries();
        // One entry for the simulator's connect and one for the refused connect, oldest first.
        // Releasing the simulator on the way adds no entry of its own.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].operation, "connect_printer adapter=no-status");
        EXPECT_EQ(entries[1].result, "ERROR: Unsupported: status refused");
        // The adapter describes itself as USB_RAW, but the entry is written after the rollback,
        // when no adapter is left to name an interface.
        EXPECT_EQ(entries[1].interface, "NONE");
    }
}

// The transport log labels an entry with the printer's state after the action it records, not
// with what the last status poll saw before it.
TEST(ConnectPrinter, AScenarioEntryNamesTheStateTheScenarioLeft) {
    quorvex::testing::TempDir dir;
    auto conn = db::open_database(dir / "quorvex.db");
    ASSERT_TRUE(conn);
    std::vector<std::unique_ptr<PrinterAdapter>> adapters;
    adapters.push_back(std::make_unique<SimulatorAdapter>());
    state::AppCtx ctx(dir.path(), std::move(*conn), std::move(adapters));
    PrinterService service(ctx.db, ctx.job_actions, ctx.printers, ctx.transport_log, ctx.activity_log, {},
                           platform::DataLayout(dir.path()));
    ASSERT_TRUE(service.connect_printer("zuzur-simulator"));
    struct Step {
        const char* scenario;
        const char* state;
    };
    // The steps share one service, so each starts from the state the step before it left. That
    // makes a stale label visible: at READY, an entry labelled with the earlier state would say
    // ERROR.
    for (const Step step :
         {Step{"PAPER_ERROR", "ERROR"}, Step{"READY", "READY"}, Step{"OFFLINE", "OFFLINE"}}) {
        SCOPED_TRACE(step.scenario);
        const auto status = service.simulator_control(step.scenario);
        ASSERT_TRUE(status) << status.error().message();
        EXPECT_EQ(printer_state_name(status->state), step.state);
        // The newest entry is the last one. It is copied, so it does not depend on the list that
        // entries() returned.
        const auto entry = ctx.transport_log.entries().back();
        EXPECT_EQ(entry.operation, std::string("simulator_control scenario=") + step.scenario);
        EXPECT_EQ(entry.printer_state, step.state);
    }
}

}  // namespace
}  // namespace quorvex::print_control
