// The fast PNG decoder against libvips's own loader: every colour type, bit depth, filter and
// interlace gives the same pixels, layout and resolution; damaged files are left to libvips and
// end exactly as they did.
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/decode.h"
#include "image/png_chunks.h"
#include "image/png_decode.h"

namespace quorvex::image {
namespace png_decode_cases {

using Bytes = std::vector<std::uint8_t>;

// For a palette picture OpaqueTrns writes alphas of 255. For a grey or RGB picture it writes a key
// with grey or blue at the depth's maximum.
enum class Key : std::uint8_t { None, Trns, OpaqueTrns };

// The tests fill this by position (colour, depth, interlaced, key, filter, width, height, phys),
// so a field added or moved anywhere but at the end shifts their values.
struct Spec {
    int colour;  // PNG colour type
    int depth;
    bool interlaced = false;
    Key key = Key::None;
    int filter = PNG_ALL_FILTERS;
    int width = 67, height = 45;  // odd sides leave Adam7's last passes short
    // Adds a pHYs chunk with different horizontal and vertical resolutions, so a decoder that
    // swaps or merges the two shows up.
    bool phys = false;
};

// Samples stored per pixel, not colours after decoding: a palette pixel is one index, though it
// stands for an RGB entry.
int channels_of(int colour) {
    switch (colour) {
        case PNG_COLOR_TYPE_GRAY:
            return 1;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        default:
            return 4;
    }
}

// Sample c of pixel (x, y): smooth areas, edges and noise, so that every filter has work.
std::uint32_t sample(const Spec& s, int x, int y, int c) {
    // Depth runs from 1 to 16, so the shift stays inside 32 bits: depth 1 gives 1, depth 16 gives
    // 65535. The mask at the end keeps every sample within its depth.
    const std::uint32_t max = (1u << s.depth) - 1;
    std::uint32_t v = std::uint32_t(x * 3 + y * 5 + c * 29);
    // Tiles of 9 by 7 pixels take noise on every third diagonal step. The products wrap as
    // unsigned arithmetic, so the result is the same on each run. Pixel (0, 0) lies in a noisy
    // tile, but its noise is 0, so at depth 8 its channels are 0, 29 and 58.
    if ((x / 9 + y / 7) % 3 == 0) v ^= std::uint32_t(x * 2654435761u + y * 40503u) >> 7;
    // Without the multiplication the smooth areas would hold small numbers and leave the high byte
    // nearly constant. Adding c makes the channels differ in the low byte too.
    if (s.depth == 16) v = v * 251 + std::uint32_t(c);
    return v & max;
}

// Encodes the case with libpng into memory. Everything that belongs before the image data (header,
// palette, transparency, resolution) is set first, then png_write_info writes it, then the rows
// follow.
Bytes write_png(const Spec& s) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // libpng reports an error by jumping back to this point. The test is then marked as failed and
    // the caller gets an empty file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the case";
        return {};
    }
    // libpng hands over its output piece by piece. The pointer to out travels as the io pointer,
    // so out has to live until the writing has ended.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colour,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The value is a mask: one flag forces that filter, while PNG_ALL_FILTERS lets libpng choose
    // for each row.
    png_set_filter(png, 0, s.filter);
    const std::uint32_t max = (1u << s.depth) - 1;
    // An 8-bit palette stops at 200 of the 256 possible entries, so a palette shorter than its
    // index range is tested as well. Depth 4 gives 16 entries. Zero entries means the picture is
    // no palette picture, which later branches rely on.
    const int entries = s.colour == PNG_COLOR_TYPE_PALETTE ? std::min(1 << s.depth, 200) : 0;
    if (entries > 0) {
        std::vector<png_color> palette(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            // The casts wrap modulo 256: entry 7 is (259, 248, 80), stored as (3, 248, 80).
            palette[std::size_t(i)] = {png_byte(i * 37), png_byte(255 - i), png_byte(i * 11 + 3)};
        }
        png_set_PLTE(png, info, palette.data(), entries);
    }
    if (s.key != Key::None) {
        const bool opaque = s.key == Key::OpaqueTrns;
        if (entries > 0) {
            // The chunk covers half of the palette, and PNG takes entries beyond its end as
            // opaque. With 200 entries, 100 get an alpha and the other 100 stay at 255.
            std::vector<png_byte> alpha(std::size_t(std::max(1, entries / 2)));
            for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = opaque ? 255 : png_byte(i * 53);
            png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
        } else {
            // The key is the colour of pixel (0, 0), so some pixels are transparent.
            png_color_16 key{};
            // libpng writes the grey field for grey pictures and the other three for RGB, so all
            // can be filled without asking which applies. Each value comes masked to the depth or
            // is its maximum, so the key is in range.
            key.gray = png_uint_16(opaque ? max : sample(s, 0, 0, 0));
            key.red = png_uint_16(sample(s, 0, 0, 0));
            key.green = png_uint_16(sample(s, 0, 0, 1));
            key.blue = png_uint_16(opaque ? max : sample(s, 0, 0, 2));
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    // 11811 by 5906 pixels per metre is about 300 by 150 per inch. It must be set before
    // png_write_info, which writes the chunk.
    if (s.phys) png_set_pHYs(png, info, 11811, 5906, PNG_RESOLUTION_METER);
    png_write_info(png, info);

    const int channels = channels_of(s.colour);
    // Rounds up to whole bytes: 67 one-bit pixels need (67 + 7) / 8 = 9 bytes, the last one partly
    // unused.
    const std::size_t row_bytes = (std::size_t(s.width) * channels * s.depth + 7) / 8;
    // The rows start as zeros because samples below 8 bits are combined into their bytes with OR.
    std::vector<Bytes> rows(std::size_t(s.height), Bytes(row_bytes, 0));
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                std::uint32_t v = sample(s, x, y, c);
                // Brings the index inside the palette: with 200 entries, 255 becomes 55.
                if (entries > 0) v %= std::uint32_t(entries);
                const std::size_t k = std::size_t(x) * channels + c;
                Bytes& row = rows[std::size_t(y)];
                if (s.depth == 16) {
                    // PNG stores 16-bit samples with the high byte first, whatever the machine's
                    // own order.
                    row[2 * k] = png_byte(v >> 8), row[2 * k + 1] = png_byte(v);
                } else if (s.depth == 8) {
                    row[k] = png_byte(v);
                } else {
                    const std::size_t bit = k * std::size_t(s.depth);
                    // The leftmost sample takes the highest bits. Sample 5 at depth 2 starts at
                    // bit 10, so it goes to byte 1, shifted left by 8 - 2 - 2 = 4.
                    row[bit / 8] |= png_byte(v << (8 - s.depth - bit % 8));
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // Takes whole rows of the full picture. For Adam7 libpng goes over them once per pass and
    // picks out the pixels itself, so nothing is rearranged here.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Labels a failure with the values that tell one case from another within a test; the resolution
// is not part of it.
std::string describe(const Spec& s) {
    return "colour " + std::to_string(s.colour) + " depth " + std::to_string(s.depth) +
           (s.interlaced ? " Adam7" : "") +
           (s.key == Key::Trns         ? " tRNS"
            : s.key == Key::OpaqueTrns ? " opaque tRNS"
                                       : "") +
           " filter " + std::to_string(s.filter) + " " + std::to_string(s.width) + "x" +
           std::to_string(s.height);
}

void expect_same_pictures(const DecodedImage& fast, const DecodedImage& reference, const std::string& what);

// Both decoders end the same way: the same refusal, or pictures whose PNG form (samples, bands,
// depth and resolution as libvips writes them) is byte for byte the same. The decode on lent bytes
// ends the same way too, and gives the bytes back as they were.
void expect_same_decode(const Bytes& png, const std::string& what) {
    auto fast = decode_image_bytes(png, ImageFormat::Png);
    auto reference = decode_image_bytes_with_libvips(png, ImageFormat::Png);
    // The in-place decoder may write to the bytes it is lent, so it gets its own copy and png
    // stays as the yardstick.
    Bytes lent = png;
    auto in_place = decode_image_bytes_in_place(lent, ImageFormat::Png);
    // Checked ahead of the assertions that can leave the function, so bytes left changed are
    // reported even when the outcomes differ.
    EXPECT_TRUE(lent == png) << what << ": the lent bytes were not put back";
    ASSERT_EQ(fast.has_value(), reference.has_value()) << what;
    ASSERT_EQ(in_place.has_value(), reference.has_value()) << what;
    if (!reference) {
        // The two assertions above make sure that all three results failed, so each has an error
        // to read.
        EXPECT_EQ(fast.error().message(), reference.error().message()) << what;
        EXPECT_EQ(in_place.error().message(), reference.error().message()) << what;
        return;
    }
    expect_same_pictures(*fast, *reference, what);
    expect_same_pictures(*in_place, *reference, what + " (in place)");
}

void expect_same_pictures(const DecodedImage& fast, const DecodedImage& reference, const std::string& what) {
    EXPECT_EQ(fast.width(), reference.width()) << what;
    EXPECT_EQ(fast.height(), reference.height()) << what;
    EXPECT_EQ(fast.channels(), reference.channels()) << what;
    EXPECT_EQ(fast.sample_type(), reference.sample_type()) << what;
    // Both pictures go through the same encoder, so any difference in the files comes from the
    // decoded pictures. The checks above come first because they name the property that differs.
    auto a = encode_png(fast);
    auto b = encode_png(reference);
    ASSERT_TRUE(a && b) << what;
    EXPECT_TRUE(*a == *b) << what << ": the pixels differ";
    EXPECT_EQ(count_pure_white(fast), count_pure_white(reference)) << what;
    EXPECT_EQ(image_has_transparency(fast), image_has_transparency(reference)) << what;
}

TEST(PngDecode, EveryLayoutDecodesAsLibvipsDoes) {
    struct Layout {
        int colour;
        int depth;
        bool keyable;  // may carry a tRNS chunk
    };
    const std::vector<Layout> layouts{
        {PNG_COLOR_TYPE_GRAY, 1, true},         {PNG_COLOR_TYPE_GRAY, 2, true},
        {PNG_COLOR_TYPE_GRAY, 4, true},         {PNG_COLOR_TYPE_GRAY, 8, true},
        {PNG_COLOR_TYPE_GRAY, 16, true},        {PNG_COLOR_TYPE_RGB, 8, true},
        {PNG_COLOR_TYPE_RGB, 16, true},         {PNG_COLOR_TYPE_PALETTE, 1, true},
        {PNG_COLOR_TYPE_PALETTE, 2, true},      {PNG_COLOR_TYPE_PALETTE, 4, true},
        {PNG_COLOR_TYPE_PALETTE, 8, true},      {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false}, {PNG_COLOR_TYPE_RGBA, 8, false},
        {PNG_COLOR_TYPE_RGBA, 16, false},
    };
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                           PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    int cases = 0;
    for (const Layout& l : layouts) {
        for (const bool interlaced : {false, true}) {
            for (const Key key : {Key::None, Key::Trns, Key::OpaqueTrns}) {
                // PNG forbids tRNS in colour types that have their own alpha channel, so these
                // layouts run with no key alone.
                if (key != Key::None && !l.keyable) continue;
                for (const int filter : filters) {
                    const Spec spec{l.colour, l.depth, interlaced, key, filter};
                    const Bytes png = write_png(spec);
                    PngPixels pixels;
                    // Asked of the fast decoder directly, since decode_image_bytes would hide a
                    // case it had passed on to libvips: the pictures would still match.
                    ASSERT_EQ(decode_png_fast(png, decode_memory_limit, pixels), PngDecodeOutcome::Decoded)
                        << describe(spec);
                    expect_same_decode(png, describe(spec));
                    ++cases;
                }
            }
        }
    }
    // Two interlace settings times six filters times 37 pairs of layout and key (11 keyable
    // layouts with three keys each, 4 with one) make 444. A skipped combination would otherwise go
    // unnoticed.
    EXPECT_EQ(cases, 2 * 6 * (11 * 3 + 4));
}

// The 301 by 207 picture has 2409 bytes per row with its filter byte, 498,663 in all, far more
// than deflate's 32 KiB window.
TEST(PngDecode, SidesAndResolutionsDecodeAsLibvipsDoes) {
    // One pixel (most Adam7 passes empty), fewer pixels than a pass's step, a picture whose stream
    // needs deflate's whole window, and a stated resolution.
    const std::vector<Spec> specs{
        {PNG_COLOR_TYPE_RGBA, 8, true, Key::None, PNG_ALL_FILTERS, 1, 1},
        {PNG_COLOR_TYPE_GRAY, 1, true, Key::Trns, PNG_ALL_FILTERS, 3, 2},
        {PNG_COLOR_TYPE_PALETTE, 2, true, Key::Trns, PNG_FILTER_PAETH, 5, 9},
        {PNG_COLOR_TYPE_RGBA, 16, false, Key::None, PNG_ALL_FILTERS, 301, 207},
        {PNG_COLOR_TYPE_RGB, 8, true, Key::None, PNG_ALL_FILTERS, 310, 190, true},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, Key::None, PNG_FILTER_AVG, 40, 30, true},
    };
    for (const Spec& spec : specs) {
        const Bytes png = write_png(spec);
        PngPixels pixels;
        ASSERT_EQ(decode_png_fast(png, decode_memory_limit, pixels), PngDecodeOutcome::Decoded)
            << describe(spec);
        expect_same_decode(png, describe(spec));
    }
}

// A PNG's chunks, to be damaged and put back together.
struct Chunk {
    std::string type;
    Bytes data;
    // join_chunks computes a fresh CRC for whatever the data holds, so damaged data passes the CRC
    // check unless this is set.
    bool bad_crc = false;
};

// Expects a complete file such as write_png returns, and takes each length as it stands. The CRCs
// are dropped, because join_chunks makes them anew. Input without room for one chunk gives an
// empty list.
std::vector<Chunk> split_chunks(const Bytes& png) {
    std::vector<Chunk> out;
    for (std::size_t p = 8; p + 12 <= png.size();) {
        const std::uint32_t n = (std::uint32_t{png[p]} << 24) | (std::uint32_t{png[p + 1]} << 16) |
                                (std::uint32_t{png[p + 2]} << 8) | png[p + 3];
        out.push_back({std::string(png.begin() + long(p) + 4, png.begin() + long(p) + 8),
                       Bytes(png.begin() + long(p) + 8, png.begin() + long(p) + 8 + n)});
        // Length, type and CRC take 4 bytes each. IHDR starts at 8 with 13 bytes of data, so the
        // next chunk starts at 8 + 12 + 13 = 33.
        p += 12 + n;
    }
    return out;
}

Bytes join_chunks(const std::vector<Chunk>& chunks) {
    Bytes out{137, 80, 78, 71, 13, 10, 26, 10};
    for (const Chunk& c : chunks) {
        const auto n = std::uint32_t(c.data.size());
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(n >> s));
        Bytes typed(c.type.begin(), c.type.end());
        typed.insert(typed.end(), c.data.begin(), c.data.end());
        // The CRC covers the type and the data but not the length, so those two are joined first.
        // Flipping one bit of it is enough to make it wrong.
        std::uint32_t crc = png_crc32(typed);
        if (c.bad_crc) crc ^= 1;
        out.insert(out.end(), typed.begin(), typed.end());
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(crc >> s));
    }
    return out;
}

Bytes zlib_of(const Bytes& raw) {
    // n goes in as the room available and comes back as the bytes used, hence the resize after the
    // call.
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, raw.data(), uLong(raw.size()), 6), Z_OK);
    out.resize(n);
    return out;
}

// The picture's filtered rows (filter byte first), as the stream carries them.
Bytes inflate_all(const Bytes& stream) {
    // One MiB is a fixed ceiling that the small test picture stays well under; a stream that
    // needed more would fail the Z_OK check.
    Bytes out(1 << 20);
    uLongf n = out.size();
    EXPECT_EQ(uncompress(out.data(), &n, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(n);
    return out;
}

TEST(PngDecode, DamagedFilesEndAsLibvipsEndsThem) {
    // An 8-bit RGBA picture with its stream in several IDAT chunks and a text chunk before them.
    const Spec base{PNG_COLOR_TYPE_RGBA, 8, false, Key::None, PNG_FILTER_SUB, 40, 30};
    std::vector<Chunk> good = split_chunks(write_png(base));
    ASSERT_EQ(good.front().type, "IHDR");
    ASSERT_EQ(good.back().type, "IEND");
    Bytes stream;
    std::vector<Chunk> head;
    for (const Chunk& c : good) {
        if (c.type == "IDAT")
            stream.insert(stream.end(), c.data.begin(), c.data.end());
        else if (c.type != "IEND")
            head.push_back(c);
    }
    // Appended last, so the text chunk sits at head.size() - 1, where the bad-CRC case below looks
    // for it.
    head.push_back({"tEXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}});
    const Bytes raw = inflate_all(stream);
    // A filter byte and 40 pixels of 4 bytes make 161 bytes per row, and 30 rows make 4830. The
    // damage below uses this to find and cut rows.
    const long row = 1 + 40 * 4;
    ASSERT_EQ(raw.size(), std::size_t(row * 30));
    // Chunks come out as head, before, two IDATs, after, IEND. With after empty, the second IDAT
    // is at size - 2 and IEND at size - 1, which the cases below count on.
    auto assemble = [&](const Bytes& s, std::vector<Chunk> before, std::vector<Chunk> after = {}) {
        std::vector<Chunk> all = head;
        all.insert(all.end(), before.begin(), before.end());
        const std::size_t third = s.size() / 3;
        all.push_back({"IDAT", Bytes(s.begin(), s.begin() + long(third))});
        all.push_back({"IDAT", Bytes(s.begin() + long(third), s.end())});
        all.insert(all.end(), after.begin(), after.end());
        all.push_back({"IEND", {}});
        return all;
    };
    // The undamaged file must decode on the fast path first, so that a refusal below can be put
    // down to the damage and not to the text chunk or the split stream.
    const Bytes intact = join_chunks(assemble(stream, {}));
    {
        PngPixels pixels;
        ASSERT_EQ(decode_png_fast(intact, decode_memory_limit, pixels), PngDecodeOutcome::Decoded);
        expect_same_decode(intact, "the intact file");
    }

    struct Damage {
        const char* what;
        Bytes png;
    };
    std::vector<Damage> damages;
    {
        auto c = assemble(stream, {});
        c[c.size() - 2].bad_crc = true;  // the second IDAT
        damages.push_back({"an IDAT with a bad CRC", join_chunks(c)});
    }
    {
        auto c = assemble(stream, {});
        c[head.size() - 1].bad_crc = true;  // the text chunk
        damages.push_back({"an ancillary chunk with a bad CRC", join_chunks(c)});
    }
    {
        const Bytes whole = join_chunks(assemble(stream, {}));
        // An IEND chunk has no data, so it is exactly the last 12 bytes.
        damages.push_back({"no IEND", Bytes(whole.begin(), whole.end() - 12)});
        damages.push_back(
            {"cut in the stream", Bytes(whole.begin(), whole.begin() + long(whole.size() / 2))});
    }
    {
        auto c = assemble(stream, {});
        c.insert(c.end() - 2, Chunk{"tIME", Bytes{7, 234, 1, 2, 3, 4, 5}});  // between the two IDATs
        damages.push_back({"IDAT chunks apart", join_chunks(c)});
    }
    {
        Bytes flipped = stream;
        // The chunk's CRC is computed after the change and is therefore right, so the fault can be
        // found only in the stream itself.
        flipped[flipped.size() / 2] ^= 0x5a;
        damages.push_back({"a corrupt stream", join_chunks(assemble(flipped, {}))});
    }
    {
        Bytes longer = raw;
        // Compressed anew, so the stream is valid in itself and just inflates to 31 rows instead
        // of 30; the shorter one gives 29.
        longer.insert(longer.end(), raw.begin(), raw.begin() + row);  // one row more
        damages.push_back({"too much image data", join_chunks(assemble(zlib_of(longer), {}))});
        Bytes shorter(raw.begin(), raw.end() - row);
        damages.push_back({"too little image data", join_chunks(assemble(zlib_of(shorter), {}))});
    }
    {
        Bytes trailing = stream;
        // The four bytes follow the end of the zlib stream but lie inside the last IDAT, under a
        // correct CRC.
        trailing.insert(trailing.end(), {1, 2, 3, 4});
        damages.push_back({"bytes after the stream", join_chunks(assemble(trailing, {}))});
    }
    {
        Bytes filtered = raw;
        // PNG defines filter types 0 to 4. Byte 161 * 5 = 805 of the inflated data is the first of
        // row 5.
        filtered[std::size_t(row) * 5] = 7;  // row 5's filter type
        damages.push_back({"an undefined filter type", join_chunks(assemble(zlib_of(filtered), {}))});
    }
    // A capital first letter marks a chunk as critical, so a decoder that does not know it may not
    // skip it.
    damages.push_back({"an unknown critical chunk", join_chunks(assemble(stream, {{"ABCD", Bytes{1, 2}}}))});
    // PNG allows a suggested palette in an RGBA picture, yet the fast decoder is expected to leave
    // this file to libvips as well.
    damages.push_back(
        {"a palette in an RGBA picture", join_chunks(assemble(stream, {{"PLTE", Bytes{1, 2, 3}}}))});
    damages.push_back({"a second IHDR", join_chunks(assemble(stream, {good.front()}))});
    damages.push_back(
        {"a tRNS in an RGBA picture", join_chunks(assemble(stream, {{"tRNS", Bytes{0, 1, 0, 1, 0, 1}}}))});
    {
        Bytes garbage = intact;
        garbage.insert(garbage.end(), {9, 9, 9});
        damages.push_back({"bytes after IEND", garbage});
    }
    {
        // A palette picture whose indices pass its four-entry palette.
        Bytes rows;
        for (int y = 0; y < 4; ++y) {
            rows.push_back(0);
            // Row y holds y, y + 2, y + 4 and y + 6, so the indices reach 9 while the palette
            // below ends at 3.
            for (int x = 0; x < 4; ++x) rows.push_back(std::uint8_t(x * 2 + y));
        }
        const Bytes ihdr{0, 0, 0, 4, 0, 0, 0, 4, 8, 3, 0, 0, 0};
        const Bytes plte{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
        damages.push_back(
            {"palette indices past the palette",
             join_chunks({{"IHDR", ihdr}, {"PLTE", plte}, {"IDAT", zlib_of(rows)}, {"IEND", {}}})});
    }
    for (const Damage& d : damages) {
        PngPixels pixels;
        const auto outcome = decode_png_fast(d.png, decode_memory_limit, pixels);
        // The case is recognised by its text, so a change to the label has to be made here too.
        if (std::string(d.what) == "bytes after IEND") {
            EXPECT_EQ(outcome, PngDecodeOutcome::Decoded) << d.what;  // libpng stops at IEND too
        } else {
            EXPECT_EQ(outcome, PngDecodeOutcome::NotHandled) << d.what;
        }
        expect_same_decode(d.png, d.what);
    }
}

TEST(PngDecode, AStreamOverManyChunksIsGatheredInPlaceAndPutBack) {
    // A noisy picture, so that its stream is long enough to split many ways.
    const Spec base{PNG_COLOR_TYPE_RGBA, 8, false, Key::None, PNG_ALL_FILTERS, 120, 90};
    // The IDAT data is joined back into one stream, which each split below cuts at its own places.
    Bytes stream;
    std::vector<Chunk> head;
    for (const Chunk& c : split_chunks(write_png(base))) {
        if (c.type == "IDAT")
            stream.insert(stream.end(), c.data.begin(), c.data.end());
        else if (c.type != "IEND")
            head.push_back(c);
    }
    // The stream cut into pieces of these sizes (the last piece takes the rest), 0 an empty chunk.
    struct Split {
        const char* what;
        // Each size makes one IDAT and the sum may not pass the stream's length, since at moves on
        // by each of them. The 63-byte pieces, one per 64 bytes of stream, keep within it and
        // leave a rest.
        std::vector<std::size_t> sizes;
        bool corrupt_last_piece = false;
    };
    const std::vector<Split> splits{
        {"two halves", {stream.size() / 2}},
        {"pieces of one byte first", {1, 1, 1, 2, 3}},
        {"empty chunks before, between and after", {0, 0, 100, 0, 17, 0, 300}},
        {"many even pieces", std::vector<std::size_t>(stream.size() / 64, 63)},
        {"a last piece of one byte", {stream.size() - 1}},
        {"a corrupt last piece", {stream.size() / 3, stream.size() / 3}, true},
    };
    for (const Split& split : splits) {
        std::vector<Chunk> chunks = head;
        std::size_t at = 0;
        for (const std::size_t n : split.sizes) {
            chunks.push_back({"IDAT", Bytes(stream.begin() + long(at), stream.begin() + long(at + n))});
            at += n;
        }
        chunks.push_back({"IDAT", Bytes(stream.begin() + long(at), stream.end())});
        // Done before an empty IDAT may be added, while the last chunk still is the one with the
        // rest of the stream.
        if (split.corrupt_last_piece) chunks.back().data[chunks.back().data.size() / 2] ^= 0x5a;
        // The list with empty chunks has seven sizes and so ends with an empty IDAT after the
        // data, as its label says.
        if (split.sizes.back() == 0 || split.sizes.size() > 5) chunks.push_back({"IDAT", {}});
        chunks.push_back({"IEND", {}});
        const Bytes png = join_chunks(chunks);

        PngPixels copied, gathered;
        const auto expected =
            split.corrupt_last_piece ? PngDecodeOutcome::NotHandled : PngDecodeOutcome::Decoded;
        ASSERT_EQ(decode_png_fast(png, decode_memory_limit, copied), expected) << split.what;
        // The plain decoder reads png itself, and the in-place one works on this copy, which is
        // compared with png afterwards, for the corrupt stream too.
        Bytes lent = png;
        ASSERT_EQ(decode_png_fast_in_place(lent, decode_memory_limit, gathered), expected) << split.what;
        EXPECT_TRUE(lent == png) << split.what << ": the lent bytes were not put back";
        if (expected == PngDecodeOutcome::Decoded) {
            // The sizes must agree before memcmp, which would otherwise read past the smaller
            // buffer.
            ASSERT_EQ(gathered.size, copied.size) << split.what;
            EXPECT_EQ(std::memcmp(gathered.pixels.get(), copied.pixels.get(), copied.size), 0) << split.what;
        }
        expect_same_decode(png, split.what);
    }
}

TEST(PngDecode, APictureOverTheLimitIsRefusedFromItsHeader) {
    // 20000 × 20000 RGBA: 1.6 GB decoded, from a few bytes of stream that is never inflated.
    const Bytes ihdr{0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20, 8, 6, 0, 0, 0};
    // The 64 zero bytes are far too few for the stated size, so OverLimit shows that the size in
    // the header was judged before the image data.
    const Bytes png = join_chunks({{"IHDR", ihdr}, {"IDAT", zlib_of(Bytes(64, 0))}, {"IEND", {}}});
    PngPixels pixels;
    EXPECT_EQ(decode_png_fast(png, decode_memory_limit, pixels), PngDecodeOutcome::OverLimit);
    auto decoded = decode_image_bytes(png, ImageFormat::Png);
    ASSERT_FALSE(decoded);
    // Pins the exact words, which the comparison below then also requires of the libvips path and
    // the in-place decode.
    EXPECT_EQ(decoded.error().message(), "Image error: Memory limit exceeded");
    expect_same_decode(png, "over the limit");
}

}  // namespace png_decode_cases
}  // namespace quorvex::image
