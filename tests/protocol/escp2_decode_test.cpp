// The stream decoder and send gate, fed as a hostile party would: truncated payloads, rows that
// overrun, letters in the wrong mode, lines that never end. And the round trip: every per-row job
// passes, and its raster reads back to the planes it was made of.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "escp2_hex.h"
#include "protocol/decode.h"
#include "protocol/escp2.h"
#include "protocol/remote.h"

namespace quorvex::protocol {
namespace {
using testing::ascii;
using testing::hex;
using testing::show;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The gate returns a refusal text, or an empty optional when the stream may go out. Mapping the
// empty optional to a fixed phrase lets passing and refused cases share one string column.
std::string verdict(const Bytes& stream) {
    return decode_escp2_stream(stream).value_or("(may be sent)");
}

std::string refused_count(int n) {
    return "Refused: " + std::to_string(n) +
           " part(s) of this stream could not be decoded, so it is not sent.";
}

// Composes 8 dots by 2 rows, one byte per row: FF is a solid first row, 00 a blank second one. A
// failed composition returns no bytes, and an empty stream passes the gate, so the EXPECT_TRUE
// here is what reports the failure.
Bytes small_job() {
    auto job = compose_escp2_job(model_122(), *find_escp2_resolution("360sw"), {10, 10, 0, 0, 8, 2},
                                 {{Escp2Channel::Black, hex("FF 00")}}, {});
    EXPECT_TRUE(job);
    return job ? *job : Bytes{};
}

// The exact text is compared, which also fixes the order of the gate's checks: undecodable parts
// are reported before a page eject, as 0C 41 shows with a count of 1 and no mention of the eject.
TEST(Escp2Gate, Verdicts) {
    const Bytes remote_ld_block = cat({enter_remote_mode(), remote_ld(), exit_remote_mode()});
    const Bytes ejl_ok = cat({hex("1B 01"), ascii("@EJL X\x01"), hex("0A")});
    // The line feed comes after 2 + 5 + 200 = 207 bytes, too late to end an EJL line, and the
    // whole input then counts as one undecodable part.
    Bytes long_ejl = cat({hex("1B 01"), ascii("@EJL "), Bytes(200, 'A'), hex("0A")});
    // Sizes are little-endian: 80 00 is 128 bytes per row, 01 00 is one row. Counter 7F announces
    // 127 + 1 = 128 literal bytes, the most a counter can state; the matching repeat in the table
    // is 81, since 257 - 129 = 128.
    Bytes rle_128 = cat({hex("1B 69 00 01 02 80 00 01 00 7F"), Bytes(128, 0x55)});
    struct Case {
        const char* name;
        Bytes stream;
        std::string verdict;
    };
    // The gate counts parts, not bytes. An unsupported compression at the very end is 1 part, and
    // with a byte after it 2, because what follows becomes a part of its own. Where counter 80 is
    // skipped, FF 00 alone fills the two-byte row, as 257 - 255 = 2.
    const Case cases[] = {
        {"empty", {}, "(may be sent)"},
        {"two resets", hex("1B 40 1B 40"), "(may be sent)"},
        {"a reset and a stray byte", hex("1B 40 41"), refused_count(1)},
        {"a per-row job", small_job(), "(may be sent)"},
        {"the job and a page eject", cat({small_job(), hex("0C")}),
         "Refused: the stream contains a page eject, which moves the bed."},
        {"the job and an LD block", cat({small_job(), remote_ld_block}),
         "Refused: the stream contains the remote command LD, which this path never sends."},
        {"ESC ( U with 5 parameters", hex("1B 28 55 05 00 04 04 04 A0 05"), "(may be sent)"},
        {"ESC ( U with 3 parameters", hex("1B 28 55 03 00 04 04 04"), refused_count(1)},
        {"ESC ( R in another form", hex("1B 28 52 01 00 00"), refused_count(1)},
        {"a row decoding to 3 bytes against 2, then its bytes", hex("1B 69 00 01 02 02 00 01 00 02 FF FF FF"),
         refused_count(2)},
        {"a raw payload cut short", cat({hex("1B 69 00 00 01 0A 00 02 00"), Bytes(15, 0xAA)}),
         refused_count(1)},
        {"a literal of 128", rle_128, "(may be sent)"},
        {"a repeat of 128", hex("1B 69 00 01 02 80 00 01 00 81 55"), "(may be sent)"},
        {"the no-op counter 0x80 stands for nothing", hex("1B 69 00 01 02 02 00 01 00 80 FF 00"),
         "(may be sent)"},
        {"remote letters in ESC/P2 mode", hex("4A 53 04 00 00 00 00 00"), refused_count(1)},
        {"an unknown remote command", cat({enter_remote_mode(), hex("5A 5A 01 00 00"), exit_remote_mode()}),
         refused_count(1)},
        {"lower-case letters in remote mode",
         cat({enter_remote_mode(), hex("6A 73 01 00 00"), exit_remote_mode()}), refused_count(1)},
        {"an EJL line", ejl_ok, "(may be sent)"},
        {"an EJL line whose LF lies past 128 bytes", long_ejl, refused_count(1)},
        {"the head clean", head_clean_stream(),
         "Refused: the stream contains the remote command CH, which this path never sends."},
        {"the nozzle check", nozzle_check_stream(),
         "Refused: the stream contains the remote command PP, which this path never sends."},
        {"undecodable parts outrank a page eject", hex("0C 41"), refused_count(1)},
        {"compression 2", hex("1B 69 00 02 02 01 00 01 00 00"), refused_count(2)},
        {"compression 2 at the very end", hex("1B 69 00 02 02 01 00 01 00"), refused_count(1)},
        {"a dot raster, raw", hex("1B 2E 00 0A 0A 02 10 00 01 02 03 04"), "(may be sent)"},
        {"a dot raster, compression 2", hex("1B 2E 02 0A 0A 02 10 00"), refused_count(1)},
        {"an empty raster header", hex("1B 69 00 01 02 00 00 00 00 0D"), "(may be sent)"},
        {"a remote command running past the end", cat({enter_remote_mode(), hex("4A 53 FF FF 00")}),
         refused_count(1)},
        {"a header cut short", hex("1B 69 00 01 02"), refused_count(1)},
        {"both exit packet forms and the init packet",
         cat({exit_packet_mode(), hex("00 00 00 1B 01"), ascii("@EJL 1284.4\n@EJL\n@EJL\n"),
              hex("00 00 00 08 01 00 00 10")}),
         "(may be sent)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdict(c.stream), c.verdict);
    }
}

// When a row overruns, the undecodable part covers just the rows finished before it. With one byte
// per row, 00 AA completes row 0 and 01 BB CC gives two bytes for row 1, so the length is 2 and
// the other four bytes are left over.
TEST(Escp2Gate, UndecodablePayloadsSayWhy) {
    struct Case {
        const char* name;
        Bytes stream;
        std::string text;
        std::size_t length;  // of the undecodable part
    };
    // The largest header needs 65535 × 65535 = 4294836225 bytes, which is beyond signed 32-bit
    // range, so the product must be formed in an unsigned or wider type. A record cut off by the
    // end of the stream takes what remains, 3 bytes for 03 AA BB.
    const Case cases[] = {
        {"raw, truncated", cat({hex("1B 69 00 00 01 0A 00 02 00"), Bytes(15, 0xAA)}),
         "uncompressed payload needs 20 bytes, only 15 remain in the stream (stream truncated)", 15},
        {"a row that overruns", hex("1B 69 00 01 02 02 00 01 00 02 FF FF FF"),
         "row 0 of 1 decoded to 3 bytes but the header declares 2 bytes per row — the payload cannot be "
         "delimited, so decoding stops rather than guess where it ends",
         0},
        {"the second row overruns", hex("1B 69 00 01 02 01 00 02 00 00 AA 01 BB CC 00"),
         "row 1 of 2 decoded to 2 bytes but the header declares 1 bytes per row — the payload cannot be "
         "delimited, so decoding stops rather than guess where it ends",
         2},
        {"a literal record running off the end", hex("1B 69 00 01 02 04 00 01 00 03 AA BB"),
         "row 0 of 1 ran off the end of the stream (truncated)", 3},
        {"a repeat record without its byte", hex("1B 69 00 01 02 04 00 01 00 FD"),
         "row 0 of 1 ran off the end of the stream (truncated)", 1},
        {"the largest header over a short stream", hex("1B 69 00 00 01 FF FF FF FF 01"),
         "uncompressed payload needs 4294836225 bytes, only 1 remain in the stream (stream truncated)", 1},
        {"compression 2", hex("1B 69 00 02 02 01 00 01 00 00"),
         "COMPRESS=2 — escp2.xml:569-620 names the mode but does not specify the encoding, so the payload "
         "length is not derivable",
         0},
        {"compression 9", hex("1B 69 00 09 02 01 00 01 00"),
         "COMPRESS=9 is not listed at escp2.xml:569-620; payload length not derivable", 0},
        {"ESC . compression 3", hex("1B 2E 03 0A 0A 02 10 00"),
         "COMPRESS=3 is not specified for ESC . at escp2.xml:409-500; payload length not derivable", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parts = decode_escp2_parts(c.stream);
        // Running total of part lengths. Each offset must equal it and the final total the stream
        // size, so no byte is dropped or counted twice, even around a part of length 0.
        std::size_t covered = 0;
        const StreamPart* undecodable = nullptr;
        for (const auto& part : parts) {
            EXPECT_EQ(part.offset, covered) << "parts follow each other without gaps";
            covered += part.length;
            if (part.kind == PartKind::UndecodablePayload) undecodable = &part;
        }
        EXPECT_EQ(covered, c.stream.size());
        ASSERT_NE(undecodable, nullptr);
        EXPECT_EQ(undecodable->text, c.text);
        EXPECT_EQ(undecodable->length, c.length);
        // After giving up, the decoder must not look for a new command: whatever is left forms
        // exactly one more part, hence the pointer distance of 1.
        if (undecodable != &parts.back()) {
            EXPECT_EQ(parts.back().kind, PartKind::Unrecognised) << "the rest is one unrecognised part";
            EXPECT_EQ(&parts.back() - undecodable, 1);
        }
    }
}

TEST(Escp2Gate, PartsOfAHandMadeStream) {
    // The same bytes mean different things by mode: 1B 40 is a reset at the start but unrecognised
    // between entering and leaving remote mode. 7F is not printable and shows as a dot, and 10 02
    // reads low byte first as 0x0210.
    const Bytes stream =
        cat({hex("1B 40 41 42"), hex("1B 01"), ascii("@EJL \x7F"), hex("0A"), enter_remote_mode(),
             remote_js(), hex("1B 40"), exit_remote_mode(), hex("1B 55 01 1B 24 10 02")});
    const auto parts = decode_escp2_parts(stream);
    std::vector<PartKind> kinds;
    for (const auto& p : parts) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, (std::vector<PartKind>{PartKind::Reset, PartKind::Unrecognised, PartKind::EjlLine,
                                            PartKind::EnterRemoteMode, PartKind::RemoteCommand,
                                            PartKind::Unrecognised, PartKind::ExitRemoteMode,
                                            PartKind::PrintDirection, PartKind::AbsoluteHorizontalPosition}));
    EXPECT_EQ(parts[1].length, 2u) << "consecutive unknown bytes are one part";
    EXPECT_EQ(parts[2].text, "@EJL .");
    EXPECT_EQ(parts[4].code, "JS");
    EXPECT_EQ(parts[4].description, "job start (epson-escpr-api.c:175-177)");
    EXPECT_EQ(parts[5].length, 2u) << "ESC @ means nothing in remote mode";
    EXPECT_EQ(parts[8].value, 0x0210u);
}

// Reads a per-row job back with the decoder's part boundaries and this test's own run-length
// decoding and unfolding: the planes come back exactly.
std::vector<Bytes> read_back(const Bytes& stream, std::uint32_t width, std::uint32_t height,
                             std::uint32_t top) {
    // Bytes per row of a one-bit plane, rounded up: 10 dots need 2. The stream carries two bits
    // per dot, so its rows are 2 * s bytes.
    const std::size_t s = (width + 7) / 8;
    // A row for which the stream carries no raster stays zero, so the caller's comparison also
    // catches a row with dots that was left out.
    std::vector<Bytes> planes(6, Bytes(s * height, 0));
    auto index_of = [](std::uint8_t colorbyte) {
        for (std::size_t i = 0; i < all_escp2_channels.size(); ++i) {
            if (channel_colorbyte(all_escp2_channels[i]) == colorbyte) return i;
        }
        ADD_FAILURE() << "colorbyte " << int(colorbyte);
        return std::size_t{0};
    };
    std::int64_t row = -1;
    bool first_feed = true;
    std::uint8_t colorbyte = 0;
    for (const StreamPart& part : decode_escp2_parts(stream)) {
        if (part.kind == PartKind::ExtendedCommand && part.code == "v") {
            // The feed is four bytes, low byte first. The row is the running sum of the feeds, and
            // the first one also holds the top margin: with a margin of 36, a first feed of 40
            // means row 4.
            std::uint32_t feed = 0;
            for (int i = 3; i >= 0; --i) feed = feed << 8 | stream[part.data_offset + i];
            if (first_feed) {
                EXPECT_GE(feed, top);
                feed -= top;
                row = 0;
            }
            row += feed;
            first_feed = false;
        } else if (part.kind == PartKind::RasterHeader) {
            colorbyte = *part.colorbyte;
            EXPECT_EQ(part.rows, 1u);
            EXPECT_EQ(part.bytes_per_row, 2 * s);
        } else if (part.kind == PartKind::Payload) {
            Bytes folded;
            for (std::size_t q = part.offset; q < part.offset + part.length;) {
                // A counter below 0x80 is followed by counter + 1 literal bytes, any other by one
                // byte to repeat 257 - counter times: 02 copies three bytes, FE repeats one three
                // times.
                const std::uint8_t counter = stream[q++];
                if (counter < 0x80) {
                    folded.insert(folded.end(), stream.begin() + q, stream.begin() + q + counter + 1);
                    q += counter + 1;
                } else {
                    folded.insert(folded.end(), 257 - counter, stream[q++]);
                }
            }
            EXPECT_EQ(folded.size(), 2 * s);
            Bytes& plane = planes[index_of(colorbyte)];
            for (std::size_t i = 0; i < s; ++i) {
                // Two folded bytes make one plane byte, the first giving its upper four dots. Each
                // dot is a two-bit code, 3 for set and 0 for clear: C0 03 sets 0x80 and 0x01 and
                // yields 0x81.
                std::uint8_t b = 0;
                for (int half = 0; half < 2; ++half) {
                    for (int j = 0; j < 4; ++j) {
                        const int code = folded[2 * i + half] >> (6 - 2 * j) & 3;
                        EXPECT_TRUE(code == 0 || code == 3);
                        if (code) b |= 0x80 >> (half * 4 + j);
                    }
                }
                plane[static_cast<std::size_t>(row) * s + i] = b;
            }
        }
    }
    return planes;
}

TEST(Escp2Gate, EveryPerRowJobPassesAndReadsBackToItsPlanes) {
    std::mt19937 random(38);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const std::uint32_t width = 1 + random() % 300;
        const std::uint32_t height = 1 + random() % 40;
        const std::size_t s = (width + 7) / 8;
        // Mask of the unused low bits in a row's last byte: a width of 10 leaves 6, so 0xFF >> 2 =
        // 0x3F. They are cleared in the input below because the read-back compares whole bytes.
        const std::uint8_t pad = width % 8 ? static_cast<std::uint8_t>(0xFF >> (width % 8)) : 0;
        std::vector<ChannelPlane> planes;
        std::vector<Bytes> expected(6);
        for (std::size_t c = 0; c < 6; ++c) {
            if (random() % 3 == 0) continue;
            Bytes bytes(s * height);
            const int style = random() % 3;  // sparse rows, solid runs, noise
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const auto r = static_cast<std::uint8_t>(random());
                bytes[i] = style == 0 ? (r < 20 ? r : 0) : style == 1 ? (r < 128 ? 0xFF : 0) : r;
            }
            for (std::uint32_t y = 0; y < height; ++y)
                bytes[(y + 1) * s - 1] &= static_cast<std::uint8_t>(~pad);
            expected[c] = bytes;
            planes.push_back({all_escp2_channels[c], std::move(bytes)});
        }
        if (planes.empty()) continue;
        std::shuffle(planes.begin(), planes.end(), random);
        // 2.54 mm is a tenth of an inch, 36 rows at 360 to the inch, which is the top value given
        // to read_back below. The initial bed feed is allowed for just those trials.
        const double top = random() % 2 ? 0.0 : 2.54;
        JobOptions options;
        options.allow_initial_bed_feed = top > 0;
        auto job = compose_escp2_job(model_122(), *find_escp2_resolution("360sw"),
                                     {100, 100, 1.5, top, width, height}, std::move(planes), options);
        // Sparse random data on a tiny raster can come out without a single dot. The composer must
        // refuse such a job, so the trial ends there.
        bool blank = true;
        for (const auto& e : expected)
            blank = blank && std::all_of(e.begin(), e.end(), [](auto b) { return b == 0; });
        if (blank) {
            EXPECT_FALSE(job);
            continue;
        }
        ASSERT_TRUE(job) << display_d4_packet_error(job.error());
        EXPECT_EQ(decode_escp2_stream(*job), std::nullopt);
        const auto back = read_back(*job, width, height, top > 0 ? 36 : 0);
        for (std::size_t c = 0; c < 6; ++c) {
            // A channel that was not supplied must read back as zeros, so dots sent under its
            // colour byte would fail here as well.
            if (expected[c].empty()) expected[c].assign(s * height, 0);
            EXPECT_EQ(back[c], expected[c]) << channel_display_name(all_escp2_channels[c]);
        }
    }
}

TEST(Escp2Gate, BandedJobsAreRefusedNamingTheirFirstRemoteCommand) {
    // Composing succeeds for this layout, and the refusal comes from the gate alone. The same
    // raster with default options is small_job, which passes.
    JobOptions banded;
    banded.layout = RasterLayout::Banded;
    auto job = compose_escp2_job(model_122(), *find_escp2_resolution("360sw"), {10, 10, 0, 0, 8, 2},
                                 {{Escp2Channel::Black, hex("FF 00")}}, banded);
    ASSERT_TRUE(job);
    EXPECT_EQ(verdict(*job),
              "Refused: the stream contains the remote command SN, which this path never sends.");
}

}  // namespace
}  // namespace quorvex::protocol
