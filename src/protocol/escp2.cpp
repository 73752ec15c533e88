/*
 * Builds the complete ESC/P2 byte stream for a print job from one-bit channel planes, or returns a
 * text saying why it will not. Small builders each produce the bytes of one command, and the
 * composer at the end strings them together: it validates the job, converts lengths to device
 * units, writes the remote-mode preamble, and then follows one of two raster layouts. Raster rows
 * pass through an encoder that widens each pixel to two bits where the mode asks for it and then
 * run-length codes the row. The order of the commands is part of the result, so appends cannot be
 * rearranged freely. The changing state kept between calls is the coder's per-thread scratch bit
 * maps; the resolution and model tables are constant.
 */
#include "protocol/escp2.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "base/huge_pages.h"
#include "base/real_text.h"

namespace quorvex::protocol {

namespace {

// Low byte first, so 360 (0x0168) is written as 68 01. Bits above the sixteenth are dropped
// without notice, so the range must be settled by the caller.
void put_u16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// ESC ( X 04 00 u32, appended in place (the per-row raster writes two per row).
void append_extended_u32(Bytes& out, char letter, std::uint32_t v) {
    // The same bytes that extended_u32 gives for one value, without a temporary vector. A feed of
    // 1 is ESC ( v 04 00 01 00 00 00, where 04 00 is the length of the parameter.
    const std::uint8_t bytes[9] = {esc,
                                   '(',
                                   static_cast<std::uint8_t>(letter),
                                   0x04,
                                   0x00,
                                   static_cast<std::uint8_t>(v & 0xFF),
                                   static_cast<std::uint8_t>((v >> 8) & 0xFF),
                                   static_cast<std::uint8_t>((v >> 16) & 0xFF),
                                   static_cast<std::uint8_t>(v >> 24)};
    out.insert(out.end(), bytes, bytes + 9);
}

// bytes_per_row is the width of a row before run-length coding, after any folding to two bits. The
// coded data that follows has a length of its own, which this header does not state.
void append_raster_header(Bytes& out, std::uint8_t colorbyte, std::uint8_t bpp, std::uint16_t bytes_per_row,
                          std::uint16_t rows) {
    const std::uint8_t bytes[9] = {esc,
                                   'i',
                                   colorbyte,
                                   0x01,
                                   bpp,
                                   static_cast<std::uint8_t>(bytes_per_row & 0xFF),
                                   static_cast<std::uint8_t>(bytes_per_row >> 8),
                                   static_cast<std::uint8_t>(rows & 0xFF),
                                   static_cast<std::uint8_t>(rows >> 8)};
    out.insert(out.end(), bytes, bytes + 9);
}

// ESC ( X nL nH, then the parameter bytes.
Bytes extended(char letter, std::initializer_list<std::uint8_t> params) {
    Bytes out{esc, '(', static_cast<std::uint8_t>(letter)};
    // The length is taken from the list itself, so the count and the bytes sent cannot drift
    // apart.
    put_u16(out, static_cast<std::uint32_t>(params.size()));
    out.insert(out.end(), params.begin(), params.end());
    return out;
}

Bytes extended_u32(char letter, std::initializer_list<std::uint32_t> values) {
    Bytes out{esc, '(', static_cast<std::uint8_t>(letter)};
    // The length is in bytes, four for each value: the two values of page_format give 08 00.
    put_u16(out, static_cast<std::uint32_t>(values.size() * 4));
    for (std::uint32_t v : values) put_u32(out, v);
    return out;
}

// The offset of the ESC ( U base in the captured Windows stream the per-row layout reproduces.
constexpr std::uint32_t observed_unit_base_offset = 0x56;
// Used just to word the refusal in per_row_microweave_refusal; no emitted byte depends on it.
constexpr std::uint32_t observed_dot_size_offset = 0x69;
constexpr std::string_view windows_capture =
    "the USB bulk-out traffic of the Windows driver, captured on 2026-08-26";

// P = V = B / vres and H = B / hres, tested in that order.
template <typename NotDividing>
Refusable<Bytes> unit_setup(std::uint32_t base, std::uint32_t hres, std::uint32_t vres,
                            NotDividing not_dividing) {
    // With a base of 1440, 720 dpi across and 360 dpi down, the divisors are 4, 4 and 2. The
    // caller supplies the wording for a resolution that does not divide, since the model scale and
    // the observed base are described differently.
    std::array<std::uint8_t, 3> divisors{};
    const std::array<std::uint32_t, 3> resolutions{vres, vres, hres};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t dpi = resolutions[i];
        // Zero is tested first because the remainder by zero is undefined. A remainder is refused
        // and not rounded, as a truncated divisor would state another resolution than the one
        // asked for.
        if (dpi == 0 || base % dpi != 0) return tl::unexpected(not_dividing(dpi));
        const std::uint32_t q = base / dpi;
        // A divisor has a single byte in the command: a base of 14400 at 50 dpi would need 288 and
        // is refused.
        if (q > 255) return tl::unexpected(fmt::format("unit divisor {} does not fit in one byte", q));
        divisors[i] = static_cast<std::uint8_t>(q);
    }
    // The five parameter bytes are the three divisors and the 16-bit base. Both callers pass a
    // 16-bit base, so put_u16 loses nothing.
    Bytes out{esc, '(', 'U', 0x05, 0x00, divisors[0], divisors[1], divisors[2]};
    put_u16(out, base);
    return out;
}

}  // namespace

std::string_view channel_display_name(Escp2Channel channel) {
    switch (channel) {
        case Escp2Channel::Black:
            return "Black";
        case Escp2Channel::Cyan:
            return "Cyan";
        case Escp2Channel::Magenta:
            return "Magenta";
        case Escp2Channel::Yellow:
            return "Yellow";
        case Escp2Channel::LightCyan:
            return "LightCyan";
        case Escp2Channel::LightMagenta:
            return "LightMagenta";
    }
    return "Black";
}

// This byte tells the printer which ink a raster block is for. Each light ink has its full ink's
// code plus 0x10: cyan is 0x02 and light cyan 0x12.
std::uint8_t channel_colorbyte(Escp2Channel channel) {
    switch (channel) {
        case Escp2Channel::Black:
            return 0x00;
        case Escp2Channel::Cyan:
            return 0x02;
        case Escp2Channel::Magenta:
            return 0x01;
        case Escp2Channel::Yellow:
            return 0x04;
        case Escp2Channel::LightCyan:
            return 0x12;
        case Escp2Channel::LightMagenta:
            return 0x11;
    }
    // Reached just for a value outside the enumerators, which is then treated as black, as in
    // channel_display_name.
    return 0x00;
}

// ---- framing and remote mode ------------------------------------------------------------------

Bytes exit_packet_mode() {
    Bytes out{0x00, 0x00, 0x00, esc, 0x01};
    // Going through a string_view leaves out the literal's terminating zero, which would otherwise
    // follow the last newline into the stream.
    for (char c : std::string_view("@EJL 1284.4\n@EJL     \n")) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

Bytes esc_init() {
    return {esc, '@'};
}

Bytes enter_remote_mode() {
    // The length 8 covers the zero byte and the seven letters of REMOTE1, so changing the text
    // means changing the length.
    Bytes out{esc, '(', 'R', 0x08, 0x00, 0x00};
    for (char c : std::string_view("REMOTE1")) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

Bytes exit_remote_mode() {
    return {esc, 0x00, 0x00, 0x00};
}

Bytes remote_command(std::string_view code, std::span<const std::uint8_t> data) {
    // The two index reads below depend on this, and in a build without assertions nothing else
    // checks it.
    assert(code.size() == 2);  // remote commands are two ASCII letters
    Bytes out{static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1])};
    // The length counts the zero byte that precedes the data, hence the added one. JS with three
    // zero bytes becomes J S 04 00 00 00 00 00.
    put_u16(out, static_cast<std::uint32_t>(data.size() + 1));
    out.push_back(0x00);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes remote_ld() {
    // Written out by hand because its length is zero; remote_command would send a length of 1 and
    // a zero byte.
    return {'L', 'D', 0x00, 0x00};
}

Bytes remote_js() {
    const std::uint8_t data[] = {0, 0, 0};
    return remote_command("JS", data);
}

Bytes remote_ti(const std::optional<JobClock>& clock) {
    // Without a clock the seven bytes stay zero, so the command keeps its length and place in the
    // stream. The year goes high byte first, unlike the length fields: 2024 (0x07E8) is sent as 07
    // E8.
    std::array<std::uint8_t, 7> data{};
    if (clock) {
        data = {static_cast<std::uint8_t>(clock->year >> 8),
                static_cast<std::uint8_t>(clock->year & 0xFF),
                clock->month,
                clock->day,
                clock->hour,
                clock->minute,
                clock->second};
    }
    return remote_command("TI", data);
}

Bytes remote_pm() {
    const std::uint8_t data[] = {0};
    return remote_command("PM", data);
}

Bytes remote_ir() {
    const std::uint8_t data[] = {0x03};
    return remote_command("IR", data);
}

Bytes remote_pp(std::uint16_t paper_path) {
    const std::uint8_t data[] = {static_cast<std::uint8_t>(paper_path & 0xFF),
                                 static_cast<std::uint8_t>(paper_path >> 8)};
    return remote_command("PP", data);
}

Bytes remote_fp(std::uint16_t borderless_left_margin) {
    // Sends the margin negated as a 16-bit two's complement number, low byte first. A margin of 80
    // becomes 0xFFB0 and goes out as B0 FF; zero stays zero.
    const auto v = static_cast<std::uint16_t>(0u - borderless_left_margin);
    const std::uint8_t data[] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
    return remote_command("FP", data);
}

// ---- setup, positioning and raster commands ---------------------------------------------------

Bytes graphics_mode() {
    return extended('G', {0x01});
}
Bytes print_direction(std::uint8_t n) {
    return {esc, 'U', n};
}
Bytes microweave(std::uint8_t n) {
    return extended('i', {n});
}
Bytes head_speed() {
    return extended('s', {0x02});
}
Bytes select_dot_size(std::uint8_t d) {
    return extended('e', {0x00, d});
}
Bytes page_length(std::uint32_t units) {
    return extended_u32('C', {units});
}
Bytes page_format(std::uint32_t top, std::uint32_t bottom) {
    return extended_u32('c', {top, bottom});
}
Bytes paper_dimension(std::uint32_t width, std::uint32_t length) {
    return extended_u32('S', {width, length});
}
Bytes color_mode() {
    return extended('K', {0x00, 0x02});
}
Bytes vertical_feed(std::uint32_t units) {
    return extended_u32('v', {units});
}
Bytes horizontal_position(std::uint32_t units) {
    return extended_u32('$', {units});
}

Bytes raster_header(std::uint8_t colorbyte, std::uint8_t bpp, std::uint16_t bytes_per_row,
                    std::uint16_t rows) {
    // Gives the same nine bytes as append_raster_header, as a separate vector. The banded layout
    // uses this form once per plane and band, the per-row layout the other for each printed plane
    // row, so a change to one belongs in both.
    Bytes out{esc, 'i', colorbyte, 0x01, bpp};
    put_u16(out, bytes_per_row);
    put_u16(out, rows);
    return out;
}

Refusable<std::uint32_t> mm_to_units(double mm, double dpi) {
    // NaN, infinities and negative lengths stop here, so a bad length cannot turn into a large
    // feed by way of the cast.
    if (!std::isfinite(mm) || mm < 0.0) {
        return tl::unexpected(
            fmt::format("geometry value {} mm is not a finite non-negative length", real_text(mm)));
    }
    // 10 mm at 360 dpi is 141.73 units and becomes 142.
    const double units = std::round(mm / 25.4 * dpi);  // std::round: halves away from zero
    // Tested while still a double, because casting a value beyond 32 bits is undefined. NaN
    // compares false here and is caught by the next test.
    if (units > 4294967295.0) {
        return tl::unexpected(fmt::format("geometry value {} mm overflows 32-bit device units at {} dpi",
                                          real_text(mm), real_text(dpi)));
    }
    if (!(units > 0.0)) return 0u;  // −0.0, and a NaN product of a non-finite dpi
    return static_cast<std::uint32_t>(units);
}

// Shares its arithmetic with unit_setup_observed; the two differ in which base they are given and
// in the refusal text.
Refusable<Bytes> unit_setup_from_model(std::uint16_t unit_scale, std::uint32_t hres, std::uint32_t vres) {
    return unit_setup(unit_scale, hres, vres, [&](std::uint32_t dpi) {
        return fmt::format("resolution {} dpi does not divide unit scale {}", dpi, unit_scale);
    });
}

Refusable<Bytes> unit_setup_observed(std::uint16_t observed_unit_base, std::uint32_t hres,
                                     std::uint32_t vres) {
    return unit_setup(observed_unit_base, hres, vres, [&](std::uint32_t dpi) {
        return fmt::format(
            "resolution {} dpi does not divide the observed ESC ( U base {} (capture offset {:#06x})", dpi,
            observed_unit_base, observed_unit_base_offset);
    });
}

// The divisors are scale over dpi, vertical first: a scale of 14400 at 720 across and 360 down
// gives 20 for the horizontal and 40 for the vertical, sent as 40 then 20.
Refusable<Bytes> printhead_resolution_direct(std::uint16_t resolution_scale, std::uint32_t hres,
                                             std::uint32_t vres) {
    std::array<std::uint8_t, 2> q{};
    const std::array<std::pair<std::string_view, std::uint32_t>, 2> axes{{{"vres", vres}, {"hres", hres}}};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto [axis, dpi] = axes[i];
        // The zero test guards the remainder, and naming the axis in the text shows which of the
        // two resolutions failed.
        if (dpi == 0 || resolution_scale % dpi != 0) {
            return tl::unexpected(
                fmt::format("{} {} dpi does not divide the ESC ( D scale {}", axis, dpi, resolution_scale));
        }
        const std::uint32_t v = resolution_scale / dpi;
        if (v > 255) return tl::unexpected(fmt::format("ESC ( D {} {} exceeds one byte", axis, v));
        q[i] = static_cast<std::uint8_t>(v);
    }
    Bytes out{esc, '(', 'D', 0x04, 0x00};
    put_u16(out, resolution_scale);
    out.push_back(q[0]);
    out.push_back(q[1]);
    return out;
}

Refusable<Bytes> printhead_resolution_banded(std::uint16_t resolution_scale, std::uint32_t nozzle_separation,
                                             std::uint32_t base_separation, std::uint32_t base_res) {
    assert(base_separation != 0);  // every built-in model has a base separation
    // The product is formed in 64 bits so it cannot wrap, and the division drops any fraction. A
    // separation of 4 at a scale of 14400 over a base separation of 360 gives 160.
    const std::uint64_t v = std::uint64_t{nozzle_separation} * resolution_scale / base_separation;
    if (base_res == 0 || resolution_scale % base_res != 0) {
        return tl::unexpected(
            fmt::format("base_res {} does not divide resolution scale {}", base_res, resolution_scale));
    }
    // The horizontal byte comes from the mode's base resolution and not from the resolution of the
    // raster, unlike in printhead_resolution_direct.
    const std::uint32_t h = resolution_scale / base_res;
    if (v > 255) return tl::unexpected(fmt::format("ESC ( D yres {} exceeds one byte", v));
    if (h > 255) return tl::unexpected(fmt::format("ESC ( D xres {} exceeds one byte", h));
    Bytes out{esc, '(', 'D', 0x04, 0x00};
    put_u16(out, resolution_scale);
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(h));
    return out;
}

namespace {

// The folded pair of every source byte for one dot code, built once per call (512 bytes).
struct FoldTable {
    // Entries 2b and 2b + 1 hold the two output bytes for source byte b, so folding a byte is one
    // two-byte copy.
    std::array<std::uint8_t, 512> pairs{};
    explicit FoldTable(std::uint8_t dot_code) {
        // A code wider than two bits would spill into the neighbouring pixel's bits (and its top
        // bits would be lost): no caller may pass one. Kept unmasked, as the reference folds.
        assert(dot_code <= 3);
        // Four one-bit pixels become one byte of four two-bit pixels. With dot code 2, the nibble
        // 1010 becomes 10 00 10 00, or 0x88.
        std::array<std::uint8_t, 16> nibble{};
        for (unsigned n = 0; n < 16; ++n) {
            unsigned v = 0;
            for (unsigned j = 0; j < 4; ++j) {
                // The leftmost pixel is the nibble's top bit and lands in the top two bits of the
                // result, which keeps the pixels in order.
                if (n & (0x8u >> j)) v |= static_cast<unsigned>(dot_code) << (6 - 2 * j);
            }
            nibble[n] = static_cast<std::uint8_t>(v);
        }
        for (std::size_t b = 0; b < 256; ++b) {
            // The high nibble holds the left four pixels, so its byte comes first: 0xA0 with dot
            // code 2 gives 88 00.
            pairs[2 * b] = nibble[b >> 4];
            pairs[2 * b + 1] = nibble[b & 0xF];
        }
    }
};

// Folds `n` source bytes into 2n bytes at `out`. Sixteen source bytes at a time where the code
// fits two bits: each byte's bits spread to every other bit of a 16-bit lane (bit k to bit 2k),
// times the code fills each two-bit slot without carries, and the lane's bytes swap so that the
// high nibble's pixels come first, as in the table. The rest (and a wider code) go by the table.
void fold_row(const std::uint8_t* row, std::size_t n, const FoldTable& table, std::uint8_t dot_code,
              std::uint8_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    if (dot_code <= 3) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i m0f = _mm_set1_epi16(0x0F0F), m33 = _mm_set1_epi16(0x3333),
                      m55 = _mm_set1_epi16(0x5555);
        const __m128i code = _mm_set1_epi16(dot_code);
        // Traced for 0xA0 with code 2: the lane goes from 0x00A0 to 0x0A00, 0x2200 and 0x4400, the
        // product is 0x8800, and the swap leaves 0x0088, which a little-endian store writes as 88
        // 00. That equals the table's pair.
        const auto spread = [&](__m128i x) {
            x = _mm_and_si128(_mm_or_si128(x, _mm_slli_epi16(x, 4)), m0f);
            x = _mm_and_si128(_mm_or_si128(x, _mm_slli_epi16(x, 2)), m33);
            x = _mm_and_si128(_mm_or_si128(x, _mm_slli_epi16(x, 1)), m55);
            x = _mm_mullo_epi16(x, code);
            return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        };
        // Runs while sixteen whole source bytes remain, so neither the load nor the 32 bytes
        // stored go past the row. The low half of the source fills the first sixteen output bytes,
        // the high half the next sixteen.
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), spread(_mm_unpacklo_epi8(v, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16),
                             spread(_mm_unpackhi_epi8(v, zero)));
        }
    }
#endif
    // Finishes the last bytes of a row, or the whole row where SSE2 is not available.
    for (; i < n; ++i) std::memcpy(out + 2 * i, &table.pairs[2 * std::size_t{row[i]}], 2);
}

}  // namespace

void fold_to_2bpp_into(std::span<const std::uint8_t> row, std::uint8_t dot_code,
                       std::span<std::uint8_t> out) {
    // Source byte i lands at 2i and 2i + 1, ahead of source bytes not yet read, so a row cannot be
    // folded over itself.
    assert(out.size() >= 2 * row.size());  // the caller gives room for the folded row
    // The table is rebuilt on each call. RowEncoder holds one for the whole job instead, which is
    // why it calls fold_row directly.
    const FoldTable table(dot_code);
    fold_row(row.data(), row.size(), table, dot_code, out.data());
}

Bytes fold_to_2bpp(std::span<const std::uint8_t> row, std::uint8_t dot_code) {
    Bytes out(2 * row.size());
    fold_to_2bpp_into(row, dot_code, out);
    return out;
}

namespace {

// Bit i of `equal` is set where s[i] == s[i + 1] (i + 1 < n), for the whole row at once: sixteen
// positions a compare. The coder then finds each triple and each run's end with a bit scan
// instead of looking at the bytes again, which is what screened rows (a few bytes of literal,
// a short run, again) cost most.
void mark_equal_neighbours(const std::uint8_t* s, std::size_t n, std::uint64_t* equal) {
    // One word more than the full words of n, so a row of 64 bytes uses two. The search for a
    // clear bit can then run off the end of the row into cleared bits without leaving the map.
    const std::size_t words = n / 64 + 1;
    std::fill(equal, equal + words, 0);
    std::size_t i = 0;
#if defined(__SSE2__)
    // The second load covers s + i + 1 to s + i + 16, so 17 bytes must remain, not 16.
    for (; i + 17 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
        const auto mask =
            static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))));
        equal[i / 64] |= mask << (i % 64);  // i is a multiple of 16: the mask never straddles words
    }
#endif
    // Handles the remaining pairs singly. Position n - 1 has no right neighbour and its bit stays
    // clear, which the triple and run searches rely on.
    for (; i + 1 < n; ++i) {
        if (s[i] == s[i + 1]) equal[i / 64] |= std::uint64_t{1} << (i % 64);
    }
}

// The first i >= from whose bit is set in `bits` (with `flip` all ones: whose bit is clear), or
// `limit` when there is none before the last word.
std::size_t next_bit(const std::uint64_t* bits, std::size_t words, std::size_t from, std::uint64_t flip,
                     std::size_t limit) {
    std::size_t w = from / 64;
    if (w >= words) return limit;
    // The exclusive-or turns a search for a clear bit into one for a set bit, and the shifted mask
    // removes positions before `from` in the first word. Later words need no mask.
    std::uint64_t word = (bits[w] ^ flip) & (~std::uint64_t{0} << (from % 64));
    while (word == 0) {
        if (++w == words) return limit;
        word = bits[w] ^ flip;
    }
    // The cap matters when looking for clear bits, since the unused bits after the row would also
    // match. The loop leaves `word` nonzero, so countr_zero finds a real position.
    return std::min(limit, w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
}

// The bit maps of one call, kept between calls so that row after row reuses them.
struct NeighbourMaps {
    // Both vectors keep the size of the longest row seen. Contents left from a longer row do no
    // harm, because the words in use are cleared or overwritten on each call and the rest are not
    // read.
    std::vector<std::uint64_t> equal, triple;
};

}  // namespace

// Appends the run-length code of one row. A literal is its length less one followed by the bytes,
// and a run is 1 minus its length, as a signed byte, followed by the value. The bytes A B C D D
// become 02 A B C FF D. Runs inside the row need at least three equal bytes, because a pair would
// save nothing once it interrupts a literal.
void packbits_append(std::span<const std::uint8_t> src, Bytes& out) {
    const std::size_t n = src.size();
    if (n == 0) return;
    // At most n + n/128 + 4 bytes: written through a pointer into that much room, then trimmed.
    // The room grows geometrically, so that row after row stays linear.
    const std::size_t start = out.size();
    const std::size_t needed = start + n + n / 128 + 4;
    if (out.capacity() < needed) out.reserve(std::max(needed, 2 * out.capacity()));
    // Makes the room addressable so the code can write through a raw pointer; the resize at the
    // end cuts it back to what was used. `o` is taken after this, as growing the vector may move
    // its storage.
    out.resize(needed);
    std::uint8_t* o = out.data() + start;
    const std::uint8_t* s = src.data();

    // One set for each thread, so concurrent jobs do not write into each other's maps.
    thread_local NeighbourMaps maps;
    const std::size_t words = n / 64 + 1;
    // The two vectors change size together here, so testing the first one answers for both.
    if (maps.equal.size() < words) {
        maps.equal.resize(words);
        maps.triple.resize(words);
    }
    std::uint64_t* equal = maps.equal.data();
    std::uint64_t* triple = maps.triple.data();
    mark_equal_neighbours(s, n, equal);
    // A triple starts at i where s[i] == s[i + 1] == s[i + 2]; the last bit of `equal` (position
    // n - 1) is clear, so no triple runs past the row.
    for (std::size_t w = 0; w < words; ++w) {
        // Brings the lowest bit of the next word into the top position, so that a triple over
        // bytes 63, 64 and 65 is still found.
        const std::uint64_t next = w + 1 < words ? equal[w + 1] << 63 : 0;
        triple[w] = equal[w] & ((equal[w] >> 1) | next);
    }

    std::size_t i = 0;
    while (i < n) {
        // The first position from i where three equal bytes start; else the last one or two bytes.
        std::size_t c = next_bit(triple, words, i, 0, n);
        // With no triple left, the last two bytes go to the run step, which writes an equal pair
        // as one run and unequal bytes as separate single bytes. Taking the larger of i and n - 2
        // keeps c from going backwards when one byte remains.
        if (c == n) c = std::max(i, n >= 2 ? n - 2 : 0);
        while (i < c) {
            // A literal's header holds 0 to 127, so longer stretches are split at 128 bytes.
            const std::size_t count = std::min<std::size_t>(c - i, 128);
            *o++ = static_cast<std::uint8_t>(count - 1);
            // The first test keeps the rounded-up reads inside the row, the second keeps the
            // writes inside the reserved room. Bytes written beyond the literal are overwritten by
            // the next output or removed by the final resize.
            if (i + count + 16 <= n && static_cast<std::size_t>(o - out.data()) + count + 16 <= needed) {
                // Whole 16-byte moves, allowed to run past the literal while both sides have room:
                // short literals are the common case in screened rows.
                for (std::size_t k = 0; k < count; k += 16) std::memcpy(o + k, s + i + k, 16);
            } else {
                std::memcpy(o, s + i, count);
            }
            o += count;
            i += count;
        }
        // The run from c ends after the first position whose byte differs from the next one's.
        const std::size_t end = next_bit(equal, words, c, ~std::uint64_t{0}, n - 1) + 1;
        std::size_t run = end - c;
        while (run > 0) {
            // 300 equal bytes are split into 128, 128 and 44, with the headers 0x81, 0x81 and
            // 0xD5.
            const std::size_t count = std::min<std::size_t>(run, 128);
            *o++ = static_cast<std::uint8_t>(1 - static_cast<int>(count));
            *o++ = s[c];
            run -= count;
        }
        // `end` lies beyond c, which is not before i, so each pass consumes at least one byte and
        // the loop finishes.
        i = end;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

Bytes packbits_encode(std::span<const std::uint8_t> row) {
    Bytes out;
    packbits_append(row, out);
    return out;
}

// ---- models and resolutions -------------------------------------------------------------------

namespace {

// Just 360sw has an observed dot-size code, so per_row_microweave_refusal turns the other modes
// away. 1440x1440ov and 2880x1440sw hold the same numbers and differ in name alone, so the name is
// what identifies a mode.
constexpr std::array<Escp2Resolution, 11> resolution_table{{
    {"360x90sw", 360, 90, 360, 0x33, std::nullopt, 2},
    {"360x180sw", 360, 180, 360, 0x31, std::nullopt, 2},
    {"360sw", 360, 360, 360, 0x31, 0x12, 2},
    {"720x360sw", 720, 360, 720, 0x21, std::nullopt, 2},
    {"720sw", 720, 720, 720, 0x21, std::nullopt, 2},
    {"1440x720sw", 1440, 720, 720, 0x21, std::nullopt, 2},
    {"1440x1440ov", 2880, 1440, 720, 0x25, std::nullopt, 2},
    {"2880x1440sw", 2880, 1440, 720, 0x25, std::nullopt, 2},
    {"5760x1440sw", 5760, 1440, 720, 0x25, std::nullopt, 2},
    {"2880x2880sw", 2880, 2880, 720, 0x25, std::nullopt, 2},
    {"5760x2880sw", 5760, 2880, 720, 0x25, std::nullopt, 2},
}};

}  // namespace

std::span<const Escp2Resolution> escp2_resolutions() {
    return resolution_table;
}

// Matches the name exactly, with case. The pointer refers to the static table, stays valid for the
// life of the program and must not be freed; an unknown name gives null.
const Escp2Resolution* find_escp2_resolution(std::string_view name) {
    for (const auto& r : resolution_table) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

Bytes model_preamble() {
    Bytes out = exit_packet_mode();
    append(out, esc_init());
    return out;
}

Bytes banded_setup_block() {
    return remote_command("SN");
}
Bytes banded_trailer_block() {
    return remote_command("JE");
}

Bytes borderless_block() {
    const std::uint8_t data[] = {0x00, 0x02};
    return remote_command("US", data);
}

const ModelParams& model_122() {
    // Created on first use and shared from then on, so the reference stays valid. model_97 differs
    // in its name and in one number, 612 where this has 936.
    static const ModelParams model{
        "model 122 (L1800, A3+ listing claim)", 5760, 1440, 936, 80, 4, 360, 14400};
    return model;
}

const ModelParams& model_97() {
    static const ModelParams model{
        "model 97 (P50/T60, L800 engine twin)", 5760, 1440, 612, 80, 4, 360, 14400};
    return model;
}

std::string_view evidence_grade_label(EvidenceGrade grade) {
    switch (grade) {
        case EvidenceGrade::Confirmed:
            return "CONFIRMED";
        case EvidenceGrade::VendorClaimed:
            return "VENDOR-CLAIMED (unverified)";
        case EvidenceGrade::Inference:
            return "INFERENCE (unverified)";
        case EvidenceGrade::Unverified:
            return "UNVERIFIED";
    }
    // A value outside the enumerators gets the weakest label, so an unknown grade never reads as
    // confirmed.
    return "UNVERIFIED";
}

BedProfile zuzur_bed_profile() {
    return {"ZUZUR A3 UV19-L1800 conversion",
            "the registration test of 2026-08-26",
            330.0,
            EvidenceGrade::VendorClaimed,
            true,
            false};
}

// ---- the composer -----------------------------------------------------------------------------

std::optional<std::string> per_row_microweave_refusal(const ModelParams& model,
                                                      const Escp2Resolution& resolution) {
    // Runs the same builders as the composer and throws their bytes away, so a caller can ask
    // about a mode before any planes exist. The first failure decides the text: units, then dot
    // size, then head resolution.
    auto units = unit_setup_observed(model.observed_unit_base, resolution.hres, resolution.vres);
    if (!units) return units.error();
    if (!resolution.observed_dot_size) {
        return fmt::format(
            "resolution {} has no capture-observed ESC ( e dot-size code. The working Windows stream ({}) "
            "covers 360x360 only, where it uses {:#04x} at offset {:#06x}. RasterLayout::PerRowMicroweave "
            "will not substitute the model XML's {:#04x} into a stream whose entire claim is that it "
            "reproduces observed bytes — compose at 360 dpi, or capture this mode from the Windows driver "
            "first",
            resolution.name, windows_capture, 0x12, observed_dot_size_offset, resolution.dot_size);
    }
    auto head = printhead_resolution_direct(model.resolution_scale, resolution.hres, resolution.vres);
    if (!head) return head.error();
    return std::nullopt;
}

namespace {

using ComposeResult = tl::expected<Bytes, D4PacketError>;

tl::unexpected<D4PacketError> refuse(std::string text) {
    return tl::unexpected(D4PacketError::malformed(std::move(text)));
}

constexpr std::string_view blank_job_text =
    "every plane of this job is blank, so RasterLayout::PerRowMicroweave would emit the setup block and "
    "nothing else — a stream that leaves the printer in graphics mode with no raster and (by design) no "
    "terminator. Refusing to compose it. The banded layout terminates an empty page with LF + FF, but FF "
    "moves the bed on this machine (a page eject moved it on 2026-08-24), so there is no safe empty-job "
    "stream to send. Send nothing instead.";

// Compares eight bytes at a time and the remainder singly; memcpy allows a start address of any
// alignment. An empty span counts as blank. The composer uses this to leave out rows, planes and
// bands without ink.
bool any_nonzero(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word != 0) return true;
    }
    for (; i < bytes.size(); ++i) {
        if (bytes[i] != 0) return true;
    }
    return false;
}

// Validation of the planes and the geometry, in the documented order.
std::optional<std::string> validate(const ModelParams& model, const Escp2Resolution& resolution,
                                    const JobGeometry& g, const std::vector<ChannelPlane>& planes,
                                    const JobOptions& options, std::uint8_t bits, std::size_t source_bytes) {
    if (planes.empty()) return "no channel planes given";
    for (std::size_t i = 0; i < planes.size(); ++i) {
        // Each plane is compared with those before it. A repeated channel would otherwise print
        // twice, as both layouts go through every plane given.
        for (std::size_t j = 0; j < i; ++j) {
            if (planes[j].channel == planes[i].channel) {
                return fmt::format("duplicate channel plane {}", channel_display_name(planes[i].channel));
            }
        }
    }
    // Must come before the later arithmetic, where height_px - 1 would wrap for a height of zero.
    if (g.width_px == 0 || g.height_px == 0) {
        return fmt::format("raster is {}x{} px; both dimensions must be nonzero", g.width_px, g.height_px);
    }
    if (options.band_rows == 0) return "band_rows must be >= 1";
    if (bits != 1 && bits != 2) {
        return fmt::format(
            "resolution {} declares escp2_bits = {}; only 1 and 2 are implemented (models 97/122 are 2 on "
            "every mode, model_97.xml:81 etc.)",
            resolution.name, bits);
    }
    // Computed in 64 bits before the comparison. At two bits per pixel the limit is 32767 source
    // bytes, a raster of 262136 pixels.
    const std::uint64_t out_bytes = std::uint64_t{bits} * source_bytes;
    if (out_bytes > 65535) {
        return fmt::format(
            "row of {} bytes ({} source bytes at {} bpp) exceeds the ESC i 16-bit bytes-per-row field",
            out_bytes, source_bytes, bits);
    }
    // Widened before multiplying, so that a plane's size is compared with the true product. After
    // this check, the row and band slices taken later stay inside the plane.
    const std::uint64_t plane_size = std::uint64_t{source_bytes} * g.height_px;
    const unsigned pad_bits = g.width_px % 8;
    // For a width of 13, five pixels fall in the last byte and the mask is 0xFF >> 5 = 0x07, its
    // three unused low bits. A width divisible by 8 has no unused bits and the row scan is
    // skipped.
    const std::uint8_t pad_mask = pad_bits == 0 ? 0 : static_cast<std::uint8_t>(0xFF >> pad_bits);
    for (const ChannelPlane& plane : planes) {
        if (plane.bytes.size() != plane_size) {
            return fmt::format("plane {} is {} bytes; {}x{} px at 1bpp needs {}",
                               channel_display_name(plane.channel), plane.bytes.size(), g.width_px,
                               g.height_px, plane_size);
        }
        if (pad_mask == 0) continue;
        for (std::uint32_t row = 0; row < g.height_px; ++row) {
            const std::uint8_t last = plane.bytes[(std::size_t{row} + 1) * source_bytes - 1];
            if (last & pad_mask) {
                return fmt::format(
                    "plane {} row {} has bits set past width {} in its final byte ({:#04x} & {:#04x}); pad "
                    "bits must be clear — at 2bpp they would fold to a real dot code and jet ink outside the "
                    "image",
                    channel_display_name(plane.channel), row, g.width_px, last, pad_mask);
            }
        }
    }
    const double width_mm = g.width_px / static_cast<double>(resolution.hres) * 25.4;
    const double height_mm = g.height_px / static_cast<double>(resolution.vres) * 25.4;
    // The raster and its offset together must fit the page, with half a millimetre allowed for
    // rounding between pixels and millimetres.
    if (width_mm + g.image_left_mm > g.page_width_mm + 0.5 ||
        height_mm + g.image_top_mm > g.page_length_mm + 0.5) {
        return fmt::format("raster ({:.1f}x{:.1f} mm at offset {}, {}) exceeds the {}x{} mm page", width_mm,
                           height_mm, real_text(g.image_left_mm), real_text(g.image_top_mm),
                           real_text(g.page_width_mm), real_text(g.page_length_mm));
    }
    // Points are 1/72 inch, so 936 points come to 330.2 mm.
    const double limit_mm = model.max_paper_width_pt / 72.0 * 25.4;
    if (g.page_width_mm > limit_mm) {
        return fmt::format(
            "page width {:.1f} mm exceeds {}'s declared limit {:.1f} mm — the bed-calibration print decides "
            "the real limit; pick the other model params to try beyond it",
            g.page_width_mm, model.name, limit_mm);
    }
    // The banded layout is exempt, since the composer ends its blank page with a line feed and a
    // form feed.
    if (options.layout == RasterLayout::PerRowMicroweave &&
        std::none_of(planes.begin(), planes.end(),
                     [](const ChannelPlane& p) { return any_nonzero(p.bytes); })) {
        return std::string(blank_job_text);
    }
    if (options.bed) {
        const BedProfile& bed = *options.bed;
        const double top = g.image_top_mm;
        // The first of two gates on a top offset. This one asks whether the caller meant it,
        // whatever kind of feed axis the profile describes.
        if (top > 0 && !options.allow_initial_bed_feed) {
            return fmt::format(
                "image_top_mm is {:.1f} mm, but this job did not ask for an initial bed feed. On the {} the "
                "feed axis IS the bed ({}), so a top offset inherited from a sheet-fed page layout drives "
                "the media out of the print zone before the first raster row — which is what happened on "
                "2026-08-26. Use JobGeometry::flatbed_for_raster (image_top_mm = 0), or set "
                "JobOptions::allow_initial_bed_feed if a bed movement is genuinely intended.",
                top, bed.name, bed.evidence);
        }
        // The second gate holds even when the caller opted in: where feeding moves the bed, an
        // offset also needs a calibrated origin.
        if (top > 0 && options.allow_initial_bed_feed && bed.feed_axis_is_bed && !bed.bed_origin_calibrated) {
            return fmt::format(
                "initial bed feed of {:.1f} mm was requested, but the bed origin of the {} has never been "
                "calibrated, so no feed distance can be justified. The 876-unit ({:.1f} mm) initial feed in "
                "the known-good Windows stream drove the media out of the print zone when replayed here "
                "({}). Compose with image_top_mm = 0 and position the media where the bed already is, or set "
                "bed_origin_calibrated after a calibration print measures the offset.",
                top, bed.name, 876.0 / 360.0 * 25.4, bed.evidence);
        }
        // The first row needs no advance, so n rows move the bed n - 1 steps: 3601 rows at 360 dpi
        // travel 254.0 mm. The initial feed is added to this for the comparison with the usable
        // travel.
        const double creep = (g.height_px - 1) / static_cast<double>(resolution.vres) * 25.4;
        if (bed.feed_axis_is_bed && top + creep > bed.usable_bed_travel_mm) {
            return fmt::format(
                "bed travel: this job commands {:.1f} mm of bed movement ({:.1f} mm initial feed + {:.1f} mm "
                "per-row creep), which exceeds the {:.1f} mm usable bed travel of the {} [{}]. On this "
                "machine the feed axis IS the bed ({}), so every commanded advance moves the media, not "
                "paper through a path. Reduce the raster height or the initial feed.",
                top + creep, top, creep, bed.usable_bed_travel_mm, bed.name,
                evidence_grade_label(bed.travel_grade), bed.evidence);
        }
        // Checked apart from the movement itself, because a short raster can still declare a long
        // page.
        if (bed.feed_axis_is_bed && g.page_length_mm > bed.usable_bed_travel_mm) {
            return fmt::format(
                "bed travel: this job declares a page length of {:.1f} mm (ESC ( C), which exceeds the "
                "{:.1f} mm usable bed travel of the {} [{}]. Page length is not metadata here — it is how "
                "far the engine believes it may drive the bed ({}). Derive it from the raster with "
                "flatbed::page_length_for_raster_mm instead of from a paper size.",
                g.page_length_mm, bed.usable_bed_travel_mm, bed.name, evidence_grade_label(bed.travel_grade),
                bed.evidence);
        }
    }
    return std::nullopt;
}

// Encodes one source row into `out`: folded to two bits when `bits` is 2, then run-length coded.
class RowEncoder {
public:
    // The scratch buffer is sized once for rows of source_bytes and then reused; a longer row
    // would not fit. With one bit per pixel it stays empty and the dot code has no effect.
    RowEncoder(std::uint8_t bits, std::uint8_t dot_code, std::size_t source_bytes)
        : bits_(bits), dot_code_(dot_code), table_(dot_code), folded_(bits == 2 ? 2 * source_bytes : 0) {}

    void append(std::span<const std::uint8_t> row, Bytes& out) {
        // One-bit rows go to the coder as they are. Each call codes one row by itself, so no run
        // crosses from one row into the next.
        if (bits_ != 2) {
            packbits_append(row, out);
            return;
        }
        assert(folded_.size() >= 2 * row.size());
        fold_row(row.data(), row.size(), table_, dot_code_, folded_.data());
        packbits_append(std::span<const std::uint8_t>(folded_).first(2 * row.size()), out);
    }

private:
    std::uint8_t bits_;
    std::uint8_t dot_code_;
    FoldTable table_;
    Bytes folded_;
};

void framing(Bytes& out, const ModelParams& model, const JobOptions& options) {
    append(out, model_preamble());
    // model_preamble already ends with ESC @, so the stream carries two resets in a row before
    // remote mode begins.
    append(out, esc_init());
    append(out, enter_remote_mode());
    // The layout decides the remote commands: four for the per-row stream, one for the banded one.
    // The optional paper path and borderless commands that follow are common to both.
    if (options.layout == RasterLayout::PerRowMicroweave) {
        append(out, remote_js());
        append(out, remote_ti(options.clock));
        append(out, remote_pm());
        append(out, remote_ir());
    } else {
        append(out, banded_setup_block());
    }
    if (options.paper_path) append(out, remote_pp(*options.paper_path));
    if (options.borderless) {
        append(out, remote_fp(model.borderless_left_margin));
        append(out, borderless_block());
    }
    // Has to come last: the graphics commands that the composer appends next are not remote
    // commands.
    append(out, exit_remote_mode());
}

}  // namespace

tl::expected<Bytes, D4PacketError> compose_escp2_job(const ModelParams& model,
                                                     const Escp2Resolution& resolution, const JobGeometry& g,
                                                     std::vector<ChannelPlane> planes,
                                                     const JobOptions& options) {
    const std::uint8_t bits = options.force_one_bit ? 1 : resolution.escp2_bits;
    // Rounds up to whole bytes, so 13 pixels take 2. Widening the width before adding 7 avoids a
    // wrap in 32 bits where size_t is larger.
    const std::size_t source_bytes = (std::size_t{g.width_px} + 7) / 8;
    if (auto refusal = validate(model, resolution, g, planes, options, bits, source_bytes))
        return refuse(*refusal);

    auto page_len = mm_to_units(g.page_length_mm, resolution.vres);
    if (!page_len) return refuse(page_len.error());
    // The page width is measured with vres, not hres, because unit_setup derives the page unit
    // from vres. The left offset below uses the horizontal unit and therefore hres.
    auto page_width = mm_to_units(g.page_width_mm, resolution.vres);
    if (!page_width) return refuse(page_width.error());
    auto left = mm_to_units(g.image_left_mm, resolution.hres);
    if (!left) return refuse(left.error());
    auto top = mm_to_units(g.image_top_mm, resolution.vres);
    if (!top) return refuse(top.error());
    // Without given margins the printable area runs from 0 to the full page length.
    const auto [margin_top, margin_bottom] = options.margins.value_or(std::pair{0u, *page_len});

    // validate has capped this product at 65535, so the cast loses nothing.
    const auto bytes_per_row = static_cast<std::uint16_t>(bits * source_bytes);
    const auto row_of = [&](const ChannelPlane& plane, std::uint32_t row) {
        return std::span<const std::uint8_t>(plane.bytes)
            .subspan(std::size_t{row} * source_bytes, source_bytes);
    };

    Bytes out;
    // Room for the worst case, reserved once: the folded planes, the run-length coder's one header
    // byte per 128 and its row slack, and each row's commands. Only the pages written are touched,
    // and a stream that outgrew a smaller guess was copied whole into a buffer twice its size.
    std::size_t plane_total = 0;
    for (const auto& p : planes) plane_total += p.bytes.size();
    const std::size_t plane_rows = planes.size() * std::size_t{g.height_px};
    // On 2 MiB pages where the kernel allows: a few faults for the stream instead of thousands.
    reserve_with_huge_pages(out, 4096 + bits * plane_total + bits * plane_total / 128 + 64 * plane_rows);
    // Both layouts can still refuse after this point. The bytes written so far are then dropped
    // with `out`, and the caller receives the error alone.
    framing(out, model, options);
    RowEncoder encoder(bits, options.dot_code, source_bytes);

    if (options.layout == RasterLayout::PerRowMicroweave) {
        // Asks all three questions at once, so the checks on `units` and `head` below repeat
        // answers already known and mainly guard the dereferences.
        if (auto why = per_row_microweave_refusal(model, resolution)) return refuse(std::move(*why));
        auto units = unit_setup_observed(model.observed_unit_base, resolution.hres, resolution.vres);
        if (!units) return refuse(units.error());
        auto head = printhead_resolution_direct(model.resolution_scale, resolution.hres, resolution.vres);
        if (!head) return refuse(head.error());
        append(out, graphics_mode());
        append(out, *units);
        append(out, print_direction(options.direction));
        append(out, microweave(0x01));
        append(out, select_dot_size(*resolution.observed_dot_size));
        append(out, page_length(*page_len));
        append(out, page_format(margin_top, margin_bottom));
        append(out, paper_dimension(*page_width, *page_len));
        append(out, color_mode());
        append(out, *head);

        // Black, cyan, magenta, yellow, light cyan, light magenta, whatever order the planes came in.
        std::vector<const ChannelPlane*> ordered;
        // Goes through the fixed channel order on the outside and the planes on the inside. The
        // stored pointers refer to `planes`, which is not changed while they are in use.
        for (Escp2Channel c : all_escp2_channels) {
            for (const auto& p : planes) {
                if (p.channel == c) ordered.push_back(&p);
            }
        }
        // Holds the advance still owed since the last printed row, starting with the top offset.
        // With an offset of 0 and two blank rows it grows to 2, the third row sends a feed of 2,
        // and the count restarts at 1.
        std::uint32_t feed = *top;
        for (std::uint32_t row = 0; row < g.height_px; ++row) {
            bool printed = false;
            for (const ChannelPlane* plane : ordered) {
                const auto bytes = row_of(*plane, row);
                if (!any_nonzero(bytes)) continue;
                // The feed is sent once, ahead of the row's first plane with ink; the other planes
                // print on the same line. A row without ink sends nothing, and blank rows at the
                // end are never fed.
                if (!printed) {
                    append_extended_u32(out, 'v', feed);
                    printed = true;
                }
                // Repeated for each plane, even at zero, because the carriage return after the
                // previous plane has moved the position back.
                append_extended_u32(out, '$', *left);
                append_raster_header(out, channel_colorbyte(plane->channel), bits, bytes_per_row, 1);
                encoder.append(bytes, out);
                out.push_back(0x0D);
            }
            feed = printed ? 1 : feed + 1;
        }
        // Ends without a form feed, a reset or a trailing remote block, unlike the banded layout.
        // No page eject is sent, so the caller must not expect one.
        return out;
    }

    // This layout takes its units from the model's own scale and derives the head resolution from
    // nozzle separation, so its setup bytes can differ from the per-row ones at the same
    // resolution.
    auto units = unit_setup_from_model(model.unit_scale, resolution.hres, resolution.vres);
    if (!units) return refuse(units.error());
    auto head = printhead_resolution_banded(model.resolution_scale, model.nozzle_separation,
                                            model.base_separation, resolution.base_res);
    if (!head) return refuse(head.error());
    append(out, graphics_mode());
    append(out, *units);
    append(out, color_mode());
    append(out, microweave(0x00));
    append(out, print_direction(options.direction));
    // Sent just when the direction value is nonzero and the mode is finer across than its base
    // resolution: 1440x720sw, with a base of 720, qualifies, and 720sw does not.
    if (options.direction != 0 && resolution.hres > resolution.base_res) append(out, head_speed());
    append(out, select_dot_size(resolution.dot_size));
    append(out, *head);
    append(out, page_length(*page_len));
    append(out, page_format(margin_top, margin_bottom));
    append(out, paper_dimension(*page_width, *page_len));

    bool any_band = false;
    std::uint64_t previous = 0;
    for (std::uint32_t first = 0; first < g.height_px; first += options.band_rows) {
        // The last band takes what is left: 100 rows in bands of 48 give 48, 48 and 4.
        const std::uint32_t band = std::min<std::uint32_t>(options.band_rows, g.height_px - first);
        const auto band_bytes = [&](const ChannelPlane& p) {
            return std::span<const std::uint8_t>(p.bytes).subspan(std::size_t{first} * source_bytes,
                                                                  std::size_t{band} * source_bytes);
        };
        // A band without ink sends nothing, not even a feed. `previous` stays where it was, so the
        // next printed band's feed covers the gap.
        if (std::none_of(planes.begin(), planes.end(),
                         [&](const auto& p) { return any_nonzero(band_bytes(p)); })) {
            continue;
        }
        // Feeds are relative to the last printed band. With a top offset of 10 and bands of 48, a
        // first band, a blank one and a third send feeds of 10 and then 96, since the third starts
        // at 106.
        const std::uint64_t here = std::uint64_t{*top} + first;
        append(out, vertical_feed(static_cast<std::uint32_t>(here - previous)));
        previous = here;
        any_band = true;
        // Planes print in the order the caller gave them, whereas the per-row layout sorts them by
        // channel.
        for (const ChannelPlane& plane : planes) {
            if (!any_nonzero(band_bytes(plane))) continue;
            // A zero offset sends no positioning here, because the line already starts at the left
            // after a carriage return.
            if (*left != 0) append(out, horizontal_position(*left));
            append(out, raster_header(channel_colorbyte(plane.channel), bits, bytes_per_row,
                                      static_cast<std::uint16_t>(band)));
            // One header covers the whole band, but each row is still coded separately. Blank rows
            // inside the band are included, as the header promises `band` rows.
            for (std::uint32_t r = 0; r < band; ++r) encoder.append(row_of(plane, first + r), out);
            out.push_back(0x0D);
        }
    }
    // A page on which no band was printed gets a line feed before the form feed that ends the
    // page.
    if (!any_band) out.push_back(0x0A);
    out.push_back(0x0C);
    // After the form feed the printer is reset and remote mode is entered again for the closing
    // commands. It has to be left once more, or the next data would be read as remote commands.
    append(out, esc_init());
    append(out, enter_remote_mode());
    append(out, remote_ld());
    append(out, banded_trailer_block());
    append(out, exit_remote_mode());
    return out;
}

}  // namespace quorvex::protocol
