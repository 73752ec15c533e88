#include "catalog/identify.h"

#include <fmt/format.h>

#include "base/time.h"
#include "base/utf8.h"
#include "catalog/probes.h"
#include "config/app_config.h"
#include "discovery/usb.h"
#include "netprinter/service.h"

namespace quorvex::catalog {
namespace {

using profile_catalog::Exchange;
using profile_catalog::Fingerprint;
using profile_catalog::ProfileFamily;
using profile_catalog::Transport;
namespace transport = profile_catalog::transport;

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string_view port_name(const std::optional<std::string>& path) {
    if (!path) return "simulator";
    const std::string_view p = *path;
    const auto slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// The scan's record of the printer, else the remembered one, matched by family, host (byte for
// byte) and port.
std::optional<netprinter::NetworkPrinterDevice> find_service_record(const netprinter::NetworkPrinterService& network,
                                                                    const device_ref::Network& d) {
    for (auto& device : network.last_scan_devices()) {
        if (device.family == d.family && device.host == d.host && device.port == d.port) return std::move(device);
    }
    if (auto remembered = network.remembered().find(d.family, d.host, d.port)) return std::move(remembered->device);
    return std::nullopt;
}

}  // namespace

std::string normalize_device_key(std::string_view raw) {
    const std::string lower = unicode_lower(raw);
    std::string key;
    for (const char c : lower) {
        if (is_ascii_alnum(c)) {
            key.push_back(c);
        } else if (!key.empty() && key.back() != '-') {
            key.push_back('-');  // a leading "-" is never added
        }
    }
    if (key.size() > profile_catalog::max_device_key_length) key.resize(profile_catalog::max_device_key_length);
    while (!key.empty() && key.back() == '-') key.pop_back();
    return key;
}

std::string device_key_for(const Transport& t, bool simulated) {
    const std::string raw = std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, transport::Serial>) {
                std::string out = simulated ? "sim-serial-" : "serial-";
                if (v.usb_vid && v.usb_pid) out += fmt::format("{}-{}-", *v.usb_vid, *v.usb_pid);
                return out + std::string(port_name(v.port_path));
            } else if constexpr (std::is_same_v<T, transport::Bonjour>) {
                return fmt::format("net-{}-{}-{}", v.service, v.host, v.port);
            } else {
                return "cups-" + v.queue;
            }
        },
        t);
    return normalize_device_key(raw);
}

Fingerprint build_fingerprint(ProfileFamily family, Transport transport, std::vector<Exchange> exchanges,
                              bool simulated) {
    Fingerprint f;
    f.device_key = device_key_for(transport, simulated);
    f.family = family;
    f.transport = std::move(transport);
    f.exchanges = std::move(exchanges);
    f.simulated = simulated;
    f.captured_at = now_rfc3339();
    f.app_version = std::string(config::version);
    return f;
}

Result<ProbedDevice> probe_cups_queue(const discovery::CupsSettings& settings, const std::string& name) {
    // The listing that tells a stopped scheduler from one without queues: a CUPS that did not
    // answer is the failure it is, not "no such queue".
    auto queues = discovery::read_cups_queues(settings);
    if (!queues) return fail(AppError::message("CUPS scan unavailable: " + queues.error().message()));
    const auto queue = std::ranges::find_if(*queues, [&](const auto& q) { return q.name == name; });
    if (queue == queues->end()) {
        return fail(AppError::not_found(fmt::format("CUPS has no print queue named \"{}\".", name)));
    }

    ProbedDevice probed;
    std::optional<discovery::UsbDeviceInfo> device;
    if (queue->device_uri.starts_with("usb://")) {
        auto listed = discovery::list_usb_devices(settings.usb_devices_root);
        if (!listed) {
            probed.notes.push_back(fmt::format(
                "The attached USB devices could not be listed ({}), so the queue is matched without its USB id.",
                listed.error().message()));
        } else if (const auto* found = find_usb_device_by_uri_serial(queue->device_uri, *listed)) {
            device = *found;
            probed.notes.push_back(fmt::format(
                "USB id {}:{} is read from the attached USB device whose serial number is the one in this queue's "
                "device URI.",
                found->vendor_id, found->product_id));
        } else {
            probed.notes.emplace_back(
                "No attached USB device has the serial number in this queue's device URI, so the queue is matched "
                "without a USB id.");
        }
    }
    probed.fingerprint =
        build_fingerprint(ProfileFamily::CupsIpp, build_cups_transport(*queue, device ? &*device : nullptr),
                          {build_cups_attributes_exchange(*queue)}, false);
    return probed;
}

Result<ProbedDevice> probe_network_printer(const netprinter::NetworkPrinterService& network,
                                           const device_ref::Network& device) {
    if (device.family == netprinter::NetworkPrinterKind::Ipp) {
        return fail(AppError::invalid_input("IPP printers are identified through their CUPS print queue."));
    }
    if (auto allowed = network.require_scanned_network_printer(device.family, device.host, device.port); !allowed) {
        return fail(allowed.error());
    }
    const auto record = find_service_record(network, device);
    if (!record) {
        return fail(AppError::message(
            fmt::format("{}:{} is not in the last network scan; scan again.", device.host, device.port)));
    }

    // Only what was asked and answered is kept; the probe's own reading is not the evidence.
    HttpExchangeRecorder recorder;
    auto reading = network.read_status(device.family, device.host, device.port,
                                       [&](std::string_view path, std::string_view output) {
                                           recorder.record_http_exchange(path, output);
                                       });
    if (!reading) return fail(reading.error());

    transport::Bonjour t;
    t.service = record->service_type;
    while (!t.service.empty() && t.service.back() == '.') t.service.pop_back();
    t.instance = record->name;
    t.host = device.host;
    t.port = device.port;
    for (const auto& entry : record->txt) t.txt.insert_or_assign(entry.key, entry.value);

    ProbedDevice probed;
    probed.fingerprint = build_fingerprint(ProfileFamily::NetworkFdm, std::move(t), recorder.take(), false);
    return probed;
}

profile_catalog::DeviceIdentification finish_identification(FingerprintStore& store,
                                                            const profile_catalog::Catalog& catalog,
                                                            ProbedDevice probed) {
    auto stored = store.write_device_fingerprint(probed.fingerprint);
    auto verdict =
        profile_catalog::match_catalog_profiles(catalog, std::move(probed.fingerprint), std::move(probed.notes));
    if (!stored) {
        verdict.save_problem = std::move(stored.error());
    } else if (*stored) {
        verdict.notes.push_back(std::move(**stored));
    }
    return verdict;
}

}  // namespace quorvex::catalog
