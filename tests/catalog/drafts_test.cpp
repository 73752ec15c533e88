// Printer drafts on real files: the add-printer form from each family's fingerprint, the save's
// checks in their order, the store's reading, listing and deleting, and identification naming a
// device from the owner's draft.
#include "catalog/drafts.h"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "base/utf8.h"
#include "catalog/identify.h"
#include "catalog/service.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog {
namespace drafts_tests {
namespace {

namespace fs = std::filesystem;
using namespace profile_catalog;
using testing::file_names_in;
using testing::read_file;
using testing::TempDir;

// Every fixture fingerprint carries this time as its capture time, and observed_note() puts it
// into the expected notes, so the fixtures and the notes must keep using the same constant.
constexpr const char* at = "2026-03-04T05:06:07.123+00:00";
constexpr const char* now = "2026-05-06T07:08:09+00:00";

// The first M115 line packs several KEY:value pairs whose values may contain spaces, so "Marlin
// 2.1.2 (Github)" has to end where SOURCE_CODE_URL begins. The second line repeats two keys with
// other values; the expected facts below come from the first line.
Fingerprint marlin() {
    return {"serial-1a86-7523-ttyusb0",
            ProfileFamily::MarlinSerial,
            transport::Serial{"/dev/ttyUSB0", "1a86", "7523", "USB Serial"},
            {{"M115",
              {"FIRMWARE_NAME:Marlin 2.1.2 (Github) SOURCE_CODE_URL:github.com/MarlinFirmware/Marlin "
               "PROTOCOL_VERSION:1.0 MACHINE_TYPE:Ender-3 V2 EXTRUDER_COUNT:1 UUID:cede2a2f",
               "FIRMWARE_NAME:Other MACHINE_TYPE:Second", "ok"}}},
            false,
            at,
            "0.1.38"};
}
// The board-name line has spaces outside the brackets and before the closing one, yet the expected
// value is "MKS DLC32". The VER text ends in a colon that the expected "1.1h.20190825" lacks, and
// the OPT line gives no fact.
Fingerprint grbl() {
    return {"serial-ttyusb1",
            ProfileFamily::Grbl,
            transport::Serial{"/dev/ttyUSB1", std::nullopt, std::nullopt, std::nullopt},
            {{"$I", {"[VER:1.1h.20190825:]", "[OPT:V,15,128]", " [MSG:board name: MKS DLC32 ] ", "ok"}}},
            false,
            at,
            "0.1.38"};
}
// The printer description has spaces at both ends on purpose: the fact, the suggested name and the
// match rule are all expected with them trimmed.
Fingerprint cups() {
    return {
        "cups-garment",
        ProfileFamily::CupsIpp,
        transport::Cups{"Garment", "ipp://x/y", "  Brother GT-3 test driver ", std::nullopt, std::nullopt},
        {{"CUPS queue attributes", {"state: idle"}}},
        false,
        at,
        "0.1.38"};
}
// Only the service type and the model entry reach the expected match rule. The instance name, host
// and port do not, and the instance name "Octo" is not offered as a suggested name either.
Fingerprint bonjour() {
    return {"net-octoprint-tcp-octopi-local-80",
            ProfileFamily::NetworkFdm,
            transport::Bonjour{"_octoprint._tcp", "Octo", "octopi.local", 80, {{"model", "MK4"}}},
            {{"GET /api/version", {"HTTP 200", R"({"api":"0.1"})"}}},
            false,
            at,
            "0.1.38"};
}
// The command was sent but no line came back, which is an exchange with an empty reply rather than
// no exchange. It needs its own device key because the store files fingerprints by key, and
// sharing one with grbl() would mix the two.
Fingerprint silent_grbl() {
    Fingerprint f = grbl();
    f.device_key = "serial-ttyusb2";
    f.exchanges = {{"$I", {}}};
    return f;
}

// Rebuilds the exact note text attached to a reported fact; label names the command and field the
// value was read from.
std::string observed_note(const std::string& label) {
    return fmt::format("Reported by the device ({}) when it was identified on {}.", label, at);
}
// Reported values are JSON strings even when they look like numbers, so an extruder count of 1 is
// expected as "1". The save test depends on this difference.
Fact observed(const std::string& value, const std::string& label) {
    return {json::Value(value), EvidenceSource::Observed, observed_note(label)};
}

// Puts text on disk without going through a store, so tests can plant damaged or odd documents.
// Binary mode keeps the bytes as given, which the exact file comparisons need.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

const std::string empty_rule_note =
    "The device reported nothing Quorvex can recognise it by again, so a draft would not be matched "
    "automatically.";
// Used in two places: as a note on the form, and behind "Invalid input: " as the refusal when such
// a fingerprint is saved.
const std::string simulator_note =
    "This identification came from a simulator. A draft is written from a real machine's replies.";

// One set of stores over a private temporary folder. dir must stay the first member: members are
// built in declaration order, so the stores can take their paths from it, and it is destroyed
// after them.
struct Stores {
    TempDir dir;
    FingerprintStore fingerprints{dir / "fingerprints"};
    DraftStore drafts{dir / "printer-drafts"};
    Catalog catalog = *parse_catalog(builtin_catalog_text());

    // ASSERT_TRUE returns only from this helper. A failed write marks the test as failed, but the
    // calling test goes on running.
    void keep(const Fingerprint& f) { ASSERT_TRUE(fingerprints.write_device_fingerprint(f)); }
    Result<AddPrinterForm> form(const std::string& key) const {
        return build_add_printer_form(fingerprints, drafts, catalog, key);
    }
    Result<Draft> save(const DraftInput& input, const std::string& time = now) const {
        return write_printer_draft(fingerprints, drafts, catalog, input, time);
    }
};

// Builds a draft whose profile id is "draft-" plus the key, the pairing the listing test shows is
// required. The one updated value fills both the creation and the update time, while the
// fingerprint time is the shared constant.
Draft stored_draft(const std::string& key, const std::string& updated,
                   ProfileFamily family = ProfileFamily::Grbl, MatchRule match = {}) {
    Profile p{"draft-" + key, "Mine " + key, family, std::move(match), {}, ControlLevel::ReadStatus, {}};
    return {key, p, at, updated, updated};
}

TEST(AddPrinterForm, EachFamilyProposesWhatItsDeviceReported) {
    struct Case {
        const char* name;
        Fingerprint fingerprint;
        std::map<std::string, Fact> facts;
        std::string suggested;
        MatchRule rule;
        std::vector<std::string> notes;
    };
    // A simulated device still gets its match rule, but no facts and no suggested name, and the
    // form carries the simulator note instead.
    Fingerprint simulated = marlin();
    simulated.simulated = true;
    simulated.device_key = "sim-serial-1a86-7523-ttyusb0";
    // Both board names are empty, one outright and one after trimming, so neither becomes a fact
    // or a name. "1.1h:" still yields the version "1.1h", but a version alone makes no match rule,
    // which brings up the empty-rule note.
    Fingerprint no_rule = grbl();
    no_rule.exchanges = {{"$I", {"[VER:1.1h:]", "[MSG:board name:]", "[MSG:board name: ]"}}};
    // Each family builds its rule from different parts: USB ids plus machine type for Marlin,
    // board name for GRBL, printer description for CUPS, service type plus its entries for
    // Bonjour. The text matches are exact ones, on the same trimmed text that is suggested as the
    // name.
    const std::vector<Case> cases{
        {"marlin",
         marlin(),
         {{"firmwareName", observed("Marlin 2.1.2 (Github)", "M115 FIRMWARE_NAME")},
          {"machineType", observed("Ender-3 V2", "M115 MACHINE_TYPE")},
          {"extruderCount", observed("1", "M115 EXTRUDER_COUNT")}},
         "Ender-3 V2",
         {UsbId{"1a86", "7523"}, TextMatch{TextMatch::Kind::Exact, "Ender-3 V2", nullptr}, std::nullopt,
          std::nullopt},
         {}},
        {"grbl",
         grbl(),
         {{"boardName", observed("MKS DLC32", "$I board name")},
          {"firmwareVersion", observed("1.1h.20190825", "$I VER")}},
         "MKS DLC32",
         {std::nullopt, TextMatch{TextMatch::Kind::Exact, "MKS DLC32", nullptr}, std::nullopt, std::nullopt},
         {}},
        {"cups",
         cups(),
         {{"makeAndModel", observed("Brother GT-3 test driver", "the print queue's printer-make-and-model")}},
         "Brother GT-3 test driver",
         {std::nullopt, std::nullopt, TextMatch{TextMatch::Kind::Exact, "Brother GT-3 test driver", nullptr},
          std::nullopt},
         {}},
        {"bonjour",
         bonjour(),
         {{"networkService", observed("_octoprint._tcp", "its Bonjour service type")}},
         "",
         {std::nullopt, std::nullopt, std::nullopt, BonjourMatch{"_octoprint._tcp", {{"model", "MK4"}}}},
         {}},
        {"simulated",
         simulated,
         {},
         "",
         {UsbId{"1a86", "7523"}, TextMatch{TextMatch::Kind::Exact, "Ender-3 V2", nullptr}, std::nullopt,
          std::nullopt},
         {simulator_note}},
        {"empty texts and no rule",
         no_rule,
         {{"firmwareVersion", observed("1.1h", "$I VER")}},
         "",
         {},
         {empty_rule_note}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stores s;
        s.keep(c.fingerprint);
        auto form = s.form(c.fingerprint.device_key);
        ASSERT_TRUE(form) << form.error().message();
        // The fingerprint has been written and read back by now, so this also checks that nothing
        // is lost in storage.
        EXPECT_EQ(form->fingerprint, c.fingerprint);
        EXPECT_EQ(form->base_facts, c.facts);
        EXPECT_EQ(form->suggested_name, c.suggested);
        EXPECT_EQ(form->match_rule, c.rule);
        EXPECT_EQ(form->notes, c.notes);
        EXPECT_FALSE(form->draft);
    }
}

TEST(AddPrinterForm, ADraftsFactsMergeBySource) {
    Stores s;
    s.keep(grbl());
    Draft d = stored_draft("serial-ttyusb1", now);
    d.profile.display_name = "Shop laser";
    // One fact for each way of merging. The owner's confirmed boardName beats the device's "MKS
    // DLC32"; the observed firmwareVersion "old" gives way to the current reading; bedWidthMm is
    // observed but absent from this fingerprint, so it stays; the vendor-published laserWatts is
    // dropped.
    d.profile.facts = {
        {"boardName", {json::Value("Replaced"), EvidenceSource::OwnerConfirmed, "mine"}},
        {"firmwareVersion", {json::Value("old"), EvidenceSource::Observed, "then"}},
        {"bedWidthMm", {json::Value(400), EvidenceSource::Observed, "kept"}},
        {"laserWatts", {json::Value(10), EvidenceSource::VendorPublished, "dropped"}},
    };
    ASSERT_TRUE(s.drafts.write_draft(d));
    auto form = s.form("serial-ttyusb1");
    ASSERT_TRUE(form) << form.error().message();
    EXPECT_EQ(form->base_facts,
              (std::map<std::string, Fact>{
                  {"boardName", {json::Value("Replaced"), EvidenceSource::OwnerConfirmed, "mine"}},
                  {"firmwareVersion", observed("1.1h.20190825", "$I VER")},
                  {"bedWidthMm", {json::Value(400), EvidenceSource::Observed, "kept"}},
              }));
    // The draft's own name wins over the board name the device would otherwise suggest.
    EXPECT_EQ(form->suggested_name, "Shop laser");
    EXPECT_EQ(form->draft, d);
}

TEST(AddPrinterForm, FailuresOfTheLookups) {
    Stores s;
    EXPECT_EQ(s.form("cups-none").error().message(),
              "Not found: Nothing is saved for this device. Identify it first.");
    s.keep(grbl());
    // An opening brace alone is not complete JSON, so the file exists but cannot be parsed. The
    // form must fail here rather than act as if there were no draft.
    write(s.dir / "printer-drafts" / "serial-ttyusb1.json", "{");
    EXPECT_EQ(s.form("serial-ttyusb1").error().message(),
              "The saved draft for serial-ttyusb1 could not be read.");
    // A folder in the file's place makes the read itself fail, and the system's message comes
    // through unchanged instead of the could-not-be-read text. The file has to go first, since a
    // folder cannot be created over it.
    fs::remove(s.dir / "printer-drafts" / "serial-ttyusb1.json");
    fs::create_directories(s.dir / "printer-drafts" / "serial-ttyusb1.json");
    EXPECT_EQ(s.form("serial-ttyusb1").error().message(), "Is a directory");
}

TEST(SavePrinterDraft, ChecksComeInOrderAndRefusalsWriteNothing) {
    const auto fact = [](const std::string& key, json::Value value, bool confirmed) {
        return FactInput{key, std::move(value), confirmed};
    };
    const std::string key = "serial-ttyusb1";
    // The keys are made distinct, fact0 to fact39, because a repeated key is refused for its own
    // reason and would hide the count limit being tested.
    std::vector<FactInput> forty(40, fact("a", 1, true));
    for (std::size_t i = 0; i < forty.size(); ++i) forty[i].key = fmt::format("fact{}", i);
    std::vector<FactInput> forty_one = forty;
    forty_one.push_back(fact("fact40", 1, true));
    struct Case {
        const char* name;
        DraftInput input;
        std::string error;  // empty: accepted
    };
    // The boundary cases come in pairs. The 120-letter name is 123 characters with its spaces, so
    // trimming comes before counting. As JSON text, 1022 letters and two quotes make 1024
    // characters and pass, while 1023 letters make 1025 and fail. That longer fact is also
    // unconfirmed, yet the answer is "too long", so size is checked before source. The number 1
    // does not equal the reported string "1", so it counts as changed.
    const std::vector<Case> cases{
        {"simulated", {"sim-serial-1a86-7523-ttyusb0", "x", {}}, "Invalid input: " + simulator_note},
        {"silent grbl",
         {"serial-ttyusb2", "x", {}},
         "Invalid input: The device did not answer as GRBL. A draft is written from a machine that "
         "answered."},
        {"silent marlin",
         {"serial-ttyusb3", "x", {}},
         "Invalid input: The device did not answer as Marlin. A draft is written from a machine that "
         "answered."},
        {"silent network",
         {"net-x", "x", {}},
         "Invalid input: The device did not answer as network 3D printer. A draft is written from a machine "
         "that answered."},
        {"another device",
         {"serial-other", "x", {}},
         "Invalid input: The draft and the fingerprint are for different devices."},
        {"120 characters", {key, "  " + std::string(120, 'n') + " ", {}}, ""},
        {"121 characters",
         {key, std::string(121, 'n'), {}},
         "Invalid input: Give the machine a name of 1 to 120 characters."},
        {"40 two-byte characters",
         {key,
          [] {
              std::string t;
              for (int i = 0; i < 40; ++i) t += "\xc3\xa9";
              return t;
          }(),
          {}},
         ""},
        {"only spaces", {key, "   ", {}}, "Invalid input: Give the machine a name of 1 to 120 characters."},
        {"a tab inside",
         {key, "\tShop\tlaser\t", {}},
         "Invalid input: Give the machine a name of 1 to 120 characters."},
        {"a C1 control",
         {key, "Shop\xc2\x85laser", {}},
         "Invalid input: Give the machine a name of 1 to 120 characters."},
        {"40 facts", {key, "x", forty}, ""},
        {"41 facts", {key, "x", forty_one}, "Invalid input: A draft holds at most 40 facts."},
        {"twice",
         {key, "x", {fact("bedMm", 1, true), fact("bedMm", 2, true)}},
         "Invalid input: \"bedMm\" is listed twice."},
        {"null",
         {key, "x", {fact("bedMm", nullptr, true)}},
         "Invalid input: \"bedMm\" has no value; leave an unknown fact out."},
        {"1022 letters", {key, "x", {fact("note", std::string(1022, 'a'), true)}}, ""},
        {"1023 letters",
         {key, "x", {fact("note", std::string(1023, 'a'), false)}},
         "Invalid input: \"note\" is too long."},
        {"no source",
         {key, "x", {fact("bedMm", 1, false)}},
         "Invalid input: \"bedMm\" has no source: confirm it or leave it out."},
        {"changed",
         {key, "x", {fact("boardName", "MKS", false)}},
         "Invalid input: \"boardName\" was changed but not confirmed."},
        {"1 against \"1\"",
         {"serial-1a86-7523-ttyusb0", "x", {fact("extruderCount", 1, false)}},
         "Invalid input: \"extruderCount\" was changed but not confirmed."},
        {"hyphenated key",
         {key, "x", {fact("bed-mm", 1, true)}},
         "Invalid input: profile 'draft-serial-ttyusb1': fact key 'bed-mm' must be camelCase letters and "
         "digits"},
        {"not found",
         {"serial-gone", "x", {}},
         "Not found: Nothing is saved for this device. Identify it first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh stores for each case, so the check that no draft folder exists cannot be upset by
        // an earlier accepted save.
        Stores s;
        Fingerprint simulated = marlin();
        simulated.simulated = true;
        simulated.device_key = "sim-serial-1a86-7523-ttyusb0";
        Fingerprint silent_marlin = marlin();
        silent_marlin.device_key = "serial-ttyusb3";
        silent_marlin.exchanges = {{"M115", {"ok"}}};
        Fingerprint silent_network = bonjour();
        silent_network.device_key = "net-x";
        silent_network.exchanges = {{"GET /api/version", {"HTTP 404"}}};
        // Stored under another key than its own: the store keys documents by their own key.
        Fingerprint other = grbl();
        other.device_key = "serial-other";
        for (const Fingerprint& f :
             {grbl(), marlin(), simulated, silent_grbl(), silent_marlin, silent_network, other}) {
            s.keep(f);
        }
        // A document whose newest fingerprint names another device.
        SavedDevice odd{"serial-other", {grbl()}};
        write(s.dir / "fingerprints" / "serial-other.json", json::to_pretty_text(odd));
        auto saved = s.save(c.input);
        if (c.error.empty()) {
            ASSERT_TRUE(saved) << saved.error().message();
            EXPECT_EQ(saved->profile.display_name,
                      std::string(trim_unicode_whitespace(c.input.display_name)));
            // The file must hold exactly the returned draft, byte for byte, so what the caller
            // sees and what is stored cannot drift apart.
            EXPECT_EQ(read_file(s.dir / "printer-drafts" / (c.input.device_key + ".json")),
                      json::to_pretty_text(*saved));
        } else {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().message(), c.error);
            // The checks run before anything touches the disk: a refusal must not even create the
            // drafts folder.
            EXPECT_FALSE(fs::exists(s.dir / "printer-drafts"));
        }
    }
}

TEST(SavePrinterDraft, AGoodSaveKeepsReportedFactsAndASecondKeepsCreatedAt) {
    Stores s;
    s.keep(marlin());
    // machineType is unconfirmed but equal to the device's reply, so it is saved as observed, with
    // the device's note. bedWidthMm was not reported, so only the owner's confirmation gives it a
    // source, and its note shows just the date part of the save time.
    const DraftInput input{"serial-1a86-7523-ttyusb0",
                           " Ender at the window ",
                           {{"machineType", "Ender-3 V2", false}, {"bedWidthMm", 220, true}}};
    auto first = s.save(input, "2026-05-06T07:08:09+00:00");
    ASSERT_TRUE(first) << first.error().message();
    const Draft expected{"serial-1a86-7523-ttyusb0",
                         Profile{"draft-serial-1a86-7523-ttyusb0",
                                 "Ender at the window",
                                 ProfileFamily::MarlinSerial,
                                 draft_match_block(marlin()),
                                 {{"machineType", observed("Ender-3 V2", "M115 MACHINE_TYPE")},
                                  {"bedWidthMm",
                                   {json::Value(220), EvidenceSource::OwnerConfirmed,
                                    "Confirmed by the owner in Add this printer on 2026-05-06."}}},
                                 ControlLevel::ReadStatus,
                                 {}},
                         at, "2026-05-06T07:08:09+00:00", "2026-05-06T07:08:09+00:00"};
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(s.drafts.read_draft("serial-1a86-7523-ttyusb0").value(), expected);

    // Saving again takes the creation time from the stored draft and moves only the update time.
    // The folder must still hold one file, since the draft is replaced in place.
    auto second = s.save(input, "2026-06-01T00:00:00.5+00:00");
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->created_at, "2026-05-06T07:08:09+00:00");
    EXPECT_EQ(second->updated_at, "2026-06-01T00:00:00.5+00:00");
    EXPECT_EQ(file_names_in(s.dir / "printer-drafts"),
              std::vector<std::string>{"serial-1a86-7523-ttyusb0.json"});
}

// Tells fail_at which step to break, as the hook is given only the path and the step. Set it
// before the hook is installed.
WriteStep failing_step;
// A nonzero return is the error number the step fails with; 0 lets the step proceed.
int fail_at(const fs::path&, WriteStep step) {
    return step == failing_step ? EIO : 0;
}

TEST(SavePrinterDraft, AWriteThatFailsLeavesTheOldDraftWhole) {
    for (WriteStep step : {WriteStep::Create, WriteStep::Write, WriteStep::SyncFile, WriteStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        Stores s;
        s.keep(grbl());
        // This save must succeed before the hook is in place, because it provides the old draft
        // that the failed write has to leave untouched.
        ASSERT_TRUE(s.save({"serial-ttyusb1", "Old", {}}));
        const std::string before = read_file(s.dir / "printer-drafts" / "serial-ttyusb1.json");
        failing_step = step;
        set_write_step_hook(fail_at);
        auto saved = s.save({"serial-ttyusb1", "New", {}});
        // The hook is removed before any assertion, because a failing ASSERT returns at once and
        // would leave it active for later tests.
        set_write_step_hook(nullptr);
        ASSERT_FALSE(saved);
        // The extra parentheses keep the macro from reading the comma inside the braces as an
        // argument separator.
        EXPECT_EQ(saved.error().message(), (WriteFailure{step, EIO}.text()));
        EXPECT_EQ(read_file(s.dir / "printer-drafts" / "serial-ttyusb1.json"), before);
        // Besides the old content, the folder must hold no leftover temporary file, whichever step
        // failed.
        EXPECT_EQ(file_names_in(s.dir / "printer-drafts"), std::vector<std::string>{"serial-ttyusb1.json"});
    }
}

TEST(DraftStore, KeysAndPaths) {
    TempDir dir;
    DraftStore store(dir / "printer-drafts");
    EXPECT_EQ(store.draft_path(std::string(120, 'a')).value(),
              dir / "printer-drafts" / (std::string(120, 'a') + ".json"));
    // One key for each reason to refuse: one character over the limit of 120, empty, a capital
    // letter, an underscore, a path that climbs out of the folder, and a dot. Reading and deleting
    // must give the same refusal as building the path.
    for (const std::string& key : {std::string(121, 'a'), std::string(), std::string("Printer-1"),
                                   std::string("printer_1"), std::string("../a"), std::string("a.json")}) {
        SCOPED_TRACE(key);
        const std::string refusal = "\"" + key + "\" is not a device key";
        EXPECT_EQ(store.draft_path(key).error(), refusal);
        EXPECT_EQ(store.read_draft(key).error(), refusal);
        EXPECT_EQ(store.delete_draft(key).error(), refusal);
    }
    EXPECT_FALSE(fs::exists(dir / "printer-drafts"));
}

TEST(DraftStore, ListingReadsCapsReportsAndIgnores) {
    TempDir dir;
    const fs::path folder = dir / "printer-drafts";
    DraftStore store(folder);
    // The folder does not exist yet; that means no drafts, not a problem to report.
    EXPECT_TRUE(store.list_drafts().drafts.empty());
    EXPECT_TRUE(store.list_drafts().problems.empty());

    const auto text = [](const Draft& d) { return json::to_pretty_text(d); };
    // Stored as abc.json but keyed xyz: the listing goes by the key inside the document, not by
    // the file name.
    Draft verified = stored_draft("xyz", "2026-01-02T00:00:00+00:00");
    verified.profile.control = ControlLevel::VerifiedControl;
    // The same control level is lowered differently by family: a file-based printer ends at
    // ExportOnly, the GRBL one at ReadStatus.
    Draft file_based = stored_draft("files", "2026-01-02T00:00:00+00:00", ProfileFamily::FileBased);
    file_based.profile.control = ControlLevel::VerifiedControl;
    write(folder / "abc.json", text(verified));
    write(folder / "files.json", text(file_based));
    write(folder / "older.json", text(stored_draft("older", "2026-01-02T00:00:00")));
    // An unknown member beside the profile is tolerated, whereas strict.json below shows that one
    // inside the profile makes the draft unreadable.
    write(folder / "newest.json",
          R"({"extra":[1],"deviceKey":"newest","profile":)" +
              write_catalog_profile(stored_draft("newest", "").profile) +
              R"(,"fingerprintCapturedAt":"a","createdAt":"b","updatedAt":"2026-01-03T00:00:00+00:00"})");
    // Left out of the listing without a word.
    write(folder / "tmp.json.tmp", text(stored_draft("tmp", "2027")));
    write(folder / "upper.JSON", text(stored_draft("upper", "2027")));
    write(folder / ".json", text(stored_draft("dot", "2027")));
    // Reported.
    write(folder / "short.json", text(stored_draft("short", "2027")).substr(0, 40));
    write(folder / "no-updated.json", R"({"deviceKey":"no-updated","profile":)" +
                                          write_catalog_profile(stored_draft("no-updated", "").profile) +
                                          R"(,"fingerprintCapturedAt":"a","createdAt":"b"})");
    // The profile id must be "draft-" plus the device key. Here the key is wrong but the id says
    // draft-other, so the file is reported.
    Draft wrong_id = stored_draft("wrong", "2027");
    wrong_id.profile.id = "draft-other";
    write(folder / "wrong.json", text(wrong_id));
    Draft unknown_in_profile = stored_draft("strict", "2027");
    // Slips an unknown member in just before the profile's id, leaving the JSON well formed, so
    // only the strict reading of the profile can refuse it.
    write(folder / "strict.json", [&] {
        std::string t = text(unknown_in_profile);
        t.replace(t.find("\"id\""), 4, "\"extra\": 1, \"id\"");
        return t;
    }());
    fs::create_directories(folder / "folder.json");

    const DraftListing listing = store.list_drafts();
    std::vector<std::string> keys;
    for (const Draft& d : listing.drafts) keys.push_back(d.device_key);
    // Equal times keep the folder's walk order; a text that is a prefix of another is older.
    std::vector<std::string> equal;
    // A folder walk has no defined order, so the expected order of the two equal times is taken
    // from walking the same folder. The file abc.json maps to xyz, its inner key.
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "abc.json") equal.push_back("xyz");
        if (name == "files.json") equal.push_back("files");
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"newest", equal[0], equal[1], "older"}));
    for (const Draft& d : listing.drafts) {
        if (d.device_key == "xyz") {
            EXPECT_EQ(d.profile.control, ControlLevel::ReadStatus);
        }
        if (d.device_key == "files") {
            EXPECT_EQ(d.profile.control, ControlLevel::ExportOnly);
        }
    }
    // The lowered control level applies to the listed copy only; reading must not rewrite the
    // file.
    EXPECT_EQ(read_file(folder / "abc.json"), text(verified));
    std::vector<std::string> problems = listing.problems;
    // Problems arrive in folder order, so they are sorted to compare with the alphabetical list
    // below.
    std::ranges::sort(problems);
    std::vector<std::string> expected;
    for (const char* name : {"folder.json", "no-updated.json", "short.json", "strict.json", "wrong.json"}) {
        expected.push_back(fmt::format("A saved draft could not be read ({}).", (folder / name).string()));
    }
    EXPECT_EQ(problems, expected);
}

TEST(DraftStore, DeleteAnswersWhetherAFileWentAway) {
    TempDir dir;
    DraftStore store(dir / "printer-drafts");
    // Nothing to delete is an ordinary answer of false, not an error, even when the folder itself
    // is missing.
    EXPECT_EQ(store.delete_draft("abc").value(), false);
    ASSERT_TRUE(store.write_draft(stored_draft("abc", "t")));
    EXPECT_EQ(store.delete_draft("abc").value(), true);
    EXPECT_EQ(store.delete_draft("abc").value(), false);
}

TEST(IdentificationWithDrafts, TheOwnersDraftNamesTheDeviceAtReadOnlyMost) {
    // mine and twin share this rule, so they match the same board equally well. With both present
    // neither draft is chosen, and the catalogue's verdict stands.
    const MatchRule board{std::nullopt, TextMatch{TextMatch::Kind::Exact, "MKS DLC32", nullptr}, std::nullopt,
                          std::nullopt};
    // These ids equal those of marlin(), but the draft belongs to another device key. USB ids
    // alone must not let it name this device.
    const MatchRule usb_only{UsbId{"1a86", "7523"}, std::nullopt, std::nullopt, std::nullopt};
    Draft mine = stored_draft("serial-ttyusb1", "2", ProfileFamily::Grbl, board);
    mine.profile.control = ControlLevel::VerifiedControl;
    Draft twin = stored_draft("serial-ttyusb9", "1", ProfileFamily::Grbl, board);
    Draft usb_elsewhere = stored_draft("serial-other", "1", ProfileFamily::MarlinSerial, usb_only);

    struct Case {
        const char* name;
        std::vector<Draft> drafts;
        Fingerprint fingerprint;
        std::optional<std::string> support;  // none: the catalogue decides
    };
    const std::vector<Case> cases{
        {"own draft", {mine}, grbl(), "Your draft: Mine serial-ttyusb1 (not verified by Quorvex)"},
        {"two tied drafts", {mine, twin}, grbl(), std::nullopt},
        {"a USB-only draft of another device", {usb_elsewhere}, marlin(), std::nullopt},
        {"no drafts", {}, grbl(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stores s;
        for (const Draft& d : c.drafts) ASSERT_TRUE(s.drafts.write_draft(d));
        // No fingerprint is stored beforehand. The call both decides the verdict and saves the
        // fingerprint, which the last check in the loop reads back.
        const auto verdict =
            finish_identification(s.fingerprints, s.drafts, s.catalog, {c.fingerprint, {"n"}});
        // The catalogue's own answer to the same input serves as the reference: when no draft is
        // chosen the whole verdict must equal it, and when one is, its notes must still carry
        // over.
        const auto catalogue = match_catalog_profiles(s.catalog, c.fingerprint, {"n"});
        if (!c.support) {
            EXPECT_EQ(verdict, catalogue);
            continue;
        }
        EXPECT_EQ(verdict.outcome, MatchResult::Matched);
        EXPECT_EQ(verdict.support, *c.support);
        // The stored draft claims VerifiedControl, so this shows the level being lowered on the
        // way to the verdict.
        EXPECT_EQ(verdict.control, ControlLevel::ReadStatus);
        EXPECT_EQ(verdict.control_reason,
                  "From your draft \"Mine serial-ttyusb1\" on this computer. A draft gives read-only status "
                  "at most; control is never unlocked from it.");
        EXPECT_EQ(verdict.profile->id, "draft-serial-ttyusb1");
        EXPECT_EQ(verdict.notes, catalogue.notes);
        EXPECT_EQ(s.fingerprints.latest_fingerprint(c.fingerprint.device_key).value(), c.fingerprint);
    }
}

}  // namespace
}  // namespace drafts_tests
}  // namespace quorvex::catalog
