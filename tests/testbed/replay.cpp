/*
 * Parses a recorded printer exchange into per-printer queues of steps and plays those queues back
 * through the USB link interface. The loader fills two shared printer records, the openers capture
 * them, and each link an opener makes consumes steps from the front of its record's queue. Because
 * the queue belongs to the record and not to the link, closing and reopening a printer carries on
 * at the next unplayed step. The record's mutex guards the queue, the fault list and the count of
 * open links.
 */
#include "replay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "base/json.h"

namespace quorvex::testbed {

namespace {

tl::expected<std::vector<std::uint8_t>, std::string> hex_bytes(const std::string& hex) {
    if (hex.size() % 2 != 0) return tl::unexpected(std::string("odd hex length"));
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value) != 1)
            return tl::unexpected("not hex: " + hex);
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return out;
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

class ReplayLink final : public printer::UsbPrinterLink {
public:
    // The link is counted in links_open for its whole life. opener_for reads that count to refuse
    // a second claim, so the destructor's decrement is what makes a later open possible.
    explicit ReplayLink(std::shared_ptr<ReplayPrinter> p) : p_(std::move(p)) {
        std::lock_guard lock(p_->mutex);
        ++p_->links_open;
    }
    ~ReplayLink() override {
        std::lock_guard lock(p_->mutex);
        --p_->links_open;
    }

    printer::IoResult<std::size_t> write_bulk(std::span<const std::uint8_t> bytes,
                                              std::chrono::nanoseconds) override {
        std::lock_guard lock(p_->mutex);
        // The write must match the next step in full; the length is compared first so that
        // std::equal cannot run past the recorded bytes. On a mismatch the step stays queued, so
        // the expected bytes can still be sent afterwards.
        if (p_->steps.empty() || !p_->steps.front().write || p_->steps.front().bytes.size() != bytes.size() ||
            !std::equal(bytes.begin(), bytes.end(), p_->steps.front().bytes.begin())) {
            return fault(fmt::format("replay: unexpected write {}", hex_of(bytes)));
        }
        p_->steps.pop_front();
        return bytes.size();
    }
    printer::IoResult<std::size_t> read_bulk(std::span<std::uint8_t> buffer,
                                             std::chrono::nanoseconds) override {
        std::lock_guard lock(p_->mutex);
        if (p_->steps.empty() || p_->steps.front().write) {
            return fault("replay: a read where the recording has none");
        }
        // The step leaves the queue whatever its outcome, so a recorded error is reported once and
        // the next read gets the following step. A reply also belongs to a single read: 32
        // recorded bytes read into an 8-byte buffer return 8, and the other 24 are not offered
        // again.
        ReplayStep step = std::move(p_->steps.front());
        p_->steps.pop_front();
        if (step.error) return tl::unexpected(*step.error);
        const std::size_t n = std::min(buffer.size(), step.bytes.size());
        std::copy_n(step.bytes.begin(), n, buffer.begin());
        return n;
    }
    printer::IoResult<std::vector<std::uint8_t>> get_device_id_transfer(std::chrono::nanoseconds) override {
        std::lock_guard lock(p_->mutex);
        // The id is not a step of the exchange, so it can be asked for repeatedly without
        // disturbing the queue.
        if (p_->device_id_error) {
            return tl::unexpected(printer::IoError{printer::IoError::Kind::TimedOut, *p_->device_id_error});
        }
        return p_->device_id;
    }
    std::string description() const override { return p_->endpoints; }
    std::uint8_t bulk_in_endpoint() const override { return 0x85; }
    std::uint8_t bulk_out_endpoint() const override { return 0x04; }
    std::uint8_t interface_number() const override { return 0; }
    std::uint8_t alternate_setting() const override { return 0; }
    void release() override {}

private:
    // Called with the printer's mutex already held, so it must not lock again. The text is copied
    // into faults before it is moved into the returned error.
    printer::IoResult<std::size_t> fault(std::string text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        p_->faults.push_back(text);
        return tl::unexpected(printer::IoError{printer::IoError::Kind::Other, std::move(text)});
    }

    std::shared_ptr<ReplayPrinter> p_;
};

printer::UsbLinkOpener opener_for(std::shared_ptr<ReplayPrinter> p, std::optional<std::string> bus_missing,
                                  std::uint16_t vid, std::uint16_t pid) {
    return [p, bus_missing, vid,
            pid]() -> tl::expected<std::unique_ptr<printer::UsbPrinterLink>, printer::UsbPrinterError> {
        using E = printer::UsbPrinterError;
        // The order of the checks decides the error: a missing bus hides everything else, and an
        // unattached printer is reported as not found before any claim is considered.
        if (bus_missing) return tl::unexpected(E{E::EnumerationFailed{*bus_missing}});
        if (!p->attached) return tl::unexpected(E{E::NotFound{vid, pid}});
        {
            // The lock ends with this block because the ReplayLink constructor takes the same
            // non-recursive mutex; still holding it there would deadlock.
            std::lock_guard lock(p->mutex);
            if (p->links_open > 0) return tl::unexpected(E{E::ClaimFailed{0, "libusb: Resource busy"}});
        }
        return std::make_unique<ReplayLink>(p);
    };
}

}  // namespace

tl::expected<ReplayFixture, std::string> load_replay_fixture(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return tl::unexpected("cannot read " + path.string());
    ReplayFixture fixture;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        auto parsed = json::parse(line);
        if (!parsed || !parsed->is_object())
            return tl::unexpected(fmt::format("line {}: not a JSON object", number));
        const json::Value& v = *parsed;
        if (v.contains("fixture")) {
            if (v.contains("bus")) fixture.bus_missing = v["bus"].get<std::string>();
            continue;
        }
        const std::string which = v.value("printer", "");
        if (which != "board" && which != "garment")
            return tl::unexpected(fmt::format("line {}: printer", number));
        ReplayPrinter& p = which == "board" ? *fixture.board : *fixture.garment;
        auto bytes_of = [&](const char* key) { return hex_bytes(v[key].get<std::string>()); };
        if (v.contains("open")) {
            p.attached = true;
            p.endpoints = v.value("endpoints", "");
            if (v.contains("deviceIdError")) {
                p.device_id_error = v["deviceIdError"].get<std::string>();
                continue;
            }
            auto id = bytes_of("deviceId");
            if (!id) return tl::unexpected(fmt::format("line {}: {}", number, id.error()));
            p.device_id = std::move(*id);
        } else if (v.contains("write")) {
            auto bytes = bytes_of("write");
            if (!bytes) return tl::unexpected(fmt::format("line {}: {}", number, bytes.error()));
            p.steps.push_back({true, std::move(*bytes), std::nullopt});
        } else if (v.contains("read")) {
            ReplayStep step;
            if (v["read"].is_null()) {
                // A null read without an error text counts as a timeout. Any text other than
                // "timeout" becomes an error of kind Other that carries the text itself.
                const std::string error = v.value("error", "timeout");
                step.error = error == "timeout" ? printer::IoError{printer::IoError::Kind::TimedOut,
                                                                   "libusb: Operation timed out"}
                                                : printer::IoError{printer::IoError::Kind::Other, error};
            } else {
                auto bytes = bytes_of("read");
                if (!bytes) return tl::unexpected(fmt::format("line {}: {}", number, bytes.error()));
                step.bytes = std::move(*bytes);
            }
            p.steps.push_back(std::move(step));
        } else {
            return tl::unexpected(fmt::format("line {}: no open, write or read", number));
        }
    }
    return fixture;
}

printer::UsbLinkOpeners replay_openers(const ReplayFixture& fixture) {
    // Each opener holds its own shared pointer, so the printers outlive the fixture object, and a
    // caller that keeps the fixture sees the same steps and faults the links change.
    return {
        opener_for(fixture.board, fixture.bus_missing, printer::RECORDED_PRINTER_VID,
                   printer::RECORDED_PRINTER_PID),
        opener_for(fixture.garment, fixture.bus_missing, printer::GT3_PRINTER_VID, printer::GT3_PRINTER_PID)};
}

}  // namespace quorvex::testbed
