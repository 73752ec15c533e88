// The one whole-file reader against what a hostile path can name: folders, FIFOs with no
// writer, endless devices, files past a limit.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "base/file_read.h"
#include "base/utf8.h"
#include "testing/temp_dir.h"

namespace quorvex {
namespace {

TEST(FileRead, RefusesWhatIsNotARegularFileBeforeReading) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a reader that opened it the plain way would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message;
    };
    // The pipe and /dev/zero have no end to read to, so they must be refused by their type. The
    // folder and the missing file report the system's own error text and number.
    const Case cases[] = {
        {(dir / "folder").string(), "I/O error: Is a directory (os error 21)"},
        {(dir / "pipe").string(), "I/O error: " + (dir / "pipe").string() + " is not a regular file"},
        {"/dev/zero", "I/O error: /dev/zero is not a regular file"},
        {(dir / "none").string(), "I/O error: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto text = read_file_text(c.path);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message(), c.message);
        // The byte reader must refuse with the same words as the text reader.
        EXPECT_EQ(read_file_bytes(c.path).error().message(), c.message);
    }
}

TEST(FileRead, ReadsWholeFilesAndHoldsThemToALimit) {
    testing::TempDir dir;
    std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
    std::ofstream(dir / "empty", std::ios::binary).close();
    // The limit carries the error to return when it is passed, so the caller chooses the wording.
    // It is inclusive: ten bytes pass a limit of 10 and fail a limit of 9.
    const ReadLimit ten{10, AppError::invalid_input("too large")};
    const ReadLimit nine{9, AppError::invalid_input("too large")};
    EXPECT_EQ(read_file_text(dir / "ten").value(), "0123456789");
    EXPECT_EQ(read_file_text(dir / "ten", ten).value(), "0123456789");
    EXPECT_EQ(read_file_text(dir / "ten", nine).error().message(), "Invalid input: too large");
    EXPECT_EQ(read_file_bytes(dir / "empty", nine).value().size(), 0u);
    // Sparse and far past the limit: refused from its size, so nothing of it is read.
    std::ofstream(dir / "huge", std::ios::binary).close();
    std::filesystem::resize_file(dir / "huge", std::uintmax_t{1} << 40);
    EXPECT_EQ(read_file_bytes(dir / "huge", ten).error().message(), "Invalid input: too large");
}

// Callers that word their own refusals get what happened: the kind, the system's error, and the
// size that passed the cap.
TEST(FileRead, SaysWhyAWholeFileReadFailed) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
    using Kind = FileReadError::Kind;
    // A row's error is the errno of a failed open and stays 0 when the refusal comes from the
    // file's type or size. The size is filled in for TooLarge alone: the ten-byte file against a
    // cap of 9 reports 10.
    struct Case {
        std::filesystem::path path;
        // Left empty, it means the read has no cap.
        std::optional<std::uint64_t> cap;
        Kind kind;
        int error;
        std::uint64_t size;
    };
    const Case cases[] = {
        {dir / "folder", {}, Kind::Folder, 0, 0},        {dir / "pipe", {}, Kind::NotRegular, 0, 0},
        {"/dev/null", {}, Kind::NotRegular, 0, 0},       {dir / "none", {}, Kind::Open, ENOENT, 0},
        {dir / "ten" / "x", {}, Kind::Open, ENOTDIR, 0}, {dir / "ten", 9, Kind::TooLarge, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto read = read_whole_file(c.path, c.cap);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, c.kind);
        EXPECT_EQ(read.error().error, c.error);
        EXPECT_EQ(read.error().size, c.size);
    }
    EXPECT_EQ(read_whole_file(dir / "ten", 10).value(), "0123456789");
}

// A file the caller opened itself (to check where it leads) is held to the same rules.
TEST(FileRead, ReadsAnOpenedFileOnlyIfItIsARegularFile) {
    testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::ofstream(dir / "ten", std::ios::binary) << "0123456789";
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the refusal has to
    // come from read_opened_file. A folder can be opened read-only too, which is why it also gets
    // that far. The descriptor is handed over as a temporary UniqueFd.
    const auto open = [](const std::filesystem::path& p) {
        return UniqueFd(::open(p.c_str(), O_RDONLY | O_NONBLOCK));
    };
    EXPECT_EQ(read_opened_file(open(dir / "ten")).value(), "0123456789");
    EXPECT_EQ(read_opened_file(open(dir / "ten"), 9).error().kind, FileReadError::Kind::TooLarge);
    EXPECT_EQ(read_opened_file(open(dir / "pipe")).error().kind, FileReadError::Kind::NotRegular);
    EXPECT_EQ(read_opened_file(open(dir.path())).error().kind, FileReadError::Kind::Folder);
}

TEST(FileRead, HandsAWatchedReadOverInPiecesThatMakeTheWholeFile) {
    testing::TempDir dir;
    std::string text;
    // Each line is 26 bytes: 16 of markup, then characters of 2, 3 and 4 bytes and a line feed.
    // That makes 1,040,000 bytes, with many places where a piece may end inside a character.
    for (int i = 0; i < 40'000; ++i) text += "<path d=\"M0 0\"/>\u00e9\u20ac\U0001F600\n";  // about 1 MB
    std::ofstream(dir / "a.svg", std::ios::binary) << text;
    std::string seen;
    std::size_t pieces = 0;
    // The cap equals the file's size, so this read also shows that the cap is inclusive. The
    // pieces are joined in the order they arrive, and both they and the returned text must match
    // the file.
    auto read = read_whole_file(dir / "a.svg", text.size(), [&](std::string_view piece) {
        seen.append(piece);
        ++pieces;
    });
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, text);
    EXPECT_EQ(seen, text);
    EXPECT_GT(pieces, 1u);  // read in stretches, not at once
    EXPECT_EQ(read_whole_file(dir / "a.svg", text.size() - 1, [](std::string_view) {}).error().kind,
              FileReadError::Kind::TooLarge);
}

// The piecewise check agrees with the whole-text check wherever the text is cut.
TEST(Utf8Check, AgreesWithTheWholeTextWhereverItIsCut) {
    // Besides well-formed text there are sequences cut short at the end, an overlong form (C0 AF),
    // a surrogate (ED A0 80), a value above U+10FFFF (F4 90 80 80) and stray continuation bytes.
    // Some literals are split in two because a following a or b would be read as another digit of
    // the hex escape.
    const std::string texts[] = {
        "plain",
        "\u00e9t\u00e9",
        "\u20ac\U0001F600",
        "a\xE2\x82",
        "\xE2\x82\xAC"
        "b\xC3",
        "\xC0\xAF",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "x\x80y",
        "\xF0\x9F\x98",
        "\xE2"
        "a\xAC",
        "",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Two cuts make three pieces, some of them empty when a cut falls at an end or both
        // coincide. A text of 4 bytes is tried in 15 ways, so a four-byte character gets spread
        // over as many as three calls of add.
        for (std::size_t a = 0; a <= text.size(); ++a) {
            for (std::size_t b = a; b <= text.size(); ++b) {
                Utf8Check check;
                check.add(std::string_view(text).substr(0, a));
                check.add(std::string_view(text).substr(a, b - a));
                check.add(std::string_view(text).substr(b));
                EXPECT_EQ(check.valid(), is_valid_utf8(text)) << a << " " << b;
            }
        }
    }
}

TEST(CutToSize, CutsAtACharacterBoundaryWithAnEllipsis) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string cut;
    };
    // The ellipsis takes 3 bytes and counts towards the limit. With a limit of 10, "eleven byte"
    // (11 bytes) keeps 7 bytes, and 7 + 3 fills it. Three euro signs are 9 bytes; a limit of 8
    // leaves 5, where one sign fits and the second would be split, so the result has 6 bytes.
    const Case cases[] = {
        {"short", 10, "short"},
        {"exactly10!", 10, "exactly10!"},
        {"eleven byte", 10, "eleven \u2026"},
        {"ab\u00e9\u00e9\u00e9", 7, "ab\u00e9\u2026"},  // never half of é
        {"\u20ac\u20ac\u20ac", 8, "\u20ac\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string cut = cut_to_size(c.text, c.limit);
        EXPECT_EQ(cut, c.cut);
        // The result may be shorter than the limit, since the cut moves back to the start of a
        // character.
        EXPECT_LE(cut.size(), c.limit);
        EXPECT_TRUE(is_valid_utf8(cut));
    }
}

}  // namespace
}  // namespace quorvex
