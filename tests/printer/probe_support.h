#pragma once
// What the status-session tests stand in for: a clock that moves only when the code sleeps or a
// scripted reply is late, and a printer link that plays a recorded exchange — its device id, the
// writes it expects (any other write fails the test) with how much of each it accepts, and the
// reads in order with their delays, time-outs and errors. Nothing here waits in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "printer/probe_clock.h"
#include "printer/usb_printer.h"

namespace quorvex::printer::testing {

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits += c;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

class ManualClock final : public ProbeClock {
public:
    time_point t{std::chrono::hours(100)};
    std::vector<std::chrono::nanoseconds> sleeps;

    time_point now() override { return t; }
    void sleep(std::chrono::nanoseconds d) override {
        sleeps.push_back(d);
        t += d;
    }
    void advance(std::chrono::nanoseconds d) { t += d; }
};

struct LinkRead {
    std::vector<std::uint8_t> bytes;
    std::chrono::nanoseconds delay{};  // the clock moves this far before the read answers
    std::optional<IoError> error;
};

struct LinkWrite {
    std::optional<std::vector<std::uint8_t>> expect;  // the write the device expects, if checked
    std::optional<std::size_t> accept;                // bytes accepted; all when empty
    std::optional<IoError> error;                     // after accepting `accept` (or nothing)
};

// The device's side of the exchange, shared between the test and the link it hands out.
struct LinkScript {
    ManualClock* clock = nullptr;
    IoResult<std::vector<std::uint8_t>> device_id = std::vector<std::uint8_t>{};
    std::deque<LinkWrite> writes;  // one per write call; a call past the list accepts everything
    bool strict_writes = false;    // a write call past the list fails the test
    std::deque<LinkRead>
        reads;  // one per read call; past the list: empty reads when `silent`, else a time-out
    bool silent = false;
    std::string endpoints = "interface 0 alt 0, bulk IN 0x85, bulk OUT 0x04";

    std::vector<std::vector<std::uint8_t>> written;
    std::vector<std::chrono::nanoseconds> write_timeouts, read_timeouts, device_id_timeouts;
    int transfers = 0;  // every call that reached the link, device id included
    int released = 0;
    int links_open = 0;
};

class ScriptedLink final : public UsbPrinterLink {
public:
    explicit ScriptedLink(std::shared_ptr<LinkScript> script) : s_(std::move(script)) { ++s_->links_open; }
    ~ScriptedLink() override { --s_->links_open; }

    IoResult<std::size_t> write_bulk(std::span<const std::uint8_t> bytes,
                                     std::chrono::nanoseconds timeout) override {
        ++s_->transfers;
        s_->write_timeouts.push_back(timeout);
        LinkWrite w;
        if (!s_->writes.empty()) {
            w = std::move(s_->writes.front());
            s_->writes.pop_front();
        } else if (s_->strict_writes) {
            ADD_FAILURE() << "unexpected write: " << to_hex(bytes);
        }
        if (w.expect) {
            EXPECT_EQ(to_hex(bytes), to_hex(*w.expect)) << "a write the device did not expect";
        }
        const std::size_t n = std::min(bytes.size(), w.accept.value_or(bytes.size()));
        if (n > 0) s_->written.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        if (w.error) return tl::unexpected(*w.error);
        return n;
    }
    IoResult<std::size_t> read_bulk(std::span<std::uint8_t> buffer,
                                    std::chrono::nanoseconds timeout) override {
        ++s_->transfers;
        s_->read_timeouts.push_back(timeout);
        if (s_->reads.empty()) {
            if (s_->silent) return std::size_t{0};
            return tl::unexpected(IoError{IoError::Kind::TimedOut, "libusb: Operation timed out"});
        }
        LinkRead r = std::move(s_->reads.front());
        s_->reads.pop_front();
        if (s_->clock) s_->clock->advance(r.delay);
        if (r.error) return tl::unexpected(*r.error);
        const std::size_t n = std::min(buffer.size(), r.bytes.size());
        std::copy_n(r.bytes.begin(), n, buffer.begin());
        return n;
    }
    IoResult<std::vector<std::uint8_t>> get_device_id_transfer(std::chrono::nanoseconds timeout) override {
        ++s_->transfers;
        s_->device_id_timeouts.push_back(timeout);
        return s_->device_id;
    }
    std::string description() const override { return s_->endpoints; }
    std::uint8_t bulk_in_endpoint() const override { return 0x85; }
    std::uint8_t bulk_out_endpoint() const override { return 0x04; }
    std::uint8_t interface_number() const override { return 0; }
    std::uint8_t alternate_setting() const override { return 0; }
    void release() override { ++s_->released; }

private:
    std::shared_ptr<LinkScript> s_;
};

// An opener handing out links that play `script`; `opens` counts the calls.
inline UsbLinkOpener scripted_opener(std::shared_ptr<LinkScript> script,
                                     std::shared_ptr<int> opens = nullptr) {
    return [script, opens]() -> tl::expected<std::unique_ptr<UsbPrinterLink>, UsbPrinterError> {
        if (opens) ++*opens;
        return std::make_unique<ScriptedLink>(script);
    };
}

// The printer's replies of a good session, in read order (drain, EnterIEEE, Init, GetSocketID,
// OpenChannel, CreditRequest, Credit, the status packet, CloseChannel), with `status_payload` as
// the status packet's payload on socket 0x02.
std::vector<LinkRead> good_session_reads(std::span<const std::uint8_t> status_payload);

// ST2 payloads: the printer state byte, error fields and ink slots (cartridge, colour, level).
struct St2Fixture {
    std::optional<std::uint8_t> state = 0x04;
    std::vector<std::uint8_t> errors;
    std::vector<std::array<std::uint8_t, 3>> slots;
};
std::vector<std::uint8_t> st2_payload(const St2Fixture& f);

}  // namespace quorvex::printer::testing
