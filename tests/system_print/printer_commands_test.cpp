/*
 * Checks how PPD text becomes a catalogue of printer commands, and how the catalogue becomes
 * command files and a printable list. The parser is fed literal PPD text, the reader adds finding
 * the queue's own file under ppd_dir, and the list function turns a finished catalogue into
 * entries and vendor utilities. One rule runs through the tests: a queue that declares no commands
 * yields a catalogue with an empty list, while a queue whose declaration cannot be read yields an
 * error. No spooler is involved; files live in a temporary folder.
 */
#include "system_print/printer_commands.h"

#include <fstream>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;

// One PPD text with the catalogue expected from it. Trailing members left out of a row keep their
// defaults, so a row states only what its text should produce.
struct CatalogCase {
    const char* name;
    std::string ppd;
    std::vector<std::string> commands;
    // Kept apart from the list because an empty list has two meanings: a blank quoted value gives
    // true with no commands, a PPD without the line gives false.
    bool declares = false;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::optional<std::string> utility;
};

// For *cupsCommands the first line settles the result, even when its quotes are empty; later ones
// are ignored. The descriptive fields differ: an unquoted line is skipped and a later quoted one
// is used, but an empty quoted value settles its keyword. With NickName "" followed by "Later",
// the model therefore comes from ModelName.
TEST(PrinterCommandCatalog, ReadsWhatThePpdDeclaresAndNothingElse) {
    // The literals with \xFF are split before "ean" because a hex escape swallows every hex digit
    // after it, and e and a are hex digits.
    const std::vector<CatalogCase> cases{
        {"two words in order",
         "*PPD-Adobe: \"4.3\"\n*cupsCommands: \"Clean PrintSelfTestPage\"\n",
         {"Clean", "PrintSelfTestPage"},
         true},
        {"blank quoted value", "*cupsCommands: \"   \"\n", {}, true},
        {"no line", "*PPD-Adobe: \"4.3\"\n*NickName: \"X\"\n", {}, false, {}, "X"},
        {"unquoted second line ignored",
         "*cupsCommands: \"Clean\"\n*cupsCommands: Clean Purge\n",
         {"Clean"},
         true},
        {"second quoted line ignored", "*cupsCommands: \"\"\n*cupsCommands: \"Clean\"\n", {}, true},
        {"comment and keyword case",
         "*%cupsCommands: Broken\n*cupscommands: Broken\n*cupsCommands: \"A\"\n",
         {"A"},
         true},
        {"empty nickname falls back",
         "*NickName: \"\"\n*NickName: \"Later\"\n*ModelName: \"Model M\"\n",
         {},
         false,
         {},
         "Model M"},
        {"nickname wins", "*ModelName: \"Model M\"\n*NickName: \" Nick \"\n", {}, false, {}, "Nick"},
        {"unquoted field waits for a later line",
         "*Manufacturer: Brother\n*Manufacturer: \"Brother\"\n",
         {},
         false,
         "Brother"},
        {"empty manufacturer and utility absent",
         "*Manufacturer: \"\"\n*APPrinterUtilityPath: \" \"\n",
         {},
         false},
        {"utility",
         "*APPrinterUtilityPath: \"/opt/vendor/Util.app\"\n",
         {},
         false,
         {},
         {},
         "/opt/vendor/Util.app"},
        {"CRLF lines",
         "*cupsCommands: \"Clean ReportLevels\"\r\n*NickName: \"N\"\r\n",
         {"Clean", "ReportLevels"},
         true,
         {},
         "N"},
        {"tabs and spaces around", "  \t*cupsCommands :  \"Clean\t Nozzle \"  \n", {"Clean", "Nozzle"}, true},
        {"no colon", "*cupsCommands \"Clean\"\n", {}, false},
        {"non-UTF-8 bytes",
         "*NickName: \"Caf\xE9\"\n*cupsCommands: \"Cl\xFF"
         "ean\"\n",
         {"Cl\xEF\xBF\xBD"
          "ean"},
         true,
         {},
         "Caf\xEF\xBF\xBD"},
        {"empty file", "", {}, false},
        {"last line without break", "*cupsCommands: \"Clean\"", {"Clean"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is only a label here, used in messages; the text is handed over directly, so
        // /p/Q.ppd need not exist.
        const auto catalog = parse_printer_command_catalog("Q", "/p/Q.ppd", c.ppd);
        ASSERT_TRUE(catalog) << catalog.error().message();
        EXPECT_EQ(catalog->commands, c.commands);
        EXPECT_EQ(catalog->declares_commands_line, c.declares);
        EXPECT_EQ(catalog->manufacturer, c.manufacturer);
        EXPECT_EQ(catalog->model, c.model);
        EXPECT_EQ(catalog->utility_path, c.utility);
    }
}

TEST(PrinterCommandCatalog, AnUnreadableFirstCommandsLineMakesTheWholeCatalogueUnknown) {
    // The second member is the offending line as the message quotes it, without outer blanks or
    // the carriage return. In the first row a readable line follows the bad one and the parse
    // still fails, because taking the later line would hide that the first declaration was not
    // understood.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"*cupsCommands: Clean\n*cupsCommands: \"Clean\"\n", "*cupsCommands: Clean"},
        {"*cupsCommands: \"Clean \"Purge\"\"\n", "*cupsCommands: \"Clean \"Purge\"\""},
        {"*cupsCommands: \"\n", "*cupsCommands: \""},
        {"  *cupsCommands:   \r\n", "*cupsCommands:"},
    };
    for (const auto& [ppd, line] : cases) {
        const auto catalog = parse_printer_command_catalog("Q", "/p/Q.ppd", ppd);
        ASSERT_FALSE(catalog) << ppd;
        EXPECT_EQ(
            catalog.error().message(),
            "/p/Q.ppd has a *cupsCommands line this app could not parse: " + line +
                ". What that queue declares is therefore UNKNOWN. It is not reported as \"declares none\", "
                "because that would be a claim about the printer drawn from a line nobody could read.");
    }
}

TEST(PrinterCommandCatalog, ReadsOnlyTheQueuesOwnPpdAndSaysWhenThereIsNone) {
    quorvex::testing::TempDir dir;
    discovery::CupsSettings settings;
    settings.ppd_dir = dir.path();
    std::ofstream(dir / "Q.ppd") << "*cupsCommands: \"Clean\"\n";
    const auto read = read_printer_command_catalog(settings, "Q");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->ppd_path, (dir / "Q.ppd").string());
    EXPECT_EQ(read->commands, std::vector<std::string>{"Clean"});

    const auto missing = read_printer_command_catalog(settings, "Gone");
    ASSERT_FALSE(missing);
    const std::string path = (dir / "Gone.ppd").string();
    EXPECT_EQ(missing.error().message(),
              "Not found: No PPD for queue \"Gone\" at " + path +
                  ". That is where CUPS keeps the PPD of a queue installed on this machine, and it is the "
                  "only place this app looks — it does not guess what a queue can do. What \"Gone\" declares "
                  "is therefore unknown; use the machine's own control panel for maintenance.");

    // A folder where the PPD should be is not read as one; a bad name is refused before any read.
    fs::create_directories(dir / "Dir.ppd");
    const auto folder = read_printer_command_catalog(settings, "Dir");
    ASSERT_FALSE(folder);
    // The Io kind keeps this apart from the missing PPD above: something is at that path, but it
    // cannot be read as a file.
    EXPECT_EQ(folder.error().kind(), AppError::Kind::Io);
    // Joined to ppd_dir, this name would point to the parent folder. InvalidInput shows that the
    // name check answered, not a failed read.
    const auto refused = read_printer_command_catalog(settings, "../Q");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), AppError::Kind::InvalidInput);
}

TEST(CommandFile, SlugsNameAndBytes) {
    // Each character other than an ASCII letter or digit becomes one dash, counted by character
    // and not by byte: the three bytes of the euro sign give one dash, "é!" gives two, and an
    // invalid byte gives one. Runs are not merged and case is kept. Different names can thus share
    // a slug, since a blank and a dot both turn into a dash.
    const std::vector<std::pair<std::string, std::string>> slugs{
        {"GT341_A", "GT341-A"},
        {"Clean", "Clean"},
        {"a b..c", "a-b--c"},
        {"caf\xC3\xA9!", "caf--"},
        {"\xE2\x82\xAC", "-"},
        {"x\xFFy", "x-y"},
        {"", ""},
    };
    for (const auto& [in, out] : slugs) EXPECT_EQ(command_file_slug(in), out) << in;

    EXPECT_EQ(command_file_contents("Clean"), "#CUPS-COMMAND\nClean\n");
    // The header line with its break is 14 bytes and the break after the command adds one, which
    // makes 15; ReportLevels itself has 12 letters.
    EXPECT_EQ(command_file_contents("ReportLevels").size(), 15u + 12u);

    using namespace std::chrono;
    const system_clock::time_point at{milliseconds(1'781'654'400'007)};  // 2026-06-17T00:00:00.007Z
    // Both names pass through the slug, so the underscore turns into a dash. The UTC time loses
    // its separators but keeps three digits of milliseconds, so 00:00:00.007 becomes 000000007,
    // and two files for the same command within one second still differ if their milliseconds do.
    EXPECT_EQ(command_file_name("GT341_A", "Clean", at), "GT341-A-Clean-20260617T000000007Z.cmd");
}

TEST(CommandList, ListsEachCommandWithItsFileAndTheDeclaredUtility) {
    PrinterCommandCatalog catalog;
    catalog.queue = "Q";
    catalog.ppd_path = "/p/Q.ppd";
    catalog.commands = {"Clean", "PrintSelfTestPage"};
    catalog.declares_commands_line = true;
    catalog.manufacturer = "Brother";
    catalog.model = "Brother GT-3";
    catalog.utility_path = "/nowhere/Vendor Util.app";
    const auto list = printer_command_list(catalog);
    // ASSERT and not EXPECT, because the test has to stop before it indexes a list that may be too
    // short.
    ASSERT_EQ(list.commands.size(), 2u);
    EXPECT_EQ(list.commands[0], (PrinterCommandEntry{"Clean", "#CUPS-COMMAND\nClean\n"}));
    // The declared utility is listed although it is missing; the GT-3 application, absent on this
    // computer, is not.
    ASSERT_EQ(list.vendor_utilities.size(), 1u);
    EXPECT_EQ(list.vendor_utilities[0],
              (VendorUtility{"Vendor Util.app", "/nowhere/Vendor Util.app",
                             "declared by /p/Q.ppd (*APPrinterUtilityPath)", false}));
    EXPECT_EQ(list.mechanism,
              "lp (CUPS command-line spooler client), document-format=application/vnd.cups-command");
    // Comparing the whole text fixes the key names and their order as well as the values. The line
    // breaks inside fileContents must appear as the escape \n, since JSON strings cannot hold raw
    // ones.
    EXPECT_EQ(json::to_text(list),
              "{\"queue\":\"Q\",\"ppdPath\":\"/p/"
              "Q.ppd\",\"commands\":[{\"command\":\"Clean\",\"fileContents\":\"#CUPS-COMMAND\\nClean\\n\"},{"
              "\"command\":\"PrintSelfTestPage\",\"fileContents\":\"#CUPS-COMMAND\\nPrintSelfTestPage\\n\"}],"
              "\"declaresCommandsLine\":true,\"manufacturer\":\"Brother\",\"model\":\"Brother "
              "GT-3\",\"vendorUtilities\":[{\"name\":\"Vendor Util.app\",\"path\":\"/nowhere/Vendor "
              "Util.app\",\"source\":\"declared by /p/Q.ppd "
              "(*APPrinterUtilityPath)\",\"exists\":false}],\"mechanism\":\"lp (CUPS command-line spooler "
              "client), document-format=application/vnd.cups-command\"}");

    // A path of "/" has no last component to serve as a name, so the path itself is shown instead
    // of an empty name.
    catalog.utility_path = "/";
    EXPECT_EQ(printer_command_list(catalog).vendor_utilities.at(0).name, "/");
}

}  // namespace
}  // namespace quorvex::system_print
