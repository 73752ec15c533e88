#pragma once
// Recorded USB exchanges played back as printer links. A fixture is JSON lines: a header line
// ({"fixture": …, "note": …}, saying where its bytes came from), then per printer ("board" or
// "garment") its open ({"open": "ok", "endpoints": …, "deviceId": hex}) and its exchange in order:
// {"write": hex} for each write the device expects, {"read": hex} for each reply, {"read": null,
// "error": "timeout"|text} for a read that fails. A printer without an open line is not attached.
// A write the fixture does not expect is refused and counted as a fault. The open line may carry
// "deviceIdError" (the GET_DEVICE_ID transfer fails with that text) in place of "deviceId"; the
// header may say {"bus": "<detail>"}: no USB bus, every open fails to enumerate with that detail.
// The claim is exclusive: an open while a link of the same printer is alive is refused.
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "printer/manager.h"
#include "printer/usb_printer.h"

namespace quorvex::testbed {

struct ReplayStep {
    bool write = false;
    std::vector<std::uint8_t> bytes;
    std::optional<printer::IoError> error;  // reads only
};

struct ReplayPrinter {
    bool attached = false;
    std::string endpoints;
    std::vector<std::uint8_t> device_id;
    std::optional<std::string> device_id_error;
    int links_open = 0;
    std::mutex mutex;
    std::deque<ReplayStep> steps;
    std::vector<std::string> faults;  // writes it did not expect, reads past the end
};

struct ReplayFixture {
    std::shared_ptr<ReplayPrinter> board = std::make_shared<ReplayPrinter>();
    std::shared_ptr<ReplayPrinter> garment = std::make_shared<ReplayPrinter>();
    std::optional<std::string> bus_missing;  // enumeration failure detail
};

tl::expected<ReplayFixture, std::string> load_replay_fixture(const std::filesystem::path& path);

// Openers for the two printers: a link over the printer's steps, or Not found when not attached.
printer::UsbLinkOpeners replay_openers(const ReplayFixture& fixture);

}  // namespace quorvex::testbed
