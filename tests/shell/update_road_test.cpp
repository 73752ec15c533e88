// The whole update road of the desktop program, against a local signed feed: quorvex-testbed (the
// shipped shell with its updater pointed at the test's loopback server) runs under Xvfb from the
// bin folder of an install under a temporary prefix, as "quorvex" beside the installed
// quorvex-web, and its page is driven through WebKitGTK's remote inspector. Packages that fail
// verification or hold more than the two programs leave the folder as it was; a good one is
// installed in place with its progress shown, and "Restart" runs the installed program, a
// stand-in that leaves a marker. Closing the window in the middle of a download ends the program
// cleanly, with nothing installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "db/connection.h"
#include "desktop_process.h"
#include "page_inspector.h"
#include "testing/temp_dir.h"
#include "testing/update_feed.h"
#include "testing/wait_until.h"
#include "testing/web_process.h"
#include "x11_display.h"

namespace {

using namespace quorvex::desktop_test;
namespace fs = std::filesystem;
using quorvex::testing::FeedServer;
using quorvex::testing::MinisignSigner;
using quorvex::testing::ZipEntry;

// Newer than any build of the program.
const std::string offered = "999.0.0";
const std::string product = "Quorvex Redozu Vizera";

// The program's log, read by a thread of its own so that the program never blocks on a full pipe.
class LogReader {
public:
    explicit LogReader(int fd) : fd_(fd), thread_([this] { drain(); }) {}
    ~LogReader() {
        thread_.join();
        close(fd_);
    }
    // Waits until the log holds `wanted`; false when the program closes its log or the deadline passes.
    bool wait_for(const std::string& wanted, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [&] {
            return text_.find(wanted) != std::string::npos || ended_;
        }) && text_.find(wanted) != std::string::npos;
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    void drain() {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(mutex_);
            text_.append(buffer, static_cast<std::size_t>(n));
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
    std::thread thread_;
};

// What identifies a file's contents as they are now: an install renames a new file over the name.
struct FileState {
    std::string name;
    ino_t inode = 0;
    off_t size = 0;
    bool operator==(const FileState&) const = default;
};

std::vector<FileState> folder_state(const fs::path& folder) {
    std::vector<FileState> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        out.push_back({e.path().filename().string(), st.st_ino, st.st_size});
    }
    std::sort(out.begin(), out.end(), [](const FileState& a, const FileState& b) { return a.name < b.name; });
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Helpers the test's scripts use in the page. `until` looks again at every change of the page,
// never on a timer; the test's deadline ends a wait that never comes true.
const char* page_helpers = R"js(
window.__road = {
  until(test) {
    return new Promise((resolve) => {
      let observer = null;
      const look = () => {
        const value = test();
        if (!value) return false;
        if (observer) observer.disconnect();
        resolve(value);
        return true;
      };
      if (look()) return;
      observer = new MutationObserver(look);
      observer.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
    });
  },
  button(text, within = document) {
    return [...within.querySelectorAll("button")].find((b) => b.textContent.trim() === text && !b.disabled) ?? null;
  },
  card() {
    return document.querySelector('aside[aria-label="Application update"]');
  },
  heading() {
    return this.card()?.querySelector("h3")?.textContent ?? null;
  },
  async checkNow() {
    document.dispatchEvent(new KeyboardEvent("keydown", { key: ",", code: "Comma", ctrlKey: true, bubbles: true }));
    const updates = await this.until(() => {
      const dialog = document.querySelector('[role="dialog"]');
      return dialog && this.button("Updates", dialog);
    });
    updates.click();
    (await this.until(() => this.button("Check now"))).click();
    (await this.until(() => document.querySelector('button[aria-label="Close settings"]'))).click();
    await this.until(() => !this.button("Check now"));
  },
};
return true;
)js";

class UpdateRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "/usr/bin/Xvfb is not installed: install Debian's xvfb";
        std::string problem;
        display_ = start_xvfb(xvfb_, problem);
        ASSERT_TRUE(display_ && problem.empty()) << problem;

        // The program's folder: an install under a prefix of the test's own, as a shop installs under
        // its home folder (`cmake --install`), with the test build in place of its "quorvex".
        const std::string install = "'" + std::string(QUORVEX_CMAKE) + "' --install '" + QUORVEX_BUILD_DIR +
                                    "' --prefix '" + prefix().string() + "' >/dev/null";
        ASSERT_EQ(std::system(install.c_str()), 0) << install;
        ASSERT_TRUE(fs::exists(folder() / "quorvex-web"));
        fs::copy_file(QUORVEX_TESTBED_BIN, folder() / "quorvex", fs::copy_options::overwrite_existing);
        before_ = folder_state(folder());

        // A fresh data folder asks which device is used before anything else; the owner here has
        // answered once and asked not to be asked again.
        quorvex::testing::WebProcess web(QUORVEX_WEB_BIN, data_home());
        ASSERT_TRUE(web.started());
        for (const auto& [key, value] :
             {std::pair{"startup.lastDeviceId", "dtg-printer"}, {"startup.skipChooser", "true"}}) {
            web.ok("set_setting", R"({"key":")" + std::string(key) + R"(","value":")" + value + R"("})");
        }
    }

    fs::path prefix() const { return scratch_ / "prefix"; }
    fs::path folder() const { return prefix() / "bin"; }
    fs::path data_home() const { return scratch_ / "data"; }
    fs::path marker() const { return scratch_ / "restarted"; }
    // The AI studio's local tool stand-in reads its mode here and logs its runs here.
    fs::path standin() const { return scratch_ / "standin"; }

    // Starts the program from its folder and connects to its page once the page has reached the
    // back end.
    void start_program() {
        int log_pipe[2];
        ASSERT_EQ(pipe2(log_pipe, O_CLOEXEC), 0);
        const std::uint16_t inspector_port = free_loopback_port();
        endpoint_ = feed_.url("/latest.json");
        std::vector<std::string> env{
            "DISPLAY=" + *display_,
            "HOME=" + data_home().string(),
            "XDG_DATA_HOME=" + data_home().string(),
            "XDG_CACHE_HOME=" + (scratch_ / "cache").string(),
            "GDK_BACKEND=x11",
            "WEBKIT_DISABLE_DMABUF_RENDERER=1",
            "LIBGL_ALWAYS_SOFTWARE=1",
            "QUORVEX_LOG=info,quorvex::shell=debug",
            "QUORVEX_LOG_STYLE=never",
            "QUORVEX_DEVTOOLS=1",
            "WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(inspector_port),
            "QUORVEX_TEST_UPDATE_ENDPOINT=" + endpoint_,
            "QUORVEX_TEST_UPDATE_PUBKEY=" + quorvex::testing::base64(signer_.public_key_file()),
            "MFLUX_STANDIN_DIR=" + standin().string()};
        env.insert(env.end(), extra_env_.begin(), extra_env_.end());
        const bool started = app_.start({(folder() / "quorvex").string()}, env, log_pipe[1]);
        close(log_pipe[1]);
        log_ = std::make_unique<LogReader>(log_pipe[0]);
        ASSERT_TRUE(started) << "quorvex-testbed could not be started";
        ASSERT_TRUE(log_->wait_for("command list_presets from the web view", deadline()))
            << "the page never reached the back end; the program's log:\n"
            << log_->text();
        const std::string problem = page_.connect(inspector_port, "quorvex:", deadline());
        ASSERT_EQ(problem, "") << log_->text();
        run(page_helpers);
    }

    // Runs a script in the page; a failure fails the test with the program's log.
    quorvex::json::Value run(const std::string& body) {
        auto answer = page_.run(body, deadline());
        EXPECT_TRUE(answer.ok) << answer.error << "\nwhile running:\n"
                               << body << "\nthe program's log:\n"
                               << log_->text();
        return answer.value;
    }

    // Publishes `package` as the offered release, signed by `by` for `signed_for`.
    void publish(const std::string& package, const MinisignSigner& by, const std::string& signed_for,
                 const std::string& served = "") {
        const std::string comment =
            "timestamp:1700000000\tfile:quorvex-linux-x86_64.zip\tversion:" + signed_for;
        feed_.put("/latest.json",
                  quorvex::testing::release_manifest(offered, "Faster white layers.\nA fixed queue.",
                                                     feed_.url("/quorvex.zip"), by.sign(package, comment)));
        feed_.put("/quorvex.zip", served.empty() ? package : served);
    }

    std::string good_package() const {
        return quorvex::testing::zip_archive(
            {{"quorvex",
              "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$0\" \"$#\" \"$QUORVEX_TEST_UPDATE_ENDPOINT\" > '" +
                  marker().string() + "'\n"},
             {"quorvex-web", "#!/bin/sh\necho the installed quorvex-web\n"}});
    }

    Clock::time_point deadline() const { return Clock::now() + overall_limit; }

    quorvex::testing::TempDir scratch_;
    // Set on top of the program's environment by a test before it starts the program.
    std::vector<std::string> extra_env_;
    Child xvfb_;
    std::optional<std::string> display_;
    MinisignSigner signer_;
    FeedServer feed_;
    std::string endpoint_;
    std::vector<FileState> before_;
    // The log's reader ends with the program's log: the program is stopped first.
    std::unique_ptr<LogReader> log_;
    Child app_;
    PageInspector page_;
};

TEST_F(UpdateRoad, RefusedPackagesChangeNothingAndAGoodOneIsInstalledAndRestartedInto) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    // The card's silent check, a few seconds after start-up, finds no feed yet: only then is a
    // release published, so that it cannot land in the middle of a visible check.
    ASSERT_TRUE(feed_.wait_asked("/latest.json", 1, deadline())) << log_->text();

    // Operations outside the shell's permission table stay refused.
    EXPECT_EQ(
        run(R"js(
      const texts = [];
      for (const op of ["plugin:window|close", "plugin:process|exit"]) {
        try {
          await window.__quorvexClient.invoke(op, {});
          texts.push(op + " was allowed");
        } catch (e) {
          texts.push(typeof e === "string" ? e : String(e?.message ?? e));
        }
      }
      return texts;
    )js"),
        quorvex::json::Value::parse(
            R"(["Command plugin:window|close not allowed by ACL","Command plugin:process|exit not allowed by ACL"])"));

    const std::string good = good_package();
    MinisignSigner stranger;
    stranger.key_id = std::string("\x11\x12\x13\x14\x15\x16\x17\x18", 8);
    std::string altered = good;
    altered[altered.size() / 2] ^= 0x20;
    const struct {
        const char* what;
        std::string package;
        const MinisignSigner* by;
        std::string signed_for;
        std::string served;
        std::string why;
    } refused[] = {
        {"signed by another key", good, &stranger, offered, "", "the update was signed with a different key"},
        {"signed for another version", good, &signer_, "998.0.0", "",
         "the update was signed for version 998.0.0, not the announced 999.0.0"},
        {"altered after signing", good, &signer_, offered, altered,
         "the update signature does not match the downloaded file"},
        {"a third file in the package",
         quorvex::testing::zip_archive({{"quorvex", "a"}, {"quorvex-web", "b"}, {"README", "c"}}), &signer_,
         offered, "", "the package must hold exactly the programs quorvex and quorvex-web"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        publish(c.package, *c.by, c.signed_for, c.served);
        const auto card = run(R"js(
          await __road.checkNow();
          (await __road.until(() => __road.button("Install update"))).click();
          await __road.until(() => __road.heading() === "The update could not be checked or installed");
          const text = __road.card().innerText;
          __road.button("Close").click();
          await __road.until(() => !__road.card());
          return text;
        )js");
        ASSERT_TRUE(card.is_string());
        EXPECT_NE(card.get<std::string>().find("Your current version is unchanged."), std::string::npos)
            << card;
        EXPECT_NE(card.get<std::string>().find(c.why), std::string::npos) << card;
        EXPECT_EQ(folder_state(folder()), before_) << "the program's folder changed";
    }

    // The good package, held half-sent until the card has shown how far the download is.
    publish(good, signer_, offered);
    feed_.hold("/quorvex.zip", good.size() / 2);
    const auto offer = run(R"js(
      await __road.checkNow();
      await __road.until(() => __road.button("Install update"));
      return __road.card().innerText;
    )js");
    ASSERT_TRUE(offer.is_string());
    EXPECT_NE(offer.get<std::string>().find(product + " " + offered + " is ready"), std::string::npos)
        << offer;
    EXPECT_NE(offer.get<std::string>().find("Faster white layers.\nA fixed queue."), std::string::npos)
        << offer;
    const auto halfway = run("const half = " + std::to_string(good.size() / 2) + R"js(;
      __road.button("Install update").click();
      const progress = await __road.until(() => {
        const bar = __road.card()?.querySelector("progress");
        return bar && bar.value >= half ? bar : null;
      });
      return { heading: __road.heading(), text: progress.previousElementSibling.textContent,
               value: progress.value, max: progress.max };
    )js");
    feed_.release();
    EXPECT_EQ(halfway["heading"], "Downloading " + product + " " + offered) << halfway;
    EXPECT_EQ(halfway["max"], static_cast<double>(good.size())) << halfway;
    EXPECT_EQ(halfway["value"], static_cast<double>(good.size() / 2)) << halfway;
    EXPECT_EQ(halfway["text"],
              std::to_string(static_cast<int>(
                  100.0 * static_cast<double>(good.size() / 2) / static_cast<double>(good.size()) + 0.5)) +
                  "% complete")
        << halfway;
    EXPECT_EQ(run(R"js(
      await __road.until(() => __road.button("Restart Quorvex Redozu Vizera"));
      return __road.heading();
    )js"),
              product + " " + offered + " is installed");

    // The folder holds the package's programs, byte for byte, runnable, and nothing else.
    EXPECT_EQ(read_file(folder() / "quorvex-web"), "#!/bin/sh\necho the installed quorvex-web\n");
    EXPECT_NE(read_file(folder() / "quorvex").find(marker().string()), std::string::npos);
    for (const char* name : {"quorvex", "quorvex-web"}) {
        struct stat st {};
        ASSERT_EQ(::stat((folder() / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << name;
    }
    auto names = folder_state(folder());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, "quorvex");
    EXPECT_EQ(names[1].name, "quorvex-web");

    // "Restart" ends the program and runs the installed one in its place, with the same
    // environment and no arguments; the stand-in writes its marker and ends.
    ASSERT_TRUE(page_.start(R"js(__road.button("Restart Quorvex Redozu Vizera").click();)js"));
    pollfd ended{app_.pidfd, POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, remaining_ms(deadline())), 1) << "the program never restarted; its log:\n"
                                                            << log_->text();
    EXPECT_EQ(read_file(marker()), (folder() / "quorvex").string() + "|0|" + endpoint_ + "\n")
        << log_->text();
}

// A program the Debian package owns (a stand-in dpkg says so of the test's folder, as the real one
// does of /usr/bin/quorvex) is shown the new version and the package manager's line instead of
// "Install update", and an install asked for all the same is refused before anything is fetched.
TEST_F(UpdateRoad, APackageInstallIsToldHowToUpdateAndOfferedNoInstall) {
    const fs::path tools = scratch_ / "package-tools";
    fs::create_directories(tools);
    write_file(
        tools / "dpkg",
        "#!/bin/sh\nshift\nfor path in \"$@\"; do printf 'quorvex-redozu-vizera: %s\\n' \"$path\"; done\n");
    fs::permissions(tools / "dpkg", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    extra_env_.push_back("PATH=" + tools.string() + ":" + (path ? path : "/usr/bin:/bin"));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(feed_.wait_asked("/latest.json", 1, deadline())) << log_->text();
    publish(good_package(), signer_, offered);
    const auto card = run(R"js(
      await __road.checkNow();
      await __road.until(() => / is (ready|available)$/.test(__road.heading() ?? ""));
      const buttons = [...__road.card().querySelectorAll("button")].map((b) => b.textContent.trim());
      let refusal = "";
      try {
        await window.__quorvexClient.invoke("plugin:updater|download_and_install", {});
      } catch (e) {
        refusal = typeof e === "string" ? e : String(e?.message ?? e);
      }
      return { heading: __road.heading(), text: __road.card().innerText, buttons, refusal };
    )js");
    const std::string reason = product + " is installed in " + fs::canonical(folder()).string() +
                               " by the package quorvex-redozu-vizera, so it does not update itself.";
    const std::string line = "Update it to " + offered +
                             " with the system's package manager: sudo apt install ./quorvex-redozu-vizera_" +
                             offered + "_amd64.deb, or your software centre.";
    ASSERT_TRUE(card.is_object()) << card;
    EXPECT_EQ(card["heading"], product + " " + offered + " is available") << card;
    EXPECT_EQ(card["buttons"], quorvex::json::Value::parse(R"(["Later"])")) << card;
    ASSERT_TRUE(card["text"].is_string()) << card;
    EXPECT_NE(card["text"].get<std::string>().find(reason), std::string::npos) << card;
    EXPECT_NE(card["text"].get<std::string>().find(line), std::string::npos) << card;
    EXPECT_EQ(card["refusal"], reason + " " + line + " Nothing was changed.") << card;
    EXPECT_FALSE(feed_.wait_asked("/quorvex.zip", 1, Clock::now())) << "the package was downloaded";
    EXPECT_EQ(folder_state(folder()), before_) << "the program's folder changed";
}

TEST_F(UpdateRoad, ClosingTheWindowDuringADownloadEndsTheProgramCleanly) {
    X11Display display;
    ASSERT_TRUE(display.open(*display_));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(feed_.wait_asked("/latest.json", 1, deadline())) << log_->text();
    const std::string good = good_package();
    publish(good, signer_, offered);
    // Half the package arrives, then the server sends nothing more until the test ends.
    feed_.hold("/quorvex.zip", good.size() / 2);
    EXPECT_EQ(run("const half = " + std::to_string(good.size() / 2) + R"js(;
      await __road.checkNow();
      (await __road.until(() => __road.button("Install update"))).click();
      await __road.until(() => (__road.card()?.querySelector("progress")?.value ?? 0) >= half);
      return __road.heading();
    )js"),
              "Downloading " + product + " " + offered);

    // The updater's thread is stopped and joined as the shell ends: the program ends by itself,
    // with status 0, and the folder is as it was.
    const unsigned long window = display.find_window(product);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(display.request_close(window));
    pollfd ended{app_.pidfd, POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, remaining_ms(deadline())), 1) << "the program did not end; its log:\n"
                                                            << log_->text();
    EXPECT_EQ(app_.end_status(), 0) << log_->text();
    EXPECT_EQ(folder_state(folder()), before_) << "the program's folder changed";
}

// A restart while a command still runs: no command is taken any more, the AI job (its local tool
// holding at a gate the test never opens) is ended and says so, the database is checkpointed and
// closed, and only then does the program run its successor.
TEST_F(UpdateRoad, ARestartEndsTheRunningWorkAndClosesTheDatabaseFirst) {
    // The local engine in place: the tool stand-in and a complete model in the hub cache.
    const fs::path tools = data_home() / ".local/bin";
    fs::create_directories(tools);
    fs::copy_file(quorvex::testing::source_dir() / "tests/tools/mflux_standin.py",
                  tools / "mflux-generate-flux2");
    const fs::path model = data_home() / ".cache/huggingface/hub/models--black-forest-labs--FLUX.2-klein-4B";
    for (const char* part : {"transformer", "text_encoder", "vae"}) {
        fs::create_directories(model / "snapshots/aaaa" / part);
        write_file(model / "snapshots/aaaa" / part / "model.safetensors", "weights");
    }
    fs::create_directories(model / "refs");
    write_file(model / "refs/main", "aaaa");
    fs::create_directories(standin());
    write_file(standin() / "mode", "gate");

    ASSERT_NO_FATAL_FAILURE(start_program());
    // A write the database holds in its log, and a picture asked for that waits at the gate.
    run(R"js(
      await window.__quorvexClient.invoke("set_setting", { key: "restart.probe", value: "written before" });
      window.__generated = window.__quorvexClient
        .invoke("ai_generate", { request: { engine: "LOCAL", prompt: "a fox", width: 512, height: 512 } })
        .then(() => "made", (e) => String(e));
      return true;
    )js");
    const fs::path runs = standin() / "runs.jsonl";
    ASSERT_TRUE(quorvex::testing::wait_until([&] { return fs::exists(runs) && fs::file_size(runs) > 0; },
                                             std::chrono::seconds(60)))
        << "the tool never started; the program's log:\n"
        << log_->text();

    // The successor leaves a marker.
    const fs::path successor = folder() / "quorvex.next";
    write_file(successor, "#!/bin/sh\necho restarted > '" + marker().string() + "'\n");
    fs::permissions(successor, fs::perms::owner_all);
    fs::rename(successor, folder() / "quorvex");
    ASSERT_TRUE(page_.start(R"js(await window.__quorvexClient.invoke("plugin:process|restart", {});)js"));
    pollfd ended{app_.pidfd, POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, remaining_ms(deadline())), 1) << "the program never restarted; its log:\n"
                                                            << log_->text();
    EXPECT_EQ(app_.end_status(), 0) << log_->text();
    ASSERT_EQ(read_file(marker()), "restarted\n") << log_->text();

    // The job was ended and said so; its tool wrote no picture.
    const std::string log = log_->text();
    EXPECT_NE(log.find("AI Studio: Stopped. Nothing was made."), std::string::npos) << log;
    EXPECT_EQ(read_file(runs).find("\"wrote\""), std::string::npos) << read_file(runs);
    EXPECT_NE(log.find("restart: commands ended, database checkpointed and closed"), std::string::npos)
        << log;

    // The database is one whole file: its log emptied into it, the write there, the file sound.
    const fs::path db_file = data_home() / "com.quorvex.redozuvizera/quorvex.db";
    const fs::path wal = db_file.string() + "-wal";
    EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0)
        << fs::file_size(wal) << " bytes left in the log";
    auto db = quorvex::db::Connection::open(db_file);
    ASSERT_TRUE(db) << db.error().message();
    auto integrity = (*db)->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(integrity);
    ASSERT_TRUE(integrity->step().value_or(false));
    EXPECT_EQ(integrity->row().text(0), "ok");
    auto probe = (*db)->prepare("SELECT value FROM settings WHERE key = 'restart.probe'");
    ASSERT_TRUE(probe) << probe.error().message();
    ASSERT_TRUE(probe->step().value_or(false));
    EXPECT_NE(probe->row().text(0).find("written before"), std::string::npos);
}

// The window's close button and the update card's Restart ask the same question while a laser
// job's last moves run on the Virtual ACMER (at its real pace they outlast the test): the machine
// is named with what it does, and closing the question ("Keep the app open") leaves the program
// running, the job's moves going on and the installed program not started.
TEST_F(UpdateRoad, TheCloseButtonAndARestartAskAboutALaserAtWork) {
    X11Display display;
    ASSERT_TRUE(display.open(*display_));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(feed_.wait_asked("/latest.json", 1, deadline())) << log_->text();
    publish(good_package(), signer_, offered);
    run(R"js(
      await __road.checkNow();
      (await __road.until(() => __road.button("Install update"))).click();
      await __road.until(() => __road.button("Restart Quorvex Redozu Vizera"));
      const client = window.__quorvexClient;
      await client.invoke("machine_connect", { machineId: "acmer-s2", portPath: null, baud: null });
      await client.invoke("machine_query_info", { machineId: "acmer-s2" });
      await client.invoke("machine_run_job", { machineId: "acmer-s2", record: null,
        gcode: ["G21", "G90", "M4 S0", "G1 X200 F10 S100", "G1 Y200", "G1 X0", "M5"] });
      return true;
    )js");

    const std::string question = "ACMER S2 is working";
    // Each question is a window of its own; the next one asked is a new window.
    unsigned long last = 0;
    const auto next_question = [&] {
        unsigned long found = 0;
        const bool asked = quorvex::testing::wait_until(
            [&] {
                found = display.find_window(question);
                return found != 0 && found != last;
            },
            std::chrono::seconds(60));
        last = found;
        return asked;
    };
    const unsigned long window = display.find_window(product);
    ASSERT_NE(window, 0u);

    ASSERT_TRUE(display.request_close(window));
    ASSERT_TRUE(next_question()) << "the close button asked nothing; the program's log:\n" << log_->text();
    ASSERT_TRUE(display.request_close(last));  // as the dialog's own close: "Keep the app open"

    // Restart asks only once the close's question has been answered "no": a close check still
    // running refuses a second one without a question.
    ASSERT_TRUE(page_.start(R"js(__road.button("Restart Quorvex Redozu Vizera").click();)js"));
    ASSERT_TRUE(next_question()) << "Restart asked nothing; the program's log:\n" << log_->text();
    ASSERT_TRUE(display.request_close(last));

    // A third question shows the restart's answer handled; then the program is still there, the
    // machine still moving and the installed program never ran.
    ASSERT_TRUE(display.request_close(window));
    ASSERT_TRUE(next_question()) << log_->text();
    EXPECT_TRUE(app_.running());
    EXPECT_FALSE(fs::exists(marker())) << read_file(marker());
    ASSERT_TRUE(display.request_close(last));
    EXPECT_EQ(run(R"js(
      const s = await window.__quorvexClient.invoke("machine_snapshot", { machineId: "acmer-s2" });
      return s.status.state;
    )js"),
              "Run");
}

}  // namespace
