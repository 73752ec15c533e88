#pragma once
// A software model of the ZUZUR A3 UV flatbed (an A3+ bed of 329 × 483 mm): it accepts jobs,
// runs timed prints on the monotonic clock, reports status, alerts and ink levels, and keeps
// maintenance lines and bed numbers. Nothing it does touches a device, and every text it makes
// starts with "SIMULATION: ". It has no thread: a print advances only in that its elapsed time
// is computed from the clock whenever someone asks. Like every adapter it is used under the
// lock the manager keeps around it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/adapter.h"

namespace quorvex::printer {

enum class SimulatorScenario : std::uint8_t {
    Ready,
    Busy,
    Offline,
    Error,
    MaintenanceAlert,
    UsbDisconnect,
    PaperError,
    HeadError
};

// The control word of `simulator_control` ("PAPER_ERROR") and the display name ("PaperError").
std::string_view scenario_control_word(SimulatorScenario scenario);
std::string_view scenario_display_name(SimulatorScenario scenario);
// The scenario whose control word is `word` exactly; none otherwise.
std::optional<SimulatorScenario> scenario_from_control_word(std::string_view word);

inline constexpr std::string_view simulation_prefix = "SIMULATION: ";

class SimulatorAdapter final : public PrinterAdapter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::string_view adapter_id = "zuzur-simulator";
    static constexpr double bed_width_mm = 329.0;
    static constexpr double bed_length_mm = 483.0;
    static constexpr double max_print_height_mm = 50.0;
    static constexpr std::chrono::seconds default_print_duration{20};

    // The running or paused print.
    struct Print {
        std::string job_id;
        Clock::duration duration{};
        Clock::duration elapsed{};                       // running time before the current stretch
        std::optional<Clock::time_point> running_since;  // absent while paused
    };

    // `now` lets tests drive the clock; the default reads the steady clock.
    explicit SimulatorAdapter(std::function<Clock::time_point()> now = {});

    AdapterInfo info() const override;
    Status connect() override;
    Status disconnect() override;
    std::vector<AdapterCapability> capabilities() const override;
    Result<PrinterStatus> status() override;
    AdapterStatus configure_job(const models::JobData& job) override;
    AdapterStatus send_raster(const RasterPayload& raster) override;
    AdapterStatus cancel() override;
    AdapterStatus nozzle_check() override;
    AdapterStatus head_clean() override;
    AdapterResult<std::vector<InkLevel>> ink_levels() override;
    AdapterResult<std::vector<std::string>> maintenance_state() override;
    AdapterStatus move_bed(double position_mm) override;
    AdapterStatus set_origin(double x_mm, double y_mm) override;
    AdapterStatus set_print_height(double height_mm) override;
    AdapterResult<json::Value> evidence_report() override;

    // The job's side of a print: start runs configure_job and moves the pending job into a new
    // running print; pause and resume keep the running time exact across pauses. Pause and
    // resume refuse with InvalidInput "SIMULATION: No simulated print is in progress".
    AdapterStatus start_print(const models::JobData& job);
    Status pause_print();
    Status resume_print();

    // What a status poll learns of the active print, after ending it when its time is up.
    struct PrintTick {
        std::string job_id;
        double progress = 0.0;  // 1.0 when finished
        bool finished = false;
        bool paused = false;
    };
    // Ends a print whose progress reached 1.0 (counting it as completed); none without a print.
    std::optional<PrintTick> advance_print();

    // Selects a scenario; the four fault scenarios that stop the machine pause a running print,
    // a lost USB link drops it with the pending job.
    void set_scenario(SimulatorScenario scenario);

    SimulatorScenario scenario() const { return scenario_; }
    bool connected() const { return connected_; }
    const std::optional<Print>& active_print() const { return print_; }
    const std::optional<std::string>& pending_job_id() const { return pending_job_id_; }
    std::uint32_t completed_prints() const { return completed_prints_; }

private:
    double progress_of(const Print& print, Clock::time_point now) const;
    AdapterStatus gate() const;

    std::function<Clock::time_point()> now_;
    std::vector<std::string> maintenance_log_;
    std::optional<std::string> pending_job_id_;
    std::optional<Print> print_;
    Clock::duration print_duration_ = default_print_duration;
    double bed_position_mm_ = 0.0;
    double origin_x_mm_ = 0.0;
    double origin_y_mm_ = 0.0;
    double print_height_mm_ = 3.0;
    std::uint32_t completed_prints_ = 0;
    bool connected_ = false;
    SimulatorScenario scenario_ = SimulatorScenario::Ready;
};

}  // namespace quorvex::printer
