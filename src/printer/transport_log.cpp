/*
 * Builds log entries and keeps them in a bounded queue. The adapter and file variants fill in
 * fixed values and hand over to record_transport_event, which stamps the time and printer state
 * and appends, so each entry made here passes through that one function.
 */
#include "printer/transport_log.h"

#include "base/time.h"
#include "base/utf8.h"

namespace quorvex::printer {

void TransportLog::append(TransportLogEntry entry) {
    // Both texts are cut before the lock is taken, which keeps the string work out of the critical
    // section.
    entry.operation = cut_to_size(std::move(entry.operation), text_limit);
    entry.result = cut_to_size(std::move(entry.result), text_limit);
    std::lock_guard lock(mutex_);
    // Adding comes before trimming: with 2000 entries held, the new one makes 2001 and the oldest
    // goes.
    entries_.push_back(std::move(entry));
    while (entries_.size() > capacity) entries_.pop_front();
}

// Returns a copy, so the caller can walk it unlocked while other threads append.
std::vector<TransportLogEntry> TransportLog::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::string printer_state_label(const AdapterManager& printers) {
    return printers.connected_state_label();
}

void record_transport_event(TransportLog& log, const AdapterManager& printers, std::string_view operation,
                            CommandClass command_class, std::string result, std::string_view interface,
                            std::string_view direction, std::uint64_t length) {
    TransportLogEntry entry;
    entry.timestamp = now_rfc3339();
    entry.operation = operation;
    entry.interface = interface;
    entry.direction = direction;
    entry.length = length;
    entry.result = std::move(result);
    // Read before append takes the log's lock, so the two locks are never nested.
    entry.printer_state = printer_state_label(printers);
    entry.command_class = command_class;
    log.append(std::move(entry));
}

void record_adapter_transport_event(TransportLog& log, const AdapterManager& printers,
                                    std::string_view operation, CommandClass command_class,
                                    std::string result, std::optional<std::string_view> interface) {
    // An interface that is given wins even when it is empty; the simulator check runs just for an
    // absent one.
    const std::string_view settled =
        interface ? *interface : (printers.connected_adapter_is_simulated() ? "SIMULATOR" : "NONE");
    record_transport_event(log, printers, operation, command_class, std::move(result), settled, "NONE", 0);
}

void record_file_transport_event(TransportLog& log, const AdapterManager& printers,
                                 std::string_view operation, std::string result) {
    record_transport_event(log, printers, operation, CommandClass::ReadOnly, std::move(result), "NONE",
                           "NONE", 0);
}

}  // namespace quorvex::printer
