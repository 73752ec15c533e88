/*
 * Reads, writes, reports on and previews MAT print jobs: a zero block, a preamble, a chain of "##"
 * records padded to 4 bytes, and a footer. Reading starts at parse_mat_stream, which cuts the
 * bytes into records; collect_raster_rows then gives raster records the compression mode and line
 * in force, and tally_raster or build_coverage_map decodes them for decode_mat_job's report or
 * render_coverage_rgb's picture. Writing goes from pack_plane_rows through write_raster_payload
 * and pack_mat_row_to into a MatRecordList. Parsed records and rows are views into the input, so
 * that buffer must outlive them. One channel index, 0 to 4 for black, yellow, cyan, magenta and
 * white, links the planes, tallies and coverage maps.
 */
#include "protocol/mat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "base/utf8.h"

namespace quorvex::protocol {

namespace {

constexpr std::array<std::uint8_t, 5> opening_magic{0x1B, 0x7C, 0x31, 0x30, 0x40};  // ESC "|10@"
constexpr std::array<std::uint8_t, 5> closing_magic{0x1B, 0x7C, 0x31, 0x30, 0x24};  // ESC "|10$"

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
// Only the two timestamps, in the preamble and the footer, are read low byte first; the format's
// other multi-byte numbers go through be16 and be32.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
void put16(MatBytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put32(MatBytes& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

std::string found_bytes(ByteView bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) text += fmt::format("{}{:02x}", i ? ", " : "", bytes[i]);
    return text + "]";
}

D4PacketError malformed(std::string text) {
    return D4PacketError::malformed(std::move(text));
}

// The set bits of each byte value. The build targets the baseline instruction set, where
// std::popcount is a library call per word; a table and the SIMD count below are not.
constexpr std::array<std::uint8_t, 256> byte_dots = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(std::popcount(b));
    return table;
}();

// Counts set bits, sixteen bytes at a time where SSE2 is there, with the table taking the last 0
// to 15 bytes, or the whole row where it is not. Both ways give the same count, so results don't
// depend on the build.
std::uint64_t popcount_bytes(ByteView row) {
    std::uint64_t dots = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: each byte's count by halving sums, the bytes summed by _mm_sad_epu8.
    // A byte's count stays below 256, so no step carries into its neighbour.
    const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    for (; i + 16 <= row.size(); i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + i));
        // For a byte 0xFF the three steps give 0xFF − 0x55 = 0xAA (2 per pair), then 0x22 + 0x22 =
        // 0x44 (4 per nibble), then a low nibble of 8. The shifts work on 16-bit lanes and pull
        // bits in from the neighbouring byte; the masks throw those bits away, so they can't be
        // dropped.
        x = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), m1));
        x = _mm_add_epi8(_mm_and_si128(x, m2), _mm_and_si128(_mm_srli_epi16(x, 2), m2));
        x = _mm_and_si128(_mm_add_epi8(x, _mm_srli_epi16(x, 4)), m4);
        total = _mm_add_epi64(total, _mm_sad_epu8(x, zero));
    }
    // _mm_sad_epu8 leaves one sum in each 64-bit half, so the total is the two halves added
    // together.
    std::uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), total);
    dots = halves[0] + halves[1];
#endif
    for (; i < row.size(); ++i) dots += byte_dots[row[i]];
    return dots;
}

// Returns the first match or null. The pointer goes into the caller's records and is good only
// while they live. Where a type occurs more than once, as pass starts can, the later ones are
// ignored.
const MatRecord* first_of(std::span<const MatRecord> records, std::uint16_t type) {
    for (const auto& r : records)
        if (r.type == type) return &r;
    return nullptr;
}

}  // namespace

namespace detail {
D4PacketError packbits_run_without_byte() {
    return malformed("packbits run has no byte to repeat");
}
D4PacketError packbits_literal_overrun(std::size_t length, std::size_t available) {
    return malformed(
        fmt::format("packbits literal of {} bytes overruns the record ({} available)", length, available));
}
}  // namespace detail

// The names are for the report alone; parsing doesn't depend on them. A type with no name here is
// still parsed and sized, and decode_mat_job counts it as undecoded. 0x51, which pack_plane_rows
// writes at the end of a pass, is one of those.
std::optional<std::string> mat_record_name(std::uint16_t type) {
    switch (type) {
        case 0x04:
            return "page size (1/600 in)";
        case 0x0B:
            return "compression mode";
        case 0x22:
            return "job name";
        case 0x34:
            return "platen name";
        case 0x50:
            return "pass start (carries dpi)";
        case 0x53:
            return "dot counters";
        case 0x56:
            return "line index";
        case 0x57:
            return "raster: black";
        case 0x58:
            return "raster: yellow";
        case 0x59:
            return "raster: cyan";
        case 0x5A:
            return "raster: magenta";
        case 0x63:
            return "raster: WHITE";
        default:
            return std::nullopt;
    }
}

// Checks the framing from front to back and stops at the first thing that doesn't fit, so a
// returned stream has at least one record, payloads that lie inside the input, and a footer that
// ends exactly at the last byte. It doesn't look inside payloads; collect_raster_rows does that
// for the types it uses.
tl::expected<MatStream, D4PacketError> parse_mat_stream(ByteView bytes) {
    const std::size_t length = bytes.size();
    if (length < mat_first_record_offset)
        return tl::unexpected(D4PacketError::too_short(mat_first_record_offset, length));
    const auto magic = bytes.subspan(mat_preamble_offset, 5);
    if (!std::equal(magic.begin(), magic.end(), opening_magic.begin())) {
        return tl::unexpected(malformed(fmt::format("expected stream magic ESC |10@ at {:#x}, found {}",
                                                    mat_preamble_offset, found_bytes(magic))));
    }
    // This runs after the magic check, so a file of another kind is reported by its wrong magic
    // rather than by some stray byte near its start.
    for (std::size_t i = 0; i < mat_preamble_offset; ++i) {
        if (bytes[i] != 0) {
            return tl::unexpected(malformed(
                fmt::format("expected {:#x} zero bytes before the preamble, found {:#04x} at offset {:#x}",
                            mat_preamble_offset, bytes[i], i)));
        }
    }
    MatStream stream;
    const std::uint8_t* pre = bytes.data() + mat_preamble_offset;
    stream.preamble_byte5 = pre[5];
    stream.preamble_bytes6_7 = be16(pre + 6);
    stream.timestamp = le32(pre + 8);
    stream.ink_mode = pre[12];
    stream.pass_count = pre[13];
    stream.preamble_byte14 = pre[14];

    // Shared by two exits: too few bytes left for one 8-byte record head, and a loop below that
    // found no "##" at the first position.
    const std::string no_marker = fmt::format("no record marker at {:#x}", mat_first_record_offset);
    if (length < mat_first_record_offset + 8) return tl::unexpected(malformed(no_marker));

    // 64-bit offsets: a record may declare up to 4 GiB of payload, which is refused, never read.
    std::uint64_t offset = mat_first_record_offset;
    // The subtraction is unsigned, so it relies on offset never passing length here; the break at
    // the end of the body keeps that true. The footer starts with ESC and not '#', which is what
    // ends the loop in a well-formed file.
    while (length - offset >= 8 && bytes[offset] == '#' && bytes[offset + 1] == '#') {
        const std::uint8_t* head = bytes.data() + offset;
        const std::uint16_t type = be16(head + 2);
        const std::uint64_t n = be32(head + 4);
        // This test must come before the subspan below, which requires its range to lie within the
        // bytes. n may be 0: a record with an empty payload is accepted.
        if (offset + 8 + n > length) {
            return tl::unexpected(malformed(
                fmt::format("record at {:#x} (type {:#06x}) declares {} payload bytes but only {} remain",
                            offset, type, n, length - offset - 8)));
        }
        stream.records.push_back({type, static_cast<std::size_t>(offset), bytes.subspan(offset + 8, n)});
        // Steps over the head, the payload and the fill up to the next multiple of 4. A record at
        // 100 with 5 payload bytes ends at 113, and (113 + 3) / 4 * 4 puts the next one at 116.
        // The fill bytes aren't checked for zero.
        offset = (offset + 8 + n + 3) / 4 * 4;
        if (offset > length) break;  // fill runs past the end: the footer check reports it
    }
    if (stream.records.empty()) return tl::unexpected(malformed(no_marker));

    // offset can stand up to 3 bytes past the end after the break above, and the unsigned
    // difference would then wrap to a huge number; 0 is reported instead. Extra bytes after the
    // footer are refused just as missing ones are.
    const std::uint64_t remaining = offset <= length ? length - offset : 0;
    if (remaining != mat_footer_size) {
        return tl::unexpected(
            malformed(fmt::format("expected a {}-byte footer after the last record at {:#x}, found {} bytes",
                                  mat_footer_size, offset, remaining)));
    }
    const auto footer = bytes.subspan(offset, mat_footer_size);
    if (!std::equal(closing_magic.begin(), closing_magic.end(), footer.begin())) {
        return tl::unexpected(malformed(fmt::format("expected closing magic ESC |10$ at {:#x}, found {}",
                                                    offset, found_bytes(footer.first(5)))));
    }
    stream.footer_bytes5_6 = be16(footer.data() + 5);
    stream.footer_byte7 = footer[7];
    stream.footer_timestamp = le32(footer.data() + 8);
    stream.trailer_size = be32(footer.data() + 12);
    // The same time is stored at both ends of the job, so a difference means that the two ends
    // don't belong together, and the stream is refused.
    if (stream.footer_timestamp != stream.timestamp) {
        return tl::unexpected(
            malformed(fmt::format("footer timestamp {} does not match preamble timestamp {}",
                                  stream.footer_timestamp, stream.timestamp)));
    }
    return stream;
}

// Mode and line are state that runs through the record list: a 0x0B or 0x56 record sets it for the
// raster records that follow, until the next one of its kind. Order therefore matters, and the
// list can't be filtered or sorted before this call. Pass starts don't reset either value. The
// rows come back in file order, their data still packed.
tl::expected<std::vector<RasterRow>, D4PacketError> collect_raster_rows(std::span<const MatRecord> records) {
    std::optional<std::uint8_t> mode;
    std::optional<std::uint16_t> line;
    std::vector<RasterRow> rows;
    for (const auto& record : records) {
        const ByteView p = record.payload;
        if (record.type == 0x0B) {
            if (p.empty()) return tl::unexpected(D4PacketError::too_short(1, 0));
            // An unknown mode is an error even when no raster record follows it, because the bytes
            // after it could not be read with certainty.
            if (p[0] >= 2) {
                return tl::unexpected(
                    malformed(fmt::format("compression mode {} at {:#x} is neither stored (0) nor PackBits "
                                          "(1); this parser will not guess",
                                          p[0], record.offset)));
            }
            mode = p[0];
            continue;
        }
        if (record.type == 0x56) {
            if (p.size() < 2) return tl::unexpected(D4PacketError::too_short(2, p.size()));
            line = be16(p.data());
            continue;
        }
        // The position of the type in mat_raster_types becomes the row's channel index. Types not
        // in that list are passed over without an error.
        const auto channel = std::find(mat_raster_types.begin(), mat_raster_types.end(), record.type);
        if (channel == mat_raster_types.end()) continue;
        if (!mode) {
            return tl::unexpected(
                malformed(fmt::format("raster record at {:#x} precedes any compression mode record, so how "
                                      "to read its bytes is undefined",
                                      record.offset)));
        }
        if (!line) {
            return tl::unexpected(malformed(
                fmt::format("raster record at {:#x} precedes any line index record", record.offset)));
        }
        // The first four bytes are the leading and trailing skips, counted in dots; the data
        // starts after them and may be empty.
        if (p.size() < 4) return tl::unexpected(D4PacketError::too_short(4, p.size()));
        rows.push_back({p.subspan(4), *line, be16(p.data()), be16(p.data() + 2),
                        static_cast<std::uint8_t>(channel - mat_raster_types.begin()), *mode});
    }
    return rows;
}

// Wraps the data in a row with mode 1 and no skips, so that it goes through the same
// visit_row_bytes decoder as the raster of a job. On an error the bytes unpacked so far are
// dropped.
tl::expected<MatBytes, D4PacketError> unpack_packbits(ByteView data) {
    MatBytes out;
    const RasterRow row{data, 0, 0, 0, 0, 1};
    if (auto error = visit_row_bytes(
            row, [&](ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); },
            [&](std::uint8_t b, std::size_t count) { out.insert(out.end(), count, b); }))
        return tl::unexpected(std::move(*error));
    return out;
}

// ---- writing -------------------------------------------------------------------------------------

std::uint64_t framed_mat_record_size(std::uint64_t payload_length) {
    return (8 + payload_length + 3) / 4 * 4;
}

// Adds one framed record at the end of out. The payload must not be a view into out, because the
// resize may move that buffer. The length field is 32 bits wide and holds the payload alone,
// without head or fill.
void append_mat_record(MatBytes& out, std::uint16_t type, ByteView payload) {
    // One resize and two copies: the framing runs once for every raster row of a job.
    const std::size_t at = out.size();
    const auto size = static_cast<std::uint32_t>(payload.size());
    // The outer % 4 turns a fill of 4 into 0: 8 payload bytes need none, while 5 need (4 − 1) % 4
    // = 3.
    const std::size_t fill = (4 - payload.size() % 4) % 4;
    out.resize(at + 8 + payload.size() + fill);
    std::uint8_t* p = out.data() + at;
    const std::array<std::uint8_t, 8> head{'#',
                                           '#',
                                           static_cast<std::uint8_t>(type >> 8),
                                           static_cast<std::uint8_t>(type),
                                           static_cast<std::uint8_t>(size >> 24),
                                           static_cast<std::uint8_t>(size >> 16),
                                           static_cast<std::uint8_t>(size >> 8),
                                           static_cast<std::uint8_t>(size)};
    std::memcpy(p, head.data(), head.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!payload.empty()) std::memcpy(p + 8, payload.data(), payload.size());
    std::memset(p + 8 + payload.size(), 0, fill);
}

// The size is added before the payload is moved away; afterwards payload.size() could no longer be
// relied on. Adding records only through here keeps total_bytes equal to the framed size of the
// list, which pack_plane_rows depends on.
void MatRecordList::append(std::uint16_t type, MatBytes payload) {
    total_bytes += framed_mat_record_size(payload.size());
    records.push_back({type, std::move(payload)});
}

// Builds 16 bytes whose order is the layout. The resolution lands at offsets 6 and 8, where
// mat_page_geometry and decode_mat_job read it back, so a field added or widened ahead of it would
// break both.
MatBytes mat_pass_start_payload(const PassEntry& pass, std::uint16_t dpi) {
    MatBytes p;
    p.push_back(pass.carries_colour);
    p.push_back(pass.white_code);
    put16(p, pass.repeat);
    p.push_back(0x01);
    p.push_back(0x00);
    put16(p, dpi);
    put16(p, dpi);
    p.push_back(pass.strike);
    p.push_back(pass.pause);
    p.push_back(pass.pause ? 20 : 0);
    p.insert(p.end(), 3, 0);
    return p;
}

// PackBits in one pass over the row: three or more equal bytes become a run, and all between runs
// goes out as literals of at most 128 bytes. A pair stays inside its literal, where it costs two
// bytes, as many as a run would, without splitting the literal. The caller provides
// packed_mat_row_bound(row.size()) bytes at out, which must not overlap row; nothing here checks
// the space. Returns the bytes written, 0 for an empty row.
std::size_t pack_mat_row_to(ByteView row, std::uint8_t* out) {
    const std::size_t n = row.size();
    std::uint8_t* const start = out;
    // The header of a literal is its length less one, so count must be 1 to 128; 128 gives 0x7F,
    // the largest header that still means a literal.
    auto literal = [&](std::size_t from, std::size_t count) {
        *out++ = static_cast<std::uint8_t>(count - 1);
        std::memcpy(out, row.data() + from, count);
        out += count;
    };
    // The bound is tested first, so the last two positions of a row never start a run and nothing
    // past the end is read.
    auto triple_at = [&](std::size_t j) { return j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2]; };
    std::size_t i = 0;
    while (i < n) {
        if (triple_at(i)) {
            std::size_t end = i + 1;
            while (end < n && row[end] == row[i]) ++end;
            std::size_t left = end - i;
            while (left > 0) {
                // Runs are cut at 127. 300 equal bytes become pieces of 127, 127 and 46 with
                // headers 130, 130 and 211, six bytes in all. 128 equal bytes leave one over,
                // which goes out as a literal: 130, b, 0, b.
                const std::size_t piece = std::min<std::size_t>(left, 127);
                // 2..127 copies: header 1 − length; one copy left over: a literal of one.
                *out++ = piece == 1 ? 0x00 : static_cast<std::uint8_t>(257 - piece);
                *out++ = row[i];
                left -= piece;
            }
            i = end;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && !triple_at(end)) ++end;
        if (end < n) {
            // With a run waiting behind it, the literal is simply cut into 128s and a rest of 1 to
            // 128 bytes. end is greater than i on entry, so the last piece is never empty.
            while (end - i > 128) {
                literal(i, 128);
                i += 128;
            }
            literal(i, end - i);
        } else {
            // A literal that ends the row: its last two bytes stand apart once 128 or more are left.
            std::size_t p = std::max(n >= 2 ? n - 2 : 0, i) - i;
            while (p > 128) {
                literal(i, 128);
                i += 128;
                p -= 128;
            }
            if (n - i < 128) {
                literal(i, n - i);
            } else {
                if (p > 0) literal(i, p);
                i += p;
                literal(i, n - i);
            }
        }
        // end is either the start of the next run or n, so i moves forward on every turn and the
        // loop ends.
        i = n > end ? end : n;
    }
    return static_cast<std::size_t>(out - start);
}

// Packs into a buffer of the worst-case size, then cuts it down to what was used.
MatBytes pack_mat_row(ByteView row) {
    MatBytes out(packed_mat_row_bound(row.size()));
    out.resize(pack_mat_row_to(row, out.data()));
    return out;
}

// Upper limit on the output of pack_mat_row_to. A run takes no more than it replaces, three bytes
// becoming two, and so pays for the header of the literal before it. What is left to grow is a
// long literal, by about one header per 128 bytes; n / 64 allows twice that, and the 8 covers
// short rows and the split at the end. 130 bytes without runs pack to 132, against a limit of 140.
// A change to how the packer splits has to be checked against this.
std::size_t packed_mat_row_bound(std::size_t n) {
    return n + n / 64 + 8;
}

// Four bytes for the two skips, plus the worst-case packed data. Stored data fits as well, being
// no longer than that limit.
std::size_t raster_payload_bound(std::size_t row_bytes) {
    return 4 + packed_mat_row_bound(row_bytes);
}

// Trims zero bytes from both ends of the row, writes the skips and then the data, packed or
// stored. out must hold raster_payload_bound(row_bytes) bytes and must not overlap row. A row
// longer than row_bytes is cut; a shorter one counts as blank to the right. The skips are 16-bit
// dot counts, so 8 × row_bytes has to stay below 65536 for them to hold any row.
RasterPayload write_raster_payload(ByteView row, std::uint32_t row_bytes, std::uint8_t* out) {
    row = row.first(std::min<std::size_t>(row.size(), row_bytes));
    const auto first = std::find_if(row.begin(), row.end(), [](std::uint8_t b) { return b != 0; });
    // A blank or empty row gives a payload of size 0, which prepare_rows takes as "write no
    // record". From here on there is a non-zero byte, which is also what stops the backward scan
    // below.
    if (first == row.end()) return {};
    const auto e = static_cast<std::size_t>(first - row.begin());
    std::size_t t = row.size();
    while (row[t - 1] == 0) --t;
    const ByteView trimmed = row.subspan(e, t - e);
    const std::size_t packed = pack_mat_row_to(trimmed, out + 4);
    const auto n = static_cast<std::int64_t>(trimmed.size());
    const auto p = static_cast<std::int64_t>(packed);
    RasterPayload payload;
    // Packing must save at least 1% of the data, rounded up, plus 2 bytes: for 250 bytes (250 +
    // 99) / 100 + 2 = 5, so 245 packed bytes are used and 246 are not. The values are signed
    // because packing can make a row longer, and an unsigned n − p would then wrap to a huge
    // saving.
    payload.mode = n - p >= (n + 99) / 100 + 2 ? 1 : 0;
    payload.dots = popcount_bytes(trimmed);
    // The packed attempt was written to this same place, so the plain bytes go over it and only
    // payload.size tells how much of the buffer counts.
    if (payload.mode == 0) std::memcpy(out + 4, trimmed.data(), trimmed.size());
    // Skips and data together always span the full row, the sum tally_raster checks against the
    // page width. For row_bytes 10 and the row 00 00 FF 0F, e is 2 and t is 4: lead is 16, trail
    // is 8 × (10 − 4) = 48, and 16 dots of data bring it to 80.
    const auto lead = static_cast<std::uint16_t>(8 * e),
               trail = static_cast<std::uint16_t>(8 * (row_bytes - t));
    out[0] = static_cast<std::uint8_t>(lead >> 8);
    out[1] = static_cast<std::uint8_t>(lead);
    out[2] = static_cast<std::uint8_t>(trail >> 8);
    out[3] = static_cast<std::uint8_t>(trail);
    payload.size = 4 + (payload.mode ? packed : trimmed.size());
    return payload;
}

namespace {

// One plane row as its raster record will carry it: trimmed of zero bytes at both ends, packed
// or stored by the size rule, with its dots.
struct PreparedRow {
    std::uint32_t line = 0;
    std::uint8_t mode = 1;
    MatBytes payload;  // leading and trailing skips, then the data
    std::uint64_t dots = 0;
};

// Encodes one plane without touching anything shared, which is what lets pack_plane_rows run it
// for several channels at once. The map is ordered by line, so the rows come out in ascending line
// order, as the merge there needs. Blank rows are left out.
std::vector<PreparedRow> prepare_rows(const std::map<std::uint32_t, MatBytes>& plane,
                                      std::uint32_t row_bytes) {
    std::vector<PreparedRow> rows;
    rows.reserve(plane.size());
    // One worst-case buffer serves all rows of the plane; each row then keeps a copy of just the
    // bytes it used.
    MatBytes scratch(raster_payload_bound(row_bytes));
    for (const auto& [line, bytes] : plane) {
        const RasterPayload written = write_raster_payload(bytes, row_bytes, scratch.data());
        if (written.size == 0) continue;
        PreparedRow prepared;
        prepared.line = line;
        prepared.mode = written.mode;
        prepared.dots = written.dots;
        prepared.payload.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(written.size));
        rows.push_back(std::move(prepared));
    }
    return rows;
}

}  // namespace

// Appends one whole pass to list: pass start, mode, then for each line with ink an index record
// followed by its raster records, and an end record. Colour dots are added to dot_totals, which
// the caller can carry over several passes, while white dots and the size are returned for this
// pass alone. Line numbers go into a 16-bit field, so they must stay below 65536.
PassWritten pack_plane_rows(MatRecordList& list, const PassEntry& pass, std::uint16_t dpi,
                            const PlaneSet& planes, std::uint32_t row_bytes,
                            std::array<std::uint64_t, 4>& dot_totals, unsigned threads) {
    const std::uint64_t start_total = list.total_bytes;
    PassWritten written;
    list.append(0x50, mat_pass_start_payload(pass, dpi));
    list.append(0x0B, MatBytes{1, 0, 0, 0, 0, 0, 0, 0});
    // Follows the mode a reader has reached at this point, starting from the 1 in the record just
    // written. The two must agree, or the first rows would be decoded the wrong way.
    std::uint8_t mode = 1;

    // Channel indexes to write, ascending, with white last; this order is also the order of the
    // raster records within a line. Empty planes are left out. If nothing is chosen, the pass
    // still gets its start, mode and end records.
    std::vector<std::size_t> chosen;
    if (pass.carries_colour) {
        for (std::size_t c = 0; c < 4; ++c)
            if (!planes[c].empty()) chosen.push_back(c);
    }
    if (pass.white_code && !planes[4].empty()) chosen.push_back(4);

    // Each channel's rows are prepared on their own (on threads of their own where asked), then
    // written line by line in channel order.
    std::vector<std::vector<PreparedRow>> prepared(chosen.size());
    // 0 threads means one per chosen channel, and there are never more workers than channels. With
    // nothing chosen workers is 0, which is why the call for share 0 below is guarded.
    const std::size_t workers = std::min<std::size_t>(threads == 0 ? chosen.size() : threads, chosen.size());
    // Worker k takes every workers-th channel from k on: with 5 channels and 2 workers, 0, 2, 4
    // and 1, 3. No channel falls into two shares, so each worker writes its own elements of
    // prepared and no lock is needed. prepared has its full size before any thread starts and must
    // not be resized while they run.
    auto prepare_share = [&](std::size_t k) {
        for (std::size_t i = k; i < chosen.size(); i += workers)
            prepared[i] = prepare_rows(planes[chosen[i]], row_bytes);
    };
    std::vector<std::thread> pool;
    for (std::size_t k = 1; k < workers; ++k) {
        try {
            pool.emplace_back(prepare_share, k);
        } catch (const std::system_error&) {
            prepare_share(k);
        }
    }
    if (workers > 0) prepare_share(0);
    // The merge below reads and moves the prepared rows, so all workers must have finished first.
    for (auto& thread : pool) thread.join();

    std::vector<std::size_t> next(chosen.size(), 0);
    bool any_line = false;
    while (true) {
        std::optional<std::uint32_t> line;
        for (std::size_t i = 0; i < chosen.size(); ++i)
            if (next[i] < prepared[i].size() && (!line || prepared[i][next[i]].line < *line))
                line = prepared[i][next[i]].line;
        if (!line) break;
        MatBytes index;
        put16(index, static_cast<std::uint16_t>(*line));
        index.insert(index.end(), 6, 0);
        list.append(0x56, std::move(index));
        if (!any_line) written.first_line = *line;
        any_line = true;

        for (std::size_t i = 0; i < chosen.size(); ++i) {
            if (next[i] >= prepared[i].size() || prepared[i][next[i]].line != *line) continue;
            PreparedRow& row = prepared[i][next[i]++];
            // A mode record is written only when the mode changes, and it has to come before the
            // raster record it applies to. collect_raster_rows carries the mode along in the same
            // way.
            if (row.mode != mode) {
                list.append(0x0B, MatBytes{row.mode, 0, 0, 0, 0, 0, 0, 0});
                mode = row.mode;
            }
            // dot_totals has four entries, one per colour, so white, index 4, has to be counted
            // elsewhere.
            if (chosen[i] == 4) {
                written.white_dots += row.dots;
            } else {
                dot_totals[chosen[i]] += row.dots;
            }
            list.append(mat_raster_types[chosen[i]], std::move(row.payload));
        }
    }
    // The end record holds the pass's first line with ink in 32 bits, then 12 zero bytes. A pass
    // without ink leaves first_line at the value it was created with.
    MatBytes end;
    put32(end, written.first_line);
    end.insert(end.end(), 12, 0);
    list.append(0x51, std::move(end));
    // The growth of the running total is the framed size of this pass, fill included, so nothing
    // may be taken out of list in between.
    written.size = static_cast<std::uint32_t>(list.total_bytes - start_total);
    return written;
}

// ---- decoding ------------------------------------------------------------------------------------

std::optional<MatPageGeometry> mat_page_geometry(std::span<const MatRecord> records) {
    const MatRecord* page = first_of(records, 0x04);
    const MatRecord* pass = first_of(records, 0x50);
    if (!page || page->payload.size() < 6 || !pass || pass->payload.size() < 10) return std::nullopt;
    return MatPageGeometry{be16(page->payload.data() + 2), be16(page->payload.data() + 4),
                           be16(pass->payload.data() + 6), be16(pass->payload.data() + 8)};
}

// Decodes the raster just far enough to count it: ink dots, records and line range per channel,
// without building an image. A packing error ends the whole tally, while a row of the wrong width
// is only counted, so that the report can still show the figures beside the failed check.
tl::expected<RasterTally, D4PacketError> tally_raster(std::span<const MatRecord> records) {
    const auto geometry = mat_page_geometry(records);
    auto rows = collect_raster_rows(records);
    if (!rows) return tl::unexpected(std::move(rows.error()));
    RasterTally tally;
    for (const auto& row : *rows) {
        std::uint64_t dots = 0;
        std::uint64_t decoded = 0;
        if (row.mode == 0) {
            dots = popcount_bytes(row.data);
            decoded = row.data.size();
        } else if (auto error = visit_row_bytes(
                       row,
                       [&](ByteView bytes) {
                           dots += popcount_bytes(bytes);
                           decoded += bytes.size();
                       },
                       [&](std::uint8_t b, std::size_t count) {
                           dots += std::uint64_t{byte_dots[b]} * count;
                           decoded += count;
                       })) {
            return tl::unexpected(std::move(*error));
        }
        auto [entry, fresh] = tally.channels.try_emplace(row.channel);
        auto& channel = entry->second;
        // Both ends of the line range start at the channel's first row. Left at a default of 0,
        // first_line could never rise to the true smallest line.
        if (fresh) channel.first_line = channel.last_line = row.line;
        channel.dots += dots;
        channel.records += 1;
        channel.first_line = std::min(channel.first_line, row.line);
        channel.last_line = std::max(channel.last_line, row.line);
        // In 64 bits: a 32-bit sum wraps on a row of 512 MiB decoded and could pass a bad row.
        if (geometry &&
            std::uint64_t{row.leading_skip} + row.trailing_skip + 8 * decoded != geometry->width_dots())
            ++tally.width_violations;
    }
    return tally;
}

// Reads the 0x53 record as 8-byte entries: a code in the first byte and the count in the last
// four. Nothing is returned when there is no such record, which differs from an empty map, where
// the record exists but holds no known code. Incomplete bytes at the end are ignored, and if a
// code comes twice the later count stays.
std::optional<std::map<std::uint8_t, std::uint32_t>> read_dot_counters(std::span<const MatRecord> records) {
    const MatRecord* record = first_of(records, 0x53);
    if (!record) return std::nullopt;
    std::map<std::uint8_t, std::uint32_t> declared;
    for (std::size_t i = 0; i + 8 <= record->payload.size(); i += 8) {
        const std::uint8_t* entry = record->payload.data() + i;
        std::uint8_t channel;
        // The codes run in a different order from the channel indexes, so they can't be turned
        // into one by subtraction: 5 is magenta, index 3, and 7 is yellow, index 1. An unknown
        // code skips its entry; the continue belongs to the for loop, which still moves on by 8.
        switch (entry[0]) {
            case 4:
                channel = 0;
                break;
            case 5:
                channel = 3;
                break;
            case 6:
                channel = 2;
                break;
            case 7:
                channel = 1;
                break;
            default:
                continue;
        }
        declared[channel] = be32(entry + 4);
    }
    return declared;
}

namespace {

// Times outside the accepted range give no text at all, so a zero or nonsense value never shows up
// as a real-looking date. gmtime_r works in UTC, which the fixed +00:00 relies on, and fills the
// caller's tm instead of a shared one.
std::optional<std::string> created_at(std::uint32_t t) {
    if (t < 1'000'000'000u || t > 2'499'999'999u) return std::nullopt;
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&time, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// A view and not a copy: it isn't NUL-terminated and lives only as long as the bytes, so the
// callers below make a std::string of what they keep.
std::string_view as_text(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Builds the report in one go from the parsed stream and the tally. Only bad framing or
// undecodable raster is returned as an error; missing or short side records leave their fields
// unset, and failed cross-checks are reported inside the result. path, file_name and file_bytes
// are copied in as given and not compared with bytes.
tl::expected<MatJobReport, AppError> decode_mat_job(const std::string& path, const std::string& file_name,
                                                    std::uint64_t file_bytes, ByteView bytes) {
    auto stream = parse_mat_stream(bytes);
    if (!stream) {
        return tl::unexpected(AppError::invalid_input(
            fmt::format("This does not parse as a Brother MAT job file: {}. MAT streams begin with a "
                        "2432-byte zero block followed by ESC |10@.",
                        display_d4_packet_error(stream.error()))));
    }
    const auto& records = stream->records;
    auto tally = tally_raster(records);
    if (!tally) {
        return tl::unexpected(AppError::invalid_input(fmt::format(
            "The raster in this job could not be decoded: {}", display_d4_packet_error(tally.error()))));
    }

    MatJobReport report;
    report.file_path = path;
    report.file_name = file_name;
    report.file_bytes = file_bytes;

    const MatRecord* pass = first_of(records, 0x50);
    if (pass && pass->payload.size() >= 10) {
        report.horizontal_dpi = be16(pass->payload.data() + 6);
        report.vertical_dpi = be16(pass->payload.data() + 8);
    }
    const MatRecord* page = first_of(records, 0x04);
    if (page && page->payload.size() >= 6) {
        // The page size is stored in 1/600 inch, so 6000 is 10 inches, or 254 mm. The resolution
        // plays no part here; it matters only for the sizes in dots below.
        report.platen_width_mm = be16(page->payload.data() + 2) / 600.0 * 25.4;
        report.platen_height_mm = be16(page->payload.data() + 4) / 600.0 * 25.4;
    }
    // The area in 64 bits: width × height in dots passes 2^32 on a large page at high resolution.
    std::optional<std::uint64_t> area;
    if (const auto geometry = mat_page_geometry(records)) {
        report.device_page_width = static_cast<std::uint32_t>(geometry->width_dots());
        const std::uint64_t product = geometry->width_dots() * geometry->height_lines();
        // A zero product leaves area unset, so coverage is given as 0 instead of dividing by zero.
        if (product != 0) area = product;
    }

    for (const auto& [index, entry] : tally->channels) {
        MatChannelReport channel;
        channel.code = mat_channel_codes[index];
        channel.name = mat_channel_names[index];
        channel.dots = entry.dots;
        channel.page_coverage_percent =
            area ? static_cast<double>(entry.dots) * 100.0 / static_cast<double>(*area) : 0.0;
        channel.first_line = entry.first_line;
        channel.last_line = entry.last_line;
        channel.records = entry.records;
        report.channels.push_back(std::move(channel));
    }
    // Most ink first; the stable sort leaves channels with equal counts in the order they were
    // added.
    std::stable_sort(report.channels.begin(), report.channels.end(),
                     [](const auto& a, const auto& b) { return a.dots > b.dots; });

    // The map sorts by type number, so the order in which types first appear in the file is kept
    // beside it. The stable sort by payload size then falls back on file order for ties.
    std::vector<std::uint16_t> order;
    std::map<std::uint16_t, MatRecordSummary> summaries;
    for (const auto& record : records) {
        auto [entry, fresh] = summaries.try_emplace(record.type);
        if (fresh) {
            order.push_back(record.type);
            entry->second.type_id = fmt::format("{:#06x}", record.type);
            entry->second.name = mat_record_name(record.type);
        }
        entry->second.count += 1;
        entry->second.payload_bytes += record.payload.size();
    }
    // Each type is in order once, so each summary is moved out once; the map must not be read
    // after this.
    for (const auto type : order) report.records.push_back(std::move(summaries[type]));
    std::stable_sort(report.records.begin(), report.records.end(),
                     [](const auto& a, const auto& b) { return a.payload_bytes > b.payload_bytes; });
    // Counts types and not records: fifty records of one unnamed type add 1.
    for (const auto& summary : report.records)
        if (!summary.name) ++report.undecoded_type_count;

    const auto declared = read_dot_counters(records);
    const std::uint64_t violations = tally->width_violations;
    report.width_invariant_violations = violations;
    std::string mismatches;
    std::size_t mismatch_count = 0;
    if (declared) {
        for (const auto& [index, count] : *declared) {
            const auto found = tally->channels.find(index);
            // A channel the file declares but has no raster for is compared as 0 dots, so a
            // declared 0 matches and anything else is a mismatch. Both sides are compared in 64
            // bits, so a tally past 2^32 can't match a counter by wrapping.
            const std::uint64_t counted = found == tally->channels.end() ? 0 : found->second.dots;
            if (counted != count) {
                ++mismatch_count;
                mismatches += fmt::format("{}: we counted {} dots, the file declares {}. ",
                                          mat_channel_codes[index], counted, count);
            }
        }
    }
    // Three outcomes: without counters only the width check decides, with counters both checks
    // have to hold, and otherwise the detail lists what failed. The width check itself needs the
    // page geometry, and without it violations stays 0.
    if (!declared) {
        report.self_check_detail =
            "This job carries no dot-counter record, so the ink figures below could not be cross-checked "
            "against the counters its encoder would have written. They come from decoding the raster.";
        report.self_check_passed = violations == 0;
    } else if (mismatch_count == 0 && violations == 0) {
        report.self_check_detail =
            "Ink figures were re-derived from the raster and match, exactly, the dot counters written into "
            "this file when it was encoded.";
        report.self_check_passed = true;
    } else {
        report.self_check_detail = "MISMATCH — treat every figure in this report as unreliable. ";
        if (violations > 0)
            report.self_check_detail +=
                fmt::format("{} raster record(s) did not span the page width. ", violations);
        report.self_check_detail += mismatches;
        report.self_check_passed = false;
    }

    report.created_at = created_at(stream->timestamp);
    const std::uint8_t ink = stream->ink_mode;
    // 0x12 is 0x10 and 0x02 together, colour and white. Any other value leaves ink_mode unset,
    // which adds the caveat further down, but the two flags are still read from their bits: 0x13
    // has no name yet sets both.
    switch (ink) {
        case 0x12:
            report.ink_mode = "WhiteColor";
            break;
        case 0x10:
            report.ink_mode = "ColorOnly";
            break;
        case 0x02:
            report.ink_mode = "WhiteOnly";
            break;
        default:
            break;
    }
    report.uses_color = (ink & 0x10) != 0;
    report.uses_white = (ink & 0x02) != 0;
    report.pass_count = stream->pass_count;

    report.caveats.push_back(
        "This report describes the FILE. It is not a statement that this application can send the job — "
        "transmitting MAT is not supported, and the only MAT files this application composes are "
        "registration targets.");
    if (report.undecoded_type_count > 0) {
        report.caveats.push_back(
            fmt::format("{} record type(s) in this file have not been decoded by this project, so the report "
                        "is partial. They are listed as \"not decoded\" rather than guessed at.",
                        report.undecoded_type_count));
    }
    if (report.uses_white) {
        report.caveats.push_back(
            "White ink: the amount shown is what the vendor driver PUT IN THE FILE. How white relates to "
            "artwork is a lightness curve with an exact key-out at pure white — it is NOT laid under every "
            "non-white pixel, so this figure will not match a naive underbase estimate.");
    }
    if (!report.ink_mode) {
        report.caveats.push_back(
            fmt::format("The ink-mode byte reads {:#04x}, a combination this project has never observed from "
                        "the vendor driver. Its meaning is unknown and has not been guessed.",
                        ink));
    }
    report.caveats.push_back(
        "Ink figures are DOT COUNTS, not volumes. Converting dots to millilitres needs a measured drop "
        "volume for this machine, which this project does not have.");

    if (const MatRecord* name = first_of(records, 0x22)) {
        const std::string_view text = as_text(name->payload);
        const auto nul = text.find('\0');
        // The job name ends at its first NUL, and bytes after that are ignored. Without a NUL, or
        // with text that isn't valid UTF-8, the name stays unset. The platen name below is taken
        // whole, with no terminator looked for.
        if (!text.empty() && nul != std::string_view::npos && is_valid_utf8(text.substr(0, nul)))
            report.job_name = std::string(text.substr(0, nul));
    }
    if (const MatRecord* platen = first_of(records, 0x34)) {
        const std::string_view text = as_text(platen->payload);
        if (is_valid_utf8(text)) report.platen_name = std::string(text);
    }
    report.total_records = records.size();
    return report;
}

// ---- coverage preview ----------------------------------------------------------------------------

std::pair<std::uint32_t, std::uint32_t> mat_preview_size(std::uint64_t x, std::uint64_t y) {
    if (x == 0 && y == 0) return {0, 0};
    if (x < y) {
        const std::uint64_t height = std::min<std::uint64_t>(y, mat_preview_max_side);
        return {static_cast<std::uint32_t>(std::max<std::uint64_t>(1, x * height / y)),
                static_cast<std::uint32_t>(height)};
    }
    const std::uint64_t width = std::min<std::uint64_t>(x, mat_preview_max_side);
    return {static_cast<std::uint32_t>(width),
            static_cast<std::uint32_t>(std::max<std::uint64_t>(1, y * width / x))};
}

// Counts the ink dots that fall into each cell of a width × height grid, for each channel, then
// scales the counts to 0 to 255 against the number of page dots a cell covers. A row outside the
// page or a packing error refuses the whole map.
tl::expected<CoverageMap, D4PacketError> build_coverage_map(std::span<const MatRecord> records,
                                                            std::uint32_t width, std::uint32_t height) {
    const auto geometry = mat_page_geometry(records);
    const std::uint64_t page_w = geometry ? geometry->width_dots() : 0;
    const std::uint64_t page_h = geometry ? geometry->height_lines() : 0;
    if (page_w == 0 || page_h == 0 || width == 0 || height == 0)
        return tl::unexpected(malformed("page has zero area"));
    auto rows = collect_raster_rows(records);
    if (!rows) return tl::unexpected(std::move(rows.error()));

    // Counters and every product in 64 bits: x × width, line × height and counter × 255 all pass
    // 2^32 on large pages or overlapping passes.
    const std::size_t cells = std::size_t{width} * height;
    std::array<std::vector<std::uint64_t>, mat_channel_count> counters;
    for (const auto& row : *rows) {
        if (row.line >= page_h) {
            return tl::unexpected(
                malformed(fmt::format("line index {} lies outside the {}-pixel page", row.line, page_h)));
        }
        auto& counter = counters[row.channel];
        // A channel gets its grid with its first row. One still empty at the end had no raster at
        // all, and the map leaves it unset instead of giving a grid of zeros.
        if (counter.empty()) counter.assign(cells, 0);
        // line is below page_h here, so the row found is always below height; without the check
        // above, this pointer could land past the grid.
        std::uint64_t* cell_row = counter.data() + (std::uint64_t{row.line} * height / page_h) * width;
        std::uint64_t x0 = row.leading_skip;
        // The cell of x0 and the first dot of the next cell, stepped along the row, so that a
        // byte whose 8 dots share a cell (cells of 8 dots or more, the usual case) costs one
        // popcount and no division. Dots past the page are ignored; the rest of the data is
        // still read for errors.
        std::uint64_t cell = 0, boundary = 0;
        // Rounds (c + 1) × page_w / width up, which gives the first dot that belongs to the next
        // cell. With 100 dots over 30 cells, cell 0 ends at (100 + 29) / 30 = 4: dot 3 gives 3 ×
        // 30 / 100 = 0 and dot 4 gives 1. For the last cell the result is page_w itself.
        auto boundary_of = [&](std::uint64_t c) { return ((c + 1) * page_w + width - 1) / width; };
        auto seek = [&] {
            if (x0 >= page_w) return;
            cell = x0 * width / page_w;
            boundary = boundary_of(cell);
        };
        seek();
        auto add = [&](std::uint8_t b) {
            if (x0 >= page_w) return;
            if (b) {
                // All 8 dots lie in this cell. As no boundary is greater than page_w, they are on
                // the page too, so only the slow path has to test each dot.
                if (x0 + 7 < boundary) {
                    cell_row[cell] += byte_dots[b];
                } else {
                    for (unsigned bit = 0; bit < 8; ++bit) {
                        const std::uint64_t x = x0 + bit;
                        // The highest bit of a byte is its leftmost dot.
                        if (x < page_w && (b & (0x80u >> bit))) ++cell_row[x * width / page_w];
                    }
                }
            }
            // The position moves on for blank bytes as well, or all that follows would shift left.
            // Where cells are narrower than 8 dots, one byte can cross several boundaries, hence
            // the loop; it stops at the last cell, so cell never leaves the row.
            x0 += 8;
            while (x0 >= boundary && cell + 1 < width) boundary = boundary_of(++cell);
        };
        auto error = visit_row_bytes(
            row,
            [&](ByteView bytes) {
                for (const auto b : bytes) add(b);
            },
            [&](std::uint8_t b, std::size_t count) {
                if (b == 0) {
                    // A run of blank bytes is jumped over in one step, and seek then works out the
                    // cell anew, since many may have been passed.
                    x0 = std::min<std::uint64_t>(page_w, x0 + 8 * std::uint64_t{count});
                    seek();
                    return;
                }
                for (std::size_t k = 0; k < count && x0 < page_w; ++k) add(b);
            });
        if (error) return tl::unexpected(std::move(*error));
    }
    // Page dots per cell, at least 1 so that a grid finer than the page doesn't divide by zero. A
    // 4800 × 6000 page on 480 × 600 cells gives 100: 50 dots become 50 × 255 / 100 = 127, and 120
    // dots, as overlapping passes can give, are held at 255.
    const std::uint64_t area = std::max<std::uint64_t>(1, page_w * page_h / cells);
    CoverageMap map;
    for (std::size_t c = 0; c < mat_channel_count; ++c) {
        if (counters[c].empty()) continue;
        MatBytes values(cells);
        for (std::size_t i = 0; i < cells; ++i)
            values[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, counters[c][i] * 255 / area));
        map.channels[c] = std::move(values);
    }
    return map;
}

// Mixes the channels into one RGB picture, three bytes per cell, row by row. width and height
// should be those the map was built with, since cells are matched by index alone. A channel
// missing from the map, or too short for an index, counts as no ink.
MatBytes render_coverage_rgb(const CoverageMap& map, std::uint32_t width, std::uint32_t height,
                             bool dark_ground) {
    const std::size_t cells = std::size_t{width} * height;
    MatBytes rgb(cells * 3);
    auto fraction = [&](std::size_t channel, std::size_t i) {
        const auto& values = map.channels[channel];
        return values && i < values->size() ? static_cast<float>((*values)[i]) / 255.0f : 0.0f;
    };
    auto to_byte = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f) * 255.0f;
        return static_cast<std::uint8_t>(std::clamp<long>(std::lround(v), 0, 255));
    };
    for (std::size_t i = 0; i < cells; ++i) {
        const float k = fraction(0, i), y = fraction(1, i), c = fraction(2, i), m = fraction(3, i),
                    w = fraction(4, i);
        float gr = 1.0f, gg = 1.0f, gb = 1.0f;
        if (dark_ground) {
            gr = 58.0f / 255.0f;
            gg = 58.0f / 255.0f;
            gb = 62.0f / 255.0f;
        }
        // White goes down first and moves the ground toward full brightness: at w = 0.5 a level of
        // 58/255, about 0.23, rises to about 0.61, and at w = 1 it is 1. On the light ground 1 −
        // gr is already 0, so white ink doesn't show there.
        if (w > 0) {
            gr += w * (1 - gr);
            gg += w * (1 - gg);
            gb += w * (1 - gb);
        }
        // Each colour takes away its opposite and black takes away all three, by multiplying, so
        // ink can only darken the ground below it. Full cyan on the light ground gives 0, 255,
        // 255; on the dark ground without white it gives 0, 58, 62.
        rgb[3 * i] = to_byte(gr * (1 - c) * (1 - k));
        rgb[3 * i + 1] = to_byte(gg * (1 - m) * (1 - k));
        rgb[3 * i + 2] = to_byte(gb * (1 - y) * (1 - k));
    }
    return rgb;
}

}  // namespace quorvex::protocol
