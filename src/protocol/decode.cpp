#include "protocol/decode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

namespace quorvex::protocol {

namespace {

struct RemoteEntry {
    std::string_view code;
    std::string_view description;
};

constexpr std::array<RemoteEntry, 33> remote_table{{
    {"AC", "auto-cutting state (escp2.xml:1157-1177)"},
    {"AI", "prints a \"printer ID\"; purpose unknown (escp2.xml:842-857)"},
    {"CH", "head cleaning cycle — MAINTENANCE, pump + ink (escp2.xml:870-912)"},
    {"CO", "paper cutting spec, Stylus Photo 2200 class (escp2.xml:1666-1745)"},
    {"DA", "set alignment-pattern results, not saved to NVRAM (escp2.xml:926-942)"},
    {"DP", "duplex (epson-escpr-api.c, duplex jobs only)"},
    {"DR", "drying time, per-scan or per-page (escp2.xml:1178-1194; escp2-driver.c:245-253)"},
    {"DT", "print an alignment pattern — MAINTENANCE, motion + ink (escp2.xml:913-925)"},
    {"EX",
     "extended setting: vertical print page line / roll paper mode / SN synonym, discriminated by the param "
     "bytes (escp2.xml:1224-1258)"},
    {"FP", "horizontal left margin in 1/360 in; FFB0 = -80 for borderless (escp2.xml:1007-1019)"},
    {"HD", "host platform id (epson-escpr-api.c:188-190, 4273)"},
    {"IK", "select ink type, dye vs pigment (escp2.xml:1195-1207)"},
    {"IQ", "get ink quantity (escp2.xml:960-988)"},
    {"IR", "function unknown; seen 03 at job start / 02 at job end (escp2.xml:989-1006)"},
    {"JE",
     "job end — escp2.xml:1649-1662 heads it \"Function unknown\" and conjectures it flushes the printer "
     "buffer; treat the flush reading as conjecture"},
    {"JH", "job header / job name (epson-escpr-api.c:192-194)"},
    {"JS", "job start (epson-escpr-api.c:175-177)"},
    {"LB", "emitted by escp2-driver.c under a media/user parameter"},
    {"LD",
     "load printer settings from NVRAM/DIP/ROM — NOT an eject, NOT a page commit (escp2.xml:858-869; "
     "escp2-driver.c:673)"},
    {"MI", "media info (escp2-driver.c:278-283)"},
    {"NC", "print a nozzle-check pattern — MAINTENANCE, motion + ink (escp2.xml:820-828)"},
    {"PH", "paper thickness in 0.1 mm units, max 0x10 (escp2.xml:1259-1274)"},
    {"PM", "function unknown; seen on STC 3000 roll feed and every STP 870 file (escp2.xml:1275-1285)"},
    {"PP", "paper path / feed slot (epson-escpr-api.c:203-204; escp2.xml:1142-1156)"},
    {"PZ", "pause after printing (escp2.xml:1208-1223)"},
    {"RS", "reset the printer (escp2.xml:951-959)"},
    {"SM", "status reply rate / reply status rate (escp2.xml:1569-1580, 1602-1648)"},
    {"SN", "select mechanism sequence (escp2.xml:1028-1141; escp2-driver.c:239-244)"},
    {"ST", "set printer state reply / reply printer status (escp2.xml:1286-1323, 1581-1601)"},
    {"SV", "save current settings to NVRAM (escp2.xml:943-950)"},
    {"TI", "wall-clock time YYYY MM DD hh mm ss (epson-escpr-api.c:179-186, 4468-4496)"},
    {"US",
     "user setting: quiet mode sel 05/08 (epson-escpr-api.c:197-201), platen gap code 1 "
     "(escp2-driver.c:299-301)"},
    {"VI", "prints \"version information\" on a 740; purpose not established (escp2.xml:829-841)"},
}};

struct ExtendedEntry {
    char letter;
    std::size_t count_a;
    std::size_t count_b;  // a second accepted count, or the same
    std::string_view description;
};

constexpr std::array<ExtendedEntry, 18> extended_table{{
    {'$', 4, 4, "horizontal position from left margin (escp2.xml:278-289)"},
    {'/', 4, 4, "horizontal position relative, horizontal units (escp2.xml:317-329)"},
    {'C', 2, 4, "page length in page units (escp2.xml:205-218)"},
    {'D', 4, 4, "printhead resolution: base, vertical, horizontal (escp2.xml:622-652)"},
    {'G', 1, 1, "graphics mode on/off (escp2.xml:47-56)"},
    {'K', 2, 2, "colour/graymode class (escp2.xml:98-116)"},
    {'S', 8, 8, "paper dimension: width, length (escp2.xml:239-250)"},
    {'U', 1, 1, "unit setup, short form (escp2.xml:57-69)"},
    {'V', 2, 4, "vertical feed relative to the top margin (escp2.xml:264-275)"},
    {'\\', 4, 4, "horizontal position relative, with units (escp2.xml:302-316)"},
    {'c', 4, 8, "page top margin + length (escp2.xml:220-238)"},
    {'e', 2, 2, "dot size (escp2.xml:189-204)"},
    {'g', 4, 4, "roll cutter position (escp2.xml:653-664)"},
    {'i', 1, 1, "printer interleave / MicroWeave (escp2.xml:117-164)"},
    {'r', 2, 2, "set ink colour, six-colour form (escp2.xml:350-360)"},
    {'s', 1, 1, "print head speed (escp2.xml:176-188)"},
    {'v', 2, 4, "vertical feed relative to head position (escp2.xml:251-262)"},
    {'U', 5, 5, "unit setup, extended: P V H base (escp2.xml:70-97)"},
}};

constexpr std::uint8_t esc_byte = 0x1B;

constexpr std::array<std::uint8_t, 27> exit_packet_first{0x00, 0x00, 0x00, 0x1B, 0x01, '@', 'E', 'J',  'L',
                                                         ' ',  '1',  '2',  '8',  '4',  '.', '4', '\n', '@',
                                                         'E',  'J',  'L',  ' ',  ' ',  ' ', ' ', ' ',  '\n'};
constexpr std::array<std::uint8_t, 27> exit_packet_second{0x00, 0x00, 0x00, 0x1B, 0x01, '@', 'E', 'J',  'L',
                                                          ' ',  '1',  '2',  '8',  '4',  '.', '4', '\n', '@',
                                                          'E',  'J',  'L',  '\n', '@',  'E', 'J', 'L',  '\n'};
constexpr std::array<std::uint8_t, 8> init_packet{0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x00, 0x10};
constexpr std::array<std::uint8_t, 13> enter_remote{0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 'R',
                                                    'E',  'M',  'O',  'T',  'E',  '1'};
constexpr std::array<std::uint8_t, 4> exit_remote{0x1B, 0x00, 0x00, 0x00};
// The longest EJL line: its LF must lie within this many bytes of the line's ESC.
constexpr std::size_t ejl_line_limit = 128;

// Reads the stream one part at a time and hands each to a visitor, so that the gate keeps no list.
class StreamWalker {
public:
    explicit StreamWalker(std::span<const std::uint8_t> bytes) : s_(bytes) {}

    template <typename Visit>
    void run(Visit&& visit) {
        std::size_t unrecognised_from = npos;
        auto flush_unrecognised = [&](std::size_t end) {
            if (unrecognised_from == npos) return;
            StreamPart part;
            part.kind = PartKind::Unrecognised;
            part.offset = unrecognised_from;
            part.length = end - unrecognised_from;
            visit(std::move(part));
            unrecognised_from = npos;
        };
        while (p_ < s_.size()) {
            StreamPart part;
            if (!(remote_ ? match_remote(part) : match_escp2(part))) {
                if (unrecognised_from == npos) unrecognised_from = p_;
                ++p_;
                continue;
            }
            flush_unrecognised(p_);
            const PartKind kind = part.kind;
            p_ += part.length;
            if (kind == PartKind::EnterRemoteMode) remote_ = true;
            if (kind == PartKind::ExitRemoteMode) remote_ = false;
            const bool has_payload = kind == PartKind::RasterHeader || kind == PartKind::DotRasterHeader;
            StreamPart header = has_payload ? part : StreamPart{};
            visit(std::move(part));
            if (!has_payload) continue;
            StreamPart payload = read_payload(header);
            const bool stop = payload.kind == PartKind::UndecodablePayload;
            p_ = payload.offset + payload.length;
            visit(std::move(payload));
            if (stop) {
                // Nothing after an undecodable payload can be delimited: the rest is one part.
                if (p_ < s_.size()) {
                    unrecognised_from = p_;
                    p_ = s_.size();
                }
                break;
            }
        }
        flush_unrecognised(s_.size());
    }

private:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t remaining() const { return s_.size() - p_; }
    std::uint8_t at(std::size_t i) const { return s_[p_ + i]; }
    std::uint32_t u16_at(std::size_t i) const { return at(i) | (std::uint32_t{at(i + 1)} << 8); }

    template <std::size_t N>
    bool starts_with(const std::array<std::uint8_t, N>& pattern) const {
        return remaining() >= N && std::memcmp(s_.data() + p_, pattern.data(), N) == 0;
    }

    bool fixed(StreamPart& part, PartKind kind, std::size_t length) const {
        if (remaining() < length) return false;
        part.kind = kind;
        part.offset = p_;
        part.length = length;
        return true;
    }

    bool match_escp2(StreamPart& part) const {
        if (starts_with(exit_packet_first)) return fixed(part, PartKind::ExitPacketMode, 27);
        if (starts_with(exit_packet_second)) return fixed(part, PartKind::ExitPacketModeSecondForm, 27);
        if (starts_with(init_packet)) return fixed(part, PartKind::InitPacket, 8);
        const std::uint8_t b = at(0);
        if (b == 0x0A) return fixed(part, PartKind::LineFeed, 1);
        if (b == 0x0C) return fixed(part, PartKind::FormFeed, 1);
        if (b == 0x0D) return fixed(part, PartKind::CarriageReturn, 1);
        if (b != esc_byte || remaining() < 2) return false;
        switch (at(1)) {
            case '$':
                if (!fixed(part, PartKind::AbsoluteHorizontalPosition, 4)) return false;
                part.value = u16_at(2);
                return true;
            case '(': {
                if (starts_with(enter_remote)) return fixed(part, PartKind::EnterRemoteMode, 13);
                if (remaining() < 5) return false;
                const std::size_t n = u16_at(3);
                if (!fixed(part, PartKind::ExtendedCommand, n + 5)) return false;
                part.code = std::string(1, static_cast<char>(at(2)));
                part.data_offset = p_ + 5;
                part.data_length = n;
                part.description = extended_command_description(static_cast<char>(at(2)), n);
                return true;
            }
            case '.':
                if (!fixed(part, PartKind::DotRasterHeader, 8)) return false;
                part.compression = at(2);
                part.rows = at(5);
                part.value = u16_at(6);  // width in dots
                part.bytes_per_row = (std::uint64_t{part.value} + 7) / 8;
                return true;
            case '@':
                return fixed(part, PartKind::Reset, 2);
            case 'U':
                if (!fixed(part, PartKind::PrintDirection, 3)) return false;
                part.value = at(2);
                return true;
            case '\\':
                if (!fixed(part, PartKind::RelativeHorizontalPosition, 4)) return false;
                part.value = u16_at(2);
                return true;
            case 'i':
                if (!fixed(part, PartKind::RasterHeader, 9)) return false;
                part.colorbyte = at(2);
                part.compression = at(3);
                part.bits = at(4);
                part.bytes_per_row = u16_at(5);
                part.rows = u16_at(7);
                return true;
            case 'r':
                if (!fixed(part, PartKind::SelectColour, 3)) return false;
                part.value = at(2);
                return true;
            case 0x01:
                return match_ejl_line(part);
            case 0x00:
                if (starts_with(exit_remote)) return fixed(part, PartKind::ExitRemoteMode, 4);
                return false;
            default:
                return false;
        }
    }

    bool match_ejl_line(StreamPart& part) const {
        static constexpr std::string_view ejl = "@EJL";
        if (remaining() < 2 + ejl.size() || std::memcmp(s_.data() + p_ + 2, ejl.data(), ejl.size()) != 0) {
            return false;
        }
        const std::size_t window = std::min(remaining(), ejl_line_limit);
        const auto* begin = s_.data() + p_;
        const auto* lf = static_cast<const std::uint8_t*>(std::memchr(begin + 2, 0x0A, window - 2));
        if (lf == nullptr) return false;
        part.kind = PartKind::EjlLine;
        part.offset = p_;
        part.length = static_cast<std::size_t>(lf - begin) + 1;
        for (const auto* c = begin + 2; c < lf; ++c)
            part.text.push_back(*c >= 0x20 && *c <= 0x7E ? char(*c) : '.');
        return true;
    }

    bool match_remote(StreamPart& part) const {
        if (starts_with(exit_remote)) return fixed(part, PartKind::ExitRemoteMode, 4);
        if (remaining() < 4) return false;
        const auto upper = [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; };
        if (!upper(at(0)) || !upper(at(1))) return false;
        const std::size_t n = u16_at(2);
        if (!fixed(part, PartKind::RemoteCommand, n + 4)) return false;
        part.code = {static_cast<char>(at(0)), static_cast<char>(at(1))};
        part.data_offset = p_ + 4;
        part.data_length = n;
        part.description = remote_command_description(part.code);
        return true;
    }

    // The payload after a raster header, which starts at p_.
    StreamPart read_payload(const StreamPart& header) const {
        StreamPart part;
        part.kind = PartKind::Payload;
        part.offset = p_;
        part.colorbyte = header.colorbyte;
        part.rows = header.rows;
        part.bytes_per_row = header.bytes_per_row;
        part.compression = header.compression;
        const auto undecodable = [&](std::string why, std::size_t length) {
            part.kind = PartKind::UndecodablePayload;
            part.length = length;
            part.text = std::move(why);
            return part;
        };
        const bool dot = header.kind == PartKind::DotRasterHeader;
        if (header.compression >= 2) {
            if (dot) {
                return undecodable(fmt::format("COMPRESS={} is not specified for ESC . at escp2.xml:409-500; "
                                               "payload length not derivable",
                                               header.compression),
                                   0);
            }
            if (header.compression == 2) {
                return undecodable(
                    "COMPRESS=2 — escp2.xml:569-620 names the mode but does not specify the encoding, so the "
                    "payload length is not derivable",
                    0);
            }
            return undecodable(
                fmt::format("COMPRESS={} is not listed at escp2.xml:569-620; payload length not derivable",
                            header.compression),
                0);
        }
        if (header.rows == 0 || header.bytes_per_row == 0) return part;  // empty and decoded
        // At most 65535 × 65535: computed in 64 bits, compared with what is left, never trusted.
        const std::uint64_t size = header.rows * header.bytes_per_row;
        const std::size_t left = remaining();
        if (header.compression == 0) {
            if (size > left) {
                return undecodable(fmt::format("uncompressed payload needs {} bytes, only {} remain in the "
                                               "stream (stream truncated)",
                                               size, left),
                                   left);
            }
            part.length = static_cast<std::size_t>(size);
            part.decoded_size = size;
            return part;
        }
        std::size_t q = p_;
        const std::size_t end = s_.size();
        for (std::uint64_t row = 0; row < header.rows; ++row) {
            const std::size_t row_start = q;
            std::uint64_t decoded = 0;
            while (decoded < header.bytes_per_row) {
                if (q >= end) {
                    return undecodable(fmt::format("row {} of {} ran off the end of the stream (truncated)",
                                                   row, header.rows),
                                       end - p_);
                }
                const std::uint8_t counter = s_[q++];
                if (counter < 0x80) {
                    const std::size_t literal = std::size_t{counter} + 1;
                    if (end - q < literal) {
                        return undecodable(
                            fmt::format("row {} of {} ran off the end of the stream (truncated)", row,
                                        header.rows),
                            end - p_);
                    }
                    q += literal;
                    decoded += literal;
                } else if (counter > 0x80) {
                    if (q >= end) {
                        return undecodable(
                            fmt::format("row {} of {} ran off the end of the stream (truncated)", row,
                                        header.rows),
                            end - p_);
                    }
                    ++q;
                    decoded += 257u - counter;
                }
                // 0x80 is the TIFF PackBits no-op: it stands for nothing.
            }
            if (decoded > header.bytes_per_row) {
                return undecodable(
                    fmt::format(
                        "row {} of {} decoded to {} bytes but the header declares {} bytes per row — the "
                        "payload cannot be delimited, so decoding stops rather than guess where it ends",
                        row, header.rows, decoded, header.bytes_per_row),
                    row_start - p_);
            }
        }
        part.length = q - p_;
        part.decoded_size = size;
        return part;
    }

    std::span<const std::uint8_t> s_;
    std::size_t p_ = 0;
    bool remote_ = false;
};

}  // namespace

bool StreamPart::failed() const {
    switch (kind) {
        case PartKind::Unrecognised:
        case PartKind::UndecodablePayload:
            return true;
        case PartKind::RemoteCommand:
        case PartKind::ExtendedCommand:
            return description.empty();
        default:
            return false;
    }
}

std::string_view remote_command_description(std::string_view code) {
    for (const auto& e : remote_table) {
        if (e.code == code) return e.description;
    }
    return {};
}

std::string_view extended_command_description(char letter, std::size_t count) {
    for (const auto& e : extended_table) {
        if (e.letter == letter && (e.count_a == count || e.count_b == count)) return e.description;
    }
    return {};
}

std::vector<StreamPart> decode_escp2_parts(std::span<const std::uint8_t> bytes) {
    std::vector<StreamPart> parts;
    StreamWalker(bytes).run([&](StreamPart&& part) { parts.push_back(std::move(part)); });
    return parts;
}

std::optional<std::string> decode_escp2_stream(std::span<const std::uint8_t> bytes) {
    std::size_t failures = 0;
    std::optional<std::string> first_refusal;
    StreamWalker(bytes).run([&](StreamPart&& part) {
        if (part.failed()) {
            ++failures;
            return;
        }
        if (first_refusal) return;
        if (part.kind == PartKind::RemoteCommand && part.code != "JS" && part.code != "TI" &&
            part.code != "PM" && part.code != "IR") {
            first_refusal = fmt::format(
                "Refused: the stream contains the remote command {}, which this path never sends.",
                part.code);
        } else if (part.kind == PartKind::FormFeed) {
            first_refusal = "Refused: the stream contains a page eject, which moves the bed.";
        }
    });
    if (failures != 0) {
        return fmt::format("Refused: {} part(s) of this stream could not be decoded, so it is not sent.",
                           failures);
    }
    return first_refusal;
}

}  // namespace quorvex::protocol
