#pragma once
// What is actually known about a GRBL machine and what is not, from what its controller already
// reported (the welcome line, the $I build string and options, the $$ settings) and nothing else.
// A row is DETECTED only when a real controller reported its value over a serial link, EMULATED
// when the simulated controller did; everything else is UNVERIFIED, and controllers this program
// cannot drive are UNSUPPORTED. Nothing is ever VERIFIED. Sends nothing, changes nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "machine/presets.h"
#include "machine/registry.h"

namespace quorvex::machine {

enum class CapabilityStatus : std::uint8_t { Detected, Emulated, Unverified, Unsupported };

struct CapabilityEntry {
    std::string function;
    CapabilityStatus status = CapabilityStatus::Unverified;
    std::string detail;
    bool operator==(const CapabilityEntry&) const = default;
};

struct MachineCapabilityReport {
    std::string source;
    bool is_simulation = false;
    std::optional<std::string> declared_preset;
    std::vector<CapabilityEntry> entries;  // always the same 15 rows in the same order
    std::vector<std::string> evidence_needed;
    bool operator==(const MachineCapabilityReport&) const = default;
};

// The report on an entry whose lock the caller holds, with the preset the operator declared.
MachineCapabilityReport build_grbl_capability_report(const MachineEntry& entry,
                                                     const std::optional<GrblPreset>& preset);

// A number as the report writes it: plain decimal, the fewest digits that read back the same, no
// exponent; inf, -inf, NaN.
std::string report_number(double value);

}  // namespace quorvex::machine

namespace quorvex::json {
template <>
struct EnumTraits<machine::CapabilityStatus> {
    static constexpr std::array<std::string_view, 4> names{"DETECTED", "EMULATED", "UNVERIFIED",
                                                           "UNSUPPORTED"};
};
template <>
struct RecordTraits<machine::CapabilityEntry> {
    using T = machine::CapabilityEntry;
    static constexpr std::string_view name = "CapabilityEntry";
    static constexpr auto fields = std::make_tuple(field("function", &T::function),
                                                   field("status", &T::status), field("detail", &T::detail));
};
template <>
struct RecordTraits<machine::MachineCapabilityReport> {
    using T = machine::MachineCapabilityReport;
    static constexpr std::string_view name = "MachineCapabilityReport";
    static constexpr auto fields =
        std::make_tuple(field("source", &T::source), field("isSimulation", &T::is_simulation),
                        field("declaredPreset", &T::declared_preset), field("entries", &T::entries),
                        field("evidenceNeeded", &T::evidence_needed));
};
}  // namespace quorvex::json
