// Hardware discovery against the private CUPS scheduler with 60 queues and a small fake USB bus,
// beside the same tool calls the scan makes (lpstat -v, -p, -l -p, lpoptions per queue, lpinfo)
// run back to back here; the target is at most 1.2 times that. A third run has the scheduler
// stopped: every tool fails at once, none waits out its time limit.
#include <benchmark/benchmark.h>

#include <string>

#include "cups_tools.h"
#include "discovery/hardware_report.h"
#include "testing/cups_bench.h"
#include "testing/fake_sysfs.h"

namespace {

using namespace quorvex;

struct Shop {
    Shop() {
        sys.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}});
        sys.add("1-1", {{"idVendor", "04b8"}, {"idProduct", "1129"}, {"serial", "Q0"}}, "usb1");
        sys.add("1-2", {{"idVendor", "1a86"}, {"idProduct", "7523"}}, "usb1");
        for (int i = 0; i < 57; ++i) {
            cups.add_queue("Queue" + std::to_string(i), "usb://EPSON/L800?serial=Q" + std::to_string(i),
                           {"-E"});
        }
        cups.set_usb_printers({{"usb://EPSON/L800?serial=Q0", "", "04b8", "1129", "MFG:EPSON;MDL:L800;"},
                               {"usb://EPSON/L800?serial=NEW", "", "04b8", "1129", "MFG:EPSON;MDL:L800;"}});
        settings = cups.settings();
        settings.usb_devices_root = sys.usb_devices();
    }
    testing::CupsBench cups;  // three queues of its own: 60 in all
    testing::FakeSysfs sys;
    discovery::CupsSettings settings;
};

Shop& shop() {
    static Shop s;
    return s;
}

void BM_DiscoverHardware(benchmark::State& state) {
    std::size_t printers = 0;
    for (auto _ : state) {
        const auto report = discovery::build_hardware_report(shop().settings, nullptr);
        printers = report.printers.size();
    }
    state.counters["printers"] = static_cast<double>(printers);
}
BENCHMARK(BM_DiscoverHardware)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SameToolCallsBackToBack(benchmark::State& state) {
    const auto queues = discovery::list_cups_queues(shop().settings);
    for (auto _ : state) {
        bench::run_cups_tool(shop().settings, "lpstat", {"-v"});
        bench::run_cups_tool(shop().settings, "lpstat", {"-p"});
        bench::run_cups_tool(shop().settings, "lpstat", {"-l", "-p"});
        for (const auto& q : queues) bench::run_cups_tool(shop().settings, "lpoptions", {"-p", q.name});
        bench::run_cups_tool(shop().settings, "lpinfo", {"-l", "--include-schemes", "usb", "-v"});
    }
    state.counters["queues"] = static_cast<double>(queues.size());
}
BENCHMARK(BM_SameToolCallsBackToBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Runs last: it stops the scheduler for good.
void BM_DiscoverHardwareSchedulerStopped(benchmark::State& state) {
    shop().cups.stop_scheduler();
    std::size_t notes = 0;
    for (auto _ : state) {
        const auto report = discovery::build_hardware_report(shop().settings, nullptr);
        notes = report.notes.size();
    }
    state.counters["notes"] = static_cast<double>(notes);  // the seven and the two failures
}
BENCHMARK(BM_DiscoverHardwareSchedulerStopped)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
