#pragma once
// One CUPS tool run as the CUPS layer runs it, for the benches that set a scan beside the same
// tool calls made back to back.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "discovery/cups.h"
#include "platform/process.h"

namespace quorvex::bench {

inline void run_cups_tool(const discovery::CupsSettings& settings, std::string tool,
                          std::vector<std::string> args) {
    auto outcome =
        platform::run_process(discovery::cups_tool_request(settings, std::move(tool), std::move(args)));
    benchmark::DoNotOptimize(outcome);
}

}  // namespace quorvex::bench
