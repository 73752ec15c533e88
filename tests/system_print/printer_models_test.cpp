/*
 * Checks how the machine model behind a garment printer queue is found, remembered and written to
 * the queue. The PPD helpers read mode choices, the default mode and ink constraints from driver
 * text; the memory is printer-models.json, which maps a printer's serial to a mode.
 * remember_printer_model joins the two: the mode must be one the queue's PPD offers and lpadmin
 * must accept the new defaults, otherwise the memory file stays as it was. The advice functions
 * later compare the remembered mode with the PPD default. The fixture tests need the private
 * spooler, as lpadmin really rewrites the PPD there.
 */
#include "system_print/printer_models.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "system_print/queue_mode.h"
#include "testing/cups_bench.h"
#include "testing/temp_dir.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that the bytes can be compared exactly. A file that cannot be opened yields
// an empty string, which makes the comparison fail instead of throwing.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PpdMachineModes, ChoicesAndWhiteInkConstraints) {
    // Several lines must not become choices: the OpenUI header, the entry with no name before its
    // colon, the one with no colon, and the keyword in lower case. The first default line is empty
    // and is passed over for the second, GT361. Plain has no "/label" part, so its name doubles as
    // the label.
    const std::string ppd =
        "*OpenUI *ArMachineMode/Printer model: PickOne\r\n*DefaultArMachineMode:\n*DefaultArMachineMode: "
        "GT361\n*ArMachineMode GT361/GT-361: \"\"\n  *ArMachineMode  GT341 / GT-341 : \"\"\n*ArMachineMode "
        "Plain: \"\"\n*ArMachineMode: not an entry\n*ArMachineMode NoColon\n*armachinemode Lower/lower: "
        "\"\"\n*ArMachineMode GT361/GT-361 again: \"\"\n*UIConstraints: \"*ArInk WhiteColor *ArMachineMode "
        "GT341\"\n*UIConstraints: *ArInk WhiteColor *OtherOption X\n*UIConstraints: *ArMachineMode Plain "
        "*ArInk WhiteOnly *ArInk\n  *UIConstraints: *ArMachineMode Plain *Odd *ArInk WhiteColor\n";
    // Choices keep file order, and the repeated GT361 is kept with its own label. The last value
    // is false only for GT341, which a constraint pairs with WhiteColor; Plain loses WhiteOnly and
    // still counts as having white.
    EXPECT_EQ(ppd_machine_mode_choices(ppd),
              (std::vector<MachineModeChoice>{{"GT361", "GT-361", true},
                                              {"GT341", "GT-341", false},
                                              {"Plain", "Plain", true},
                                              {"GT361", "GT-361 again", true}}));
    // Constraint words are taken two at a time, as option and value. "*ArMachineMode Plain *ArInk
    // WhiteOnly *ArInk" gives two full pairs, and the word left over does no harm. The last
    // constraint splits into (*ArMachineMode, Plain) and (*Odd, *ArInk) with WhiteColor left over,
    // so no ink is forbidden by it.
    EXPECT_TRUE(ppd_forbids_ink_in_mode(ppd, "Plain", "WhiteOnly"));
    EXPECT_FALSE(ppd_forbids_ink_in_mode(ppd, "Plain", "WhiteColor"));  // the odd pairing never pairs ArInk
    // Mode names are compared with their case: GT341 is the constrained one, and the lower-case
    // spelling matches no constraint.
    EXPECT_FALSE(ppd_forbids_ink_in_mode(ppd, "gt341", "WhiteColor"));
    EXPECT_EQ(ppd_default_machine_mode(ppd), "GT361");
    EXPECT_EQ(ppd_default_machine_mode("*DefaultArMachineMode:   \n"), std::nullopt);
}

// A queue's driver file path comes from outside: what is not a file is refused, never waited on.
TEST(PpdText, ReadsAFileAndRefusesWhatIsNotOne) {
    testing::TempDir dir;
    std::ofstream(dir / "q.ppd") << "*PPD-Adobe: \"4.3\"\n";
    fs::create_directories(dir / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reader that simply opened the path would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The byte 0xFF cannot occur in UTF-8, so the text is refused as a whole; nothing is replaced
    // by a substitute character.
    std::ofstream(dir / "bad.ppd", std::ios::binary) << "\xff\xfe";
    EXPECT_EQ(read_ppd_text(dir / "q.ppd").value(), "*PPD-Adobe: \"4.3\"\n");
    struct Case {
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {dir / "folder", "Is a directory"},
        {dir / "pipe", (dir / "pipe").string() + " is not a regular file"},
        {dir / "none", "No such file or directory"},
        {dir / "bad.ppd", "stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto text = read_ppd_text(c.path);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().message(), c.message);
    }
}

TEST(PrinterModelMemory, LoadsWhatItCanAndWritesThePrettyForm) {
    testing::TempDir dir;
    EXPECT_TRUE(load_printer_models(platform::DataLayout(dir.path())).empty());  // missing
    // In turn: an array where an object is expected, a value that is not a string, text after the
    // closing brace, an object cut off, and a string with invalid UTF-8. Each counts as an empty
    // memory and not as an error.
    const std::vector<std::string> unreadable{"[\"a\"]", "{\"a\": 1}", "{\"a\": \"b\"} x", "{",
                                              "{\"a\": \"\xff\"}"};
    for (const auto& text : unreadable) {
        std::ofstream(dir / "printer-models.json") << text;
        EXPECT_TRUE(load_printer_models(platform::DataLayout(dir.path())).empty()) << text;
    }
    // Blanks before the object and a line break after it are accepted. S1 appears twice and the
    // later value wins, so it ends as C.
    std::ofstream(dir / "printer-models.json") << " \t{\"S1\": \"A\", \"S2\": \"B\", \"S1\": \"C\"}\r\n";
    EXPECT_EQ(load_printer_models(platform::DataLayout(dir.path())),
              (PrinterModels{{"S1", "C"}, {"S2", "B"}}));
    // Keys come out sorted, with A" ahead of b although it is given second, and nothing follows
    // the closing brace. The tests below compare the stored file with this form byte for byte.
    EXPECT_EQ(printer_models_text({{"b", "X"}, {"A\"", "Y"}}), "{\n  \"A\\\"\": \"Y\",\n  \"b\": \"X\"\n}");
}

// Gives each test its own spooler with one garment queue and an empty data folder, so a test
// starts without a memory file and with GT361 as the PPD's default mode.
class GarmentQueue : public ::testing::Test {
protected:
    void SetUp() override {
        cups.add_queue("Brother_GT361", "usb://Brother/GT-3?serial=GT3A",
                       {"-E", "-m", "quorvex/brother-gt3.ppd", "-D", "Garment printer"});
    }
    // Read again on each call, so a test sees the PPD as it stands after lpadmin has changed it.
    std::string ppd() { return read(cups.ppd_dir() / "Brother_GT361.ppd"); }
    testing::CupsBench cups;
    testing::TempDir data;
};

TEST_F(GarmentQueue, RememberingAModelSetsTheDriverDefaultsAndStoresIt) {
    // An entry for another printer is there beforehand: storing GT3A has to merge with what the
    // file holds, not replace it.
    std::ofstream(data / "printer-models.json") << "{\"OTHER\": \"GT381\"}";
    const auto notice = remember_printer_model(cups.settings(), platform::DataLayout(data.path()),
                                               "Brother_GT361", "GT3A", "GT341");
    ASSERT_TRUE(notice) << notice.error().message();
    EXPECT_EQ(*notice,
              "Queue \"Brother_GT361\" is now set up for the GT-341 (serial GT3A): colour only, no white.");
    // Mode and ink default move together: choosing the model without white also sets the ink to
    // ColorOnly, so the queue does not keep a white default that its model cannot print.
    EXPECT_EQ(ppd_default_machine_mode(ppd()), "GT341");
    EXPECT_NE(ppd().find("*DefaultArInk: ColorOnly"), std::string::npos);
    EXPECT_EQ(read(data / "printer-models.json"), "{\n  \"GT3A\": \"GT341\",\n  \"OTHER\": \"GT381\"\n}");

    // A second answer for the same serial replaces the first, and the ink default goes back to
    // WhiteColor.
    EXPECT_EQ(*remember_printer_model(cups.settings(), platform::DataLayout(data.path()), "Brother_GT361",
                                      "GT3A", "GT361"),
              "Queue \"Brother_GT361\" is now set up for the GT-361 (serial GT3A): with white ink.");
    EXPECT_NE(ppd().find("*DefaultArInk: WhiteColor"), std::string::npos);
    EXPECT_EQ(load_printer_models(platform::DataLayout(data.path())),
              (PrinterModels{{"GT3A", "GT361"}, {"OTHER", "GT381"}}));
}

TEST_F(GarmentQueue, RefusalsChangeNothing) {
    // The mode must match a choice exactly; neither the trailing blank nor the lower case is
    // forgiven.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"GT341 ", "Invalid input: \"GT341 \" is not a model this driver offers."},
        {"gt341", "Invalid input: \"gt341\" is not a model this driver offers."},
    };
    for (const auto& [mode, message] : cases) {
        EXPECT_EQ(remember_printer_model(cups.settings(), platform::DataLayout(data.path()), "Brother_GT361",
                                         "GT3A", mode)
                      .error()
                      .message(),
                  message);
    }
    EXPECT_TRUE(
        remember_printer_model(cups.settings(), platform::DataLayout(data.path()), "Nope", "GT3A", "GT341")
            .error()
            .message()
            .starts_with("Not found: No OS print queue named \"Nope\""));
    // Plain is a queue that CUPS knows but that has no PPD, so this fails one step later than the
    // unknown queue name above.
    EXPECT_EQ(
        remember_printer_model(cups.settings(), platform::DataLayout(data.path()), "Plain", "S", "GT341")
            .error()
            .message(),
        "Could not read the driver file for \"Plain\": No such file or directory");
    // A refused call that had got as far as storing would have left this file behind, and the
    // unchanged default shows that the queue was not altered either.
    EXPECT_FALSE(fs::exists(data / "printer-models.json"));
    EXPECT_EQ(ppd_default_machine_mode(ppd()), "GT361");
}

TEST_F(GarmentQueue, RefusedLpadminLeavesTheMemoryUntouched) {
    // An lpadmin that refuses, found on PATH before the real one.
    testing::TempDir bin;
    std::ofstream(bin / "lpadmin")
        << "#!/bin/sh\necho 'lpadmin: Unable to change printer: Forbidden' >&2\nexit 1\n";
    fs::permissions(bin / "lpadmin", fs::perms(0755));
    // The folder is put in front of PATH and does not replace it, so other tools can still be
    // found there. setenv acts on the whole process, which is why PATH is restored before the
    // first assertion that could leave the test.
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", (bin.path().string() + ":" + saved).c_str(), 1);
    std::ofstream(data / "printer-models.json") << "{\"GT3A\": \"GT361\"}";
    const auto r = remember_printer_model(cups.settings(), platform::DataLayout(data.path()), "Brother_GT361",
                                          "GT3A", "GT341");
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "CUPS refused the printer setup: lpadmin: Unable to change printer: Forbidden");
    // The compact text is still there byte for byte. Had the same entry merely been saved again,
    // it would have come out in the indented form.
    EXPECT_EQ(read(data / "printer-models.json"), "{\"GT3A\": \"GT361\"}");
}

TEST_F(GarmentQueue, DamagedMemoryIsKeptAsideNotOverwritten) {
    std::ofstream(data / "printer-models.json")
        << "{\"OLD\": \"GT361\",";  // cut off mid-write by another program
    ASSERT_TRUE(remember_printer_model(cups.settings(), platform::DataLayout(data.path()), "Brother_GT361",
                                       "GT3A", "GT341"));
    // The damaged text cannot be merged, so the new file holds the new serial alone, while OLD
    // survives only in the copy kept aside.
    EXPECT_EQ(read(data / "printer-models.json"), "{\n  \"GT3A\": \"GT341\"\n}");
    std::vector<fs::path> aside;
    // The end of the copy's name is not fixed, so the folder is searched by prefix. Exactly one
    // match is expected, holding the original bytes.
    for (const auto& e : fs::directory_iterator(data.path())) {
        if (e.path().filename().string().starts_with("printer-models.json.unreadable-"))
            aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read(aside.front()), "{\"OLD\": \"GT361\",");
    EXPECT_FALSE(fs::exists(data / "printer-models.json.partial"));
}

TEST_F(GarmentQueue, ConcurrentAnswersAreAllKept) {
    std::vector<std::thread> threads;
    // Every thread stores a different serial for the same queue. An update loads the whole map and
    // writes it back, so two that overlapped without taking turns could start from the same map,
    // and the later write would drop the other's serial. Four entries at the end mean that none
    // was lost.
    for (int i = 0; i < 4; ++i) {
        // The loop counter is captured by value because it changes while the threads run. The rest
        // is captured by reference, which holds because all threads are joined before the test
        // ends.
        threads.emplace_back([&, i] {
            EXPECT_TRUE(remember_printer_model(cups.settings(), platform::DataLayout(data.path()),
                                               "Brother_GT361", "S" + std::to_string(i), "GT361"));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(load_printer_models(platform::DataLayout(data.path())).size(), 4u);
}

TEST_F(GarmentQueue, AdviceChoicesAndWhiteInkNote) {
    // The queue record is built by hand, so the later cases can copy it and change nothing but the
    // device URI.
    const CupsQueueInfo queue{"Brother_GT361", "usb://Brother/GT-3?serial=GT3A", std::nullopt, "idle",
                              std::nullopt};
    const auto all = ppd_machine_mode_choices(ppd());
    ASSERT_EQ(all.size(), 3u);

    // Nothing remembered: the operator is asked.
    auto advice = queue_machine_mode_advice(cups.settings(), platform::DataLayout(data.path()), queue);
    // An empty result means that the advice does not apply to this queue. Otherwise the variant
    // holds a ModelChoice to ask about, NothingToDo, or the MachineModeChoice that should become
    // the default.
    ASSERT_TRUE(advice);
    ASSERT_TRUE(std::holds_alternative<ModelChoice>(*advice));
    EXPECT_EQ(std::get<ModelChoice>(*advice).serial, "GT3A");
    EXPECT_EQ(std::get<ModelChoice>(*advice).choices, all);
    EXPECT_TRUE(
        inspect_queue_white_ink(cups.settings(), platform::DataLayout(data.path()), "Brother_GT361", "GT3A")
            .model_unknown);

    // Remembered and equal to the PPD default: nothing to do, but the list is still offered on request.
    std::ofstream(data / "printer-models.json")
        << "{\"GT3A\": \"GT361\", \"GT3B\": \"GT341\", \"GT3C\": \"GT999\"}";
    // The three serials cover three cases: GT3A remembers the mode that is already the default,
    // GT3B a different mode, and GT3C one that this driver does not offer.
    advice = queue_machine_mode_advice(cups.settings(), platform::DataLayout(data.path()), queue);
    EXPECT_TRUE(std::holds_alternative<NothingToDo>(*advice));
    EXPECT_FALSE(
        machine_mode_choice_for_queue(cups.settings(), platform::DataLayout(data.path()), queue, false));
    EXPECT_EQ(machine_mode_choice_for_queue(cups.settings(), platform::DataLayout(data.path()), queue, true)
                  ->choices,
              all);
    EXPECT_EQ(
        inspect_queue_white_ink(cups.settings(), platform::DataLayout(data.path()), "Brother_GT361", "GT3A")
            .summary,
        "GT-361 — has white ink");
    // The serial is passed separately from the queue, so the same PPD gives another answer for
    // another printer: GT3B is remembered as GT341 and has no white, although the queue's default
    // is still GT361.
    EXPECT_EQ(
        inspect_queue_white_ink(cups.settings(), platform::DataLayout(data.path()), "Brother_GT361", "GT3B")
            .summary,
        "GT-341 — CMYK only, no white");
    const auto unknown =
        inspect_queue_white_ink(cups.settings(), platform::DataLayout(data.path()), "Brother_GT361", "GT3C");
    // GT999 is not among the PPD's choices, so the model counts as unknown, and no summary is
    // derived from the queue's default.
    EXPECT_EQ(unknown.summary, std::nullopt);
    EXPECT_TRUE(unknown.model_unknown);

    // Remembered but not the default: the default is to be set to it.
    auto other = queue;
    other.device_uri = "usb://Brother/GT-3?serial=GT3B";
    advice = queue_machine_mode_advice(cups.settings(), platform::DataLayout(data.path()), other);
    // GT3B is remembered as GT341 while the PPD default is GT361. The two differ, so the advice
    // carries the full choice to apply.
    ASSERT_TRUE(std::holds_alternative<MachineModeChoice>(*advice));
    EXPECT_EQ(std::get<MachineModeChoice>(*advice), (MachineModeChoice{"GT341", "GT-341", false}));

    // Not a USB queue, or no PPD: nothing at all.
    auto network = queue;
    network.device_uri = "ipp://host/printers/Brother_GT361";
    EXPECT_FALSE(queue_machine_mode_advice(cups.settings(), platform::DataLayout(data.path()), network));
    EXPECT_FALSE(
        machine_mode_choice_for_queue(cups.settings(), platform::DataLayout(data.path()), network, true));
    const auto plain =
        inspect_queue_white_ink(cups.settings(), platform::DataLayout(data.path()), "Plain", "GT3A");
    // Without a PPD there are no models to choose from, so the queue is not marked as unknown,
    // unlike GT3C above, and there is no ink summary either.
    EXPECT_FALSE(plain.summary || plain.model_unknown);
}

}  // namespace
}  // namespace quorvex::system_print
