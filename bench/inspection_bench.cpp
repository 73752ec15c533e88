// The hardware inspection against the private CUPS scheduler with 40 queues and a small fake USB
// bus and tty list, beside the same tool calls the inspection makes (uname -r, lpinfo -l -v,
// lpstat -v, -p, -l -p, and per queue lpoptions -p with and without -l) run back to back here;
// the target is at most 1.2 times that.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "cups_tools.h"
#include "discovery/inspector.h"
#include "testing/cups_bench.h"
#include "testing/fake_sysfs.h"

namespace {

using namespace quorvex;

struct Shop {
    Shop() {
        sys.add("usb1", {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}});
        sys.add("1-1", {{"idVendor", "04b8"}, {"idProduct", "002a"}, {"product", "EPSON L800"}}, "usb1");
        sys.add("1-1:1.0", {{"bInterfaceNumber", "00"}, {"bInterfaceClass", "07"}}, "1-1");
        sys.add("1-2", {{"idVendor", "1a86"}, {"idProduct", "7523"}}, "usb1");
        sys.add_tty("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", "usb-serial",
                    "ch341-uart");
        sys.set_dmi("product_name", "Bench");
        for (int i = 0; i < 37; ++i) {
            cups.add_queue("Queue" + std::to_string(i), "usb://EPSON/L800?serial=Q" + std::to_string(i),
                           {"-E"});
        }
        cups.set_usb_printers({{"usb://EPSON/L800?serial=Q0", "", "04b8", "002a", "MFG:EPSON;MDL:L800;"}});
        sources.sysfs_root = sys.root();
        sources.cups = cups.settings();
        sources.cups.usb_devices_root = sys.usb_devices();
    }
    testing::CupsBench cups;  // three queues of its own: 40 in all
    testing::FakeSysfs sys;
    discovery::InspectionSources sources;
};

Shop& shop() {
    static Shop s;
    return s;
}

void BM_HardwareInspection(benchmark::State& state) {
    std::size_t queues = 0;
    for (auto _ : state) {
        const auto r = discovery::collect_hardware_inspection(shop().sources);
        queues = r.printer_queues.size();
    }
    state.counters["queues"] = static_cast<double>(queues);
}
BENCHMARK(BM_HardwareInspection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SameToolCallsBackToBack(benchmark::State& state) {
    const auto& settings = shop().sources.cups;
    const auto queues = discovery::list_cups_queues(settings);
    for (auto _ : state) {
        bench::run_cups_tool(settings, "uname", {"-r"});
        bench::run_cups_tool(settings, "lpinfo", {"-l", "-v"});
        bench::run_cups_tool(settings, "lpstat", {"-v"});
        bench::run_cups_tool(settings, "lpstat", {"-p"});
        bench::run_cups_tool(settings, "lpstat", {"-l", "-p"});
        for (const auto& q : queues) bench::run_cups_tool(settings, "lpoptions", {"-p", q.name});
        for (const auto& q : queues) bench::run_cups_tool(settings, "lpoptions", {"-p", q.name, "-l"});
    }
    state.counters["queues"] = static_cast<double>(queues.size());
}
BENCHMARK(BM_SameToolCallsBackToBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
