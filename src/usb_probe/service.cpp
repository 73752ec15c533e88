#include "usb_probe/service.h"

#include <fmt/format.h>

#include "base/time.h"

namespace quorvex::usb_probe {

namespace {

using printer::CommandClass;
using printer::RECORDED_CMD;
using printer::RECORDED_MDL;
using printer::UsbPrinterError;

constexpr std::string_view status_probe_operation = "run_status_probe";
constexpr std::string_view status_summary_operation = "run_status_probe (READ_ONLY D4 status session)";
constexpr std::string_view device_id_operation = "read_usb_device_id";
constexpr std::string_view device_id_transfer_operation = "usb_get_device_id (printer-class GET_DEVICE_ID)";
constexpr std::chrono::seconds device_id_timeout{2};

// Whether a device was seen and a claim tried, by how the open failed. The hardware switch refuses
// before anything is looked for, so nothing counts as present then.
std::pair<bool, ClaimStatus> open_failure_outcome(const UsbPrinterError& error) {
    using E = UsbPrinterError;
    if (std::holds_alternative<E::EnumerationFailed>(error.value) ||
        std::holds_alternative<E::NotFound>(error.value)) {
        return {false, ClaimStatus::NotAttempted};
    }
    if (const auto* open = std::get_if<E::OpenFailed>(&error.value); open && open->hardware_disabled) {
        return {false, ClaimStatus::NotAttempted};
    }
    if (std::holds_alternative<E::ClaimFailed>(error.value)) return {true, ClaimStatus::Failed};
    return {true, ClaimStatus::NotAttempted};
}

ProbeEndpoints endpoints_of(const printer::UsbPrinterLink& link) {
    return {link.interface_number(), link.alternate_setting(),
            fmt::format("0x{:02X}", link.bulk_in_endpoint()),
            fmt::format("0x{:02X}", link.bulk_out_endpoint())};
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

std::string_view status_kind_text(const std::optional<protocol::ProbeStatusParse>& status) {
    if (!status) return "(none)";
    if (std::holds_alternative<protocol::ProbeStatusSt2>(*status)) return "@BDC ST2 (binary)";
    if (std::holds_alternative<protocol::ProbeStatusOldText>(*status)) return "@BDC ST (old text)";
    return "(none)";
}

}  // namespace

std::pair<bool, std::string> compare_with_recorded_identity(const std::optional<std::string>& mdl,
                                                            const std::optional<std::string>& cmd) {
    if (mdl && cmd && *mdl == RECORDED_MDL && *cmd == RECORDED_CMD) {
        return {true, fmt::format("matches recorded identity (MDL:{}; CMD:{})", RECORDED_MDL, RECORDED_CMD)};
    }
    return {false,
            fmt::format("differs from recorded identity: device reports MDL:{} / CMD:{} — recorded evidence "
                        "is MDL:{} / CMD:{}",
                        mdl.value_or("(absent)"), cmd.value_or("(absent)"), RECORDED_MDL, RECORDED_CMD)};
}

StatusProbeReport UsbProbeService::run_status_probe() {
    StatusProbeReport report;
    auto opened = openers_.board();
    if (!opened) {
        report.failure = printer::usb_printer_error_message(printers_, opened.error());
        std::tie(report.device_present, report.claim) = open_failure_outcome(opened.error());
        printer::record_transport_event(transport_log_, printers_, status_probe_operation,
                                        CommandClass::ReadOnly, "ERROR: " + *report.failure, "USB", "NONE",
                                        0);
    } else {
        std::unique_ptr<printer::UsbPrinterLink> link = std::move(*opened);
        report.endpoints = endpoints_of(*link);
        report.device_present = true;
        report.claim = ClaimStatus::Claimed;
        printer::StatusSessionResult session = printer::run_status_session(*link, clock_);
        report.failure = session.failure;
        link->release();
        for (const auto& frame : session.transcript) {
            printer::record_transport_event(
                transport_log_, printers_, "probe:" + frame.label, CommandClass::ReadOnly,
                frame.truncated ? frame.hex + " (hex truncated at 512 bytes)" : frame.hex, "USB_BULK",
                frame.direction == "TX" ? "OUT" : "IN", frame.byte_count);
        }
        const std::string summary =
            session.failure
                ? fmt::format("FAILED: {} ({} TX / {} RX bytes recorded)", *session.failure,
                              session.tx_bytes_total, session.rx_bytes_total)
                : fmt::format("OK: {} TX / {} RX bytes; status parsed as {}", session.tx_bytes_total,
                              session.rx_bytes_total, status_kind_text(session.status));
        printer::record_transport_event(transport_log_, printers_, status_summary_operation,
                                        CommandClass::ReadOnly, summary, "USB_BULK", "NONE", 0);
        link.reset();
        report.session = std::move(session);
    }

    discovery::ProbeRunRecord record = discovery::new_probe_run_record();
    if (report.session) {
        const auto& s = *report.session;
        record.succeeded = s.succeeded;
        record.enter_validation = s.enter_validation;
        record.ctrl_socket_id = s.ctrl_socket_id;
        record.granted_send_packet = s.granted_send_packet;
        record.granted_recv_packet = s.granted_recv_packet;
        record.granted_credit = s.granted_credit;
        record.granted_send_credit = s.granted_send_credit;
        if (s.status) {
            if (const auto* st2 = std::get_if<protocol::ProbeStatusSt2>(&*s.status);
                st2 && st2->status.printer_state) {
                record.printer_state = st2->status.printer_state->state;
            }
        }
        record.status = s.status;
        record.transcript = s.transcript;
        record.tx_bytes = s.tx_bytes_total;
        record.rx_bytes = s.rx_bytes_total;
    }
    if (report.failure) record.failure = fmt::format("{}: {}", status_probe_operation, *report.failure);
    record.ran_at = now_rfc3339();
    discovery::persist_probe_run(db_, activity_log_, record);
    if (report.failure)
        state::push_activity_log(activity_log_, fmt::format("run_status_probe: {}", *report.failure));
    return report;
}

DeviceIdReport UsbProbeService::read_usb_device_id() {
    DeviceIdReport report;
    std::uint64_t received = 0;
    auto opened = openers_.board();
    if (!opened) {
        report.failure = printer::usb_printer_error_message(printers_, opened.error());
        std::tie(report.device_present, report.claim) = open_failure_outcome(opened.error());
        printer::record_transport_event(transport_log_, printers_, device_id_operation,
                                        CommandClass::ReadOnly, "ERROR: " + *report.failure, "USB", "NONE",
                                        0);
    } else {
        std::unique_ptr<printer::UsbPrinterLink> link = std::move(*opened);
        report.endpoints = endpoints_of(*link);
        report.device_present = true;
        report.claim = ClaimStatus::Claimed;
        auto reply = link->get_device_id_transfer(device_id_timeout);
        if (!reply) {
            printer::record_transport_event(transport_log_, printers_, device_id_transfer_operation,
                                            CommandClass::ReadOnly, "ERROR: " + reply.error().message,
                                            "USB_CONTROL", "IN", 0);
            report.failure = "GET_DEVICE_ID control transfer failed: " + reply.error().message;
        } else {
            received = reply->size();
            printer::record_transport_event(transport_log_, printers_, device_id_transfer_operation,
                                            CommandClass::ReadOnly, "OK", "USB_CONTROL", "IN", reply->size());
            auto parsed = printer::parse_device_id_reply(*reply);
            if (!parsed) {
                report.failure = fmt::format(
                    "GET_DEVICE_ID reply did not parse as an IEEE-1284 device id: {}; raw bytes (hex): {}",
                    parsed.error(), hex_of(*reply));
            } else {
                const auto mdl = printer::device_id_field(parsed->fields, "MDL");
                const auto cmd = printer::device_id_field(parsed->fields, "CMD");
                auto [matches, note] = compare_with_recorded_identity(mdl, cmd);
                report.matches_recorded_identity = matches;
                report.identity_note = std::move(note);
                report.device_id = std::move(*parsed);
            }
        }
        link->release();
        link.reset();
    }

    discovery::ProbeRunRecord record = discovery::new_probe_run_record();
    record.succeeded = report.device_id.has_value() && !report.failure;
    if (report.device_id) {
        record.device_id_raw = report.device_id->text;
        record.mdl = printer::device_id_field(report.device_id->fields, "MDL");
        record.cmd = printer::device_id_field(report.device_id->fields, "CMD");
        record.rx_bytes = report.device_id->received_len;
    } else {
        // A reply too short to parse still arrived: its bytes are counted.
        record.rx_bytes = received;
    }
    if (report.failure) {
        record.failure = fmt::format("{}: {}", device_id_operation, *report.failure);
    } else if (!report.device_id) {
        record.failure = fmt::format("{}: no device id was returned", device_id_operation);
    }
    record.ran_at = now_rfc3339();
    discovery::persist_probe_run(db_, activity_log_, record);
    if (report.failure)
        state::push_activity_log(activity_log_, fmt::format("read_usb_device_id: {}", *report.failure));
    return report;
}

Result<discovery::ProbeEvidenceSummary> UsbProbeService::latest_probe_evidence() const {
    return discovery::load_probe_evidence(db_);
}

Result<discovery::InkReadingHistory> UsbProbeService::ink_reading_history() const {
    return discovery::load_ink_reading_history(db_);
}

printer::ProbePreview UsbProbeService::preview_status_probe() const {
    printer::MockProbeTransport script = printer::build_preview_script();
    script.clock = &clock_;
    const printer::StatusSessionResult session = printer::run_status_session(script, clock_);
    printer::record_file_transport_event(transport_log_, printers_, preview_operation,
                                         session.failure ? "FAILED: " + *session.failure : std::string("OK"));
    return printer::probe_preview_of(session);
}

}  // namespace quorvex::usb_probe
