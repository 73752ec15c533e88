/*
 * Turns the raw bytes of a DST file into a report that sets the header's claims beside figures
 * measured from the stitch records. The header is split into key and value text and must yield a
 * stitch count before any record is looked at, so a refusal never carries a partly filled report.
 * Records then pass through compile-time tables that give each one a kind and a displacement, and
 * a single loop accumulates position, lengths, colour blocks and preview points. A file with more
 * records than the preview holds is walked once beforehand to choose how far to thin its jumps and
 * colour changes. Both walks classify records through the same function and stop at the same end
 * record, which keeps the thinning step in line with what the loop meets.
 */
#include "protocol/dst.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "base/file_read.h"
#include "base/utf8.h"

namespace quorvex::protocol {
namespace {

// The weight of each bit, bit 7 first, for the y and x displacement of each byte. The third
// byte's two top bits are the jump and colour-change flags and its two low bits always set.
struct BitWeights {
    std::array<int, 8> y;
    std::array<int, 8> x;
};
// Over the three bytes each axis has one positive and one negative bit for 1, 3, 9, 27 and 81, so
// a record can express every whole displacement from -121 to 121. For example 5 is 9 - 3 - 1, and
// the extreme is 1 + 3 + 9 + 27 + 81 = 121.
constexpr std::array<BitWeights, 3> bit_weights{{
    {{1, -1, 9, -9, 0, 0, 0, 0}, {0, 0, 0, 0, -9, 9, -1, 1}},
    {{3, -3, 27, -27, 0, 0, 0, 0}, {0, 0, 0, 0, -27, 27, -3, 3}},
    {{0, 0, 81, -81, 0, 0, 0, 0}, {0, 0, 0, 0, -81, 81, 0, 0}},
}};

// The displacement each value of each byte adds, from the weights above: one look-up per byte.
struct Move {
    // Eight signed bits are enough because a single byte adds at most 81 either way; the sum over
    // three bytes can reach 121 and is formed in int by decode.
    std::int8_t dx = 0;
    std::int8_t dy = 0;
};
using MoveTable = std::array<std::array<Move, 256>, 3>;
constexpr MoveTable move_table = [] {
    MoveTable t{};
    for (std::size_t byte = 0; byte < 3; ++byte) {
        for (unsigned value = 0; value < 256; ++value) {
            int dx = 0, dy = 0;
            for (int bit = 0; bit < 8; ++bit) {
                // Index 0 of the weights is the top bit, so the mask moves right from 0x80.
                // Opposite bits that are both set cancel: 0xC0 in the first byte gives dy = 1 - 1
                // = 0, while 0x81 gives dx = 1 and dy = 1.
                if (value & (0x80u >> bit)) {
                    dx += bit_weights[byte].x[bit];
                    dy += bit_weights[byte].y[bit];
                }
            }
            t[byte][value] = Move{static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy)};
        }
    }
    return t;
}();

const std::string no_header_field =
    "the first 512 bytes carry no DST header field (no `XX:` record). This is not a Tajima DST, or it is "
    "damaged.";

bool is_capital(std::uint8_t b) {
    return b >= 'A' && b <= 'Z';
}
bool dst_is_digit(std::uint8_t b) {
    return b >= '0' && b <= '9';
}

// Scans the raw bytes at any offset, before the header is split. The first byte must be a capital,
// so `ST:` matches but `+X:` does not. Writing the bound as i + 2 < size also copes with spans
// shorter than three bytes, where size - 2 would wrap.
bool has_field_pattern(std::span<const std::uint8_t> header) {
    for (std::size_t i = 0; i + 2 < header.size(); ++i) {
        if (is_capital(header[i]) && (is_capital(header[i + 1]) || dst_is_digit(header[i + 1])) &&
            header[i + 2] == ':') {
            return true;
        }
    }
    return false;
}

// The header's fields by key, the later of two alike winning; values trimmed, as UTF-8.
std::map<std::string, std::string> header_fields(std::span<const std::uint8_t> header) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // The bound includes size itself: a carriage return in the last byte leaves an empty final
    // piece, which has no colon and adds nothing. A piece that reaches the end sets start to size
    // + 1 and ends the loop.
    while (start <= header.size()) {
        std::size_t end = start;
        while (end < header.size() && header[end] != 0x0D) ++end;
        std::string text;
        // A zero or 0x1A byte cuts off the rest of this piece, not the rest of the header;
        // scanning resumes after the next carriage return.
        for (std::size_t i = start; i < end && header[i] != 0x00 && header[i] != 0x1A; ++i) {
            append_utf8(text, header[i]);  // Latin-1: each byte is the code point of its value
        }
        // Splitting at the first colon lets a value contain colons: `LA:A:B` gives the key LA and
        // the value `A:B`.
        const auto colon = text.find(':');
        if (colon != std::string::npos) {
            const auto key = trim_unicode_whitespace(std::string_view(text).substr(0, colon));
            if (key.size() == 2) {
                fields[std::string(key)] =
                    std::string(trim_unicode_whitespace(std::string_view(text).substr(colon + 1)));
            }
        }
        start = end + 1;
    }
    return fields;
}

// An absent field and one whose text is not a number both come back empty, so callers cannot tell
// the two apart.
std::optional<double> field_number(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return parse_header_number(it->second);
}

// A count of at least 0, capped to 32 bits and truncated.
std::optional<std::uint32_t> header_count(std::optional<double> value) {
    // The negated comparison rejects NaN as well as negative values. A header value of `-0` passes
    // and becomes 0.
    if (!value || !(*value >= 0)) return std::nullopt;
    // The cap must come before the cast, since converting a double outside the 32-bit range is
    // undefined. An infinite value from parse_header_number ends up as 4294967295.
    return static_cast<std::uint32_t>(std::min(*value, 4294967295.0));
}

// Takes positions in tenths of a millimetre. The caller starts each minimum and maximum at 0, so
// the start point is included and no figure is negative: -50 to 100 gives a width of 15.0, plus
// 10.0 and minus 5.0.
StitchExtents extents(std::int64_t min_x, std::int64_t max_x, std::int64_t min_y, std::int64_t max_y) {
    return StitchExtents{
        .width_mm = static_cast<double>(max_x - min_x) / 10.0,
        .height_mm = static_cast<double>(max_y - min_y) / 10.0,
        .plus_x_mm = static_cast<double>(max_x) / 10.0,
        .minus_x_mm = static_cast<double>(-min_x) / 10.0,
        .plus_y_mm = static_cast<double>(max_y) / 10.0,
        .minus_y_mm = static_cast<double>(-min_y) / 10.0,
    };
}

// The kind each third byte gives, the end record aside (it needs all three bytes).
constexpr std::array<DstRecordKind, 256> kind_table = [] {
    std::array<DstRecordKind, 256> t{};
    for (unsigned b3 = 0; b3 < 256; ++b3) {
        // The order of the tests matters. The low bits come first, so 0x80 is malformed and not a
        // jump, and the two-flag test precedes the one-flag test because a colour change has the
        // 0x80 bit too. 0xC3 is a colour change, 0x83 a jump, and 0x43, with just the lower flag,
        // a stitch.
        if ((b3 & 0x03) != 0x03) {
            t[b3] = DstRecordKind::Malformed;
        } else if ((b3 & 0xC0) == 0xC0) {
            t[b3] = DstRecordKind::ColourChange;
        } else if (b3 & 0x80) {
            t[b3] = DstRecordKind::Jump;
        } else {
            t[b3] = DstRecordKind::Stitch;
        }
    }
    return t;
}();

inline DstRecordKind kind_of(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    // Must precede the look-up, because the table alone would call 0xF3 a colour change. With
    // either of the first two bytes nonzero, it is one.
    if (b3 == 0xF3 && (b1 | b2) == 0) return DstRecordKind::End;
    return kind_table[b3];
}

// Inlined into the inspection's loop, which runs once per record of files of tens of millions.
inline DstRecord decode(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    DstRecord r;
    r.kind = kind_of(b1, b2, b3);
    // These two kinds keep a zero displacement, so no stray bits can move the position.
    if (r.kind == DstRecordKind::End || r.kind == DstRecordKind::Malformed) return r;
    // The bytes 0x01, 0x01, 0x07 give dx = 1 + 3 + 81 = 85, which is 8.5 mm to the right.
    r.dx = move_table[0][b1].dx + move_table[1][b2].dx + move_table[2][b3].dx;
    r.dy = move_table[0][b1].dy + move_table[1][b2].dy + move_table[2][b3].dy;
    return r;
}

// Jumps and colour changes before the end record: every one is a preview point unless there
// are more of them than the preview holds.
std::uint64_t count_jumps_and_changes(std::span<const std::uint8_t> bytes, std::uint64_t records) {
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < records; ++i) {
        const std::uint8_t* r = bytes.data() + dst_header_bytes + 3 * i;
        const auto kind = kind_of(r[0], r[1], r[2]);
        if (kind == DstRecordKind::End) break;
        if (kind == DstRecordKind::Jump || kind == DstRecordKind::ColourChange) ++n;
    }
    return n;
}

// Needs a nonzero b. A zero a gives 0, which is why callers that use the result as a step raise it
// to at least 1. 450,000 over 200,000 gives 3.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

}  // namespace

DstRecord decode_dst_record(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return decode(b1, b2, b3);
}

std::optional<double> parse_header_number(std::string_view text) {
    text = trim_unicode_whitespace(text);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // std::from_chars does not accept a leading plus sign. One is removed, so `+5` reads as 5
    // while `++5` fails the digit test below.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty()) return std::nullopt;
    }
    std::string_view digits = text;
    if (digits.front() == '-') {
        digits.remove_prefix(1);
        if (digits.empty()) return std::nullopt;
    }
    // Checked by hand because from_chars on a double would also take `1.5`, `1e3` and `inf`.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits only: the one failure left is a value past the double range, which is infinite.
    if (ec == std::errc::result_out_of_range) {
        return text.front() == '-' ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Result<StitchFileReport> inspect_dst_bytes(std::string_view file_path, std::span<const std::uint8_t> bytes) {
    StitchFileReport report;
    report.file_path = std::string(file_path);
    report.file_name = display_file_name(file_path);
    report.file_bytes = bytes.size();
    if (bytes.size() < dst_header_bytes) {
        return tl::unexpected(
            AppError::invalid_input(fmt::format("a DST begins with a 512-byte header; this file is {} bytes, "
                                                "so there is no header to read. Nothing was parsed.",
                                                bytes.size())));
    }
    const auto header = bytes.first(dst_header_bytes);
    if (!has_field_pattern(header)) return tl::unexpected(AppError::invalid_input(no_header_field));
    const auto fields = header_fields(header);
    // The pattern can match where no field results: `ABC:` contains `BC:`, but its key has three
    // characters and is dropped.
    if (fields.empty()) return tl::unexpected(AppError::invalid_input(no_header_field));

    const auto stitches = header_count(field_number(fields, "ST"));
    if (!stitches) {
        return tl::unexpected(AppError::invalid_input(
            "the header has no readable `ST:` stitch count. That field is what an embroidery quote is "
            "calculated from, so this file cannot be costed and no figure is offered in its place."));
    }
    report.claimed_stitches = *stitches;
    report.claimed_colour_changes = header_count(field_number(fields, "CO"));
    if (const auto la = fields.find("LA"); la != fields.end() && !la->second.empty())
        report.label = la->second;
    const auto px = field_number(fields, "+X");
    const auto mx = field_number(fields, "-X");
    const auto py = field_number(fields, "+Y");
    const auto my = field_number(fields, "-Y");
    // The claimed size needs all four fields; one missing or unreadable leaves it unset. Absolute
    // values accept either sign, so 250 on each side of x gives a width of 50.0 mm.
    if (px && mx && py && my) {
        report.claimed_size = StitchExtents{
            .width_mm = (std::abs(*px) + std::abs(*mx)) / 10.0,
            .height_mm = (std::abs(*py) + std::abs(*my)) / 10.0,
            .plus_x_mm = std::abs(*px) / 10.0,
            .minus_x_mm = std::abs(*mx) / 10.0,
            .plus_y_mm = std::abs(*py) / 10.0,
            .minus_y_mm = std::abs(*my) / 10.0,
        };
    }
    report.colour_note =
        report.claimed_colour_changes
            ? fmt::format(
                  "{} colour change(s). WHICH colours is not in this file — a DST records that a change "
                  "happens and never what thread to put on. They have to come from the design's own "
                  "documentation or from whoever digitised it.",
                  *report.claimed_colour_changes)
            : "This header does not state a colour-change count. A DST never states the colours themselves.";

    const std::uint64_t records = (bytes.size() - dst_header_bytes) / 3;
    const std::uint64_t leftover = (bytes.size() - dst_header_bytes) % 3;
    // 450,000 records give a step of 3, so about 150,000 slots. The record count here includes the
    // end record and whatever follows it.
    const std::uint64_t sample_every = std::max<std::uint64_t>(1, ceil_div(records, dst_preview_points));
    // Jumps and colour changes are all kept while they fit the preview (every real design); a
    // file made of them is thinned like the stitches, or its reply would run to gigabytes.
    const std::uint64_t marks = records <= dst_preview_points ? 0 : count_jumps_and_changes(bytes, records);
    const std::uint64_t mark_every = std::max<std::uint64_t>(1, ceil_div(marks, dst_preview_points));

    DecodedStitches& d = report.decoded;
    d.preview_sample_every = static_cast<std::uint32_t>(sample_every);
    // 64-bit: 22 million records of 121 units each would wrap a 32-bit position.
    std::int64_t x = 0, y = 0, min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    std::uint32_t block = 0;
    std::uint64_t mark_index = 0, marks_kept = 0;
    const auto add_point = [&](StitchCommand command) {
        d.points.push_back(
            StitchPoint{static_cast<double>(x) / 10.0, static_cast<double>(y) / 10.0, command, block});
    };
    // Counters instead of a remainder per record: the stitch sample falls on every record index
    // that is a multiple of `sample_every`, the kept mark on every `mark_every`-th mark.
    std::uint64_t sample_phase = 0, mark_phase = 0;
    // For a small file `marks` is 0, but the step is then 1 and the first term already has room
    // for every record.
    d.points.reserve(ceil_div(records, sample_every) + std::min(marks, dst_preview_points) + 1);
    // One count per colour block, room made once: a file of colour changes never doubles the list
    // past what it holds (room no change uses is never touched).
    d.block_stitch_counts.reserve(d.block_stitch_counts.size() + marks);
    std::uint32_t block_stitches = 0;
    const std::uint8_t* record = bytes.data() + dst_header_bytes;
    for (std::uint64_t i = 0; i < records; ++i, record += 3) {
        // Slots go by record index, before the kind is known. A jump or malformed record that
        // falls on a slot uses it up, and no later stitch takes its place.
        const bool sample_slot = sample_phase == 0;
        if (++sample_phase == sample_every) sample_phase = 0;
        const DstRecord r = decode(record[0], record[1], record[2]);
        if (r.kind == DstRecordKind::End) {
            d.has_end_command = true;
            break;
        }
        if (r.kind == DstRecordKind::Malformed) {
            ++d.invalid_records;
            continue;
        }
        // The move is applied before a point is added, so each point is where its record ends.
        // Jumps and colour changes move the position and stretch the extents just as stitches do.
        x += r.dx;
        y += r.dy;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
        // A move of 30 by 40 units is 50 units, or 5.0 mm. The squares add up to at most 2 * 121 *
        // 121 = 29282, well inside an int.
        const double length = std::sqrt(static_cast<double>(r.dx * r.dx + r.dy * r.dy)) / 10.0;
        if (r.kind == DstRecordKind::Stitch) {
            ++d.measured_stitches;
            d.sewn_path_mm += length;
            d.longest_stitch_mm = std::max(d.longest_stitch_mm, length);
            ++block_stitches;
            if (sample_slot) add_point(StitchCommand::Stitch);
            continue;
        }
        const bool keep_mark = mark_phase == 0;
        if (++mark_phase == mark_every) mark_phase = 0;
        ++mark_index;
        if (r.kind == DstRecordKind::ColourChange) {
            ++d.measured_colour_changes;
            // back() is always valid because the list starts with one zero entry. The running
            // count closes the current block and a new entry opens the next: ten stitches, a
            // change and five stitches end as 10 and 5.
            d.block_stitch_counts.back() = block_stitches;
            d.block_stitch_counts.push_back(0);
            block_stitches = 0;
            // Raised before the point is added, so the colour change belongs to the block it
            // opens. Its own length is added to neither path total.
            ++block;
            if (keep_mark) add_point(StitchCommand::ColourChange);
        } else {
            ++d.jumps;
            d.jump_path_mm += length;
            // Strictly longer: a jump of exactly 70 units, 7.0 mm, does not count.
            if (length > 7.0) ++d.long_jumps;
            if (r.dx == 0 && r.dy == 0) ++d.trim_candidates;
            if (keep_mark) add_point(StitchCommand::Jump);
        }
        if (keep_mark) ++marks_kept;
    }
    // The last block has no colour change to close it, so its count is stored here, whether the
    // loop met an end record or ran out of bytes.
    d.block_stitch_counts.back() = block_stitches;
    // A file that begins with its end record has no points and leaves the measured size unset,
    // instead of reporting a size of zero.
    if (!d.points.empty()) d.measured_size = extents(min_x, max_x, min_y, max_y);

    // The comparison is with whole records of whatever kind, not with measured stitches: 100
    // stitches and an end record against a claim of 100 are reported as 100 and 101.
    if (report.claimed_stitches != records) {
        report.disagreement = CountDisagreement{
            .claimed = report.claimed_stitches,
            .records_present = static_cast<std::uint32_t>(records),
            .note = fmt::format("The header claims {} stitches; the file holds {} three-byte records after "
                                "the header. A difference is normal — the run ends with control records and "
                                "writers differ on whether those count — so this is reported rather than "
                                "judged. It becomes worth investigating when the gap is large.",
                                report.claimed_stitches, records),
        };
    }

    auto& caveats = report.caveats;
    caveats.emplace_back(
        "Header values remain claimed values from the software that wrote the file. Measured values are "
        "calculated separately from decoded stitch records.");
    caveats.emplace_back(
        "A DST does not store thread colours. The colour-change COUNT is in the file; which colours they are "
        "is not, and nothing here will supply them.");
    if (leftover != 0) {
        caveats.push_back(
            fmt::format("{} byte(s) after the header do not divide into whole 3-byte records, so the file is "
                        "truncated or is not what it claims to be.",
                        leftover));
    }
    if (d.invalid_records != 0) {
        caveats.push_back(fmt::format("{} malformed record(s) were skipped while decoding the stitch path.",
                                      d.invalid_records));
    }
    if (!d.has_end_command)
        caveats.emplace_back("No DST end command was found; the record stream may be incomplete.");
    // With 500,000 such records the step is 3, so 166,667 are kept and the caveat names 333,333.
    if (marks_kept < mark_index) {
        caveats.push_back(
            fmt::format("{} jump and colour-change record(s) were thinned for the preview; counts and "
                        "lengths cover every record.",
                        mark_index - marks_kept));
    }
    return report;
}

}  // namespace quorvex::protocol
