#pragma once
// The GT-3 "MAT" job stream of the Brother garment printers: the walk over its framing, the
// raster rows and their PackBits data, the writer of one pass, the inspection report and the
// coverage map of the preview. Pure functions over byte buffers: no files, no devices, no shared
// state. The bytes come from outside: nothing here trusts a length field or reads past a buffer.
//
// Layout: 2432 zero bytes, a 16-byte preamble at 0x980 (ESC "|10@"), records from 0x990 each
// starting at a multiple of 4 ("##", type u16, payload length u32, payload, zero fill), a 16-byte
// footer (ESC "|10$"). Record fields are big-endian; only the two timestamps are little-endian.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "base/app_error.h"
#include "base/record.h"
#include "protocol/d4.h"

namespace quorvex::protocol {

using MatBytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t mat_preamble_offset = 0x980;
inline constexpr std::size_t mat_first_record_offset = 0x990;
inline constexpr std::size_t mat_footer_size = 16;

// Channels 0 K, 1 Y, 2 C, 3 M, 4 W.
inline constexpr std::size_t mat_channel_count = 5;
inline constexpr std::array<std::uint16_t, mat_channel_count> mat_raster_types{0x57, 0x58, 0x59, 0x5A, 0x63};
inline constexpr std::array<const char*, mat_channel_count> mat_channel_codes{"K", "Y", "C", "M", "W"};
inline constexpr std::array<const char*, mat_channel_count> mat_channel_names{"Black", "Yellow", "Cyan",
                                                                              "Magenta", "White"};

// The inspection report's name of a record type, or none when the type is not decoded.
std::optional<std::string> mat_record_name(std::uint16_t type);

// One record; `payload` is a view into the file bytes given to the walk.
struct MatRecord {
    std::uint16_t type = 0;
    std::size_t offset = 0;  // of its "##"
    ByteView payload;
};

struct MatStream {
    std::vector<MatRecord> records;  // file order, at least one
    std::uint8_t preamble_byte5 = 0;
    std::uint16_t preamble_bytes6_7 = 0;
    std::uint32_t timestamp = 0;
    std::uint8_t ink_mode = 0;  // bit 4 colour, bit 1 white
    std::uint8_t pass_count = 0;
    std::uint8_t preamble_byte14 = 0;
    std::uint16_t footer_bytes5_6 = 0;
    std::uint8_t footer_byte7 = 0;
    std::uint32_t footer_timestamp = 0;
    std::uint32_t trailer_size = 0;  // carried, not verified
};

// A raster record read with the line and compression mode in force; `data` views its payload.
struct RasterRow {
    ByteView data;
    std::uint16_t line = 0;
    std::uint16_t leading_skip = 0;   // dots
    std::uint16_t trailing_skip = 0;  // dots
    std::uint8_t channel = 0;         // 0..4
    std::uint8_t mode = 0;            // 0 stored, 1 PackBits
};

// Walks the framing; the first failed check ends it. The records view `bytes`, which must outlive them.
tl::expected<MatStream, D4PacketError> parse_mat_stream(ByteView bytes);

// The raster rows in stream order, with the line and mode state carried from record to record.
tl::expected<std::vector<RasterRow>, D4PacketError> collect_raster_rows(std::span<const MatRecord> records);

// PackBits as published: 0x80 is a no-op, 0x81..0xFF repeat the next byte 257 − h times,
// 0x00..0x7F copy h + 1 literal bytes.
tl::expected<MatBytes, D4PacketError> unpack_packbits(ByteView data);

// A raster row's data decoded without being copied: calls `literal(bytes)` for stored bytes and
// `run(byte, count)` for repeats, in order. Fails as `unpack_packbits` does (mode 1); mode 0
// never fails.
template <typename Literal, typename Run>
std::optional<D4PacketError> visit_row_bytes(const RasterRow& row, Literal&& literal, Run&& run);

// ---- writing one pass ---------------------------------------------------------------------------

// A record the writer owns, framed by `append_mat_record`.
struct MatOwnedRecord {
    std::uint16_t type = 0;
    MatBytes payload;
};

// The records of a stream being written, and the sum of their framed sizes.
struct MatRecordList {
    std::vector<MatOwnedRecord> records;
    std::uint64_t total_bytes = 0;
    void append(std::uint16_t type, MatBytes payload);
};

// Appends "##", type, length, payload and zero fill to a multiple of 4.
void append_mat_record(MatBytes& out, std::uint16_t type, ByteView payload);
// 8 + payload length, taken up to the next multiple of 4.
std::uint64_t framed_mat_record_size(std::uint64_t payload_length);

struct PassEntry {
    std::uint16_t repeat = 0;
    std::uint8_t carries_colour = 0;
    std::uint8_t white_code = 0;
    std::uint8_t strike = 0;
    std::uint8_t pause = 0;
};

// Per channel 0..4: line number → row of `row_bytes` bytes. A missing channel is an empty map.
using PlaneSet = std::array<std::map<std::uint32_t, MatBytes>, mat_channel_count>;

struct PassWritten {
    std::uint64_t white_dots = 0;
    std::uint32_t first_line = 0;  // 0 when no line was written
    std::uint32_t size = 0;        // framed bytes of every record appended, 0x50 to 0x51
};

// The 16-byte pass-start payload.
MatBytes mat_pass_start_payload(const PassEntry& pass, std::uint16_t dpi);

// The writer's PackBits: runs of three or more equal bytes in pieces of at most 127, literals in
// pieces of at most 128, and a literal that ends the row keeps its last two bytes apart.
MatBytes pack_mat_row(ByteView row);
// The same into `out`, which holds at least packed_mat_row_bound(row.size()) bytes: the size written.
std::size_t pack_mat_row_to(ByteView row, std::uint8_t* out);
std::size_t packed_mat_row_bound(std::size_t row_size);

// A plane row (its first `row_bytes` bytes) as its raster record's payload: the leading and
// trailing skips, then the row trimmed of zero bytes at both ends, packed or stored by the size
// rule. Size 0 for a row of zeros, which has no record.
struct RasterPayload {
    std::size_t size = 0;
    std::uint8_t mode = 1;  // 0 stored, 1 PackBits
    std::uint64_t dots = 0;
};
// Writes into `out`, which holds at least raster_payload_bound(row_bytes) bytes.
RasterPayload write_raster_payload(ByteView row, std::uint32_t row_bytes, std::uint8_t* out);
std::size_t raster_payload_bound(std::size_t row_bytes);

// Appends one pass: 0x50, 0x0B (PackBits), per line a 0x56 and the trimmed non-zero rows of the
// chosen channels (each PackBits or stored, whichever the size rule picks, with a 0x0B before a
// switch), then 0x51. Lines above 65,535 and skips above 65,535 dots are the caller's to refuse.
// Adds the set bits of channels 0..3 to `dot_totals`. The channels' rows may be packed on up to
// `threads` threads (0: one per channel); the records are the same at every count.
PassWritten pack_plane_rows(MatRecordList& list, const PassEntry& pass, std::uint16_t dpi,
                            const PlaneSet& planes, std::uint32_t row_bytes,
                            std::array<std::uint64_t, 4>& dot_totals, unsigned threads = 1);

// ---- decoding -----------------------------------------------------------------------------------

struct RasterChannelTally {
    std::uint64_t dots = 0;
    std::uint64_t records = 0;
    std::uint16_t first_line = 0;
    std::uint16_t last_line = 0;
};

struct RasterTally {
    std::map<std::uint8_t, RasterChannelTally> channels;  // by channel index, once it has a row
    std::uint64_t width_violations = 0;
};

// Page geometry from the first 0x04 record (≥ 6 bytes) and the first 0x50 record (≥ 10 bytes).
struct MatPageGeometry {
    std::uint16_t width_600 = 0;  // 1/600 in
    std::uint16_t height_600 = 0;
    std::uint16_t horizontal_dpi = 0;
    std::uint16_t vertical_dpi = 0;
    std::uint64_t width_dots() const { return std::uint64_t{width_600} * horizontal_dpi / 600; }
    std::uint64_t height_lines() const { return std::uint64_t{height_600} * vertical_dpi / 600; }
};
std::optional<MatPageGeometry> mat_page_geometry(std::span<const MatRecord> records);

tl::expected<RasterTally, D4PacketError> tally_raster(std::span<const MatRecord> records);

// Declared dots by channel index 0..3 from the first 0x53 record, or none without one.
std::optional<std::map<std::uint8_t, std::uint32_t>> read_dot_counters(std::span<const MatRecord> records);

struct MatChannelReport {
    std::string code;
    std::string name;
    std::uint64_t dots = 0;
    double page_coverage_percent = 0;
    std::uint32_t first_line = 0;
    std::uint32_t last_line = 0;
    std::uint64_t records = 0;
    bool operator==(const MatChannelReport&) const = default;
};

struct MatRecordSummary {
    std::string type_id;  // "0x0056"
    std::optional<std::string> name;
    std::uint64_t count = 0;
    std::uint64_t payload_bytes = 0;
    bool operator==(const MatRecordSummary&) const = default;
};

struct MatJobReport {
    std::string file_path;
    std::string file_name;
    std::uint64_t file_bytes = 0;
    std::optional<std::string> job_name;
    std::optional<std::string> platen_name;
    std::optional<double> platen_width_mm;
    std::optional<double> platen_height_mm;
    std::optional<std::uint16_t> horizontal_dpi;
    std::optional<std::uint16_t> vertical_dpi;
    std::optional<std::uint32_t> device_page_width;
    std::optional<std::string> ink_mode;
    bool uses_color = false;
    bool uses_white = false;
    std::uint8_t pass_count = 0;
    std::optional<std::string> created_at;
    std::vector<MatChannelReport> channels;
    std::vector<MatRecordSummary> records;
    std::uint64_t total_records = 0;
    bool self_check_passed = false;
    std::string self_check_detail;
    std::uint64_t width_invariant_violations = 0;
    std::uint64_t undecoded_type_count = 0;
    std::vector<std::string> caveats;
    bool operator==(const MatJobReport&) const = default;
};

// The inspection report of a job file's bytes. Fails (invalid input) only when the walk or the
// raster fails; every other irregularity becomes a field or a caveat.
tl::expected<MatJobReport, AppError> decode_mat_job(const std::string& path, const std::string& file_name,
                                                    std::uint64_t file_bytes, ByteView bytes);

// ---- coverage preview ---------------------------------------------------------------------------

inline constexpr std::uint32_t mat_preview_max_side = 720;

// Per present channel, width × height cells row by row, each 0..255.
struct CoverageMap {
    std::array<std::optional<MatBytes>, mat_channel_count> channels;
};

// The picture size for a page of `x` dots by `y` lines: the longer side at most 720, the other
// scaled and at least 1. Both zero gives 0 × 0 (the coverage map then refuses the zero area).
std::pair<std::uint32_t, std::uint32_t> mat_preview_size(std::uint64_t x, std::uint64_t y);

// The dot coverage of every channel on a width × height grid over the page.
tl::expected<CoverageMap, D4PacketError> build_coverage_map(std::span<const MatRecord> records,
                                                            std::uint32_t width, std::uint32_t height);

// RGB8 pixels, row by row: inks subtract from a white ground, or from a dark one lifted by white ink.
MatBytes render_coverage_rgb(const CoverageMap& map, std::uint32_t width, std::uint32_t height,
                             bool dark_ground);

// ---- implementation of the row visitor ---------------------------------------------------------

namespace detail {
D4PacketError packbits_run_without_byte();
D4PacketError packbits_literal_overrun(std::size_t length, std::size_t available);
}  // namespace detail

template <typename Literal, typename Run>
std::optional<D4PacketError> visit_row_bytes(const RasterRow& row, Literal&& literal, Run&& run) {
    const ByteView data = row.data;
    if (row.mode == 0) {
        literal(data);
        return std::nullopt;
    }
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint8_t h = data[i++];
        if (h == 0x80) continue;
        if (h > 0x80) {
            if (i >= data.size()) return detail::packbits_run_without_byte();
            run(data[i++], std::size_t{257u - h});
        } else {
            const std::size_t length = std::size_t{h} + 1;
            if (data.size() - i < length) return detail::packbits_literal_overrun(length, data.size() - i);
            literal(data.subspan(i, length));
            i += length;
        }
    }
    return std::nullopt;
}

}  // namespace quorvex::protocol

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::MatChannelReport> {
    using T = quorvex::protocol::MatChannelReport;
    static constexpr std::string_view name = "MatChannelReport";
    static constexpr auto fields = std::make_tuple(
        field("code", &T::code), field("name", &T::name), field("dots", &T::dots),
        field("pageCoveragePercent", &T::page_coverage_percent), field("firstLine", &T::first_line),
        field("lastLine", &T::last_line), field("records", &T::records));
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::MatRecordSummary> {
    using T = quorvex::protocol::MatRecordSummary;
    static constexpr std::string_view name = "MatRecordSummary";
    static constexpr auto fields =
        std::make_tuple(field("typeId", &T::type_id), field("name", &T::name), field("count", &T::count),
                        field("payloadBytes", &T::payload_bytes));
};

template <>
struct quorvex::json::RecordTraits<quorvex::protocol::MatJobReport> {
    using T = quorvex::protocol::MatJobReport;
    static constexpr std::string_view name = "MatJobReport";
    static constexpr auto fields = std::make_tuple(
        field("filePath", &T::file_path), field("fileName", &T::file_name),
        field("fileBytes", &T::file_bytes), field("jobName", &T::job_name),
        field("platenName", &T::platen_name), field("platenWidthMm", &T::platen_width_mm),
        field("platenHeightMm", &T::platen_height_mm), field("horizontalDpi", &T::horizontal_dpi),
        field("verticalDpi", &T::vertical_dpi), field("devicePageWidth", &T::device_page_width),
        field("inkMode", &T::ink_mode), field("usesColor", &T::uses_color),
        field("usesWhite", &T::uses_white), field("passCount", &T::pass_count),
        field("createdAt", &T::created_at), field("channels", &T::channels), field("records", &T::records),
        field("totalRecords", &T::total_records), field("selfCheckPassed", &T::self_check_passed),
        field("selfCheckDetail", &T::self_check_detail),
        field("widthInvariantViolations", &T::width_invariant_violations),
        field("undecodedTypeCount", &T::undecoded_type_count), field("caveats", &T::caveats));
};
