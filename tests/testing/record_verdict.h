#pragma once
// A record reader's verdict on JSON text, for tables of reader cases: "ok " and the record's
// compact form when it reads, else the reader's error text.
#include <string>

#include "base/record.h"

namespace quorvex::testing {

template <typename T>
std::string record_verdict(const std::string& text) {
    auto r = json::from_text<T>(text);
    return r ? "ok " + json::to_text(*r) : r.error();
}

}  // namespace quorvex::testing
