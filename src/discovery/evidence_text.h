#pragma once
// How stored probe evidence is worded wherever a report cites it: the recorded identity of the
// one verified unit and the sentences for a device-id run and an ST2 status run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/probe_evidence.h"

namespace quorvex::discovery {

struct RecordedIdentity {
    std::string device_id;
    std::string mdl;
    std::string date;  // the run's date ("2026-08-23"), or its whole time text
    std::optional<std::string> cmd;
    bool operator==(const RecordedIdentity&) const = default;
};

// The date part of an RFC 3339 time: its first ten characters when the first "T" is the
// eleventh, else the whole text.
std::string evidence_date(std::string_view ran_at);

// The newest identity run, when it recorded a device id whose MDL is exactly "L800".
std::optional<RecordedIdentity> recorded_l800_identity(const ProbeEvidenceSummary& evidence);

std::string describe_device_id_evidence(const RecordedIdentity& identity);

std::string describe_st2_evidence(std::string_view date, std::size_t ink_slots,
                                  std::optional<std::string_view> printer_state);

}  // namespace quorvex::discovery
