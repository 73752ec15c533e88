// The cut files for the cutting machine's software, written in this process against a home
// folder of the test's own: the stem rule, the names of one export from one stamp, the folder
// found through the XDG user-directories file, the size limit and what a refusal leaves behind.
#include "craft/cut_export.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/png_signature.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace quorvex::craft {
namespace {
namespace fs = std::filesystem;
using testing::file_names_in;
using testing::read_file;

// The count is of pieces, not bytes: repeat("é", 100) gives 100 characters in 200 bytes, which
// lets the cases tell a limit in characters from one in bytes.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out.append(piece);
    return out;
}

// Two limits meet in this table. A stem has at most 80 characters, and it must also leave room for
// the longest ending an export adds, which is 41 bytes. That leaves 255 - 41 = 214 bytes: 71
// ideographs of 3 bytes (213) or 53 letters of 4 bytes (212). Eighty times "é" is only 160 bytes,
// so there the character limit decides.
TEST(CricutFileStem, NamesBecomeStems) {
    const std::string ideograph = "漢";            // 3 bytes
    const std::string math_letter = "\U0001D400";  // 4 bytes, a letter
    // A name with no letter or digit in it, the empty one included, gets the fixed stem, so a file
    // name never starts with its stamp. With 71 ideographs and " x" the hyphen is byte 214 and
    // still fits, while the x does not.
    const struct {
        std::string name;
        std::string stem;
    } cases[] = {
        {"Spring Sale: Tote #2", "Spring-Sale-Tote-2"},
        {"Ünïcode café_2 / rev 3", "Ünïcode-café_2-rev-3"},
        {"  ?! -- ... //  ", "cricut-project"},
        {"", "cricut-project"},
        {"\u3000\u00a0Tote\u2003", "Tote"},
        {"x² Ω-ß", "x²-Ω-ß"},
        {"Party 🎉🎉 Time", "Party-Time"},
        {"🎉", "cricut-project"},
        {"春のセール 2025", "春のセール-2025"},
        {"a.b.c", "a-b-c"},
        {repeat("a", 100), repeat("a", 80)},
        // The 80th character of the joined text is a hyphen, and the cut leaves it.
        {repeat("a", 79) + " bcd", repeat("a", 79) + "-"},
        // Cut further so that the longest name fits a file name's 255 bytes, never inside a character.
        {repeat(ideograph, 100), repeat(ideograph, 71)},
        {repeat(math_letter, 100), repeat(math_letter, 53)},
        {repeat(ideograph, 71) + " x", repeat(ideograph, 71) + "-"},
        {repeat("é", 100), repeat("é", 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cricut_file_stem(c.name), c.stem);
        // The ending measured here is the longest of the export names, so a stem that fits with it
        // fits with the shorter ones too. It is measured on the expected stem, which keeps the
        // table itself within the limit.
        EXPECT_LE(c.stem.size() + std::string_view("-20250102-030405-print-then-cut-paths.svg").size(), 255u);
    }
}

TEST(ExportStamp, IsLocalTimeInItsFormat) {
    ::setenv("TZ", "UTC+5", 1);  // five hours behind UTC, so local time is not UTC
    ::tzset();
    // Read before the stamp is made. If the hour turns between the two calls, the stamp's hour is
    // four behind this one instead of five, and the two still differ.
    const std::time_t before = std::time(nullptr);
    // The zone variable is removed again before the first assertion, because a failed ASSERT
    // returns from the test at once and would leave the changed zone to the tests after it.
    const std::string stamp = export_stamp();
    ::unsetenv("TZ");
    ::tzset();
    // This must be an ASSERT: the next check cuts the hour out by position and std::stoi throws on
    // text that is not a number.
    ASSERT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8}-\d{6})"))) << stamp;
    std::tm utc{};
    ::gmtime_r(&before, &utc);
    // Position 9 follows eight date digits and the hyphen: in 20250102-030405 the two characters
    // there are 03, the hour.
    EXPECT_NE(std::stoi(stamp.substr(9, 2)), utc.tm_hour) << stamp;
}

// The size must be at least the signature's length, since the copy below writes the whole
// signature whatever the vector holds. The rest is filler that no decoder would accept.
std::vector<std::uint8_t> png_of(std::size_t size) {
    std::vector<std::uint8_t> png(size, 0x5A);
    std::copy(std::begin(png_signature), std::end(png_signature), png.begin());
    return png;
}

// HOME and XDG_CONFIG_HOME point into a temporary folder for the test's length.
class CutExport : public ::testing::Test {
protected:
    // Both old values are recorded before either variable is changed.
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // The value is copied into a string because a later setenv may invalidate the pointer
            // from getenv. An empty optional marks a variable that was not set, which is different
            // from one set to empty text.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home_.path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // GoogleTest runs this after a failed ASSERT in a test body as well, so the changed home
    // folder does not reach the next test.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    // The place used when no user-directories file names another: Documents under HOME. Nothing
    // creates it in advance, so a test can tell from its absence that no export got as far as
    // making folders.
    fs::path folder() const { return home_ / "Documents" / "Quorvex Cricut Exports"; }

    testing::TempDir home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(CutExport, ThePairIsNamedFromOneStampAndHoldsTheBytesReceived) {
    // A valid signature and a corrupt body: written as received, never decoded.
    const auto png = png_of(4096);
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M0 0L9 9\"/></svg>";
    auto files = write_print_then_cut("  Spring Sale: Tote #2 ", svg, png);
    ASSERT_TRUE(files) << files.error().message();
    const std::string dir = folder().string();
    // The temporary folder's path goes into the pattern as literal text, so each character with a
    // meaning in a regular expression gets a backslash first; in the replacement, $& stands for
    // the character found. Group 1 catches the stamp and group 2 the ending.
    const std::regex pattern(std::regex_replace(dir, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                             R"(/Spring-Sale-Tote-2-(\d{8}-\d{6})-print-then-cut(\.png|-paths\.svg))");
    // The match results point into the path strings in files, so files must live, unchanged, until
    // the last use of them.
    std::smatch png_match, svg_match;
    ASSERT_TRUE(std::regex_match(files->png_path, png_match, pattern)) << files->png_path;
    ASSERT_TRUE(std::regex_match(files->svg_path, svg_match, pattern)) << files->svg_path;
    // Equal stamps show that the time was taken once for the pair. Two readings could fall in
    // different seconds and part the names.
    EXPECT_EQ(png_match[1], svg_match[1]);
    EXPECT_EQ(png_match[2], ".png");
    EXPECT_EQ(svg_match[2], "-paths.svg");
    EXPECT_EQ(files->png_bytes, png.size());
    EXPECT_EQ(files->svg_bytes, svg.size());
    EXPECT_EQ(read_file(files->png_path), std::string(png.begin(), png.end()));
    EXPECT_EQ(read_file(files->svg_path), svg);
    EXPECT_EQ(file_names_in(folder()).size(), 2u);  // no partial file left

    // The single export has the bare stem and stamp for a name, so it cannot collide with the pair
    // even within the same second.
    auto cut = write_cut_export("Spring Sale: Tote #2", svg);
    ASSERT_TRUE(cut) << cut.error().message();
    EXPECT_TRUE(std::regex_match(cut->path, std::regex(".*/Spring-Sale-Tote-2-\\d{8}-\\d{6}\\.svg")))
        << cut->path;
    EXPECT_EQ(cut->bytes, svg.size());
    EXPECT_EQ(read_file(cut->path), svg);
}

TEST_F(CutExport, TheXdgDocumentsFolderIsUsedWhenTheUserDirsFileNamesOne) {
    fs::create_directories(home_ / "conf");
    ::setenv("XDG_CONFIG_HOME", (home_ / "conf").c_str(), 1);
    {
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before the export reads it. The reader has to pass over the comment and the desktop
        // entry, expand $HOME and undo the escaped quotes.
        std::ofstream(home_ / "conf" / "user-dirs.dirs")
            << "# written by "
               "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papiere "
               "und \\\"Akten\\\"\"\n";
    }
    auto cut = write_cut_export("Decal", "<svg/>");
    ASSERT_TRUE(cut) << cut.error().message();
    // The named folder did not exist before, so the export makes it as well as its own folder
    // inside.
    EXPECT_EQ(fs::path(cut->path).parent_path(), home_ / "Papiere und \"Akten\"" / "Quorvex Cricut Exports");
    EXPECT_FALSE(fs::exists(home_ / "Documents"));
}

TEST_F(CutExport, ALongNonAsciiNameIsExported) {
    for (const std::string& letter : {std::string("漢"), std::string("\U0001D400"), std::string("a")}) {
        SCOPED_TRACE(letter);
        auto files = write_print_then_cut(repeat(letter, 100), "<svg/>", png_of(16));
        ASSERT_TRUE(files) << files.error().message();
        // The SVG has the longer ending of the two: 71 * 3 + 41 = 254 bytes for the ideograph and
        // 53 * 4 + 41 = 253 for the math letter.
        EXPECT_LE(fs::path(files->svg_path).filename().string().size(), 255u);
        EXPECT_EQ(read_file(files->svg_path), "<svg/>");
    }
}

TEST_F(CutExport, APictureThatIsNotAPngIsRefusedBeforeAFolderIsMade) {
    // One byte short of the full signature, so comparing only the bytes that are there would
    // wrongly accept it.
    const std::vector<std::uint8_t> seven(png_signature, png_signature + 7);
    std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
    for (const auto& bytes : {seven, jpeg, std::vector<std::uint8_t>{}}) {
        auto files = write_print_then_cut("Tote", "<svg/>", bytes);
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error().message(),
                  "Invalid input: The Print Then Cut image is not a PNG. Nothing was written.");
    }
    EXPECT_FALSE(fs::exists(home_ / "Documents"));
}

TEST_F(CutExport, EachFileIsHeldToFiftyMebibytes) {
    // The limit is inclusive: 50 * 1024 * 1024 = 52428800 bytes pass, and one more is refused.
    auto at_limit = write_print_then_cut("Big", "<svg/>", png_of(cut_export_limit));
    ASSERT_TRUE(at_limit) << at_limit.error().message();
    EXPECT_EQ(fs::file_size(at_limit->png_path), cut_export_limit);
    // Both files go, so that the empty folder checked further down speaks for the refused exports
    // alone.
    fs::remove(at_limit->png_path);
    fs::remove(at_limit->svg_path);

    auto over = write_print_then_cut("Big", "<svg/>", png_of(cut_export_limit + 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(),
              "Invalid input: The export is 52428801 bytes, over the 50 MB limit. Nothing was written.");
    EXPECT_TRUE(file_names_in(folder()).empty());  // no SVG either

    const std::string big_svg(cut_export_limit + 1, ' ');
    auto svg_over = write_cut_export("Big", big_svg);
    ASSERT_FALSE(svg_over);
    EXPECT_EQ(svg_over.error().message(),
              "Invalid input: The export is 52428801 bytes, over the 50 MB limit. Nothing was written.");
    EXPECT_TRUE(file_names_in(folder()).empty());
}

// The pair is written PNG first, and the SVG is checked only when its turn comes. The error
// therefore concerns the SVG, and the PNG stays in the folder.
TEST_F(CutExport, AnEmptySvgLeavesThePngWritten) {
    auto files = write_print_then_cut("Sticker", "", png_of(64));
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message(),
              "Invalid input: The export is empty — there is nothing to write. Nothing was written.");
    const auto names = file_names_in(folder());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(Sticker-\d{8}-\d{6}-print-then-cut\.png)")))
        << names[0];
}

TEST_F(CutExport, AFailedSvgWriteAfterTheLimitKeepsThePngAndRemovesThePartialFile) {
    // The limit lies between the two files: 512 bytes of PNG fit under 1024 and 4096 bytes of SVG
    // do not. The SVG passes the export's own checks and fails only during the write.
    testing::FileSizeLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    auto files = write_print_then_cut("Sticker", std::string(4096, ' '), png_of(512));
    ASSERT_FALSE(files);
    // rfind with position 0 tests for a prefix, so whatever follows the system's error text is
    // left open.
    EXPECT_EQ(
        files.error().message().rfind("Could not write into " + folder().string() + ": File too large", 0),
        0u)
        << files.error().message();
    const auto names = file_names_in(folder());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].ends_with("-print-then-cut.png")) << names[0];
}

TEST_F(CutExport, AChosenPathTakesOnlySvgInAnyCase) {
    const std::string dir = home_.path().string();
    // The extension is compared without regard to case, but the file keeps the name as it was
    // chosen.
    auto written = write_cut_file(dir + "/cut.SVG", "<svg/>");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, 6u);
    EXPECT_EQ(read_file(home_ / "cut.SVG"), "<svg/>");
    const struct {
        std::string path;
        std::string text;
    } refused[] = {
        {dir + "/cut.png", "Invalid input: Only .svg files can be written by the craft export (got \"" + dir +
                               "/cut.png\"). Nothing was written."},
        {"cut.svg",
         "Invalid input: The export path must be absolute (got \"cut.svg\"). Choose the destination with the "
         "save dialog. Nothing was written."},
        {" ", "Invalid input: No export path was given — choose where to save the SVG."},
    };
    for (const auto& c : refused) {
        auto r = write_cut_file(c.path, "<svg/>");
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().message(), c.text);
    }
    // The one accepted file is all there is: the refusals added nothing, and no partial file
    // stayed beside it.
    EXPECT_EQ(file_names_in(home_.path()), std::vector<std::string>{"cut.SVG"});
}

}  // namespace
}  // namespace quorvex::craft
