// The status session against a hostile device: the input is the device's side of the exchange —
// each read takes a length byte and that many reply bytes (0xFF: a failed read), each write a byte
// saying how much of the packet the device accepts — on a clock that only moves when the session
// sleeps. Also the device-id parser on the whole input. Never a crash, never a frame or hex past
// its cap, and the totals are the transcript's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/record.h"
#include "printer/device_id.h"
#include "printer/probe_session.h"

using namespace quorvex::printer;

namespace {

class FuzzClock final : public ProbeClock {
public:
    time_point t{};
    time_point now() override { return t; }
    void sleep(std::chrono::nanoseconds d) override { t += d; }
};

class FuzzDevice final : public ProbeTransport {
public:
    FuzzDevice(std::span<const std::uint8_t> data, FuzzClock& clock) : data_(data), clock_(clock) {}

    IoResult<std::size_t> write_bulk(std::span<const std::uint8_t> bytes, std::chrono::nanoseconds) override {
        if (pos_ >= data_.size()) return bytes.size();
        const std::uint8_t b = data_[pos_++];
        if (b == 0xFF) return tl::unexpected(IoError{IoError::Kind::Other, "fuzz: write failed"});
        if (b >= 0xF0) return std::min<std::size_t>(bytes.size(), b & 0x0F);
        return bytes.size();
    }
    IoResult<std::size_t> read_bulk(std::span<std::uint8_t> buffer,
                                    std::chrono::nanoseconds timeout) override {
        if (pos_ >= data_.size()) return tl::unexpected(IoError{IoError::Kind::TimedOut, "fuzz: no reply"});
        const std::uint8_t n = data_[pos_++];
        clock_.sleep(timeout / 4);
        if (n == 0xFF) return tl::unexpected(IoError{IoError::Kind::Other, "fuzz: read failed"});
        const std::size_t take = std::min<std::size_t>({n, data_.size() - pos_, buffer.size()});
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), take, buffer.begin());
        pos_ += take;
        return take;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    FuzzClock& clock_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> copy(data, data + size);
    FuzzClock clock;
    FuzzDevice device(copy, clock);
    const StatusSessionResult r = run_status_session(device, clock);
    if (r.steps.size() != probe_step_count || r.succeeded == r.failure.has_value()) std::abort();
    std::uint64_t tx = 0, rx = 0;
    for (const auto& e : r.transcript) {
        if (e.hex.size() > 2 * transcript_hex_bytes || e.truncated != (e.byte_count > transcript_hex_bytes))
            std::abort();
        if (e.direction == "RX" && e.byte_count > 512) std::abort();
        (e.direction == "TX" ? tx : rx) += e.byte_count;
    }
    if (tx != r.tx_bytes_total || rx != r.rx_bytes_total) std::abort();
    (void)quorvex::json::to_text(r);

    if (const auto id = parse_device_id_reply(copy)) {
        if (id->raw_hex.size() != 2 * size || id->received_len != size) std::abort();
        for (const auto& f : id->fields) {
            if (f.key.find(';') != std::string::npos || f.value.find(';') != std::string::npos) std::abort();
        }
        (void)device_id_field(id->fields, "MDL");
    } else if (size >= 2) {
        std::abort();
    }
    return 0;
}
