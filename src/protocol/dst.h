#pragma once
// The inspection of a Tajima DST embroidery file: what its header claims (label, stitch count,
// colour changes, design size) beside what its 3-byte stitch records decode to, where the two
// disagree, and the fixed caveats about what a DST cannot tell. A file whose header and records
// disagree is reported, never refused; only a file with no readable header or stitch count is.
//
// Pure functions over bytes: the caller reads the file.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"

namespace quorvex::protocol {

// The largest stitch file read into memory: a responsiveness policy, not a limit of the format.
inline constexpr std::uint64_t dst_file_cap = 67'108'864;
inline constexpr std::size_t dst_header_bytes = 512;
// About this many stitches, and at most this many jumps and colour changes, go into the preview.
inline constexpr std::uint64_t dst_preview_points = 200'000;

enum class StitchCommand : std::uint8_t { Stitch, Jump, ColourChange };

// The needle position after a record's move, in millimetres from the start point.
struct StitchPoint {
    double x_mm = 0;
    double y_mm = 0;
    StitchCommand command = StitchCommand::Stitch;
    std::uint32_t colour_block = 0;

    bool operator==(const StitchPoint&) const = default;
};

// A design's extent around the start point, in millimetres.
struct StitchExtents {
    double width_mm = 0;
    double height_mm = 0;
    double plus_x_mm = 0;
    double minus_x_mm = 0;
    double plus_y_mm = 0;
    double minus_y_mm = 0;

    bool operator==(const StitchExtents&) const = default;
};

struct DecodedStitches {
    std::vector<StitchPoint> points;
    std::uint32_t measured_stitches = 0;
    std::uint32_t jumps = 0;
    std::uint32_t long_jumps = 0;
    std::uint32_t measured_colour_changes = 0;
    std::uint32_t invalid_records = 0;
    bool has_end_command = false;
    std::optional<StitchExtents> measured_size;
    std::uint32_t preview_sample_every = 1;
    std::vector<std::uint32_t> block_stitch_counts{0};
    double sewn_path_mm = 0;
    double jump_path_mm = 0;
    double longest_stitch_mm = 0;
    std::uint32_t trim_candidates = 0;

    bool operator==(const DecodedStitches&) const = default;
};

struct CountDisagreement {
    std::uint32_t claimed = 0;
    std::uint32_t records_present = 0;
    std::string note;

    bool operator==(const CountDisagreement&) const = default;
};

struct StitchFileReport {
    std::string file_path;
    std::string file_name;
    std::uint64_t file_bytes = 0;
    std::string format = "DST";
    std::optional<std::string> label;
    std::uint32_t claimed_stitches = 0;
    std::optional<std::uint32_t> claimed_colour_changes;
    std::string colour_note;
    std::optional<StitchExtents> claimed_size;
    DecodedStitches decoded;
    std::optional<CountDisagreement> disagreement;
    std::vector<std::string> caveats;

    bool operator==(const StitchFileReport&) const = default;
};

// What one 3-byte record is, tested in this order: the end, a malformed record (one of the two
// always-set bits of the third byte clear), a colour change, a jump, and otherwise a stitch.
enum class DstRecordKind : std::uint8_t { End, Malformed, ColourChange, Jump, Stitch };

struct DstRecord {
    DstRecordKind kind = DstRecordKind::Stitch;
    int dx = 0;  // tenths of a millimetre, right positive
    int dy = 0;  // tenths of a millimetre, up positive
};

DstRecord decode_dst_record(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);

// A header value as a number: trimmed, one leading "+" dropped, one leading "-" allowed, then
// ASCII digits only (no decimal point, exponent, grouping or inner blank).
std::optional<double> parse_header_number(std::string_view text);

// The report on a DST file's bytes; `file_path` is named in the report as the caller gave it.
// Memory beside the bytes: the preview's points (at most `dst_preview_points` stitches and as
// many jumps and colour changes, 24 bytes each) and one 4-byte count per colour block, at most
// four thirds of the file for a file of colour changes; under one and a half times the file at
// the cap.
// Refuses, as invalid input, fewer than 512 bytes, a header with no field and a header without
// a readable stitch count.
Result<StitchFileReport> inspect_dst_bytes(std::string_view file_path, std::span<const std::uint8_t> bytes);

}  // namespace quorvex::protocol

namespace quorvex::json {

template <>
struct EnumTraits<protocol::StitchCommand> {
    static constexpr std::array<std::string_view, 3> names{"STITCH", "JUMP", "COLOUR_CHANGE"};
};

template <>
struct RecordTraits<protocol::StitchPoint> {
    static constexpr std::string_view name = "StitchPoint";
    static constexpr auto fields = std::make_tuple(
        field("xMm", &protocol::StitchPoint::x_mm), field("yMm", &protocol::StitchPoint::y_mm),
        field("command", &protocol::StitchPoint::command),
        field("colourBlock", &protocol::StitchPoint::colour_block));
};

template <>
struct RecordTraits<protocol::StitchExtents> {
    static constexpr std::string_view name = "StitchExtents";
    static constexpr auto fields = std::make_tuple(field("widthMm", &protocol::StitchExtents::width_mm),
                                                   field("heightMm", &protocol::StitchExtents::height_mm),
                                                   field("plusXMm", &protocol::StitchExtents::plus_x_mm),
                                                   field("minusXMm", &protocol::StitchExtents::minus_x_mm),
                                                   field("plusYMm", &protocol::StitchExtents::plus_y_mm),
                                                   field("minusYMm", &protocol::StitchExtents::minus_y_mm));
};

template <>
struct RecordTraits<protocol::DecodedStitches> {
    using D = protocol::DecodedStitches;
    static constexpr std::string_view name = "DecodedStitches";
    static constexpr auto fields = std::make_tuple(
        field("points", &D::points), field("measuredStitches", &D::measured_stitches),
        field("jumps", &D::jumps), field("longJumps", &D::long_jumps),
        field("measuredColourChanges", &D::measured_colour_changes),
        field("invalidRecords", &D::invalid_records), field("hasEndCommand", &D::has_end_command),
        field("measuredSize", &D::measured_size), field("previewSampleEvery", &D::preview_sample_every),
        field("blockStitchCounts", &D::block_stitch_counts), field("sewnPathMm", &D::sewn_path_mm),
        field("jumpPathMm", &D::jump_path_mm), field("longestStitchMm", &D::longest_stitch_mm),
        field("trimCandidates", &D::trim_candidates));
};

template <>
struct RecordTraits<protocol::CountDisagreement> {
    using D = protocol::CountDisagreement;
    static constexpr std::string_view name = "CountDisagreement";
    static constexpr auto fields = std::make_tuple(
        field("claimed", &D::claimed), field("recordsPresent", &D::records_present), field("note", &D::note));
};

template <>
struct RecordTraits<protocol::StitchFileReport> {
    using R = protocol::StitchFileReport;
    static constexpr std::string_view name = "StitchFileReport";
    static constexpr auto fields = std::make_tuple(
        field("filePath", &R::file_path), field("fileName", &R::file_name),
        field("fileBytes", &R::file_bytes), field("format", &R::format), field("label", &R::label),
        field("claimedStitches", &R::claimed_stitches),
        field("claimedColourChanges", &R::claimed_colour_changes), field("colourNote", &R::colour_note),
        field("claimedSize", &R::claimed_size), field("decoded", &R::decoded),
        field("disagreement", &R::disagreement), field("caveats", &R::caveats));
};

}  // namespace quorvex::json
