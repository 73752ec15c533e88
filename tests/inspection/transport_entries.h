#pragma once
// The transport log of a running quorvex-web as "operation/result" lines, oldest first.
#include <string>
#include <vector>

#include "testing/web_process.h"

namespace quorvex::inspection::testing_support {

inline std::vector<std::string> transport_entries(const quorvex::testing::WebProcess& web) {
    std::vector<std::string> entries;
    for (const auto& e : web.ok("list_transport_log", "{}")) {
        entries.push_back(e["operation"].get<std::string>() + "/" + e["result"].get<std::string>());
    }
    return entries;
}

}  // namespace quorvex::inspection::testing_support
