#include "machine/service.h"

#include <fmt/format.h>

#include "base/time.h"
#include "base/utf8.h"
#include "machine/adapter.h"
#include "machine/grbl.h"
#include "machine/presets.h"
#include "machine/serial.h"
#include "printer/usb_printer.h"
#include "state/app_ctx.h"

namespace quorvex::machine {

namespace {
constexpr std::size_t machine_id_limit = 128;
}

void record_machine_transport_event(printer::TransportLog& log,
                                    const std::optional<MachineSnapshot>& snapshot,
                                    std::string_view operation, printer::CommandClass command_class,
                                    std::string_view direction, std::uint64_t length, std::string result) {
    printer::TransportLogEntry entry;
    entry.timestamp = now_rfc3339();
    entry.operation = std::string(operation);
    entry.interface = !snapshot ? "UNKNOWN" : snapshot->is_simulation ? "SIMULATOR" : "SERIAL";
    entry.direction = std::string(direction);
    entry.length = length;
    entry.result = std::move(result);
    entry.printer_state = snapshot && snapshot->status ? snapshot->status->state : std::string("UNKNOWN");
    entry.command_class = command_class;
    log.append(std::move(entry));
}

Status check_machine_id(std::string_view machine_id) {
    if (trim_unicode_whitespace(machine_id).empty()) {
        return fail(AppError::invalid_input("no machine was named — machineId is empty. Nothing was sent."));
    }
    if (machine_id.size() > machine_id_limit) {
        return fail(AppError::invalid_input(
            fmt::format("machineId is {} characters, over the {}-character limit. Nothing was sent.",
                        machine_id.size(), machine_id_limit)));
    }
    return {};
}

MachineService::MachineService(printer::TransportLog& transport_log, state::ActivityLog& activity_log,
                               std::unique_ptr<MachineRegistry> registry, discovery::DeviceRoots roots)
    : transport_log_(transport_log),
      activity_log_(activity_log),
      registry_(registry ? std::move(registry) : make_builtin_registry(serial_port_opener())),
      roots_(std::move(roots)) {}

Result<MachineSnapshot> MachineService::connect(const std::string& machine_id,
                                                const std::optional<std::string>& port_path,
                                                std::optional<std::uint32_t> baud) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    const std::string operation = fmt::format(
        "machine_connect machine={} port={} baud={}", machine_id, port_path.value_or("(none — simulator)"),
        baud ? std::to_string(*baud) : std::string("(profile default)"));
    if (port_path && printer::hardware_disabled_by_env()) {
        const AppError refused = AppError::unsupported(
            "serial access to the controller is disabled by the QUORVEX_NO_HARDWARE environment variable (or "
            "its "
            "pre-Quorvex compatibility alias). Nothing was opened and nothing was sent. Unset it to allow "
            "this app to "
            "talk to the machine; the Virtual ACMER remains available either way.");
        record_machine_transport_event(transport_log_, std::nullopt, operation,
                                       printer::CommandClass::ReadOnly, "NONE", 0,
                                       "REFUSED: " + refused.message());
        return fail(refused);
    }
    auto opened = [&]() -> Result<MachineSnapshot> {
        auto found = registry_->lookup_with_info(machine_id);
        if (!found) return fail(found.error());
        const auto& [info, entry] = *found;
        if (port_path && info.simulated) {
            return fail(AppError::invalid_input(fmt::format(
                "'{}' is the Virtual ACMER: it is a simulator and has no serial port, so it cannot be "
                "connected to "
                "'{}'. Nothing was opened. Connect it with no port path, or choose a real machine.",
                info.nickname, *port_path)));
        }
        auto locked = entry->lock();
        return open_machine_link(*locked, port_path, baud);
    }();
    if (!opened) {
        state::push_activity_log(activity_log_,
                                 fmt::format("{} failed: {}", operation, opened.error().message()));
        record_machine_transport_event(transport_log_, std::nullopt, operation,
                                       printer::CommandClass::ReadOnly, "NONE", 0,
                                       "ERROR: " + opened.error().message());
        return opened;
    }
    record_machine_transport_event(transport_log_, *opened, operation, printer::CommandClass::ReadOnly,
                                   "NONE", 0, "OK");
    return opened;
}

Result<MachineSnapshot> MachineService::disconnect(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    const std::string operation = fmt::format("machine_disconnect machine={}", machine_id);
    auto entry = registry_->lookup(machine_id);
    if (!entry) {
        state::push_activity_log(activity_log_, fmt::format("machine_disconnect('{}') failed: {}", machine_id,
                                                            entry.error().message()));
        record_machine_transport_event(transport_log_, std::nullopt, operation,
                                       printer::CommandClass::ReadOnly, "NONE", 0,
                                       "ERROR: " + entry.error().message());
        return fail(entry.error());
    }
    const MachineSnapshot closed = [&] {
        auto locked = (*entry)->lock();
        return close_machine_link(*locked);
    }();
    record_machine_transport_event(transport_log_, closed, operation, printer::CommandClass::ReadOnly, "NONE",
                                   0, "OK");
    return closed;
}

Result<MachineSnapshot> MachineService::snapshot(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto stored = machine_snapshot_by_id(*registry_, machine_id);
    if (!stored) {
        state::push_activity_log(activity_log_, fmt::format("machine_snapshot('{}') failed: {}", machine_id,
                                                            stored.error().message()));
        return stored;
    }
    if (stored->conn_state != ConnState::Connected) return stored;
    auto polled = [&]() -> Result<MachineSnapshot> {
        auto entry = registry_->lookup(machine_id);
        if (!entry) return fail(entry.error());
        auto locked = (*entry)->lock();
        // A running job advances one streaming step here once job streaming lands.
        return refresh_machine_snapshot(*locked);
    }();
    if (!polled) {
        state::push_activity_log(activity_log_, fmt::format("machine_snapshot('{}') poll failed: {}",
                                                            machine_id, polled.error().message()));
    }
    return polled;
}

Result<std::vector<SerialDeviceInfo>> MachineService::list_serial_ports() {
    auto listed = list_serial_devices(roots_);
    if (!listed) {
        state::push_activity_log(activity_log_,
                                 fmt::format("list_serial_ports failed: {}", listed.error().message()));
    }
    record_machine_transport_event(
        transport_log_, std::nullopt, "list_serial_ports", printer::CommandClass::ReadOnly, "NONE", 0,
        listed ? fmt::format("OK: {} port(s)", listed->size()) : "ERROR: " + listed.error().message());
    return listed;
}

Result<MachineSnapshot> MachineService::query_info(const std::string& machine_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto queried = [&]() -> Result<MachineSnapshot> {
        auto entry = registry_->lookup(machine_id);
        if (!entry) return fail(entry.error());
        auto locked = (*entry)->lock();
        locked->last_error.reset();
        for (const std::string_view question : {"$I", "$$"}) {
            auto replies = send_line_to_machine(*locked, question);
            if (!replies) return fail(replies.error());
            apply_grbl_replies(*locked, *replies);
        }
        auto status = send_realtime_status_query(*locked);
        if (!status) return fail(status.error());
        apply_grbl_replies(*locked, *status);
        return snapshot_machine_entry(*locked);
    }();
    const std::string operation = fmt::format("machine_query_info machine={} sent=$I,$$,?", machine_id);
    if (!queried) {
        state::push_activity_log(activity_log_, fmt::format("machine_query_info('{}') failed: {}", machine_id,
                                                            queried.error().message()));
        record_machine_transport_event(transport_log_, std::nullopt, operation,
                                       printer::CommandClass::ReadOnly, "OUT", 0,
                                       "ERROR: " + queried.error().message());
        return queried;
    }
    record_machine_transport_event(transport_log_, *queried, operation, printer::CommandClass::ReadOnly,
                                   "OUT", 0, "OK");
    return queried;
}

Result<MachineCapabilityReport> MachineService::capability_report(
    const std::string& machine_id, const std::optional<std::string>& preset_id) {
    if (auto ok = check_machine_id(machine_id); !ok) return fail(ok.error());
    auto entry = registry_->lookup(machine_id);
    if (!entry) return fail(entry.error());
    auto locked = (*entry)->lock();
    const auto preset = preset_id ? find_grbl_preset(*preset_id) : std::nullopt;
    return build_grbl_capability_report(*locked, preset);
}

}  // namespace quorvex::machine
