#include "catalog/serial_probes.h"

#include <fmt/format.h>

#include "printer3d/session.h"

namespace quorvex::catalog {

Status RecordingLink::write_line(std::string_view line) {
    auto written = inner_->write_line(line);
    if (written) recording_->add(true, std::string(line));
    return written;
}

Status RecordingLink::write_marlin_line(std::string_view line) {
    auto written = inner_->write_marlin_line(line);
    if (written) recording_->add(true, std::string(line));
    return written;
}

Status RecordingLink::write_realtime(std::uint8_t) {
    return fail(AppError::invalid_input("identification sends no real-time bytes"));
}

Result<std::vector<std::string>> RecordingLink::take_lines() {
    auto lines = inner_->take_lines();
    if (lines) {
        for (const auto& line : *lines) recording_->add(false, line);
    }
    return lines;
}

std::string RecordingLink::describe() const {
    return inner_->is_simulation() ? "SIMULATION: simulated GRBL link" : "GRBL link";
}

std::vector<profile_catalog::Exchange> exchanges_from_recording(const std::vector<RecordedLine>& recording) {
    std::vector<profile_catalog::Exchange> out;
    for (const RecordedLine& line : recording) {
        if (line.sent) {
            out.push_back({line.text, {}});
        } else {
            if (out.empty()) out.push_back({"(unsolicited)", {}});
            out.back().reply.push_back(line.text);
        }
    }
    return out;
}

profile_catalog::transport::Serial build_serial_transport(const machine::SerialDeviceInfo& port) {
    const auto hex = [](const std::optional<std::uint16_t>& id) -> std::optional<std::string> {
        if (!id) return std::nullopt;
        return fmt::format("{:04x}", *id);
    };
    return {port.path, hex(port.vendor_id), hex(port.product_id), port.usb_product_name};
}

std::vector<profile_catalog::Exchange> prepend_connect_banner(const std::optional<std::string>& banner,
                                                              std::vector<profile_catalog::Exchange> queries) {
    if (banner) queries.insert(queries.begin(), {"(on connect)", {*banner}});
    return queries;
}

std::string stopped_early_note(std::string_view reason) {
    return fmt::format("The link stopped early: {}", reason);
}

Result<MarlinProbe> probe_marlin_port(std::unique_ptr<machine::MachineLink> link, const std::string& port_path,
                                      printer3d::Printer3dClock& clock) {
    auto recording = std::make_shared<Recording>();
    const printer3d::Instant t0 = clock.now();
    auto session = printer3d::open_printer3d_session(std::make_unique<RecordingLink>(std::move(link), recording),
                                                     port_path, t0, false);
    if (!session) return fail(session.error());
    // The session's time moves by the fixed step, not by the clock, so it sees at most 35 steps
    // however long each one took.
    printer3d::Instant t = t0;
    while (session->link && t - t0 < marlin_probe_length) {
        clock.sleep_for(marlin_probe_step);
        t += marlin_probe_step;
        printer3d::printer3d_link_step(*session, t);
    }
    MarlinProbe probe;
    probe.lost_reason = printer3d::printer3d_link_snapshot_at(*session, t).lost_reason;
    session->link.reset();  // closes the port
    probe.exchanges = exchanges_from_recording(recording->lines());
    return probe;
}

}  // namespace quorvex::catalog
