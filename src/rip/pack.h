#pragma once
// The packed payload "payload.vrax": a compact JSON header line, then one zlib stream of every
// row's packed 1-bit planes in channel order. Writer (streaming, one row at a time) and reader
// (whole file into memory, at most 2 GiB decompressed).
//
// The writer deflates at level 6 in blocks of 1 MiB of input, each compressed on its own (with
// the 32 KiB before it as dictionary) on a few threads of the writer's own, and joined in order
// into one valid zlib stream: every block but the last ends with a sync flush. The block
// boundaries depend only on the input, so the bytes never depend on the number of threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "rip/common.h"

namespace quorvex::rip {

inline constexpr std::uint64_t max_payload_bytes = 2147483648ull;
inline constexpr std::size_t max_header_line = 65536;

struct PayloadHeader {
    std::uint32_t format_version = 1;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    double dpi = 0;
    std::vector<InkRole> channels;
};

struct RipPayload {
    PayloadHeader header;
    std::vector<std::vector<std::uint8_t>> planes;  // one per channel, height × ceil(width / 8)
};

// The compact header line without its line feed.
std::string payload_header_json(const PayloadHeader& header);
// Version (Unsupported), plausibility and the decompressed-size limit, with the payload's
// messages; `name` is the path shown in them.
Status validate_payload_header(std::string_view name, const PayloadHeader& header);

class PayloadWriter {
public:
    PayloadWriter(PayloadWriter&&) noexcept;
    PayloadWriter& operator=(PayloadWriter&&) noexcept;
    ~PayloadWriter();

    // One packed row per channel, in header order.
    Status write_row(std::span<const std::span<const std::uint8_t>> planes);
    // The same for rows already laid out back to back (channel planes of a row, then the next
    // row), as many rows as `bytes` holds.
    Status write_packed_rows(std::span<const std::uint8_t> bytes);
    std::uint32_t rows_written() const;

    struct State;

private:
    friend Result<PayloadWriter> open_payload_writer(const std::filesystem::path&, std::uint32_t,
                                                     std::uint32_t, std::vector<InkRole>, double);
    friend Status finish_payload(PayloadWriter writer);
    explicit PayloadWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Validates the header first (nothing is created when it is refused), then creates the file.
Result<PayloadWriter> open_payload_writer(const std::filesystem::path& path, std::uint32_t width,
                                          std::uint32_t height, std::vector<InkRole> channels, double dpi);
inline Status write_payload_row(PayloadWriter& writer,
                                std::span<const std::span<const std::uint8_t>> planes) {
    return writer.write_row(planes);
}
Status finish_payload(PayloadWriter writer);

Result<RipPayload> read_rip_payload(const std::filesystem::path& path);
// The same over bytes already in memory; `name` is the path shown in messages.
Result<RipPayload> read_rip_payload_bytes(std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace quorvex::rip
