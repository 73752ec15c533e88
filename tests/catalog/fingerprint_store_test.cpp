// The fingerprint store on real files: the document's form, the history of ten, unreadable
// documents set aside under numbered names, the listing and forgetting.
#include "catalog/fingerprint_store.h"

#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog {
namespace fingerprint_store_tests {
namespace {

namespace fs = std::filesystem;
using namespace profile_catalog;
using testing::file_names_in;
using testing::read_file;
using testing::TempDir;

// Runs the store against real temporary folders and checks the names and bytes it leaves on disk
// as well as what it returns. Most tests build a capture with fp or plant raw text with write and
// document, call the store, then read back through load_saved_devices, read_file or file_names_in.
// A write has three outcomes that the tests keep apart: an error, success with an empty notice,
// and success with a notice that an old document was set aside. Each test has its own TempDir, so
// the one state they share is failing_step with the write hook, which has to be cleared after use.
Fingerprint fp(const std::string& key, const std::string& at, Transport t = transport::Serial{}) {
    return {key, ProfileFamily::MarlinSerial, std::move(t), {{"M115", {"ok"}}}, false, at, "0.1"};
}

// Makes the parent folders first because an ofstream does not create them. Binary mode keeps the
// bytes as given, and the temporary stream closes at the end of its statement, so the text is in
// the file before the store is called.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A readable document of `key` whose newest capture is `at`, with `extra` spliced into the
// fingerprint object.
std::string document(const std::string& key, const std::string& at, const std::string& extra = "") {
    // Doubled braces come out as single ones; the four bare pairs take key, key, extra and at in
    // that order. `extra` lands between two members, so it must be empty or end with its own
    // comma.
    return fmt::format(
        R"({{"deviceKey":"{}","history":[{{"deviceKey":"{}","family":"GRBL",{}"transport":{{"kind":"serial"}},)"
        R"("exchanges":[],"simulated":false,"capturedAt":"{}","appVersion":"0"}}]}})",
        key, key, extra, at);
}

TEST(FingerprintStore, KeysThatCannotNameAFileAreRefusedWithNothingCreated) {
    TempDir dir;
    FingerprintStore store(dir / "fingerprints");
    // The upper bound from both sides: 120 letters give a path, and the 121 in the list below are
    // refused.
    EXPECT_EQ(store.fingerprint_path(std::string(120, 'a')),
              dir / "fingerprints" / (std::string(120, 'a') + ".json"));
    // The explicit length 3 keeps the NUL inside the last key. Without it the string would end at
    // the NUL and be the acceptable key "a".
    for (const std::string& key :
         {std::string(121, 'a'), std::string(), std::string("Abc"), std::string("a.b"), std::string("a_b"),
          std::string("../a"), std::string("a b"), std::string("caf\xc3\xa9"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(store.fingerprint_path(key).error(), "\"" + key + "\" is not a device key");
        EXPECT_EQ(store.write_device_fingerprint(fp(key, "t")).error(),
                  "\"" + key + "\" is not a device key");
        // Forgetting reports through an error type with a message of its own, which puts "Invalid
        // input: " before the text the other two calls return bare.
        EXPECT_EQ(store.forget_device_fingerprint(key).error().message(),
                  "Invalid input: \"" + key + "\" is not a device key");
    }
    // A refused key must be caught before the store makes its folder, which a successful first
    // write does.
    EXPECT_FALSE(fs::exists(dir / "fingerprints"));
}

// Neither "data" nor "fingerprints" exists yet, so the write has to make both levels.
TEST(FingerprintStore, TheFirstWriteMakesTheIndentedDocument) {
    TempDir dir;
    FingerprintStore store(dir / "data" / "fingerprints");
    // The values are picked for escaping: quotes in a name, then a tab, a control byte, a newline
    // and a two-byte UTF-8 letter in a reply. The second exchange has no reply lines at all.
    Fingerprint f{"net-a",
                  ProfileFamily::NetworkFdm,
                  transport::Bonjour{"_octoprint._tcp", "Octo \"1\"", "h", 80, {}},
                  {{"GET /", {"HTTP 200", "a\tb\x01\n\xc3\xa9"}}, {"GET /x", {}}},
                  true,
                  "2026-01-01T00:00:00+00:00",
                  "0.1"};
    const auto written = store.write_device_fingerprint(f);
    ASSERT_TRUE(written) << written.error();
    // The result holds an optional notice. Empty means no older document had to be set aside.
    EXPECT_FALSE(*written);
    EXPECT_EQ(read_file(dir / "data" / "fingerprints" / "net-a.json"), R"({
  "deviceKey": "net-a",
  "history": [
    {
      "deviceKey": "net-a",
      "family": "NETWORK_FDM",
      "transport": {
        "kind": "bonjour",
        "service": "_octoprint._tcp",
        "instance": "Octo \"1\"",
        "host": "h",
        "port": 80,
        "txt": {}
      },
      "exchanges": [
        {
          "sent": "GET /",
          "reply": [
            "HTTP 200",
            "a\tb\u0001\n)"
                                                                       "\xc3\xa9"
                                                                       R"("
          ]
        },
        {
          "sent": "GET /x",
          "reply": []
        }
      ],
      "simulated": true,
      "capturedAt": "2026-01-01T00:00:00+00:00",
      "appVersion": "0.1"
    }
  ]
})");
    // Also shows that no temporary file is left beside the document.
    EXPECT_EQ(file_names_in(dir / "data" / "fingerprints"), std::vector<std::string>{"net-a.json"});
    // The serialized form of a single fingerprint is compact, on one line, and an absent optional
    // value is written as null rather than left out.
    EXPECT_EQ(
        serialize_fingerprint(
            fp("k", "t", transport::Cups{"Q", "usb://x", std::nullopt, "04b8", std::nullopt})),
        R"({"deviceKey":"k","family":"MARLIN_SERIAL","transport":{"kind":"cups","queue":"Q","deviceUri":"usb://x",)"
        R"("makeAndModel":null,"usbVid":"04b8","usbPid":null},"exchanges":[{"sent":"M115","reply":["ok"]}],)"
        R"("simulated":false,"capturedAt":"t","appVersion":"0.1"})");
}

TEST(FingerprintStore, KeepsTheTenNewestAndWhatEachDocumentSaysOfItself) {
    TempDir dir;
    FingerprintStore store(dir / "fingerprints");
    // Eleven captures, t00 to t10, are one more than is kept, so t00 drops out and the history
    // runs from t10 at the front to t01 at the back.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(store.write_device_fingerprint(fp("dev", fmt::format("t{:02}", i))));
    auto listed = store.load_saved_devices();
    ASSERT_EQ(listed.devices.size(), 1u);
    ASSERT_EQ(listed.devices[0].history.size(), 10u);
    EXPECT_EQ(listed.devices[0].history.front().captured_at, "t10");
    EXPECT_EQ(listed.devices[0].history.back().captured_at, "t01");

    // Extra members at any level are read and gone after the next write; a stored key that differs
    // from the file name stands; a serial transport of "kind" alone is four nulls.
    write(
        dir / "fingerprints" / "other.json",
        R"({"deviceKey":"stored-key","x":1,"history":[{"deviceKey":"stored-key","family":"GRBL","y":[],)"
        R"("transport":{"z":{},"kind":"serial"},"exchanges":[{"sent":"?","reply":[],"w":0}],"simulated":false,)"
        R"("capturedAt":"t","appVersion":"0"}]})");
    // The file is found by the key passed in, "other", while the key stored inside it stays
    // "stored-key". Unknown members do not make a document unreadable, so there is no notice.
    const auto notice = store.write_device_fingerprint(fp("other", "u"));
    ASSERT_TRUE(notice);
    EXPECT_FALSE(*notice);
    const std::string text = read_file(dir / "fingerprints" / "other.json");
    for (const char* gone : {"\"x\"", "\"y\"", "\"z\"", "\"w\""})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
    EXPECT_NE(text.find(R"("kind": "serial",
        "portPath": null,
        "usbVid": null,
        "usbPid": null,
        "usbProduct": null
      },)"),
              std::string::npos);
    listed = store.load_saved_devices();
    ASSERT_EQ(listed.devices.size(), 2u);
    EXPECT_EQ(listed.devices[0].device_key, "stored-key");  // "u" sorts after "t10"
    // The planted capture "t" and the new "u": the write added to the history it found instead of
    // starting another.
    EXPECT_EQ(listed.devices[0].history.size(), 2u);
}

// Listing only reports a bad document and leaves it in place; the next write for that device is
// what moves it aside.
TEST(FingerprintStore, UnreadableDocumentsAreSetAsideUnderTheNextFreeNumber) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text breaks one rule, and a fault inside a capture makes the whole document unreadable.
    // Port 70000 is past 65535, the largest port number. The repeated deviceKey is the sole fault
    // in its text, since an empty history is accepted by the listing test further down.
    const std::vector<Case> cases{
        {"no history", R"({"deviceKey":"d"})"},
        {"empty file", ""},
        {"cut short", document("d", "t").substr(0, 40)},
        {"port 70000",
         R"({"deviceKey":"d","history":[{"deviceKey":"d","family":"NETWORK_FDM","transport":{"kind":"bonjour",)"
         R"("service":"s","instance":"i","host":"h","port":70000,"txt":{}},"exchanges":[],"simulated":false,)"
         R"("capturedAt":"t","appVersion":"0"}]})"},
        {"txt null",
         R"({"deviceKey":"d","history":[{"deviceKey":"d","family":"NETWORK_FDM","transport":{"kind":"bonjour",)"
         R"("service":"s","instance":"i","host":"h","port":1,"txt":null},"exchanges":[],"simulated":false,)"
         R"("capturedAt":"t","appVersion":"0"}]})"},
        {"unknown kind", document("d", "t").replace(document("d", "t").find("serial"), 6, "usb")},
        {"unknown family", document("d", "t").replace(document("d", "t").find("GRBL"), 4, "LASER")},
        {"simulated as a number", document("d", "t").replace(document("d", "t").find("false"), 5, "0")},
        {"trailing text", document("d", "t") + " x"},
        {"a member twice", R"({"deviceKey":"d","deviceKey":"d","history":[]})"},
        {"not an object", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so the numbering starts at 1 again.
        TempDir dir;
        FingerprintStore store(dir / "fingerprints");
        const fs::path doc = dir / "fingerprints" / "d.json";
        write(doc, c.text);
        const auto listed = store.load_saved_devices();
        EXPECT_TRUE(listed.devices.empty());
        ASSERT_EQ(listed.problems.size(), 1u);
        // The reader's own reason sits between the path and the closing bracket, and it is left
        // open here so that its wording can change.
        EXPECT_TRUE(
            listed.problems[0].starts_with("A saved fingerprint could not be read (" + doc.string() + ": "))
            << listed.problems[0];
        EXPECT_TRUE(listed.problems[0].ends_with(")."));

        // In round one .corrupt-1 is free; in round two it is taken by the first copy, so the same
        // text has to go to .corrupt-2.
        for (int n = 1; n <= 2; ++n) {
            const auto written = store.write_device_fingerprint(fp("d", "new"));
            ASSERT_TRUE(written) << written.error();
            // Must stop the test when there is no notice, because the lines below dereference it.
            ASSERT_TRUE(*written);
            const fs::path aside = doc.string() + ".corrupt-" + std::to_string(n);
            EXPECT_TRUE(
                (*written)->starts_with("The saved fingerprints for this device could not be read ("));
            EXPECT_TRUE((*written)->ends_with("). They were kept as " + aside.string() +
                                              " and a new history was started."))
                << **written;
            // The copy keeps the bytes exactly, down to the empty file.
            EXPECT_EQ(read_file(aside), c.text);
            write(doc, c.text);  // unreadable again for the second round
        }
    }
}

TEST(FingerprintStore, NumbersTakenByAnythingAreSkippedAndTheLastOneRefuses) {
    TempDir dir;
    FingerprintStore store(dir / "fingerprints");
    const fs::path doc = dir / "fingerprints" / "d.json";
    write(doc, "{");
    fs::create_directories(doc.string() + ".corrupt-1");  // a folder takes its number too
    auto written = store.write_device_fingerprint(fp("d", "t"));
    ASSERT_TRUE(written && *written);
    // Including " and" pins the end of the number, so a name such as .corrupt-20 would not pass.
    EXPECT_NE((*written)->find(doc.string() + ".corrupt-2 and"), std::string::npos);

    write(doc, "{");
    // With the folder at 1 and the copy at 2, this fills the numbers up to 999, the last one the
    // store tries.
    for (int n = 3; n <= 999; ++n) write(doc.string() + ".corrupt-" + std::to_string(n), "");
    written = store.write_device_fingerprint(fp("d", "t"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(),
              doc.string() + " could not be read, and too many corrupt copies are already kept beside it.");
    // A refused write leaves the unreadable document where it was instead of overwriting it.
    EXPECT_EQ(read_file(doc), "{");

    // A document that cannot be read at all (here a folder) is not set aside: the write fails.
    fs::remove(doc);
    fs::create_directories(doc);
    written = store.write_device_fingerprint(fp("d", "t"));
    ASSERT_FALSE(written);
    // The numbers are still used up, so an attempt to set the folder aside would have given the
    // "too many corrupt copies" message instead.
    EXPECT_EQ(written.error(), doc.string() + ": Is a directory");
}

// Tells fail_at which step to fail, so it has to be set before the hook is installed.
WriteStep failing_step;
// A non-zero return is the errno the step fails with; 0 lets the step go ahead.
int fail_at(const fs::path&, WriteStep step) {
    return step == failing_step ? EIO : 0;
}

TEST(FingerprintStore, AWriteThatFailsLeavesTheHistoryWhole) {
    // In each of these steps the new text has not yet taken the old document's place, so the old
    // one must survive intact.
    for (WriteStep step : {WriteStep::Create, WriteStep::Write, WriteStep::SyncFile, WriteStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        TempDir dir;
        FingerprintStore store(dir / "fingerprints");
        ASSERT_TRUE(store.write_device_fingerprint(fp("dev", "t1")));
        const std::string before = read_file(dir / "fingerprints" / "dev.json");
        failing_step = step;
        set_write_step_hook(fail_at);
        const auto written = store.write_device_fingerprint(fp("dev", "t2"));
        // Cleared before the assertion, not after it: a failed ASSERT leaves the test at once, and
        // the hook would go on failing writes in later tests.
        set_write_step_hook(nullptr);
        ASSERT_FALSE(written);
        // The extra brackets keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(written.error(), (WriteFailure{step, EIO}.text()));
        EXPECT_EQ(read_file(dir / "fingerprints" / "dev.json"), before);
        // The failed write must also clear away its temporary file.
        EXPECT_EQ(file_names_in(dir / "fingerprints"), std::vector<std::string>{"dev.json"});
        // The next write reads the history it left and goes on from there.
        ASSERT_TRUE(store.write_device_fingerprint(fp("dev", "t3")));
        const auto listed = store.load_saved_devices();
        ASSERT_EQ(listed.devices.size(), 1u);
        // t3 and t1. The failed t2 never entered the history.
        ASSERT_EQ(listed.devices[0].history.size(), 2u);
        EXPECT_EQ(listed.devices[0].history[1].captured_at, "t1");
    }
}

TEST(FingerprintStore, ListsNewestFirstAndForgetsOneDocument) {
    TempDir dir;
    FingerprintStore store(dir / "fingerprints");
    // A folder that does not exist yet is an empty list, not a problem.
    EXPECT_TRUE(store.load_saved_devices().devices.empty());
    EXPECT_TRUE(store.load_saved_devices().problems.empty());

    const fs::path f = dir / "fingerprints";
    // The times are chosen for comparison as text: after the shared "00:00:00", "." sorts above
    // "+", so "new" comes before "old", and "prefix", which stops there, comes after both. A
    // device with no captures goes last.
    write(f / "old.json", document("old", "2026-01-01T00:00:00+00:00"));
    write(f / "new.json", document("new", "2026-01-01T00:00:00.5+00:00"));
    write(f / "prefix.json", document("prefix", "2026-01-01T00:00:00"));
    write(f / "empty.json", R"({"deviceKey":"empty","history":[]})");
    write(f / "bad.json", "nope");
    // Not documents: temporary and set-aside files, a bare ".json", another case, a folder.
    write(f / "new.json.tmp", "x");
    write(f / "new.json.corrupt-1", "x");
    // A capture time of "9" sorts above the 2026 ones, so if this file were read by mistake it
    // would head the list.
    write(f / ".json", document("dot", "9"));
    write(f / "upper.JSON", document("upper", "9"));
    // The name does end in .json, so the folder is not listed as a device but accounts for one of
    // the two problems below.
    fs::create_directories(f / "folder.json");

    const auto listed = store.load_saved_devices();
    std::vector<std::string> keys;
    for (const auto& d : listed.devices) keys.push_back(d.device_key);
    EXPECT_EQ(keys, (std::vector<std::string>{"new", "old", "prefix", "empty"}));
    ASSERT_EQ(listed.problems.size(), 2u);
    std::vector<std::string> problems = listed.problems;
    // Puts the two messages in a known order: the path starts with "/", which sorts before the "I"
    // of "Is a directory".
    std::ranges::sort(problems);
    EXPECT_EQ(problems[1], "A saved fingerprint could not be read (Is a directory).");
    EXPECT_TRUE(problems[0].starts_with("A saved fingerprint could not be read (" +
                                        (f / "bad.json").string() + ": "));

    EXPECT_EQ(store.forget_device_fingerprint("new"), true);
    // Forgetting something that is not there is a plain false, not an error, so the call can be
    // repeated.
    EXPECT_EQ(store.forget_device_fingerprint("new"), false);
    // Forgetting removes the document alone; copies set aside earlier stay.
    EXPECT_TRUE(fs::exists(f / "new.json.corrupt-1"));
    EXPECT_TRUE(fs::exists(f / "new.json.tmp"));
    EXPECT_EQ(store.forget_device_fingerprint("never"), false);
}

TEST(FingerprintStore, ConcurrentWritesOfOneDeviceLoseNothing) {
    TempDir dir;
    FingerprintStore store(dir / "fingerprints");
    // More writers than the ten captures kept, so the history is full at the end.
    constexpr int writers = 16;
    std::vector<std::thread> threads;
    // One slot per thread, sized up front: the threads never touch the same element and the vector
    // does not grow, so no lock is needed.
    std::vector<std::string> failures(writers);
    for (int i = 0; i < writers; ++i) {
        // `i` is copied because the loop goes on changing it; the rest is captured by reference
        // and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            auto written = store.write_device_fingerprint(fp("dev", fmt::format("t{:02}", i)));
            if (!written) failures[i] = written.error();
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& f : failures) EXPECT_EQ(f, "");
    const auto listed = store.load_saved_devices();
    ASSERT_EQ(listed.devices.size(), 1u);
    const auto& history = listed.devices[0].history;
    ASSERT_EQ(history.size(), 10u);
    // Ten distinct fingerprints: each write saw the one before it.
    std::set<std::string> seen;
    for (const auto& h : history) seen.insert(h.captured_at);
    EXPECT_EQ(seen.size(), 10u);
    // Writers sharing one document leave neither temporary files nor set-aside copies.
    EXPECT_EQ(file_names_in(dir / "fingerprints"), std::vector<std::string>{"dev.json"});
}

}  // namespace
}  // namespace fingerprint_store_tests
}  // namespace quorvex::catalog
