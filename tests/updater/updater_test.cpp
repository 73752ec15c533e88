#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sodium.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "testing/peak_memory.h"
#include "testing/temp_dir.h"
#include "testing/update_feed.h"
#include "updater/updater.h"

namespace quorvex::updater {
namespace {

using quorvex::testing::listen_on_loopback;
using Signer = quorvex::testing::MinisignSigner;
using Server = quorvex::testing::FeedServer;
using Entry = quorvex::testing::ZipEntry;

std::string b64(const std::string& bytes) {
    return quorvex::testing::base64(bytes);
}
std::string make_zip(const std::vector<Entry>& entries) {
    return quorvex::testing::zip_archive(entries);
}

class Updater : public ::testing::Test {
protected:
    Updater() {
        config.endpoints = {server.url("/latest.json")};
        config.pubkey = "  " + b64(signer.public_key_file()) + "\n";
        options.allow_loopback_http = true;
    }
    // Publishes `version` with a package signed for `signed_for` (empty: no version in the comment).
    void publish(const std::string& version, const std::string& package, const std::string& signed_for,
                 const Signer* by = nullptr, bool tamper = false) {
        std::string comment = "timestamp:1700000000\tfile:quorvex.tar.gz";
        if (!signed_for.empty()) comment += "\tversion:" + signed_for;
        const std::string signature = (by ? *by : signer).sign(package, comment, tamper);
        server.put("/latest.json", R"({"version":")" + version +
                                       R"(","notes":"Fixes","pub_date":"2025-01-01T00:00:00Z",)"
                                       R"("platforms":{"linux-x86_64":{"url":")" +
                                       server.url("/pkg") + R"(","signature":")" + b64(signature) +
                                       R"("}}})");
        server.put("/pkg", package);
    }
    Result<std::string> download() {
        auto found = check_for_update(config, "0.1.38", options);
        if (!found) return fail(found.error());
        if (!*found) return fail(AppError::message("no update offered"));
        return download_update(config, **found, install_folder.path(), options);
    }

    // The running program's folder, this user's own.
    quorvex::testing::TempDir install_folder;
    Signer signer;
    Server server;
    config::UpdaterConfig config;
    Options options;
};

TEST_F(Updater, OffersOnlyANewerRelease) {
    struct Case {
        const char* version;
        bool offered;
    };
    for (const Case& c : {Case{"0.1.39", true}, Case{"0.2.0", true}, Case{"0.1.38", false},
                          Case{"0.1.9", false}, Case{"0.1.38-beta.1", false}}) {
        SCOPED_TRACE(c.version);
        publish(c.version, "pkg", c.version);
        auto found = check_for_update(config, "0.1.38", options);
        ASSERT_TRUE(found) << found.error().message();
        EXPECT_EQ(found->has_value(), c.offered);
        if (c.offered) {
            EXPECT_EQ((*found)->url, server.url("/pkg"));
        }
    }
}

TEST_F(Updater, ASignedPackageForTheAnnouncedVersionIsAccepted) {
    publish("0.1.39", "the new release", "0.1.39");
    auto package = download();
    ASSERT_TRUE(package) << package.error().message();
    EXPECT_EQ(*package, "the new release");
}

TEST_F(Updater, PackagesThatFailVerificationAreRefused) {
    Signer stranger;
    stranger.key_id = std::string("\x09\x09\x09\x09\x09\x09\x09\x09", 8);
    Signer same_id_other_key;  // a key that claims our key id
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* error;
    };
    const std::vector<Case> cases{
        {"signed for another version", [&] { publish("0.1.39", "pkg", "0.1.40"); },
         "Invalid input: the update was signed for version 0.1.40, not the announced 0.1.39"},
        {"signed without a version", [&] { publish("0.1.39", "pkg", ""); },
         "Invalid input: the update signature names no version"},
        {"package changed after signing",
         [&] {
             publish("0.1.39", "pkg", "0.1.39");
             server.put("/pkg", "pkg with a payload");
         },
         "Invalid input: the update signature does not match the downloaded file"},
        {"another key", [&] { publish("0.1.39", "pkg", "0.1.39", &stranger); },
         "Invalid input: the update was signed with a different key"},
        {"another key with our key id", [&] { publish("0.1.39", "pkg", "0.1.39", &same_id_other_key); },
         "Invalid input: the update signature does not match the downloaded file"},
        {"altered trusted comment", [&] { publish("0.1.39", "pkg", "0.1.39", nullptr, true); },
         "Invalid input: the update signature's trusted comment has been altered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        auto package = download();
        ASSERT_FALSE(package);
        EXPECT_EQ(package.error().message(), c.error);
    }
}

TEST_F(Updater, OnlyHttpsEndpointsAreUsed) {
    options.allow_loopback_http = false;
    publish("0.1.39", "pkg", "0.1.39");
    auto found = check_for_update(config, "0.1.38", options);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message(),
              "Invalid input: the updater only uses HTTPS, not " + server.url("/latest.json"));
}

TEST_F(Updater, NoKeyMeansNoDownload) {
    publish("0.1.39", "pkg", "0.1.39");
    config.pubkey = "   ";
    auto package = download();
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error().message(), "no update public key is configured for this build");
}

// A server that answers any request with headers of its own and then `body_chunks` chunks of
// 64 KiB (endless when 0), for as long as the client reads.
class StreamServer {
public:
    StreamServer(std::string headers, std::size_t body_chunks)
        : headers_(std::move(headers)), chunks_(body_chunks) {
        fd_ = listen_on_loopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamServer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pkg"; }
    std::uint64_t sent() const { return sent_; }

private:
    void serve() {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)!read(c, buf, sizeof buf);
        // A client that has gone makes a send fail with EPIPE, not raise SIGPIPE.
        const std::string head = "HTTP/1.1 200 OK\r\n" + headers_ + "Connection: close\r\n\r\n";
        (void)!send(c, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string chunk(65536, 'z');
        for (std::size_t i = 0; chunks_ == 0 || i < chunks_; ++i) {
            const ssize_t n = send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent_ += static_cast<std::uint64_t>(n);
        }
        close(c);
    }
    std::string headers_;
    std::size_t chunks_;
    int fd_;
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

TEST(DownloadBound, AnAnnouncedLengthPastTheLimitIsRefusedBeforeReading) {
    StreamServer server("Content-Length: 629145600\r\n", 4);
    auto body = curl_fetch(server.url(), true);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().message(),
              "I/O error: " + server.url() +
                  ": the download is larger than the 512 MB limit; nothing was installed");
}

TEST(DownloadBound, AnUnannouncedBodyIsStoppedAtTheLimit) {
    StreamServer server("", 0);  // no length, and it never ends
    std::vector<std::string> events;
    std::uint64_t received = 0;
    Progress progress;
    progress.started = [&](std::optional<std::uint64_t> length) {
        events.push_back(length ? "Started " + std::to_string(*length) : "Started null");
    };
    progress.chunk = [&](std::uint64_t n) { received += n; };
    auto body = curl_fetch(server.url(), true, 1048576, progress);
    ASSERT_FALSE(body);
    EXPECT_EQ(
        body.error().message(),
        "I/O error: " + server.url() + ": the download is larger than the 1 MB limit; nothing was installed");
    EXPECT_EQ(events, std::vector<std::string>{"Started null"});
    EXPECT_LE(received, 1048576u);
}

TEST(DownloadBound, ProgressReportsTheLengthAndEveryChunk) {
    StreamServer server("Content-Length: 262144\r\n", 4);
    std::optional<std::uint64_t> announced;
    int starts = 0;
    std::uint64_t received = 0;
    Progress progress;
    progress.started = [&](std::optional<std::uint64_t> length) {
        ++starts;
        announced = length;
    };
    progress.chunk = [&](std::uint64_t n) {
        EXPECT_EQ(starts, 1);
        received += n;
    };
    auto body = curl_fetch(server.url(), true, package_limit, progress);
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(body->size(), 262144u);
    EXPECT_EQ(announced, 262144u);
    EXPECT_EQ(received, 262144u);
}

// Every occurrence of `from` made `to` (the same length): names in both headers of an entry.
std::string patched(std::string bytes, const std::string& from, const std::string& to) {
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
        bytes.replace(at, from.size(), to);
    return bytes;
}

class Install : public ::testing::Test {
protected:
    Install() {
        char pattern[] = "/tmp/quorvex-install-XXXXXX";
        folder = mkdtemp(pattern);
        write("quorvex", "old shell");
        write("quorvex-web", "old web");
        update.version = "0.1.39";
    }
    ~Install() override { std::filesystem::remove_all(folder); }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::filesystem::path folder;
    UpdateInfo update;
};

TEST_F(Install, BothProgramsAreReplacedWithMode0755) {
    const std::string shell(300000, 's'), web = "#!/bin/sh\necho new web\n";
    ASSERT_TRUE(install_update(update, make_zip({{"quorvex", shell}, {"quorvex-web", web}}), folder));
    EXPECT_EQ(read("quorvex"), shell);
    EXPECT_EQ(read("quorvex-web"), web);
    for (const char* name : {"quorvex", "quorvex-web"}) {
        struct stat st {};
        ASSERT_EQ(::stat((folder / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << name;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"quorvex", "quorvex-web"}));
}

TEST_F(Install, RefusedPackagesLeaveTheFolderAsItWas) {
    const std::string both_named =
        patched(make_zip({{"quorvex", "a"}, {"quorvez", "b"}}), "quorvez", "quorvex");
    const struct {
        const char* what;
        std::string package;
        std::string why;
    } cases[] = {
        {"an extra entry", make_zip({{"quorvex", "a"}, {"quorvex-web", "b"}, {"README", "c"}}),
         "the package must hold exactly the programs quorvex and quorvex-web"},
        {"a path that climbs", make_zip({{"quorvex", "a"}, {"../x", "b"}}),
         "the package holds \"../x\", which is not one of its programs"},
        {"a path in a folder", make_zip({{"quorvex", "a"}, {"a/quorvex-web", "b"}}),
         "the package holds \"a/quorvex-web\", which is not one of its programs"},
        {"a link", make_zip({{"quorvex", "a"}, {"quorvex-web", "/bin/sh", true}}),
         "\"quorvex-web\" in the package is not a regular file"},
        {"a repeated name", both_named, "the package names an entry twice"},
        {"one program only", make_zip({{"quorvex", "a"}}),
         "the package must hold exactly the programs quorvex and quorvex-web"},
        {"not a zip", "#!/bin/sh\necho not a zip\n", "the package is not a zip archive"},
        {"a cut zip", make_zip({{"quorvex", "a"}, {"quorvex-web", "b"}}).substr(0, 40),
         "the package is not a zip archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto done = install_update(update, c.package, folder);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().message(), "Invalid input: The update 0.1.39 cannot be installed: " + c.why +
                                              ". Nothing was changed.");
        EXPECT_EQ(names(), (std::vector<std::string>{"quorvex", "quorvex-web"}));
        EXPECT_EQ(read("quorvex"), "old shell");
        EXPECT_EQ(read("quorvex-web"), "old web");
    }
}

TEST_F(Install, AnEntryThatUnpacksPastTheLimitIsRefused) {
    // The central directory states 512 MiB + 1 for "quorvex": refused from the stated size.
    std::string package = make_zip({{"quorvex", "a"}, {"quorvex-web", "b"}});
    const auto central = package.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const std::uint32_t size = 536870913;
    std::memcpy(&package[central + 24], &size, 4);
    auto done = install_update(update, package, folder);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message().rfind("Invalid input: The update 0.1.39 cannot be installed: ", 0), 0u)
        << done.error().message();
    EXPECT_EQ(read("quorvex"), "old shell");
}

TEST_F(Install, AnEntryStatingMoreThanItHoldsTakesNoRoomForTheRest) {
    // "quorvex" states 500 MiB, within the limit, but its data is one stored byte: the reader finds
    // it short without first making room for what it stated.
    std::string package = make_zip({{"quorvex", "a"}, {"quorvex-web", "b"}});
    const auto central = package.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const std::uint32_t size = 500u << 20;
    std::memcpy(&package[central + 24], &size, 4);
    ASSERT_EQ(package.rfind("PK\x03\x04", 0), 0u);  // its local header, which says the same
    std::memcpy(&package[22], &size, 4);
    const quorvex::testing::PeakGrowth growth;
    auto done = install_update(update, package, folder);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(),
              "Invalid input: The update 0.1.39 cannot be installed: \"quorvex\" in the package cannot be "
              "unpacked. Nothing was changed.");
    EXPECT_LT(growth.bytes(), 64u << 20);
    EXPECT_EQ(read("quorvex"), "old shell");
}

// The refusal for a program installed for all users, in `folder`, of the release 0.1.39.
std::string installed_for_all_users(const std::filesystem::path& folder) {
    return "Quorvex Redozu Vizera is installed for all users in " + folder.string() +
           ", which this user cannot change, so it does not update itself. Update it to 0.1.39 with the "
           "system's package manager: sudo apt install ./quorvex-redozu-vizera_0.1.39_amd64.deb, or your "
           "software centre. Nothing was changed.";
}

// How a package install of 0.1.39 is updated.
const std::string package_line =
    "Update it to 0.1.39 with the system's package manager: sudo apt install "
    "./quorvex-redozu-vizera_0.1.39_amd64.deb, or your software centre.";

// The refusal for a program in `folder` that the package "quorvex-redozu-vizera" owns.
std::string owned_by_the_package(const std::filesystem::path& folder) {
    return "Quorvex Redozu Vizera is installed in " + folder.string() +
           " by the package quorvex-redozu-vizera, so it does not update itself. " + package_line +
           " Nothing was changed.";
}

// A stand-in dpkg first on the search path while it lives: a shell script of the test's, in a
// folder every user may enter.
class FakeDpkg {
public:
    explicit FakeDpkg(const std::string& body) : saved_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        namespace fs = std::filesystem;
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        if (!body.empty()) {
            const auto script = dir_ / "dpkg";
            std::ofstream(script) << "#!/bin/sh\n" << body;
            ::chmod(script.c_str(), 0755);
        }
        // Without a body there is no dpkg anywhere on the path.
        const std::string path =
            body.empty() ? dir_.path().string() : dir_.path().string() + ":" + saved_path_;
        ::setenv("PATH", path.c_str(), 1);
    }
    ~FakeDpkg() { ::setenv("PATH", saved_path_.c_str(), 1); }
    FakeDpkg(const FakeDpkg&) = delete;
    FakeDpkg& operator=(const FakeDpkg&) = delete;

private:
    quorvex::testing::TempDir dir_;
    std::string saved_path_;
};

// A dpkg that says the package "quorvex-redozu-vizera" owns each program it is asked about, as
// the real one does for the Debian package's /usr/bin/quorvex.
const std::string dpkg_owning_everything = R"(shift
for path in "$@"; do printf 'quorvex-redozu-vizera: %s\n' "$path"; done
)";

// The ways a program's folder is one its user cannot write.
enum class Unwritable {
    // The package's case: a folder of root's (/usr/bin), mode 0755, and the program run by a user.
    // As root, a child process becomes the user nobody over such a folder; otherwise this user's
    // own folder made 0555 stands in for it.
    AnotherUsersFolder,
    // A read-only mount, which even root cannot write: as root only, a child process in a mount
    // namespace of its own with the folder bind-mounted read-only over itself.
    ReadOnlyMount,
    // A folder this process can write (root can write the package's /usr/bin) whose programs
    // dpkg -S names a package of: a stand-in dpkg says so of the test's folder.
    OwnedByAPackage,
};

struct Attempted {
    std::string text;     // what `attempt` answered
    std::string skipped;  // why the condition could not be made here; then `text` is empty
};

// In a child process of root's: makes `folder` unwritable to it the way `how` names; false with
// the reason when that cannot be done here.
bool become_unable_to_write(Unwritable how, const std::filesystem::path& folder, std::string& why) {
    const char* dir = folder.c_str();
    bool done = false;
    if (how == Unwritable::AnotherUsersFolder) {
        const gid_t nobody = 65534;
        done = ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
        done = done && ::geteuid() != 0;
        if (!done) why = std::string("the user nobody could not be taken on: ") + std::strerror(errno);
    } else {
        done = ::unshare(CLONE_NEWNS) == 0;
        done = done && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        done = done && ::mount(dir, dir, nullptr, MS_BIND, nullptr) == 0;
        done = done && ::mount(nullptr, dir, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        if (!done) why = std::string("no read-only mount here: ") + std::strerror(errno);
    }
    return done;
}

// Runs `attempt` where `folder` cannot be written by the one running it, in the way `how` names.
Attempted where_unwritable(Unwritable how, const std::filesystem::path& folder,
                           const std::function<std::string()>& attempt) {
    namespace fs = std::filesystem;
    if (how == Unwritable::OwnedByAPackage) {
        const FakeDpkg dpkg(dpkg_owning_everything);
        return {attempt(), ""};
    }
    if (::geteuid() != 0) {
        if (how == Unwritable::ReadOnlyMount) return {"", "a read-only bind mount needs root"};
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        Attempted out{attempt(), ""};
        fs::permissions(folder, fs::perms::owner_all);
        return out;
    }
    // Root's folder, open to everyone but written by root only.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {"", "no pipe"};
    const pid_t child = ::fork();
    if (child < 0) return {"", "no fork"};
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string why;
        const std::string text = become_unable_to_write(how, folder, why) ? "R" + attempt() : "S" + why;
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buf[1024];
    ssize_t n = 0;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (text.empty()) return {"", "the child process reported nothing"};
    if (text[0] == 'S') return {"", text.substr(1)};
    return {text.substr(1), ""};
}

const struct {
    const char* what;
    Unwritable how;
    std::string (*refusal)(const std::filesystem::path& folder);
} unwritable_folders[] = {
    {"another user's folder", Unwritable::AnotherUsersFolder, installed_for_all_users},
    {"a read-only mount", Unwritable::ReadOnlyMount, installed_for_all_users},
    {"a package's folder", Unwritable::OwnedByAPackage, owned_by_the_package},
};

TEST_F(Install, AFolderTheUserCannotWriteIsLeftToThePackageManager) {
    const std::string package = make_zip({{"quorvex", "a"}, {"quorvex-web", "b"}});
    for (const auto& c : unwritable_folders) {
        SCOPED_TRACE(c.what);
        const auto got = where_unwritable(c.how, folder, [&] {
            auto done = install_update(update, package, folder);
            return done ? std::string("<installed>") : done.error().message();
        });
        if (!got.skipped.empty()) {
            std::cout << c.what << " skipped: " << got.skipped << "\n";
            continue;
        }
        EXPECT_EQ(got.text, c.refusal(folder));
        EXPECT_EQ(names(), (std::vector<std::string>{"quorvex", "quorvex-web"}));
        EXPECT_EQ(read("quorvex"), "old shell");
    }
}

// The offer is told, before any click, that a package install is updated by the package manager,
// and how; a program this process can write and no package owns updates itself.
TEST_F(Install, APackageInstallIsToldHowToUpdateInsteadOfOfferedAnInstall) {
    const auto answer = [](const std::filesystem::path& folder) {
        auto install = package_install(folder, "0.1.39");
        if (!install) return "error: " + install.error().message();
        return *install ? (*install)->reason + " | " + (*install)->how_to_update
                        : std::string("<updates itself>");
    };
    for (const auto& c : unwritable_folders) {
        SCOPED_TRACE(c.what);
        const auto got = where_unwritable(c.how, folder, [&] { return answer(folder); });
        if (!got.skipped.empty()) {
            std::cout << c.what << " skipped: " << got.skipped << "\n";
            continue;
        }
        const std::string refusal = c.refusal(folder);
        const std::string reason = refusal.substr(0, refusal.find(" Update it to "));
        EXPECT_EQ(got.text, reason + " | " + package_line);
    }
    {
        const FakeDpkg dpkg("echo 'dpkg-query: no path found matching pattern' >&2; exit 1\n");
        EXPECT_EQ(answer(folder), "<updates itself>");
    }
    // The package's own folder: a user cannot write it, and root, who can (unless it is mounted
    // read-only), leaves it to the package manager all the same.
    const std::string usr_bin = answer("/usr/bin");
    EXPECT_EQ(usr_bin.rfind("Quorvex Redozu Vizera is installed for all users in /usr/bin, which ", 0), 0u)
        << usr_bin;
    EXPECT_TRUE(usr_bin.ends_with(" | " + package_line)) << usr_bin;
}

// What dpkg -S answers, read: the owners of the asked paths only, diversions named by none, and a
// dpkg that cannot answer an error rather than "no owner".
TEST_F(Install, DpkgAnswersAreReadForTheAskedPathsOnly) {
    const std::string web = (folder / "quorvex-web").string();
    const struct {
        const char* what;
        std::string script;  // the stand-in dpkg; empty: no dpkg installed
        std::string owners;  // what packages_owning answers, or "error: …"
    } cases[] = {
        {"an owner with its architecture and a second one",
         "echo 'quorvex-redozu-vizera:amd64, other: " + web + "'\n", "quorvex-redozu-vizera:amd64 other"},
        {"one path owned, the other not (exit 1)",
         "echo 'other: " + web + "'; echo 'dpkg-query: no path found matching pattern' >&2; exit 1\n",
         "other"},
        {"no path owned", "echo 'dpkg-query: no path found matching pattern' >&2; exit 1\n", ""},
        {"a path that was not asked about", "echo 'other: /usr/bin/quorvex-web'\n", ""},
        {"only diversions",
         "echo 'diversion by other from: " + web + "'; echo 'local diversion to: " + web + "'\n", ""},
        {"a broken database", "echo 'dpkg-query: error: parsing file status' >&2; exit 2\n",
         "error: I/O error: could not tell which package owns the program: dpkg -S ended with exit status: "
         "2: "
         "dpkg-query: error: parsing file status"},
        {"no dpkg at all", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeDpkg dpkg(c.script);
        auto owners = packages_owning({folder / "quorvex", folder / "quorvex-web"});
        std::string got;
        if (!owners) {
            got = "error: " + owners.error().message();
        } else {
            for (const auto& o : *owners) got += (got.empty() ? "" : " ") + o;
        }
        EXPECT_EQ(got, c.owners);
    }
}

// The machine's own dpkg, on paths its packages own: the real tool's output read right, and a path
// holding a wildcard asked about as itself.
TEST(RealDpkg, NamesTheOwnersOfInstalledFiles) {
    if (!std::filesystem::exists("/var/lib/dpkg/status") || !std::filesystem::exists("/usr/bin/dpkg"))
        GTEST_SKIP() << "no dpkg on this machine";
    const struct {
        std::vector<std::filesystem::path> files;
        std::vector<std::string> owners;
    } cases[] = {
        {{"/usr/bin/dpkg"}, {"dpkg"}},
        {{"/usr/bin/dpkg-query", "/nonexistent/quorvex"}, {"dpkg"}},
        {{"/usr/bin/dpk?"}, {}},
        {{"/nonexistent/quorvex", "/nonexistent/quorvex-web"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.front().string());
        auto owners = packages_owning(c.files);
        ASSERT_TRUE(owners) << owners.error().message();
        EXPECT_EQ(*owners, c.owners);
    }
}

// The program's folder is checked before the package is fetched: a program installed for all
// users downloads nothing. Its own folder, writable, downloads the package.
TEST_F(Updater, AProgramInstalledForAllUsersDownloadsNothing) {
    publish("0.1.39", "the new release", "0.1.39");
    auto found = check_for_update(config, "0.1.38", options);
    ASSERT_TRUE(found && *found);
    std::vector<std::string> fetched;
    Options counted = options;
    counted.fetch = [&fetched](const std::string& url) -> Result<std::string> {
        fetched.push_back(url);
        return curl_fetch(url, true);
    };
    for (const auto& c : unwritable_folders) {
        SCOPED_TRACE(c.what);
        const auto got = where_unwritable(c.how, install_folder.path(), [&] {
            auto package = download_update(config, **found, install_folder.path(), counted);
            return (package ? std::string("<downloaded>") : package.error().message()) +
                   (fetched.empty() ? "" : " after fetching " + fetched.front());
        });
        if (!got.skipped.empty()) {
            std::cout << c.what << " skipped: " << got.skipped << "\n";
            continue;
        }
        EXPECT_EQ(got.text, c.refusal(install_folder.path()));
    }
    auto package = download_update(config, **found, install_folder.path(), counted);
    ASSERT_TRUE(package) << package.error().message();
    EXPECT_EQ(*package, "the new release");
    EXPECT_EQ(fetched, (std::vector<std::string>{server.url("/pkg")}));
}

TEST(Versions, CompareNumericallyWithPreReleasesFirst) {
    struct Case {
        const char *a, *b;
        int order;
    };
    for (const Case& c : {Case{"0.1.10", "0.1.9", 1}, Case{"1.0.0", "1.0", 0}, Case{"v2.0.0", "1.9.9", 1},
                          Case{"1.0.0-beta", "1.0.0", -1}, Case{"1.0.0+build.7", "1.0.0", 0}}) {
        EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace quorvex::updater
