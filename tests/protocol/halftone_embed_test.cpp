// The build step that compiles the halftone documents in: the project's synthetic documents go in
// as they are, and documents given in their place go in only when they carry the reference rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/json.h"
#include "protocol/mat_dither.h"
#include "testing/temp_dir.h"

namespace quorvex::protocol {
namespace {

namespace fs = std::filesystem;

struct StepRun {
    int status = -1;
    std::string output;
};

StepRun embed(const fs::path& folder, bool supplied, const fs::path& out) {
    const fs::path script = quorvex::testing::source_dir() / "src/protocol/embed_halftone_tables.cmake";
    const std::string command =
        std::string(QUORVEX_CMAKE_COMMAND) + " -DHT=" + (folder / "ht_tables.json").string() +
        " -DCONTONE=" + (folder / "contone_tables.json").string() + " -DOUT=" + out.string() +
        " -DSUPPLIED=" + (supplied ? "ON" : "OFF") + " -P " + script.string() + " 2>&1";
    StepRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    run.status = ::pclose(pipe);
    // CMake wraps its messages: one space for every run of white space.
    std::string squeezed;
    for (const char c : run.output) {
        const bool space = c == ' ' || c == '\n';
        if (!space || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += space ? ' ' : c;
    }
    run.output = squeezed;
    return run;
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(HalftoneEmbedding, ShippedDocumentsGoInAsSubstitutes) {
    quorvex::testing::TempDir dir;
    const fs::path shipped = quorvex::testing::source_dir() / "src/protocol/halftone";
    const StepRun plain = embed(shipped, false, dir / "plain.cpp");
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_NE(quorvex::testing::read_file(dir / "plain.cpp")
                  .find("bool embedded_tables_supplied() { return false; }"),
              std::string::npos);

    // Given as supplied documents, the synthetic ones are refused: they are not the vendor's.
    const StepRun refused = embed(shipped, true, dir / "refused.cpp");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(
        refused.output.find(
            "neutral[0] is [65280;3000;3600;2800], the vendor's reference row is [65280;4205;5096;3706]"),
        std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(dir / "refused.cpp"));
}

TEST(HalftoneEmbedding, SuppliedDocumentsWithTheReferenceRows) {
    quorvex::testing::TempDir dir;
    // Documents of the right shapes that carry the reference rows and nothing else of note.
    json::Value ht = json::Value::object();
    ht["seed"] = std::vector<int>(256, 0);
    ht["dither"] = std::vector<int>(4096, 128);
    std::vector<std::vector<int>> neutral(256, std::vector<int>{0, 0, 0, 0});
    neutral[0] = {65280, 4205, 5096, 3706};
    neutral[254] = {0, 49, 42, 42};
    std::vector<std::vector<int>> neutral_whitecolor(256, std::vector<int>{0, 0, 0, 0});
    neutral_whitecolor[0] = {65280, 2771, 3300, 2237};
    std::vector<int> white_only(256, 1000), white_color(256, 21779);
    white_only[0] = 0, white_only[1] = 32, white_only[2] = 64, white_only[3] = 101;
    white_only[253] = 57289, white_only[254] = 57990, white_only[255] = 0;
    white_color[253] = 57499, white_color[254] = 57990, white_color[255] = 0;
    json::Value contone = json::Value::object();
    contone["neutral"] = neutral;
    contone["neutral_whitecolor"] = neutral_whitecolor;
    contone["white_only"] = white_only;
    contone["white_color"] = white_color;
    write(dir / "ht_tables.json", json::write(ht));
    write(dir / "contone_tables.json", json::write(contone));

    const StepRun run = embed(dir.path(), true, dir / "supplied.cpp");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(quorvex::testing::read_file(dir / "supplied.cpp")
                  .find("bool embedded_tables_supplied() { return true; }"),
              std::string::npos);
    const auto tables = parse_dither_tables(json::write(ht), json::write(contone));
    ASSERT_TRUE(tables) << tables.error();
    EXPECT_TRUE(tables_match_reference_rows(*tables));

    // One value off in a reference row, and the build step refuses them.
    contone["white_color"][254] = 57991;
    write(dir / "contone_tables.json", json::write(contone));
    const StepRun off = embed(dir.path(), true, dir / "off.cpp");
    EXPECT_NE(off.status, 0);
    EXPECT_NE(off.output.find("white_color (first two, last three) is [21779;21779;57499;57991;0]"),
              std::string::npos)
        << off.output;
}

}  // namespace
}  // namespace quorvex::protocol
