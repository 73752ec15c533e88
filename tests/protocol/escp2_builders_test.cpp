// The ESC/P2 vocabulary byte for byte: framing, remote commands, setup and raster commands, the
// unit and resolution rules with their refusals, two-bit folding and the run-length encoder.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "escp2_hex.h"
#include "protocol/escp2.h"

namespace quorvex::protocol {
namespace {
using testing::hex;
using testing::show;

struct Golden {
    const char* name;
    Bytes bytes;
    const char* expected;
};

// The expected text is parsed and printed again before the comparison, so its spacing and letter
// case don't matter. The trace names the row, which the compared values alone would not.
void expect_golden(const std::vector<Golden>& table) {
    for (const Golden& g : table) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(show(g.bytes), show(hex(g.expected)));
    }
}

// On a refusal this records a failure and returns no bytes, so the table can still be built and
// the row fails its comparison as well. The arguments are evaluated before expect_golden sets its
// trace, so the first of the two failures carries the refusal's text but not the row's name.
Bytes ok(const Refusable<Bytes>& r) {
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Bytes{};
}

// A remote command is two letters, a little-endian length, a zero byte that the length includes,
// and the data: JS with three data bytes says 04 00. LD is the exception, with length 0 and
// nothing after it. The year in TI is high byte first, 07 EA for 2026, while PP writes 0xFE01 low
// byte first as 01 FE. FP holds a negated value: -80 in 16 bits is FF B0, sent as B0 FF.
TEST(Escp2Builders, FramingAndRemoteCommands) {
    const std::uint8_t three_zero[] = {0, 0, 0};
    expect_golden({
        {"exit packet mode", exit_packet_mode(),
         "00 00 00 1B 01 40 45 4A 4C 20 31 32 38 34 2E 34 0A 40 45 4A 4C 20 20 20 20 20 0A"},
        {"ESC @", esc_init(), "1B 40"},
        {"enter remote mode", enter_remote_mode(), "1B 28 52 08 00 00 52 45 4D 4F 54 45 31"},
        {"exit remote mode", exit_remote_mode(), "1B 00 00 00"},
        {"JS through remote_command", remote_command("JS", three_zero), "4A 53 04 00 00 00 00 00"},
        {"JS", remote_js(), "4A 53 04 00 00 00 00 00"},
        {"TI without a clock", remote_ti(std::nullopt), "54 49 08 00 00 00 00 00 00 00 00 00"},
        {"TI 2026-08-26 14:05:09", remote_ti(JobClock{2026, 8, 26, 14, 5, 9}),
         "54 49 08 00 00 07 EA 08 1A 0E 05 09"},
        {"PM", remote_pm(), "50 4D 02 00 00 00"},
        {"IR", remote_ir(), "49 52 02 00 00 03"},
        {"PP", remote_pp(0xFE01), "50 50 03 00 00 01 FE"},
        {"FP for 80", remote_fp(80), "46 50 03 00 00 B0 FF"},
        {"LD", remote_ld(), "4C 44 00 00"},
        {"SN", banded_setup_block(), "53 4E 01 00 00"},
        {"JE", banded_trailer_block(), "4A 45 01 00 00"},
        {"US", borderless_block(), "55 53 03 00 00 00 02"},
        {"a remote command without data", remote_command("VI"), "56 49 01 00 00"},
        {"preamble", model_preamble(),
         "00 00 00 1B 01 40 45 4A 4C 20 31 32 38 34 2E 34 0A 40 45 4A 4C 20 20 20 20 20 0A 1B 40"},
    });
}

// The ESC ( commands put a little-endian byte count after their letter, and their numbers are
// little-endian too: 1440 is 05A0 and goes out as A0 05. In the raster header 284 bytes per row
// becomes 1C 01, followed by the row count. Most of these values differ from their neighbours, so
// swapped arguments or bytes change the output.
TEST(Escp2Builders, SetupPositioningAndRaster) {
    expect_golden({
        {"graphics mode", graphics_mode(), "1B 28 47 01 00 01"},
        {"print direction", print_direction(1), "1B 55 01"},
        {"microweave on", microweave(1), "1B 28 69 01 00 01"},
        {"microweave off", microweave(0), "1B 28 69 01 00 00"},
        {"head speed", head_speed(), "1B 28 73 01 00 02"},
        {"dot size", select_dot_size(0x12), "1B 28 65 02 00 00 12"},
        {"page length", page_length(0x01020304), "1B 28 43 04 00 04 03 02 01"},
        {"page format, top first", page_format(0, 1440), "1B 28 63 08 00 00 00 00 00 A0 05 00 00"},
        {"paper dimension, width first", paper_dimension(1134, 425),
         "1B 28 53 08 00 6E 04 00 00 A9 01 00 00"},
        {"colour mode", color_mode(), "1B 28 4B 02 00 00 02"},
        {"vertical feed", vertical_feed(36), "1B 28 76 04 00 24 00 00 00"},
        {"horizontal position", horizontal_position(71), "1B 28 24 04 00 47 00 00 00"},
        {"raster header", raster_header(0x12, 2, 284, 1), "1B 69 12 01 02 1C 01 01 00"},
        {"ESC ( U at 360 x 360, per-row", ok(unit_setup_observed(1440, 360, 360)),
         "1B 28 55 05 00 04 04 04 A0 05"},
        {"ESC ( U at 720 x 360, banded", ok(unit_setup_from_model(5760, 720, 360)),
         "1B 28 55 05 00 10 10 08 80 16"},
        {"ESC ( U at 5760 x 2880, banded", ok(unit_setup_from_model(5760, 5760, 2880)),
         "1B 28 55 05 00 02 02 01 80 16"},
        {"ESC ( D at 360 x 360, per-row", ok(printhead_resolution_direct(14400, 360, 360)),
         "1B 28 44 04 00 40 38 28 28"},
        {"ESC ( D banded, base 360", ok(printhead_resolution_banded(14400, 4, 360, 360)),
         "1B 28 44 04 00 40 38 A0 28"},
        {"ESC ( D banded, base 720", ok(printhead_resolution_banded(14400, 4, 360, 720)),
         "1B 28 44 04 00 40 38 A0 14"},
    });
}

// The divisors behind these refusals are 5760 / 720 = 8 and the like, each sent in one byte. A
// resolution must divide the scale exactly and the quotient must be at most 255; zero is refused
// with the same text as a number that doesn't divide. Since 5760 / 16 = 360 and 14400 / 50 = 288,
// both are too large.
TEST(Escp2Builders, UnitAndResolutionRefusals) {
    struct Case {
        const char* name;
        Refusable<Bytes> result;
        const char* text;
    };
    // Where both resolutions are bad, the row fixes which is named. With hres 9 and vres 7 the
    // error is about 7, although 5760 / 9 = 640 wouldn't fit a byte either. In the banded ESC ( D,
    // 100 x 14400 / 360 = 4000 is reported before 14400 / 50 = 288.
    const Case cases[] = {
        {"banded vres 7, before hres", unit_setup_from_model(5760, 9, 7),
         "resolution 7 dpi does not divide unit scale 5760"},
        {"banded hres 7", unit_setup_from_model(5760, 7, 360),
         "resolution 7 dpi does not divide unit scale 5760"},
        {"banded vres 0", unit_setup_from_model(5760, 360, 0),
         "resolution 0 dpi does not divide unit scale 5760"},
        {"banded divisor above a byte", unit_setup_from_model(5760, 360, 16),
         "unit divisor 360 does not fit in one byte"},
        {"per-row vres 2880", unit_setup_observed(1440, 5760, 2880),
         "resolution 2880 dpi does not divide the observed ESC ( U base 1440 (capture offset 0x0056)"},
        {"per-row divisor above a byte", unit_setup_observed(1440, 360, 5),
         "unit divisor 288 does not fit in one byte"},
        {"direct vres 7", printhead_resolution_direct(14400, 360, 7),
         "vres 7 dpi does not divide the ESC ( D scale 14400"},
        {"direct hres 0", printhead_resolution_direct(14400, 0, 360),
         "hres 0 dpi does not divide the ESC ( D scale 14400"},
        {"direct vres quotient", printhead_resolution_direct(14400, 360, 50),
         "ESC ( D vres 288 exceeds one byte"},
        {"direct hres quotient", printhead_resolution_direct(14400, 50, 360),
         "ESC ( D hres 288 exceeds one byte"},
        {"banded base_res 7", printhead_resolution_banded(14400, 4, 360, 7),
         "base_res 7 does not divide resolution scale 14400"},
        {"banded base_res 0", printhead_resolution_banded(14400, 4, 360, 0),
         "base_res 0 does not divide resolution scale 14400"},
        {"banded yres before xres", printhead_resolution_banded(14400, 100, 360, 50),
         "ESC ( D yres 4000 exceeds one byte"},
        {"banded xres", printhead_resolution_banded(14400, 4, 360, 50), "ESC ( D xres 288 exceeds one byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The streamed value is evaluated when the assertion fails, which is when the result does
        // hold bytes, so the dereference is valid there.
        ASSERT_FALSE(c.result) << show(*c.result);
        EXPECT_EQ(c.result.error(), c.text);
    }
}

// The length is divided by 25.4, multiplied by the resolution and rounded to the nearest unit:
// 330.2 mm at 360 dpi is 13 inches, 4680 units. The pair 0.0705 and 0.0352 lies just below one
// unit and just below half a unit, giving 1 and 0. Minus zero is not treated as negative.
TEST(Escp2Builders, MillimetresToUnits) {
    struct Case {
        double mm;
        double dpi;
        std::uint32_t units;
    };
    for (const Case& c :
         {Case{25.4, 360, 360}, Case{0.0705, 360, 1}, Case{-0.0, 360, 0}, Case{2.54, 360, 36},
          Case{0.0352777, 720, 1}, Case{0.035, 720, 1}, Case{0.0352, 360, 0}, Case{330.2, 360, 4680}}) {
        SCOPED_TRACE(c.mm);
        auto units = mm_to_units(c.mm, c.dpi);
        ASSERT_TRUE(units) << units.error();
        EXPECT_EQ(*units, c.units);
    }
    // Exactly half a unit (12.7 mm at 1 dpi) rounds away from zero.
    EXPECT_EQ(*mm_to_units(12.7, 1), 1u);
    struct Refusal {
        double mm;
        const char* text;
    };
    // The last value is finite and non-negative but comes to about 5.7 billion units, above
    // 4294967295, so the range must be checked before the conversion to 32 bits. NaN fails every
    // ordinary comparison and needs a check that doesn't let it through.
    for (const Refusal& r :
         {Refusal{-0.001, "geometry value -0.001 mm is not a finite non-negative length"},
          Refusal{std::nan(""), "geometry value NaN mm is not a finite non-negative length"},
          Refusal{std::numeric_limits<double>::infinity(),
                  "geometry value inf mm is not a finite non-negative length"},
          Refusal{400000000, "geometry value 400000000 mm overflows 32-bit device units at 360 dpi"}}) {
        SCOPED_TRACE(r.text);
        auto units = mm_to_units(r.mm, 360);
        ASSERT_FALSE(units);
        EXPECT_EQ(units.error(), r.text);
    }
}

// A header byte h up to 0x7F precedes h + 1 literal bytes, and a run of n is headed by 1 - n as a
// signed byte. So FD 41 is four times 41, and 200 zeros become 81 00 for 128 and B9 00 for 72. Two
// equal bytes inside a row don't start a run; three do. In a stretch without a triple the last two
// bytes are encoded apart, which is why five distinct bytes end in 00 04 00 05.
TEST(Escp2Builders, PackbitsEncodesEveryReferenceRow) {
    struct Case {
        const char* name;
        Bytes row;
        const char* encoded;
    };
    const Case cases[] = {
        {"no three equal", hex("41 42 43"), "00 41 00 42 00 43"},
        {"five distinct", hex("01 02 03 04 05"), "02 01 02 03 00 04 00 05"},
        {"ends in a pair", hex("41 42 42"), "00 41 FF 42"},
        {"one run", hex("41 41 41 41"), "FD 41"},
        {"200 zeros", Bytes(200, 0), "81 00 B9 00"},
        {"129 zeros", Bytes(129, 0), "81 00 00 00"},
        {"one byte", hex("41"), "00 41"},
        {"empty", Bytes{}, ""},
        {"literal then run", hex("01 02 07 07 07"), "01 01 02 FE 07"},
        {"folded full row", hex("FF FF"), "FF FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(packbits_encode(c.row)), show(hex(c.encoded)));
    }
    // A literal stretch longer than 128 bytes splits into records of at most 128.
    Bytes ramp(300);
    // The values wrap at 256, but neighbours still differ, so the row has no run anywhere.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i);
    const Bytes encoded = packbits_encode(ramp);
    ASSERT_EQ(encoded.size(), 300u + 2 + 1 + 2);  // 128 + 128 + 42 literal, then two one-byte records
    EXPECT_EQ(encoded[0], 0x7F);
    EXPECT_EQ(encoded[129], 0x7F);
    // This header comes after two full records of 129 bytes, one header and 128 literals each. The
    // last two bytes of the row are not part of this record, which leaves 298 - 256 = 42.
    EXPECT_EQ(encoded[258], 41);  // 42 bytes
    EXPECT_EQ(show(Bytes(encoded.end() - 4, encoded.end())), "00 2A 00 2B");
}

// Each bit becomes a two-bit pixel, highest bit first, so a row doubles in length. A5 is 1010
// 0101: with code 3 its halves become CC and 33, with code 1 they become 44 and 11.
TEST(Escp2Builders, FoldToTwoBits) {
    struct Case {
        Bytes row;
        const char* folded;
    };
    for (const Case& c : {Case{hex("80"), "C0 00"}, Case{hex("A5"), "CC 33"}, Case{hex("FF"), "FF FF"},
                          Case{hex("01 10"), "00 03 03 00"}, Case{Bytes{}, ""}}) {
        SCOPED_TRACE(show(c.row));
        EXPECT_EQ(show(fold_to_2bpp(c.row, 3)), show(hex(c.folded)));
    }
    EXPECT_EQ(show(fold_to_2bpp(hex("A5"), 1)), "44 11")
        << "a smaller drop code lands in the same pixel slots";
}

// The encoder and the fold work many bytes at a time; these compare them with one byte at a time
// on rows of every length around the block and word sizes, so that a triple, a run's end or a
// folded byte lands on each side of a boundary and in the tail.
Bytes packbits_one_byte_at_a_time(const Bytes& s) {
    Bytes out;
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t c = i;
        while (c + 2 < n && !(s[c] == s[c + 1] && s[c] == s[c + 2])) ++c;
        // The max keeps c from falling behind i when fewer than two bytes are left, and the test
        // on n keeps n - 2 from wrapping for a one-byte row. For 41 42 42 it gives c = 1: one
        // literal, then the pair as a run.
        if (c + 2 >= n) c = std::max(i, n >= 2 ? n - 2 : 0);  // no triple: the last two stand apart
        while (i < c) {
            const std::size_t count = std::min<std::size_t>(c - i, 128);
            out.push_back(static_cast<std::uint8_t>(count - 1));
            out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(i),
                       s.begin() + static_cast<std::ptrdiff_t>(i + count));
            i += count;
        }
        // The run has at least one byte, because c is always below n here. That is how a lone byte
        // near the end of a row gets its own record.
        std::size_t end = c + 1;
        while (end < n && s[end] == s[c]) ++end;
        for (std::size_t run = end - c; run > 0;) {
            const std::size_t count = std::min<std::size_t>(run, 128);
            // For 128 bytes this is -127, stored as 0x81. For a single byte it is 0, the same
            // header as a literal of one, so the two forms agree.
            out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(count)));
            out.push_back(s[c]);
            run -= count;
        }
        i = end;
    }
    return out;
}

TEST(Escp2Builders, PackbitsMatchesTheBytewiseEncoderAtEveryLength) {
    // The seed is fixed, so each run of the test sees the same rows and a failure can be repeated.
    std::mt19937 random(5);
    // Short runs of a few values: triples and pairs start at every offset.
    const auto screened_row = [&](std::size_t n, unsigned longest_run) {
        // About a quarter of the runs draw a value from the full byte range and the rest draw 0, 1
        // or 2, so adjacent runs often share a value and merge into longer ones. The last run is
        // cut to make the row exactly n bytes.
        Bytes row;
        while (row.size() < n) {
            const auto value = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : random() % 3);
            row.insert(row.end(), std::min<std::size_t>(1 + random() % longest_run, n - row.size()), value);
        }
        return row;
    };
    // Short rows are tried at every length, because there the rule for the last two bytes
    // interacts with triples near the end, and because 64 falls inside the range.
    for (std::size_t n = 0; n <= 70; ++n) {
        for (unsigned longest_run : {2u, 4u, 40u}) {
            for (int trial = 0; trial < 8; ++trial) {
                const Bytes row = screened_row(n, longest_run);
                ASSERT_EQ(show(packbits_encode(row)), show(packbits_one_byte_at_a_time(row))) << show(row);
            }
        }
    }
    // Around the 64-position words the encoder marks equal neighbours in, and the 128-byte counts.
    for (std::size_t n : {63u, 64u, 65u, 127u, 128u, 129u, 191u, 192u, 193u, 300u, 947u, 1893u}) {
        // The limit of 300 lets a single run pass both the 128-byte count and several 64-position
        // words, while 2 yields rows made mostly of literals.
        for (unsigned longest_run : {2u, 3u, 40u, 300u}) {
            for (int trial = 0; trial < 4; ++trial) {
                const Bytes row = screened_row(n, longest_run);
                ASSERT_EQ(show(packbits_encode(row)), show(packbits_one_byte_at_a_time(row))) << show(row);
            }
        }
    }
    // One encoder used for rows of different lengths one after the other: a longer row before a
    // shorter one leaves nothing of itself behind.
    Bytes long_row = screened_row(1893, 3), short_row = screened_row(70, 3);
    // The short row is made to end in a triple, so its last run stops exactly at the end of the
    // row. Marks left over from the longer row would lie just beyond that point, where they could
    // stretch the run.
    std::fill(short_row.end() - 3, short_row.end(), std::uint8_t{9});
    ASSERT_EQ(show(packbits_encode(long_row)), show(packbits_one_byte_at_a_time(long_row)));
    ASSERT_EQ(show(packbits_encode(short_row)), show(packbits_one_byte_at_a_time(short_row)));
}

TEST(Escp2Builders, FoldMatchesBitByBitAtEveryLength) {
    Bytes every(256);
    // Multiplying by an odd number and adding a constant permutes the 256 values, so none is
    // missing or repeated, and neighbouring bytes differ by more than a plain count would give.
    for (unsigned b = 0; b < 256; ++b) every[b] = static_cast<std::uint8_t>(b * 167 + 13);  // each value once
    for (std::uint8_t code = 0; code <= 3; ++code) {
        // The lengths lie on and beside multiples of 16, so block and tail handling are both
        // entered, the tail with one byte as well as fifteen.
        for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 100u, 256u}) {
            const Bytes row(every.begin(), every.begin() + static_cast<std::ptrdiff_t>(n));
            Bytes expected(2 * n, 0);
            for (std::size_t i = 0; i < n; ++i) {
                for (unsigned pixel = 0; pixel < 8; ++pixel) {
                    if (row[i] & (0x80u >> pixel)) {
                        // Pixels 0 to 3 go to the first output byte and 4 to 7 to the second, the
                        // leftmost in the top bits. Pixel 5 lands in the second byte shifted by 6
                        // - 2 = 4.
                        expected[2 * i + pixel / 4] |=
                            static_cast<std::uint8_t>(code << (6 - 2 * (pixel % 4)));
                    }
                }
            }
            SCOPED_TRACE(::testing::Message() << "code " << int{code} << ", " << n << " bytes");
            EXPECT_EQ(show(fold_to_2bpp(row, code)), show(expected));
        }
    }
}

// A code of 7 needs three bits and would spill into the neighbouring pixel. The limit is an
// assertion, so with NDEBUG defined there is nothing to observe and the test reports itself as
// skipped instead of passing.
TEST(Escp2Builders, ADotCodeWiderThanTwoBitsStopsADebugBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    // The call is expected to end the process, so the framework runs it in a child. The text must
    // match the message on its standard error, so rewording the asserted condition breaks this
    // test.
    EXPECT_DEATH(fold_to_2bpp(hex("80"), 7), "dot_code <= 3");
#endif
}

}  // namespace
}  // namespace quorvex::protocol
