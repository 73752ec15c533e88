// The job composer: the worked per-row job byte for byte, its layouts, and every refusal in the
// order the composer tests them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "escp2_hex.h"
#include "protocol/escp2.h"

namespace quorvex::protocol {
namespace {
using testing::hex;
using testing::show;

// Pass only names that are in the resolution table. EXPECT_NE records a failure without ending the
// function, and the pointer is dereferenced on the next line.
const Escp2Resolution& res(std::string_view name) {
    const Escp2Resolution* r = find_escp2_resolution(name);
    EXPECT_NE(r, nullptr) << name;
    return *r;
}

// Builds a page with both image offsets at zero; the aggregate order is page width, page length,
// left, top, then pixel width and height. The default 10x10 mm page holds the small rasters used
// here: 8 px at 360 dpi is about 0.6 mm.
JobGeometry geometry(std::uint32_t width, std::uint32_t height, double page_width = 10,
                     double page_length = 10) {
    return {page_width, page_length, 0, 0, width, height};
}

// Turns either outcome into text, so a job that composes when a refusal was expected shows up as
// its byte count in the EXPECT_EQ output instead of reading an error that is not there.
std::string refusal(const tl::expected<Bytes, D4PacketError>& job) {
    if (job) return "(composed " + std::to_string(job->size()) + " bytes)";
    return display_d4_packet_error(job.error());
}

// The setup bytes expected for 360sw on model 122 with a 10x10 mm page. They depend on the page:
// 10 mm at 360 dpi is 141.7, rounded to 142, which appears as 8E 00. A test with another page size
// or resolution cannot reuse the string. The trailing space lets row bytes be appended directly.
const char* const setup_360 =
    "00 00 00 1B 01 40 45 4A 4C 20 31 32 38 34 2E 34 0A 40 45 4A 4C 20 20 20 20 20 0A 1B 40 1B 40 1B 28 52 "
    "08 00 00 52 45 4D 4F 54 45 31 4A 53 04 00 00 00 00 00 54 49 08 00 00 00 00 00 00 00 00 00 50 4D 02 00 "
    "00 00 49 52 02 00 00 03 1B 00 00 00 1B 28 47 01 00 01 1B 28 55 05 00 04 04 04 A0 05 1B 55 01 1B 28 69 "
    "01 00 01 1B 28 65 02 00 00 12 1B 28 43 04 00 8E 00 00 00 1B 28 63 08 00 00 00 00 00 8E 00 00 00 1B 28 "
    "53 08 00 8E 00 00 00 8E 00 00 00 1B 28 4B 02 00 00 02 1B 28 44 04 00 40 38 28 28 ";

// Traces one row through the per-row layout. Each source bit becomes two equal bits, so FF becomes
// the two bytes FF FF. Run-length coding then writes a count byte and a value: FF means the next
// byte occurs twice, giving FF FF again. The ESC i header gives colour 00, 2 bits per pixel, 2
// bytes per row before compression and 1 row.
TEST(Escp2Compose, TheWorkedEightByTwoBlackJob) {
    auto job = compose_escp2_job(model_122(), res("360sw"), geometry(8, 2),
                                 {{Escp2Channel::Black, hex("FF 00")}}, {});
    ASSERT_TRUE(job) << refusal(job);
    // Compares the whole job, not just its end, so an extra byte anywhere fails, including one
    // after the final 0D.
    EXPECT_EQ(
        show(*job),
        show(
            hex(std::string(setup_360) +
                "1B 28 76 04 00 00 00 00 00 1B 28 24 04 00 00 00 00 00 1B 69 00 01 02 02 00 01 00 FF FF 0D")))
        << "the blank second row writes nothing and no terminator follows";
}

// A top offset is written as the distance of the first feed command. It takes both a calibrated
// bed and the explicit permission to get this far; RefusalsInOrder shows what happens when either
// is absent.
TEST(Escp2Compose, AnInitialBedFeedOnTheCalibratedBedIsTheFirstFeed) {
    BedProfile bed = zuzur_bed_profile();
    // The stock profile counts as uncalibrated, so the flag has to be set on this copy before a
    // feed is accepted.
    bed.bed_origin_calibrated = true;
    JobOptions options;
    options.bed = bed;
    options.allow_initial_bed_feed = true;
    JobGeometry g = geometry(8, 2);
    g.image_top_mm = 2.54;
    auto job =
        compose_escp2_job(model_122(), res("360sw"), g, {{Escp2Channel::Black, hex("FF 00")}}, options);
    ASSERT_TRUE(job) << refusal(job);
    // 2.54 mm is a tenth of an inch, so 36 units at 360 dpi, or 0x24 in the first feed. The rest
    // matches the job without an offset.
    const Bytes tail =
        hex("1B 28 76 04 00 24 00 00 00 1B 28 24 04 00 00 00 00 00 1B 69 00 01 02 02 00 01 00 FF FF 0D");
    // Stops the test if the job is shorter than the tail, because the iterator subtraction below
    // would otherwise step before the start of the buffer.
    ASSERT_GE(job->size(), tail.size());
    EXPECT_EQ(show(Bytes(job->end() - static_cast<std::ptrdiff_t>(tail.size()), job->end())), show(tail));
}

// Feeds accumulate over blank rows: rows 1 and 2 produce no commands, and row 3 carries the whole
// distance from row 0. The page is 100 mm wide because a 25.4 mm left offset would not fit the
// default 10 mm.
TEST(Escp2Compose, RowsFeedByTheirDistanceAndOffsetsComeFromTheGeometry) {
    // Rows 0 and 3 printed, with a left offset of 1 inch: the second feed is 3.
    JobGeometry g = geometry(8, 4, 100, 10);
    g.image_left_mm = 25.4;
    auto job =
        compose_escp2_job(model_122(), res("360sw"), g, {{Escp2Channel::Cyan, hex("80 00 00 01")}}, {});
    ASSERT_TRUE(job) << refusal(job);
    const std::string text = show(*job);
    // The left offset of 25.4 mm is 360 units, 0x168, written low byte first as 68 01. The source
    // byte 80 widens to C0 00, and since the two bytes differ, each is coded as a literal with a
    // 00 count in front: 00 C0 00 00.
    const std::string first =
        "1B 28 76 04 00 00 00 00 00 1B 28 24 04 00 68 01 00 00 1B 69 02 01 02 02 00 01 00 00 C0 00 00 0D";
    const std::string second =
        "1B 28 76 04 00 03 00 00 00 1B 28 24 04 00 68 01 00 00 1B 69 02 01 02 02 00 01 00 00 00 00 03 0D";
    // The extra 1 in the offset is the space joining the two rows. Matching up to the end of the
    // text also shows that the job stops after the second row's 0D.
    EXPECT_EQ(text.substr(text.size() - first.size() - second.size() - 1), first + " " + second);
}

// The same two planes, given magenta first, are composed in both layouts. Per-row puts black ahead
// whatever the input order, while banded keeps the caller's order, so reordering the planes
// changes a banded stream.
TEST(Escp2Compose, PlaneOrderDependsOnTheLayout) {
    std::vector<ChannelPlane> planes{{Escp2Channel::Magenta, hex("FF")}, {Escp2Channel::Black, hex("FF")}};
    auto per_row = compose_escp2_job(model_122(), res("360sw"), geometry(8, 1), planes, {});
    ASSERT_TRUE(per_row) << refusal(per_row);
    const std::string per_row_text = show(*per_row);
    EXPECT_LT(per_row_text.find("1B 69 00 01"), per_row_text.find("1B 69 01 01")) << "black first";

    JobOptions banded;
    banded.layout = RasterLayout::Banded;
    auto band = compose_escp2_job(model_122(), res("360sw"), geometry(8, 1), planes, banded);
    ASSERT_TRUE(band) << refusal(band);
    const std::string band_text = show(*band);
    EXPECT_LT(band_text.find("1B 69 01 01"), band_text.find("1B 69 00 01")) << "magenta first, as given";
    // The per-row setup has no such sequence, so the layout chooses the setup commands as well as
    // the raster order.
    EXPECT_NE(band_text.find("53 4E 01 00 00"), std::string::npos) << "SN in the setup block";
}

// Five rows in bands of two give bands of 2, 2 and 1 rows. A plane that is blank within a band is
// left out of it, and a band blank in both planes writes nothing, its rows being added to the next
// feed.
TEST(Escp2Compose, TheBandedLayoutByteForByte) {
    // 1440x720sw: hres above base_res, so the head speed follows ESC U.
    JobOptions banded;
    banded.layout = RasterLayout::Banded;
    banded.band_rows = 2;
    JobGeometry g = geometry(8, 5, 30, 10);
    // At 1440 dpi across, 25.4 mm is 1440 units, 0x5A0, hence A0 05 in each band. Page sizes use
    // 720 units per inch instead: 10 mm gives 283 (1B 01) and 30 mm gives 850 (52 03).
    g.image_left_mm = 25.4;
    auto job = compose_escp2_job(
        model_122(), res("1440x720sw"), g,
        {{Escp2Channel::Yellow, hex("00 00 00 00 0F")}, {Escp2Channel::Black, hex("80 00 00 00 00")}},
        banded);
    ASSERT_TRUE(job) << refusal(job);
    // Inside a printed band a blank row is still sent: black row 1 is the FF 00 pair, meaning two
    // zero bytes, and the header counts 2 rows. The short last band counts 1. Unlike a per-row
    // job, the stream ends with 0C and a closing block.
    const std::string expected =
        "00 00 00 1B 01 40 45 4A 4C 20 31 32 38 34 2E 34 0A 40 45 4A 4C 20 20 20 20 20 0A 1B 40 1B 40 1B 28 "
        "52 08 00 00 52 45 4D 4F 54 45 31 53 4E 01 00 00 1B 00 00 00 1B 28 47 01 00 01 1B 28 55 05 00 08 08 "
        "04 80 16 1B 28 4B 02 00 00 02 1B 28 69 01 00 00 1B 55 01 1B 28 73 01 00 02 1B 28 65 02 00 00 21 1B "
        "28 44 04 00 40 38 A0 14 1B 28 43 04 00 1B 01 00 00 1B 28 63 08 00 00 00 00 00 1B 01 00 00 1B 28 53 "
        "08 00 52 03 00 00 1B 01 00 00 "
        // band rows 0-1: black only, at feed 0
        "1B 28 76 04 00 00 00 00 00 1B 28 24 04 00 A0 05 00 00 1B 69 00 01 02 02 00 02 00 00 C0 00 00 FF 00 "
        "0D "
        // band rows 2-3 blank; band row 4: yellow, feed 4
        "1B 28 76 04 00 04 00 00 00 1B 28 24 04 00 A0 05 00 00 1B 69 04 01 02 02 00 01 00 00 00 00 FF 0D 0C "
        "1B 40 1B 28 52 08 00 00 52 45 4D 4F 54 45 31 4C 44 00 00 4A 45 01 00 00 1B 00 00 00";
    EXPECT_EQ(show(*job), show(hex(expected)));
}

// With no raster to send, the layouts part ways. Per-row refuses, because ending the page with a
// form feed would move the bed, while banded still composes a job of setup, page eject and closing
// block.
TEST(Escp2Compose, BlankJobs) {
    auto per_row = compose_escp2_job(model_122(), res("360sw"), geometry(8, 2),
                                     {{Escp2Channel::Black, hex("00 00")}}, {});
    ASSERT_FALSE(per_row);
    // The refusal must be the Malformed alternative; get_if returns null for any other, and the
    // assertion stops the test before the text is read.
    const auto* text = std::get_if<D4PacketError::Malformed>(&per_row.error().value);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(
        text->text.ends_with("FF moves the bed on this machine (a page eject moved it on 2026-08-24), so "
                             "there is no safe empty-job stream to send. Send nothing instead."))
        << text->text;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. Together with ends_with it fixes both ends of the message and leaves the middle free.
    EXPECT_EQ(text->text.rfind("every plane of this job is blank, so RasterLayout::PerRowMicroweave", 0), 0u);

    JobOptions banded;
    banded.layout = RasterLayout::Banded;
    auto band = compose_escp2_job(model_122(), res("360sw"), geometry(8, 2),
                                  {{Escp2Channel::Black, hex("00 00")}}, banded);
    ASSERT_TRUE(band) << refusal(band);
    // The tail begins with the last setup command, so a match proves that no feed or raster
    // command stands between the setup and the 0A 0C that ends the page.
    const std::string tail =
        "1B 28 53 08 00 8E 00 00 00 8E 00 00 00 0A 0C 1B 40 1B 28 52 08 00 00 52 45 4D 4F 54 45 31 4C 44 00 "
        "00 4A 45 01 00 00 1B 00 00 00";
    const std::string text_band = show(*band);
    EXPECT_EQ(text_band.substr(text_band.size() - tail.size()), tail);
}

// At one bit per pixel the source byte goes out unchanged behind a literal count of 00, and the
// header gives 1 bit and 1 byte per row. A5 makes the difference visible: doubling its bits would
// give CC 33.
TEST(Escp2Compose, ForceOneBitWritesUnfoldedRows) {
    JobOptions options;
    options.force_one_bit = true;
    auto job = compose_escp2_job(model_122(), res("360sw"), geometry(8, 1),
                                 {{Escp2Channel::Black, hex("A5")}}, options);
    ASSERT_TRUE(job) << refusal(job);
    const std::string text = show(*job);
    const std::string tail = "1B 69 00 01 01 01 00 01 00 00 A5 0D";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// Each plane is checked completely, length first and then pad bits, before the next one is looked
// at. The error therefore names the earliest bad plane, even when a later one has a different kind
// of fault.
TEST(Escp2Compose, PadBitsAndPlaneLengthsAreTestedPlaneByPlane) {
    // 10 px: 2 bytes a row, pad mask 0x3f.
    struct Case {
        const char* name;
        std::vector<ChannelPlane> planes;
        const char* text;  // null: composes
    };
    // Ten pixels fill one byte and the top two bits of the next, so C0 is the largest legal final
    // byte and two rows need 4 bytes. The short Cyan plane also has pad bits set in its first row,
    // yet its length is what gets reported.
    const Case cases[] = {
        {"pad bit set",
         {{Escp2Channel::Black, hex("FF C0 00 20")}},
         "malformed packet: plane Black row 1 has bits set past width 10 in its final byte (0x20 & 0x3f); "
         "pad bits must be clear — at 2bpp they would fold to a real dot code and jet ink outside the image"},
        {"last pixels set", {{Escp2Channel::Black, hex("FF C0 00 C0")}}, nullptr},
        {"length before pad, same plane",
         {{Escp2Channel::Cyan, hex("FF FF 00")}},
         "malformed packet: plane Cyan is 3 bytes; 10x2 px at 1bpp needs 4"},
        {"the first plane's pad before the second's length",
         {{Escp2Channel::Yellow, hex("00 01 00 00")}, {Escp2Channel::Cyan, hex("00")}},
         "malformed packet: plane Yellow row 0 has bits set past width 10 in its final byte (0x01 & 0x3f); "
         "pad bits must be clear — at 2bpp they would fold to a real dot code and jet ink outside the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = compose_escp2_job(model_122(), res("360sw"), geometry(10, 2), c.planes, {});
        if (c.text == nullptr) {
            EXPECT_TRUE(job) << refusal(job);
        } else {
            EXPECT_EQ(refusal(job), c.text);
        }
    }
}

// Each case changes one thing in a job that composes; the first failing rule speaks.
TEST(Escp2Compose, RefusalsInOrder) {
    // The defaults form a job that composes, so a case sets only what it wants to break. Several
    // cases break a second, later rule as well, and the expected text then proves which rule is
    // tested first.
    struct Case {
        const char* name;
        const ModelParams* model = &model_122();
        // Held by value so that a case can alter escp2_bits without touching the shared resolution
        // table.
        Escp2Resolution resolution = *find_escp2_resolution("360sw");
        JobGeometry geometry{10, 10, 0, 0, 8, 2};
        std::vector<ChannelPlane> planes{{Escp2Channel::Black, hex("FF 00")}};
        JobOptions options{};
        const char* text = nullptr;  // null: composes
    };
    BedProfile calibrated = zuzur_bed_profile();
    calibrated.bed_origin_calibrated = true;
    std::vector<Case> cases;
    // Starts from a fresh Case each time, so no change leaks into the next one. The text omits the
    // "malformed packet: " prefix, which the loop at the end adds.
    auto add = [&](const char* name, auto change, const char* text) {
        Case c;
        c.name = name;
        change(c);
        c.text = text;
        cases.push_back(std::move(c));
    };
    add(
        "no planes", [](Case& c) { c.planes.clear(); }, "no channel planes given");
    add(
        "duplicate",
        [](Case& c) {
            c.planes = {
                {Escp2Channel::Black, hex("FF 00")}, {Escp2Channel::Cyan, {}}, {Escp2Channel::Black, {}}};
            // The zero width and the empty planes are also wrong; the duplicate is reported first,
            // so it is tested before dimensions and plane lengths.
            c.geometry.width_px = 0;
        },
        "duplicate channel plane Black");
    add(
        "zero width",
        [](Case& c) {
            c.geometry.width_px = 0;
            c.options.band_rows = 0;
        },
        "raster is 0x2 px; both dimensions must be nonzero");
    add(
        "zero band rows",
        [](Case& c) {
            // The band height is validated even though this job uses the per-row layout, and ahead
            // of the bit depth, which is also invalid here.
            c.options.band_rows = 0;
            c.resolution.escp2_bits = 3;
        },
        "band_rows must be >= 1");
    add(
        "three bits",
        [](Case& c) {
            c.resolution.escp2_bits = 3;
            c.planes[0].bytes.clear();
        },
        "resolution 360sw declares escp2_bits = 3; only 1 and 2 are implemented (models 97/122 are 2 on "
        "every mode, model_97.xml:81 etc.)");
    // 262144 px is 32768 source bytes, doubled to 65536 at 2 bpp, one more than a 16-bit field can
    // hold. The plane still has 2 bytes, so this limit is tested before the plane length.
    add(
        "row too wide at 2 bpp", [](Case& c) { c.geometry.width_px = 262144; },
        "row of 65536 bytes (32768 source bytes at 2 bpp) exceeds the ESC i 16-bit bytes-per-row field");
    add(
        "row too wide at 1 bpp",
        [](Case& c) {
            c.geometry.width_px = 524288;
            c.options.force_one_bit = true;
        },
        "row of 65536 bytes (65536 source bytes at 1 bpp) exceeds the ESC i 16-bit bytes-per-row field");
    // 524280 px is exactly 65535 bytes, which the field accepts, so the refusal comes from the
    // later page-fit rule. The 5000 mm page is also beyond the model's limit, which puts page fit
    // ahead of the model width.
    add(
        "widest row at 1 bpp",
        [](Case& c) {
            c.geometry = {5000, 10, 0, 0, 524280, 1};
            c.options.force_one_bit = true;
            c.model = &model_122();
            c.planes[0].bytes.assign(65535, 0x80);
        },
        "raster (36990.9x0.1 mm at offset 0, 0) exceeds the 5000x10 mm page");
    // 360 px is 25.4 mm, 0.4 mm over the page, and is accepted. The next case is 0.6 mm over and
    // refused, so the fit rule has a tolerance that lies between the two.
    add(
        "0.4 mm wider than the page",
        [](Case& c) {
            c.geometry = {25.0, 10, 0, 0, 360, 1};
            c.planes[0].bytes.assign(45, 0xFF);
        },
        nullptr);
    add(
        "0.6 mm wider than the page",
        [](Case& c) {
            c.geometry = {24.8, 10, 0, 0, 360, 1};
            c.planes[0].bytes.assign(45, 0xFF);
        },
        "raster (25.4x0.1 mm at offset 0, 0) exceeds the 24.8x10 mm page");
    add(
        "offset past the page",
        [](Case& c) {
            c.geometry.image_left_mm = 10;
            c.geometry.image_top_mm = 0.5;
        },
        "raster (0.6x0.1 mm at offset 10, 0.5) exceeds the 10x10 mm page");
    // The model's limit is stored in points: 936 / 72 * 25.4 = 330.2 mm. Model 97 has 612 points,
    // which gives the 215.9 mm of the case further down.
    add(
        "331 mm on model 122", [](Case& c) { c.geometry.page_width_mm = 331; },
        "page width 331.0 mm exceeds model 122 (L1800, A3+ listing claim)'s declared limit 330.2 mm — the "
        "bed-calibration print decides the real limit; pick the other model params to try beyond it");
    add(
        "330 mm on model 122", [](Case& c) { c.geometry.page_width_mm = 330; }, nullptr);
    add(
        "216 mm on model 97",
        [&](Case& c) {
            c.geometry.page_width_mm = 216;
            c.model = &model_97();
        },
        "page width 216.0 mm exceeds model 97 (P50/T60, L800 engine twin)'s declared limit 215.9 mm — the "
        "bed-calibration print decides the real limit; pick the other model params to try beyond it");
    // The bed is uncalibrated as well, but the missing permission is reported first. The next case
    // grants it and reaches the calibration rule.
    add(
        "top offset without asking for a feed",
        [](Case& c) {
            c.options.bed = zuzur_bed_profile();
            c.geometry.image_top_mm = 2.54;
        },
        "image_top_mm is 2.5 mm, but this job did not ask for an initial bed feed. On the ZUZUR A3 "
        "UV19-L1800 conversion the feed axis IS the bed (the registration test of 2026-08-26), so a top "
        "offset inherited from a sheet-fed page layout drives the media out of the print zone before the "
        "first raster row — which is what happened on 2026-08-26. Use JobGeometry::flatbed_for_raster "
        "(image_top_mm = 0), or set JobOptions::allow_initial_bed_feed if a bed movement is genuinely "
        "intended.");
    add(
        "feed on an uncalibrated bed",
        [](Case& c) {
            c.options.bed = zuzur_bed_profile();
            c.options.allow_initial_bed_feed = true;
            c.geometry.image_top_mm = 2.54;
        },
        "initial bed feed of 2.5 mm was requested, but the bed origin of the ZUZUR A3 UV19-L1800 conversion "
        "has never been calibrated, so no feed distance can be justified. The 876-unit (61.8 mm) initial "
        "feed in the known-good Windows stream drove the media out of the print zone when replayed here (the "
        "registration test of 2026-08-26). Compose with image_top_mm = 0 and position the media where the "
        "bed already is, or set bed_origin_calibrated after a calibration print measures the offset.");
    // Creep counts the steps between rows, not the rows: 4680 * 25.4 / 360 = 330.2 mm. The raster
    // itself is 0.27 mm longer than the page, which the fit tolerance lets through to this rule.
    add(
        "4681 rows creep past the travel",
        [](Case& c) {
            c.options.bed = zuzur_bed_profile();
            c.geometry = {10, 330, 0, 0, 8, 4681};
            c.planes[0].bytes.assign(4681, 0x80);
        },
        "bed travel: this job commands 330.2 mm of bed movement (0.0 mm initial feed + 330.2 mm per-row "
        "creep), which exceeds the 330.0 mm usable bed travel of the ZUZUR A3 UV19-L1800 conversion "
        "[VENDOR-CLAIMED (unverified)]. On this machine the feed axis IS the bed (the registration test of "
        "2026-08-26), so every commanded advance moves the media, not paper through a path. Reduce the "
        "raster height or the initial feed.");
    // 4677 steps make 329.99 mm, just inside the 330 mm travel. Counting 4678 steps would give
    // 330.06 mm and refuse the job.
    add(
        "4678 rows stay inside the travel",
        [](Case& c) {
            c.options.bed = zuzur_bed_profile();
            c.geometry = {10, 330, 0, 0, 8, 4678};
            c.planes[0].bytes.assign(4678, 0x80);
        },
        nullptr);
    // Neither part exceeds the travel alone: 20 mm of feed plus 4399 steps, 310.4 mm, comes to
    // 330.4 mm. The calibrated profile and the permission are needed to get past the two feed
    // rules.
    add(
        "initial feed counts toward the travel",
        [&](Case& c) {
            c.options.bed = calibrated;
            c.options.allow_initial_bed_feed = true;
            c.geometry = {10, 330, 0, 20, 8, 4400};
            c.planes[0].bytes.assign(4400, 0x80);
        },
        "bed travel: this job commands 330.4 mm of bed movement (20.0 mm initial feed + 310.4 mm per-row "
        "creep), which exceeds the 330.0 mm usable bed travel of the ZUZUR A3 UV19-L1800 conversion "
        "[VENDOR-CLAIMED (unverified)]. On this machine the feed axis IS the bed (the registration test of "
        "2026-08-26), so every commanded advance moves the media, not paper through a path. Reduce the "
        "raster height or the initial feed.");
    // The raster is only two rows high, so the declared page length alone causes the refusal. The
    // next case declares 400 mm with no bed profile and composes.
    add(
        "a page longer than the travel",
        [](Case& c) {
            c.options.bed = zuzur_bed_profile();
            c.geometry.page_length_mm = 331;
        },
        "bed travel: this job declares a page length of 331.0 mm (ESC ( C), which exceeds the 330.0 mm "
        "usable bed travel of the ZUZUR A3 UV19-L1800 conversion [VENDOR-CLAIMED (unverified)]. Page length "
        "is not metadata here — it is how far the engine believes it may drive the bed (the registration "
        "test of 2026-08-26). Derive it from the raster with flatbed::page_length_for_raster_mm instead of "
        "from a paper size.");
    add(
        "no bed, no bed rules", [](Case& c) { c.geometry.page_length_mm = 400; }, nullptr);
    // NaN compares false with any limit, so a plain greater-than test cannot catch it; it needs a
    // check of its own.
    add(
        "a page length that is not a number", [](Case& c) { c.geometry.page_length_mm = std::nan(""); },
        "geometry value NaN mm is not a finite non-negative length");
    add(
        "a negative left offset", [](Case& c) { c.geometry.image_left_mm = -1; },
        "geometry value -1 mm is not a finite non-negative length");
    add(
        "per-row at 720 dpi", [](Case& c) { c.resolution = *find_escp2_resolution("720sw"); },
        "resolution 720sw has no capture-observed ESC ( e dot-size code. The working Windows stream (the USB "
        "bulk-out traffic of the Windows driver, captured on 2026-08-26) covers 360x360 only, where it uses "
        "0x12 at offset 0x0069. RasterLayout::PerRowMicroweave will not substitute the model XML's 0x21 into "
        "a stream whose entire claim is that it reproduces observed bytes — compose at 360 dpi, or capture "
        "this mode from the Windows driver first");
    // This mode has no observed dot size either, so the divisibility of 1440 by the resolution is
    // tested before the dot-size rule that stops 720sw.
    add(
        "per-row at 2880 dpi", [](Case& c) { c.resolution = *find_escp2_resolution("2880x2880sw"); },
        "resolution 2880 dpi does not divide the observed ESC ( U base 1440 (capture offset 0x0056)");
    // Composes although 2880 does not divide 1440 and no dot size was observed: those two rules
    // bind the per-row layout only.
    add(
        "banded at 5760 x 2880",
        [](Case& c) {
            c.resolution = *find_escp2_resolution("5760x2880sw");
            c.options.layout = RasterLayout::Banded;
        },
        nullptr);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = compose_escp2_job(*c.model, c.resolution, c.geometry, c.planes, c.options);
        if (c.text == nullptr) {
            EXPECT_TRUE(job) << refusal(job);
        } else {
            EXPECT_EQ(refusal(job), std::string("malformed packet: ") + c.text);
        }
    }
}

TEST(Escp2Compose, ElevenResolutionsAndTwoModels) {
    ASSERT_EQ(escp2_resolutions().size(), 11u);
    int observed = 0;
    for (const auto& r : escp2_resolutions()) {
        EXPECT_EQ(r.escp2_bits, 2) << r.name;
        // has_value() adds 0 or 1, so the sum counts the modes that the per-row dot-size rule can
        // accept.
        observed += r.observed_dot_size.has_value();
    }
    EXPECT_EQ(observed, 1) << "only 360sw was captured";
    EXPECT_EQ(model_122().max_paper_width_pt, 936u);
    EXPECT_EQ(model_97().max_paper_width_pt, 612u);
    // The name is a label, not a source for the numbers: a mode called 1440x1440 has a horizontal
    // resolution of 2880.
    EXPECT_EQ(find_escp2_resolution("1440x1440ov")->hres, 2880u);
    EXPECT_EQ(find_escp2_resolution("none"), nullptr);
}

}  // namespace
}  // namespace quorvex::protocol
