/*
 * Checks how a flattened design enters the artwork store and when an artwork row may leave it. The
 * cases go from the plain checks on size, dpi and header, through the file name made from a
 * design's name, to full imports against a temporary data folder and its database. The import
 * cases compare the stored file byte for byte with one built by hand, then look at the row count
 * and the activity log. The deletion case uses the same kind of folder and adds job rows that hold
 * on to an artwork.
 */
#include "artwork/design_import.h"

#include <gtest/gtest.h>

#include "artwork/deletion_guard.h"
#include "artwork/store.h"
#include "db/artwork_repo.h"
#include "image/bytes.h"
#include "image/dpi.h"
#include "image/png_chunks.h"
#include "pictures.h"

namespace quorvex::artwork {
namespace {
namespace fs = std::filesystem;
using namespace testpics;

// Only the IHDR header matters to the checks; the rest can be anything.
Bytes header_only(std::uint32_t w, std::uint32_t h) {
    // Signature (8 bytes) plus the whole IHDR chunk (25) make 33 bytes, so padding to 40 leaves a
    // complete header with a few bytes behind it.
    Bytes png = image::testbytes::png_header(w, h);
    png.resize(40, 0);
    return png;
}

TEST(CheckFlattenedDesign, BoundaryTable) {
    const Bytes ok = header_only(100, 100);
    // 134217728 is 128 × 1024 × 1024, the largest size that passes. The valid header is copied
    // over the front so that size alone decides the outcome.
    Bytes exact(134217728, 0);
    std::copy(ok.begin(), ok.end(), exact.begin());
    Bytes over = exact;
    over.push_back(0);
    Bytes not_png = ok;
    // Bytes 0 to 7 are the signature and 8 to 11 the chunk length, so byte 12 is the first letter
    // of IHDR. The signature stays intact and only the chunk name is wrong.
    not_png[12] = 'X';
    struct Case {
        const char* name;
        const Bytes* bytes;
        double dpi;
        std::string message;  // empty: passes
    };
    // 16384 × 7324 is 119996416 pixels and one more row makes 120012800, so this pair sits on
    // either side of the 120000000 limit. 16385 x 1 has few pixels and can only fail on its side
    // length. 32 bytes is one short of signature and IHDR.
    const Bytes empty, h16384x7324 = header_only(16384, 7324), h16384x7325 = header_only(16384, 7325),
                       h16385x1 = header_only(16385, 1), w0 = header_only(0, 10),
                       short32 = Bytes(ok.begin(), ok.begin() + 32);
    const std::string dpi_message =
        "Invalid input: A flattened design must be imported between 72 and 2400 dpi (got ";
    // One byte over the limit still reads as 128 MB because the message shows whole megabytes. The
    // case with both a bad size and a NaN dpi fixes the order of the checks: size is reported
    // first. NaN needs its own case since each ordinary comparison with it is false.
    const Case cases[] = {
        {"empty", &empty, 300, "Invalid input: The flattened design carried no data. Nothing was imported."},
        {"exactly 128 MiB", &exact, 300, ""},
        {"one byte over", &over, 300,
         "Invalid input: The flattened design is 128 MB, past the 128 MB import limit. Flatten it at a lower "
         "DPI."},
        {"dpi 72", &ok, 72, ""},
        {"dpi 2400", &ok, 2400, ""},
        {"dpi 71.99", &ok, 71.99, dpi_message + "71.99)"},
        {"dpi 2400.5", &ok, 2400.5, dpi_message + "2400.5)"},
        {"dpi NaN", &ok, NAN, dpi_message + "NaN)"},
        {"dpi inf", &ok, INFINITY, dpi_message + "inf)"},
        {"size before dpi", &over, NAN,
         "Invalid input: The flattened design is 128 MB, past the 128 MB import limit. Flatten it at a lower "
         "DPI."},
        {"not png", &not_png, 300,
         "Invalid input: The flattened design is not PNG data: its PNG signature or IHDR header is missing. "
         "Nothing was imported."},
        {"32 bytes", &short32, 300,
         "Invalid input: The flattened design is not PNG data: its PNG signature or IHDR header is missing. "
         "Nothing was imported."},
        {"width 0", &w0, 300,
         "Invalid input: The flattened design has no pixels (0 x 10). Nothing was imported."},
        {"16384 x 7324", &h16384x7324, 300, ""},
        {"16384 x 7325", &h16384x7325, 300,
         "Invalid input: The flattened design is 16384 x 7325 px, more than the 120000000 pixel import "
         "limit. Flatten it at a lower DPI."},
        {"16385 x 1", &h16385x1, 300,
         "Invalid input: The flattened design is 16385 x 1 px; neither side may exceed 16384 px. Flatten it "
         "at a lower DPI."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = check_flattened_design(*c.bytes, c.dpi);
        if (c.message.empty()) {
            EXPECT_TRUE(r) << r.error().message();
        } else {
            // An assertion rather than an expectation, because the next line reads an error that
            // exists only after a refusal.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.message);
        }
    }
}

TEST(DesignFileName, MapsTrimsAndFallsBack) {
    struct Case {
        std::string name, file;
    };
    // Slashes, colons and asterisks turn into hyphens, while spaces and dots are trimmed from the
    // ends only, so "a..b" keeps its dots. "***" becomes "---" and not the fallback: hyphens are
    // not trimmed. The fallback "design" appears when nothing is left. The ideographic space
    // U+3000 counts as a space, and letters outside ASCII are kept.
    for (const Case& c :
         {Case{"  ..My/Design:1..  ", "My-Design-1.png"}, Case{"...", "design.png"}, Case{"***", "---.png"},
          Case{"Café Ünïcode_v2", "Café Ünïcode_v2.png"}, Case{"\u3000Tシャツ\t", "Tシャツ.png"},
          Case{"", "design.png"}, Case{"a..b", "a..b.png"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(design_file_name(c.name), c.file);
    }
}

TEST(ImportFlattenedDesign, StampsImportsAndReusesIdenticalDesigns) {
    DataDir data;
    Bytes png = save(at_dpi(picture(60, 40, 4), 96), ".png");  // carries a pHYs of its own
    const auto first = import_flattened_design(*data.artwork, png, "Front print", 300);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->file_name, "Front print.png");
    EXPECT_EQ(first->format, "PNG");
    EXPECT_FALSE(first->dpi_assumed);
    // 300 / 0.0254 is 11811.02, stored as the whole number 11811, and 11811 × 0.0254 gives
    // 299.9994. The record therefore holds the dpi that the file can express, not the 300 that was
    // asked for.
    EXPECT_NEAR(first->dpi_x, 299.9994, 1e-9);  // 11811 pixels per metre
    const fs::path original = data.store() / first->id / "original.png";
    EXPECT_EQ(first->source_path, original.string());
    // The stored PNG serves as its own preview, so both paths name one file.
    EXPECT_EQ(first->preview_path, original.string());
    // Stored: the sent bytes without their own pHYs, and one for 300 dpi (11811 pixels per
    // metre, CRC worked out by hand with zlib) right after IHDR.
    const Bytes phys_300 = {0x00, 0x00, 0x00, 0x09, 0x70, 0x48, 0x59, 0x73, 0x00, 0x00, 0x2E,
                            0x23, 0x00, 0x00, 0x2E, 0x23, 0x01, 0x78, 0xA5, 0x3F, 0x76};
    Bytes expected(png.begin(), png.begin() + 33);  // signature and IHDR
    expected.insert(expected.end(), phys_300.begin(), phys_300.end());
    int sent_phys = 0;
    // Walks the chunks after IHDR. Each has 4 bytes of length, 4 of type, the data and 4 of CRC,
    // hence the step of 12 + length.
    for (std::size_t at = 33; at + 12 <= png.size();) {
        // PNG lengths are big-endian. The first byte is widened before the shift by 24, which
        // could overflow an int.
        const std::size_t length =
            (std::size_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        const bool is_phys = std::string(png.begin() + at + 4, png.begin() + at + 8) == "pHYs";
        sent_phys += is_phys;
        if (!is_phys) expected.insert(expected.end(), png.begin() + at, png.begin() + at + 12 + length);
        at += 12 + length;
    }
    // Without a pHYs in the sent bytes, the comparison below would pass even if the import never
    // removed one.
    ASSERT_EQ(sent_phys, 1) << "the fixture carries a resolution of its own";
    EXPECT_EQ(read_file(original), expected);

    // Same bytes and same dpi give the same stored file, so the first record is reused even though
    // the name differs.
    const auto again = import_flattened_design(*data.artwork, png, "Other name", 300);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    // The dpi is written into the file, so 600 changes the stored bytes and makes a separate
    // artwork from the same picture.
    const auto other_dpi = import_flattened_design(*data.artwork, png, "Front print", 600);
    ASSERT_TRUE(other_dpi);
    EXPECT_NE(other_dpi->id, first->id);
    auto conn = data.ctx->db.lock();
    auto count = conn->prepare("SELECT COUNT(*) FROM artwork");
    ASSERT_TRUE(count && *count->step());
    // Three imports, two rows: the repeated one added none.
    EXPECT_EQ(count->row().int64(0), 2);
}

TEST(ImportFlattenedDesign, FailuresAreLoggedWithTheDesignName) {
    DataDir data;
    // Noise compresses badly, so half the file cuts well into the pixel data while the header at
    // the front survives. The failure is then an Image error and not one of the header refusals.
    Bytes corrupt = save(vips::VImage::gaussnoise(64, 64).cast(VIPS_FORMAT_UCHAR), ".png");
    corrupt.resize(corrupt.size() / 2);
    const auto r = import_flattened_design(*data.artwork, corrupt, "Back \"print\"", 300);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AppError::Kind::Image);
    const auto lines = data.ctx->activity_log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The quotes inside the design's name are logged as they are, without escaping. Only the end
    // of the line is compared.
    EXPECT_TRUE(lines[0].ends_with(" import_flattened_design(\"Back \"print\"\"): " + r.error().message()));
    // A failed import must leave nothing in the store, though the folder itself may have been
    // created.
    EXPECT_TRUE(!fs::exists(data.store()) || fs::is_empty(data.store()));
}

// The deletion guard, on a real database with the built-in platens and printer profiles.
struct GuardDb : DataDir {
    // Importing from a path only yields the record here, so the row is inserted separately. The
    // file name a.png is the one the refusal message quotes.
    std::string add_artwork() {
        write_file(dir / "a.png", save(picture(3, 3, 3), ".png"));
        auto r = import_artwork_from_path(dir / "a.png", store());
        EXPECT_TRUE(r && db::insert_artwork_row(ctx->db, *r));
        return r->id;
    }
    // The job id is built from the name, so each job in a test needs its own name. Any platen and
    // printer profile will do, which is why the first of each is taken.
    void add_job(const std::string& artwork, const char* name, int position, const char* status) {
        auto conn = ctx->db.lock();
        auto ok = conn->execute(
            "INSERT INTO jobs (id, name, artwork_id, platen_id, printer_profile_id, placement_json, "
            "settings_json, status, quantity, queue_position, created_at, updated_at) VALUES (?1, ?2, ?3, "
            "(SELECT id FROM platens LIMIT 1), (SELECT id FROM printer_profiles LIMIT 1), '{}', '{}', ?4, 1, "
            "?5, 'now', 'now')",
            {std::string(name) + "-id", std::string(name), artwork, std::string(status),
             std::int64_t{position}});
        EXPECT_TRUE(ok) << ok.error().message();
    }
};

TEST(DeleteArtworkGuarded, RefusesWhileJobsUseItAndNamesThemInQueueOrder) {
    GuardDb g;
    const std::string id = g.add_artwork();
    // Front is inserted first but sits second in the queue, so the expected order in the message
    // can only come from the queue position. A COMPLETE job blocks the deletion just as a
    // PREPARING one does.
    g.add_job(id, "Front", 2, "PREPARING");
    g.add_job(id, "Back", 1, "COMPLETE");
    const auto refused = db::delete_unused_artwork_row(g.ctx->db, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Invalid input: Cannot delete \"a.png\" — 2 job(s) in the queue still reference it: \"Back\" "
              "(COMPLETE), \"Front\" (PREPARING). Delete those jobs first.");
    // The connection is locked for this one statement only, and is free again when the guard runs
    // below.
    ASSERT_TRUE(g.ctx->db.lock()->execute_batch("DELETE FROM jobs"));
    EXPECT_TRUE(db::delete_unused_artwork_row(g.ctx->db, id));
    EXPECT_EQ(db::delete_unused_artwork_row(g.ctx->db, id).error().message(),
              "Not found: artwork '" + id + "'");
    EXPECT_TRUE(fs::exists(g.store() / id));  // files are the caller's to remove
}

}  // namespace
}  // namespace quorvex::artwork
