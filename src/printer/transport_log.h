#pragma once
// The in-memory record of every exchange with a device or print queue: the newest 2000 entries,
// oldest first, behind a lock of its own. The builders read the printer state the manager kept
// from its last status answer (its state lock only, never an adapter's), so they may be called
// anywhere, adapter locks held or not; the log's own lock is taken last and alone.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "printer/manager.h"

namespace quorvex::printer {

enum class CommandClass : std::uint8_t { ReadOnly, SafePrint, Maintenance, Motion, HighRisk };

struct TransportLogEntry {
    std::string timestamp;  // RFC 3339 UTC
    std::string operation;
    std::string interface;  // "USB", "SIMULATOR", "NONE", …
    std::string direction;  // "OUT", "IN" or "NONE"
    std::uint64_t length = 0;
    std::string result;
    std::string printer_state;  // the connected printer's state name, or "UNKNOWN"
    CommandClass command_class = CommandClass::ReadOnly;

    bool operator==(const TransportLogEntry&) const = default;
};

class TransportLog {
public:
    static constexpr std::size_t capacity = 2000;
    // An entry's operation and result are each cut to this many bytes, ending in "…".
    static constexpr std::size_t text_limit = 4096;

    // Adds the entry at the end, dropping the oldest beyond the capacity. Never fails.
    void append(TransportLogEntry entry);
    std::vector<TransportLogEntry> entries() const;

private:
    mutable std::mutex mutex_;
    std::deque<TransportLogEntry> entries_;
};

// "DISCONNECTED" with nothing connected, else the state of the connected adapter's last status
// answer, "UNKNOWN" when there is none or it failed. Never asks the adapter.
std::string printer_state_label(const AdapterManager& printers);

void record_transport_event(TransportLog& log, const AdapterManager& printers, std::string_view operation,
                            CommandClass command_class, std::string result, std::string_view interface,
                            std::string_view direction, std::uint64_t length);
// For operations on the printer adapters: direction "NONE", length 0; without `interface`,
// "SIMULATOR" while the simulated flatbed is connected, else "NONE".
void record_adapter_transport_event(TransportLog& log, const AdapterManager& printers,
                                    std::string_view operation, CommandClass command_class,
                                    std::string result,
                                    std::optional<std::string_view> interface = std::nullopt);
// For operations that only read or write files: READ_ONLY, interface and direction "NONE".
void record_file_transport_event(TransportLog& log, const AdapterManager& printers,
                                 std::string_view operation, std::string result);

}  // namespace quorvex::printer

namespace quorvex::json {

template <>
struct EnumTraits<printer::CommandClass> {
    static constexpr std::array<std::string_view, 5> names{"READ_ONLY", "SAFE_PRINT", "MAINTENANCE", "MOTION",
                                                           "HIGH_RISK"};
};

template <>
struct RecordTraits<printer::TransportLogEntry> {
    using T = printer::TransportLogEntry;
    static constexpr std::string_view name = "TransportLogEntry";
    static constexpr auto fields =
        std::make_tuple(field("timestamp", &T::timestamp), field("operation", &T::operation),
                        field("interface", &T::interface), field("direction", &T::direction),
                        field("length", &T::length), field("result", &T::result),
                        field("printerState", &T::printer_state), field("commandClass", &T::command_class));
};

}  // namespace quorvex::json
