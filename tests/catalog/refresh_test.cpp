// The run's one catalogue check: every outcome sentence, the cache kept for the next start, and
// curl run with exactly the arguments that keep a download to HTTPS, 10 s and 5,000,000 bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/atomic_write.h"
#include "catalog/refresh.h"
#include "catalog/service.h"
#include "platform/process.h"
#include "testing/process_end.h"
#include "testing/temp_dir.h"
#include "update_signer.h"

namespace quorvex::catalog {
namespace {

using namespace profile_catalog;
using namespace test_signing;

// Reads in binary so signatures and zero bytes compare exactly. A file that cannot be opened gives
// an empty string, which then fails the comparison with the expected content.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Serves fixed bodies by URL; a URL it does not know fails the way curl reports a 404.
struct Host {
    std::map<std::string, std::string> bodies;
    // Filled before the lookup, so requests that end in a 404 are listed too, in the order they
    // were made.
    std::vector<std::string> asked;
    Download download() {
        // The function holds a pointer to this Host, so the Host has to outlive it and stay where
        // it is.
        return [this](const std::string& url) -> tl::expected<std::string, std::string> {
            asked.push_back(url);
            auto it = bodies.find(url);
            if (it == bodies.end())
                return tl::unexpected(std::string("The requested URL returned error: 404"));
            return it->second;
        };
    }
};

// The tests hand over only "updates.test:8443"; the scheme and the path are added by the code
// under test. The signature is looked for at the same address with ".sig" at the end.
const std::string catalog_url = "https://updates.test:8443/profiles/catalog.json";

TEST(RefreshCatalog, RecordsEveryFailureAndKeepsTheCatalogueInForce) {
    const Signer signer;
    // One signer makes both the key and the signatures, so the older catalogue is properly signed
    // and can fail on its version alone.
    const std::string good = update_text(4);
    const std::string older = update_text(2);
    // The rows follow the check step by step: key, host, catalogue download, signature download,
    // signature text, version. Each row supplies just enough to reach its own failure. A key of
    // blanks counts as no key, and the bytes ff fe can't be UTF-8 text. In the last row the signed
    // version 2 meets the built-in version 3, so it is refused as older.
    struct Case {
        const char* name;
        std::optional<std::string> key;
        std::string host;
        std::map<std::string, std::string> bodies;
        bool fetched_before;  // a verified update already in force
        std::string outcome;
    } cases[] = {
        {"no key",
         std::nullopt,
         "updates.test:8443",
         {},
         false,
         "Not checked: this build of Quorvex has no update-signing key built in (a development build), so a "
         "downloaded catalog could not be verified. Using the catalog built into this version."},
        {"blank key",
         " \n",
         "updates.test:8443",
         {},
         false,
         "Not checked: this build of Quorvex has no update-signing key built in (a development build), so a "
         "downloaded catalog could not be verified. Using the catalog built into this version."},
        {"no host",
         signer.key(),
         "",
         {},
         false,
         "Could not download the catalog update (no update host is configured for this build). Using the "
         "catalog built into this version."},
        {"catalogue missing",
         signer.key(),
         "updates.test:8443",
         {},
         false,
         "Could not download the catalog update (The requested URL returned error: 404). Using the catalog "
         "built into this version."},
        {"signature missing, update in force",
         signer.key(),
         "updates.test:8443",
         {{catalog_url, good}},
         true,
         "Could not download the catalog update (The requested URL returned error: 404). Still using the "
         "previously verified update."},
        {"signature not text",
         signer.key(),
         "updates.test:8443",
         {{catalog_url, good}, {catalog_url + ".sig", "\xff\xfe"}},
         false,
         "Could not download the catalog update (the signature file is not text). Using the catalog built "
         "into this version."},
        {"older version",
         signer.key(),
         "updates.test:8443",
         {{catalog_url, older}, {catalog_url + ".sig", signer.sign(older)}},
         false,
         "The downloaded catalog was refused: catalogVersion 2 is older than the 3 already in use. Using the "
         "catalog built into this version."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir dir;
        CatalogState state(load_profile_catalog());
        // Only the source is changed; the catalogue itself stays the built-in one. That is enough
        // to turn the end of the sentence from "Using the catalog built into this version" to
        // "Still using the previously verified update".
        if (c.fetched_before) state.update([](CatalogView& v) { v.source = CatalogSource::Fetched; });
        // Taken after the source may have been changed, so the comparison below covers what was in
        // force when the check began.
        const CatalogView before = state.view();
        Host host{c.bodies, {}};
        refresh_catalog(state, dir / "profile-catalog", c.key, c.host, host.download());
        const CatalogView after = state.view();
        // An ASSERT, since the next lines dereference the optional.
        ASSERT_TRUE(after.last_check);
        EXPECT_FALSE(after.last_check->ok);
        EXPECT_EQ(after.last_check->outcome, c.outcome);
        EXPECT_EQ(after.catalog, before.catalog);
        EXPECT_EQ(after.source, before.source);
        // A failed check does not even create the cache folder, so the next start finds nothing
        // half made.
        EXPECT_FALSE(std::filesystem::exists(dir / "profile-catalog"));
        if (!c.key) {
            EXPECT_TRUE(host.asked.empty()) << "nothing is downloaded without a key";
        }
    }
}

TEST(RefreshCatalog, InstallsAndKeepsAVerifiedUpdate) {
    const Signer signer;
    const std::string good = update_text(4);
    const std::string sig = signer.sign(good);
    const testing::TempDir dir;
    const auto cache = dir / "profile-catalog";
    // An earlier pair, to be replaced whole.
    std::filesystem::create_directories(cache);
    // Neither text is a real catalogue or signature, so what is read back later can only come from
    // the new download.
    std::ofstream(cache / "catalog.json") << "old";
    std::ofstream(cache / "catalog.json.sig") << "old sig";

    CatalogState state(load_profile_catalog());
    Host host{{{catalog_url, good}, {catalog_url + ".sig", sig}}, {}};
    refresh_catalog(state, cache, signer.key(), "updates.test:8443", host.download());
    // The catalogue is asked for first and its signature second, once each.
    EXPECT_EQ(host.asked, (std::vector<std::string>{catalog_url, catalog_url + ".sig"}));

    const CatalogView view = state.view();
    EXPECT_EQ(view.source, CatalogSource::Fetched);
    EXPECT_TRUE(view.verified_at);
    ASSERT_TRUE(view.last_check);
    EXPECT_TRUE(view.last_check->ok);
    // The 4 is the number given to update_text, and it is above the built-in 3, so the version
    // check lets it pass.
    EXPECT_EQ(view.last_check->outcome, "Signed catalog version 4 verified (19 profiles).");
    EXPECT_EQ(view.control_capped, std::vector<std::string>{"acmer-s2"});
    EXPECT_EQ(view.catalog.catalog_version, 4u);
    // Both files are kept byte for byte, because the signature covers the exact text; a catalogue
    // written out again in another layout would no longer match it.
    EXPECT_EQ(read(cache / "catalog.json"), good);
    EXPECT_EQ(read(cache / "catalog.json.sig"), sig);
    // The cache folder is the one entry expected here. A staging folder left beside it would make
    // the count 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no staging folder left";

    // The next start trusts the saved pair again.
    const CatalogView next = load_profile_catalog(cache, signer.key());
    // The loader is given the key as well as the folder, and Fetched means that it took the saved
    // pair and did not fall back to the built-in catalogue.
    EXPECT_EQ(next.source, CatalogSource::Fetched);
    EXPECT_EQ(next.catalog, view.catalog);

    // A later failure says the verified update stays.
    Host down;
    // This Host knows no address, so the first request already fails; the state and version 4 stay
    // as the earlier check left them.
    refresh_catalog(state, cache, signer.key(), "updates.test:8443", down.download());
    EXPECT_EQ(state.view().last_check->outcome,
              "Could not download the catalog update (The requested URL returned error: 404). Still using "
              "the previously verified update.");
    EXPECT_EQ(state.view().catalog.catalog_version, 4u);
}

TEST(RefreshCatalog, AnUnwritableCacheStillInstallsTheUpdate) {
    const Signer signer;
    const std::string good = update_text(4);
    const testing::TempDir dir;
    // The data directory's place is taken by a file: no folder can be made there, even by root.
    const auto blocked = dir / "blocked";
    // A regular file can't have entries below it, so making blocked/profile-catalog fails whatever
    // the permissions are.
    std::ofstream(blocked) << "a file";
    CatalogState state(load_profile_catalog());
    Host host{{{catalog_url, good}, {catalog_url + ".sig", signer.sign(good)}}, {}};
    refresh_catalog(state, blocked / "profile-catalog", signer.key(), "updates.test:8443", host.download());
    ASSERT_TRUE(state.view().last_check);
    // Saving is not part of the outcome: the check counts as good once the update is verified and
    // installed, and the cost of a failed save is that the next start can't load it.
    EXPECT_TRUE(state.view().last_check->ok);
    EXPECT_EQ(state.view().source, CatalogSource::Fetched);
    EXPECT_EQ(read(blocked), "a file");
}

// Fails the swap of the staging folder into place, as a crash between the two would leave it.
std::filesystem::path failing_swap_target;
// Returns an errno value to make the step fail, or 0 to let it go on. Matching both the step and
// the target leaves the writes of the single files alone, so the staging folder is complete when
// its rename fails with EIO.
int fail_swap(const std::filesystem::path& target, WriteStep step) {
    return step == WriteStep::Rename && target == failing_swap_target ? EIO : 0;
}

TEST(RefreshCatalog, ACrashBeforeTheSwapLeavesTheEarlierPairWhole) {
    const Signer signer;
    // Version 3 equals the built-in version and is still accepted, since only an older one is
    // refused. That gives a verified pair on disk for version 4 to replace.
    const std::string first = update_text(3), second = update_text(4);
    const testing::TempDir dir;
    const auto cache = dir / "profile-catalog";
    CatalogState state(load_profile_catalog());
    Host host{{{catalog_url, first}, {catalog_url + ".sig", signer.sign(first)}}, {}};
    refresh_catalog(state, cache, signer.key(), "updates.test:8443", host.download());

    // The target is set before the hook, which reads it during the second check. The first check
    // ran without the hook, so its pair was swapped in normally.
    failing_swap_target = cache;
    set_write_step_hook(&fail_swap);
    Host newer{{{catalog_url, second}, {catalog_url + ".sig", signer.sign(second)}}, {}};
    refresh_catalog(state, cache, signer.key(), "updates.test:8443", newer.download());
    // The hook stays in force until it is replaced, so it is taken out here and does not reach
    // later writes.
    set_write_step_hook(nullptr);

    EXPECT_EQ(state.view().catalog.catalog_version, 4u) << "installed for this run all the same";
    EXPECT_EQ(read(cache / "catalog.json"), first);
    // Signing the same text again has to give the same signature for this comparison to hold. Both
    // files must come from version 3: a catalogue from one version with the signature of the other
    // would not verify.
    EXPECT_EQ(read(cache / "catalog.json.sig"), signer.sign(first));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no staging folder left";
    // The running state has version 4 while the disk still has 3, so a restart goes back to the
    // earlier verified update, not to the built-in catalogue.
    const CatalogView next = load_profile_catalog(cache, signer.key());
    EXPECT_EQ(next.source, CatalogSource::Fetched);
    EXPECT_EQ(next.catalog.catalog_version, 3u);
}

TEST(RefreshCatalog, ReadersSeeTheOldCatalogueOrTheNewOneWhole) {
    const Signer signer;
    const std::string good = update_text(4);
    const testing::TempDir dir;
    CatalogState state(load_profile_catalog());
    std::atomic<bool> done{false};
    // The reader only counts, and the verdict is given on the main thread after the join.
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done) {
            const CatalogView view = state.view();
            const bool fetched = view.source == CatalogSource::Fetched;
            // Each fact must agree with the source. Before the update all are false: version 3, no
            // time of verification, nothing capped, no check recorded. Afterwards all are true. A
            // view marked Fetched that still held version 3 would compare true with false and be
            // counted. The last check is in the list too, so it has to appear together with the
            // new catalogue and not in a second step.
            const bool consistent =
                fetched == (view.catalog.catalog_version == 4) && fetched == view.verified_at.has_value() &&
                fetched == !view.control_capped.empty() && fetched == view.last_check.has_value();
            if (!consistent) ++mixed;
        }
    });
    Host host{{{catalog_url, good}, {catalog_url + ".sig", signer.sign(good)}}, {}};
    refresh_catalog(state, dir / "profile-catalog", signer.key(), "updates.test:8443", host.download());
    // Set before the join, because the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(state.view().source, CatalogSource::Fetched);
}

// A stand-in curl first on the search path: records its arguments, then behaves as told.
class FakeCurl : public ::testing::Test {
protected:
    // Copied into a string, because a later setenv may invalidate the text getenv points to. PATH
    // has to be set when these tests run.
    void SetUp() override { saved_path_ = std::getenv("PATH"); }
    // Runs after a failed ASSERT as well, so the changed search path does not reach the next test.
    void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }
    void install(const std::string& body) {
        const auto script = dir_ / "curl";
        // The script writes one argument to a line in the file "args" and then runs the given
        // body. The stream is a temporary and is closed when the statement ends; a script still
        // open for writing could not be executed.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir_ / "args").string() << "'\n"
                              << body;
        chmod(script.c_str(), 0755);
        // The old path stays behind the new folder so the scripts still find head, tr and sleep.
        // It is built from the saved value each time, so calling install in a loop does not make
        // it grow.
        setenv("PATH", (dir_.path().string() + ":" + saved_path_).c_str(), 1);
    }
    testing::TempDir dir_;
    std::string saved_path_;
};

TEST_F(FakeCurl, RunsCurlWithTheArgumentsInOrder) {
    install("printf 'bytes\\0here'\n");
    auto got = fetch_with_curl("https://h.test/profiles/catalog.json");
    ASSERT_TRUE(got) << got.error();
    // The length is given because a plain literal would end at the zero byte: 5 letters, the zero
    // and 4 letters make 10. The download has to come through whole.
    EXPECT_EQ(*got, std::string("bytes\0here", 10));
    // The values of --proto and --proto-redir are arguments of their own, hence their own lines,
    // and the URL comes last.
    EXPECT_EQ(read(dir_ / "args"),
              "--fail\n--silent\n--show-error\n--proto\n=https\n--proto-redir\n=https\n--location\n--max-"
              "redirs\n3\n--max-time\n10\n--max-filesize\n5000000\nhttps://h.test/profiles/catalog.json\n");
}

TEST_F(FakeCurl, EachWayOfFailingGivesOneMessage) {
    // A last line on standard error wins over the exit status, with the blanks around it cut off;
    // without one, the message gives the exit code or the signal. The endless body sends 6000000
    // bytes from a script that ignores --max-filesize, so the 5000000 limit must also be kept by
    // the reading side. In the last row 10000 letters without a line end are cut to
    // max_curl_error_bytes, and the exit code 9 is not mentioned.
    struct Case {
        const char* name;
        std::string script;
        std::string message;
    } cases[] = {
        {"error line", "echo '  curl: (22) The requested URL returned error: 404  ' >&2; exit 22\n",
         "curl: (22) The requested URL returned error: 404"},
        {"silent failure", "exit 7\n", "curl exited with 7"},
        {"killed", "kill -9 $$\n", "curl exited with signal 9"},
        {"endless body", "exec head -c 6000000 /dev/zero\n", "the download is larger than 5000000 bytes"},
        // A flood of standard error is kept to its end, whose last line is curl's reason.
        {"flood of standard error",
         "head -c 3000000 /dev/zero | tr '\\0' x >&2; echo >&2; echo 'curl: (56) Failure when receiving "
         "data' >&2; exit 56\n",
         "curl: (56) Failure when receiving data"},
        {"one line past the kept end", "head -c 10000 /dev/zero | tr '\\0' y >&2; exit 9\n",
         std::string(max_curl_error_bytes, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install(c.script);
        auto got = fetch_with_curl("https://h.test/x");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.message);
    }
}

// Quitting ends a download under way: the stopper kills curl's whole process group, here a shell
// whose child holds the output pipe, and a download asked for after that never starts one.
TEST_F(FakeCurl, AStoppedDownloadEndsItsCurlAndItsChildren) {
    // A named pipe serves as the signal: opening it to read waits until the script opens it to
    // write, so no sleep or polling is needed.
    const auto started = dir_ / "started";
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    const auto child = dir_ / "child";
    // The order matters: the child's number is on disk before "go" is sent, so it can be read once
    // the test moves on. The final wait keeps the shell alive, and the sleeping child would hold
    // the output open for 600 seconds if only the shell were killed.
    install("sleep 600 & echo $! > '" + child.string() + "'; echo go > '" + started.string() + "'; wait\n");
    platform::ProcessStopper stopper;
    tl::expected<std::string, std::string> got;
    // The thread writes the result and the main thread reads it only after the join, so no lock is
    // needed.
    std::thread download([&] { got = fetch_with_curl("https://h.test/x", &stopper); });
    std::ifstream(started) >> std::ws;  // opens once curl writes to it: curl is running
    stopper.stop();
    download.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "curl exited with signal 9");
    // The kill takes effect in its own time, so the child is given up to 30 seconds to disappear
    // instead of being looked at once.
    EXPECT_TRUE(testing::ends_within(std::stoi(read(child)), std::chrono::seconds(30)))
        << "the group is gone";

    // The stopper stays stopped, and a later call with it reports the same message as a download
    // that was killed.
    auto after = fetch_with_curl("https://h.test/x", &stopper);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "curl exited with signal 9");
}

TEST_F(FakeCurl, ACurlThatCannotStartIsSaid) {
    setenv("PATH", dir_.path().c_str(), 1);  // an empty folder: no curl anywhere
    auto got = fetch_with_curl("https://h.test/x");
    ASSERT_FALSE(got);
    // Only the start is compared, since the reason that follows comes with the failure and may be
    // worded differently from system to system.
    EXPECT_EQ(got.error().rfind("curl could not start: ", 0), 0u) << got.error();
}

TEST(UpdateHost, IsTheEndpointsHostAndPort) {
    // The port is kept, while the scheme and the path are dropped. Text that is no URL gives an
    // empty host, which refresh_catalog reports as no update host being configured.
    EXPECT_EQ(update_host_of("https://updates.example:8443/latest.json"), "updates.example:8443");
    EXPECT_EQ(update_host_of("https://updates.example"), "updates.example");
    EXPECT_EQ(update_host_of("not a url"), "");
}

}  // namespace
}  // namespace quorvex::catalog
