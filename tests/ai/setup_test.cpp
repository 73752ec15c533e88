// The local engine's set-up: the capability rules and the kernel's facts as tables, the step list,
// the model's removal, and "ai_setup_check", "ai_setup_run" and "ai_remove_model" through
// quorvex-web with a proc root of the test's own, real curl fetching a uv installer from an HTTPS
// server of the test (tests/catalog/https_peer.py), real sh running it, a stand-in uv that links
// the stand-in tools (tests/tools/mflux_standin.py), and the tiny model from the loopback hub.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/setup.h"
#include "base/digest.h"
#include "peers.h"
#include "progress_listener.h"
#include "testing/process_end.h"
#include "testing/temp_dir.h"
#include "testing/web_process.h"

namespace quorvex::ai::setup_tests {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HubPeer;
using test::ProgressListener;
using testing::WebProcess;

// The rules return this text bare, while "ai_setup_run" puts "Unsupported: " in front of it; the
// tests of both share the constant.
const std::string chip_refusal =
    "Free local AI needs a computer with an Apple chip (M1 or newer); it does not run on other processors. "
    "You can still use AI Studio with your own OpenAI key.";

// MemTotal in gigabytes of an 8 GB and a 16 GB computer (the kernel keeps some for itself).
constexpr double eight_gb_machine = 7952108.0 * 1024 / 1073741824;
// About 15.55, and the 8 GB machine about 7.58. The multiplication and the division by 2^30 are
// exact in a double, so the tests may compare these values with EXPECT_EQ.
constexpr double sixteen_gb_machine = 16303480.0 * 1024 / 1073741824;

// The first rule that applies decides: already set up, then the chip, then memory, then disk.
// Memory is rounded to whole gigabytes before it is judged, so 7.4 counts as 7 and is refused,
// while the 7.58 of a real 8 GB machine counts as 8 and only brings a warning.
TEST(CapabilityReport, TheRulesInTheirOrder) {
    LocalAiStatus bare;
    LocalAiStatus tools = bare;
    tools.generate_tool_found = tools.edit_tool_found = true;
    // Set up means both tools and the model together. The tools alone or the model alone still
    // leave the other rules in force, which the cases using `tools` and `model_only` show.
    LocalAiStatus set_up = tools;
    set_up.model_downloaded = true;
    LocalAiStatus model_only = bare;
    model_only.model_downloaded = true;
    // In bytes and well above the need, so that the disk cannot be the cause in a case about
    // something else. Disk sizes are decimal: 20 GB is 20'000'000'000 bytes, and 19'950'000'000 is
    // already refused, shown as 19.9 GB free with 0.1 GB to free.
    const std::uint64_t roomy = 64'000'000'000;
    struct Case {
        const char* what;
        LocalAiStatus status;
        HostFacts facts;
        std::optional<std::string> refusal;
        std::vector<std::string> warnings;
    } cases[] = {
        {"set up wins over chip, memory and disk", set_up, {false, 2.0, 0}, std::nullopt, {}},
        {"not an Apple chip", tools, {false, 64.0, roomy}, chip_refusal, {}},
        {"6 GB with a full disk: memory first",
         bare,
         {true, 6.0, 0},
         "This computer has 6 GB of memory; local AI needs at least 8 GB. You can still use AI Studio with "
         "your own OpenAI key.",
         {}},
        {"7.4 GB is shown and judged as 7",
         bare,
         {true, 7.4, roomy},
         "This computer has 7 GB of memory; local AI needs at least 8 GB. You can still use AI Studio with "
         "your own OpenAI key.",
         {}},
        {"an 8 GB computer: the warning",
         bare,
         {true, eight_gb_machine, roomy},
         std::nullopt,
         {"This computer has 8 GB of memory. 16 GB is recommended: images may be very slow, or fail."}},
        {"a 16 GB computer: nothing", bare, {true, sixteen_gb_machine, roomy}, std::nullopt, {}},
        {"df failed",
         bare,
         {true, 32.0, 0},
         "Setup needs about 20 GB of free disk space and this computer has 0.0 GB free. Free up 20.0 GB and "
         "try again.",
         {}},
        {"the model present needs 4 GB",
         model_only,
         {true, 32.0, 0},
         "Setup needs about 4 GB of free disk space and this computer has 0.0 GB free. Free up 4.0 GB and "
         "try again.",
         {}},
        {"just short of the need",
         bare,
         {true, 32.0, 19'950'000'000},
         "Setup needs about 20 GB of free disk space and this computer has 19.9 GB free. Free up 0.1 GB and "
         "try again.",
         {}},
        {"exactly the need", bare, {true, 32.0, 20'000'000'000}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto report = capability_report(c.status, false, c.facts);
        EXPECT_EQ(report.refusal, c.refusal);
        EXPECT_EQ(report.warnings, c.warnings);
        EXPECT_EQ(report.memory_gb, c.facts.memory_gb);
        // The need depends on the model alone: 4 GB when it is there and 20 GB when it must still
        // be downloaded, whatever the tools, the chip or the refusal.
        EXPECT_EQ(report.needed_disk_gb, c.status.model_downloaded ? 4u : 20u);
    }
}

// The parsers take plain text, so no real /proc or df is needed. Text that they cannot read gives
// false or zero rather than an error.
TEST(HostFacts, AreReadFromTheKernelsTexts) {
    const std::string apple =
        "processor\t: 0\nCPU implementer\t: 0x61\n\nprocessor\t: 1\nCPU implementer\t: 0x61\n";
    const std::string mixed = apple + "processor\t: 2\nCPU implementer\t: 0x41\n";
    const std::string x86 = "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM)\n";
    struct CpuCase {
        std::string text;
        bool apple;
    } cpus[] = {{apple, true}, {mixed, false}, {x86, false}, {"", false}};
    // Each processor listed must carry the implementer 0x61. One core of another maker, as in
    // `mixed`, makes the answer false, and so does a text that names no implementer at all.
    for (const auto& c : cpus) EXPECT_EQ(cpuinfo_is_apple(c.text), c.apple) << c.text;

    struct MemCase {
        std::string text;
        double gb;
    } mems[] = {
        {"MemTotal:       16303480 kB\nMemFree: 1 kB\n", sixteen_gb_machine},
        {"MemFree: 1 kB\n", 0.0},
        {"MemTotal: lots kB\n", 0.0},
        {"MemTotal: 16303480\n", 0.0},
        {"", 0.0},
    };
    // The "kB" unit is required: the same number without it gives 0, as do a missing MemTotal line
    // and a value that is not a number.
    for (const auto& c : mems) EXPECT_EQ(meminfo_total_gb(c.text), c.gb) << c.text;

    const std::string head = "Filesystem     1024-blocks      Used Available Capacity Mounted on\n";
    struct DfCase {
        std::string text;
        std::uint64_t bytes;
    } dfs[] = {
        {head + "/dev/vda 264212084 35766716 64570472 36% /\n", 64570472ull * 1024},
        {head + "/dev/vda 1 2 +5 36% /\n", 5 * 1024},
        {head, 0},
        {head + "/dev/vda 1 2\n", 0},
        {head + "/dev/vda 1 2 5x 36% /\n", 0},
        {head + "/dev/vda 1 2 ++5 36% /\n", 0},
        {head + "/dev/vda 1 2 99999999999999999999 36% /\n", 0},
        {"", 0},
    };
    // The fourth column counts blocks of 1024 bytes, so 64570472 becomes 66,120,163,328 bytes. One
    // leading plus sign is accepted, but two signs, trailing letters, a missing column or a number
    // too large for 64 bits give 0, which the rules above report as 0.0 GB free.
    for (const auto& c : dfs) EXPECT_EQ(df_available_bytes(c.text), c.bytes) << c.text;
}

TEST(SetupSteps, AreBuiltForWhatIsMissing) {
    testing::TempDir dir;
    // Nothing has to exist at these paths while the steps are built; only the look-up of uv at the
    // end of the test touches the disk, and it creates what it needs.
    const fs::path home = dir / "home", scratch = dir / "scratch", tools = home / ".local/bin";
    const UvInstaller installer{"https://astral.sh/uv/0.13.7/install.sh", "abc"};
    // Both forms of the last step use this list, so the download and the later check make the same
    // small picture with the same seed. The prompt is joined to its option with "=", so its text
    // cannot be taken for another option.
    const std::vector<std::string> picture_args{"--model",
                                                "flux2-klein-4b",
                                                "-q",
                                                "4",
                                                "--prompt=a small red star on a white background",
                                                "--steps",
                                                "4",
                                                "--width",
                                                "256",
                                                "--height",
                                                "256",
                                                "--seed",
                                                "1",
                                                "--no-exif",
                                                "--output",
                                                (scratch / "setup-test.png").string()};
    const std::pair<std::string, std::string> cache{"HF_HUB_CACHE",
                                                    (home / ".cache/huggingface/hub").string()};
    // Redirects are followed here, unlike in the OpenAI calls, so --proto-redir holds them to
    // https as well. --fail turns an HTTP error into a failed step instead of saving the error
    // page as the installer. The step's 320 s leave curl's own limit of 300 s room to strike
    // first.
    const SetupStep download{
        "Downloading the uv installer from astral.sh",
        "/usr/bin/curl",
        {"-q", "--fail", "--silent", "--show-error", "--proto", "=https", "--proto-redir", "=https",
         "--location", "--max-time", "300", "--output", (scratch / "uv-install.sh").string(), installer.url},
        {},
        320s,
        std::nullopt};
    // The only step with a file in its last field: the downloaded script, whose digest is compared
    // before sh runs it. The variables tell the installer where to put uv and to leave the user's
    // PATH settings alone.
    const SetupStep install_uv{
        "Installing uv into ~/.local/bin",
        "/bin/sh",
        {(scratch / "uv-install.sh").string()},
        {{"UV_NO_MODIFY_PATH", "1"}, {"INSTALLER_NO_MODIFY_PATH", "1"}, {"UV_INSTALL_DIR", tools.string()}},
        600s,
        scratch / "uv-install.sh"};
    // The path of uv varies, since it may be the one just installed or one found elsewhere. The
    // folder for the tool's programs does not, so the later steps find them under ~/.local/bin
    // either way.
    auto install_mflux = [&](const fs::path& uv) {
        return SetupStep{"Installing mflux 0.23.0 with uv (from pypi.org)",
                         uv.string(),
                         {"tool", "install", "mflux==0.23.0"},
                         {{"UV_TOOL_BIN_DIR", tools.string()}},
                         1800s,
                         std::nullopt};
    };
    // The tool is started by its full path and fetches the model itself when the cache lacks it.
    // That is why this step is allowed 43200 s, twelve hours, against twenty minutes for the test
    // picture alone.
    const SetupStep download_model{
        "Downloading the model (about 15 GB from huggingface.co) and making a small test image",
        (tools / "mflux-generate-flux2").string(),
        picture_args,
        {cache},
        43200s,
        std::nullopt};
    // The same command and cache as the download step, with HF_HUB_OFFLINE added: with the model
    // present the check must not go to the network.
    const SetupStep test_only{"Making a small test image",
                              (tools / "mflux-generate-flux2").string(),
                              picture_args,
                              {cache, {"HF_HUB_OFFLINE", "1"}},
                              1200s,
                              std::nullopt};

    AiCapabilityReport bare;
    AiCapabilityReport with_tools = bare;
    with_tools.mflux_found = true;
    AiCapabilityReport set_up = with_tools;
    set_up.model_downloaded = true;
    const fs::path homebrew = "/home/linuxbrew/.linuxbrew/bin/uv";
    // Whether uv is there comes from the path and not from the report. In a bare home the mflux
    // step already names ~/.local/bin/uv, the place where the step before it puts the program.
    // With the tools present a missing uv adds no step, as nothing is left to install with it.
    struct Case {
        const char* what;
        AiCapabilityReport report;
        std::optional<fs::path> uv;
        std::vector<SetupStep> steps;
    } cases[] = {
        {"a bare home",
         bare,
         std::nullopt,
         {download, install_uv, install_mflux(tools / "uv"), download_model}},
        {"uv present", bare, tools / "uv", {install_mflux(tools / "uv"), download_model}},
        {"uv only at Homebrew's place", bare, homebrew, {install_mflux(homebrew), download_model}},
        {"tools present, uv missing", with_tools, std::nullopt, {download_model}},
        {"set up", set_up, std::nullopt, {test_only}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build_setup_steps(home, scratch, c.report, c.uv, installer), c.steps);
    }

    // uv is looked for in the tools folder first, then at the second place.
    fs::create_directories(dir / "brew");
    std::ofstream(dir / "brew/uv") << "#!/bin/sh\n";
    // Only the second place has a uv here, so it is the one returned. Once the tools folder has
    // one too, that one must win.
    EXPECT_EQ(find_uv_binary(home, dir / "brew/uv"), dir / "brew/uv");
    fs::create_directories(tools);
    std::ofstream(tools / "uv") << "#!/bin/sh\n";
    EXPECT_EQ(find_uv_binary(home, dir / "brew/uv"), tools / "uv");
    fs::remove(tools / "uv");
    fs::create_directory(tools / "uv");  // a folder is not a program
    EXPECT_EQ(find_uv_binary(home, dir / "nothing"), std::nullopt);
}

// The HTTPS server of the catalogue tests, serving a folder under /files/, with its certificate.
class FilesPeer {
public:
    explicit FilesPeer(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir / "files");
        const std::string make_cert =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
            "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
            (dir / "key.pem").string() + " -out " + cert().string() + " 2>/dev/null";
        // An early return keeps port_ at 0, and the fixture's SetUp stops on that value. The same
        // holds when the two numbers cannot be read from the server below.
        if (std::system(make_cert.c_str()) != 0) return;
        const std::string script = (testing::source_dir() / "tests/catalog/https_peer.py").string();
        const std::string command = "python3 -u " + script + " " + cert().string() + " " +
                                    (dir / "key.pem").string() + " " + (dir / "files").string() +
                                    " & echo $!";
        // Two numbers come through one pipe: the shell prints the server's process id, then the
        // server prints its port. Python's -u sends the port at once instead of leaving it in a
        // buffer. The command stands in single quotes, so the paths in it must not contain one.
        peer_ = popen(("sh -c '" + command + "'").c_str(), "r");
        if (peer_ && std::fscanf(peer_, "%d %d", &pid_, &port_) != 2) port_ = 0;
    }
    ~FilesPeer() {
        // The server was put in the background and outlives the shell that popen started, so it
        // has to be stopped by its own id. The check for a positive id matters, because kill with
        // 0 would signal the test's own process group.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        if (peer_) pclose(peer_);
    }
    int port() const { return port_; }
    fs::path cert() const { return dir_ / "cert.pem"; }
    fs::path files() const { return dir_ / "files"; }
    std::string url(const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(port_) + "/files/" + name;
    }

private:
    fs::path dir_;
    FILE* peer_ = nullptr;
    int pid_ = 0;
    int port_ = 0;
};

class AiSetup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(files_.port(), 0);
        fs::create_directories(home_);
        fs::create_directories(dir_ / "home-volume");
        // quorvex-web in a mount namespace of its own, its home folder on a tmpfs of the size the
        // test chose that holds a copy of what the test put there: the free space the set-up
        // judges is then the test's, whatever the disk the tests run on has left.
        std::ofstream(home_wrapper_)
            << "#!/bin/sh\nexec unshare -m sh -c 'mount -t tmpfs -o size=\"$QUORVEX_TEST_HOME_SIZE\" tmpfs "
               "\"$0\" && cp -a \"$HOME/.\" \"$0/\" && mount --bind \"$0\" \"$HOME\" && exec \"$1\"' "
            << (dir_ / "home-volume").string() << " " << QUORVEX_WEB_BIN << "\n";
        // A file written through ofstream has no execute bit, and WebProcess starts this one as a
        // program.
        fs::permissions(home_wrapper_, fs::perms::owner_all);
        fs::create_directories(control_);
        proc_root(true, 16303480);
        // The installer records its variables and puts the stand-in uv in place; the stand-in uv
        // takes only the one install command and links the stand-in tools as uv links a tool's
        // programs.
        write_installer(
            "#!/bin/sh\nset -e\necho \"$UV_NO_MODIFY_PATH $INSTALLER_NO_MODIFY_PATH $UV_INSTALL_DIR\" >> "
            "\"$MFLUX_STANDIN_DIR/installer.log\"\necho 'downloading uv' >&2\nmkdir -p "
            "\"$UV_INSTALL_DIR\"\ncurl -q --fail --silent --show-error -o \"$UV_INSTALL_DIR/uv\" " +
            files_.url("uv") + "\nchmod +x \"$UV_INSTALL_DIR/uv\"\n");
        std::ofstream(files_.files() / "uv")
            << "#!/bin/sh\nset -e\necho \"$* $UV_TOOL_BIN_DIR\" >> \"$MFLUX_STANDIN_DIR/uv.log\"\nif [ "
               "\"$*\" != 'tool install mflux==0.23.0' ]; then echo 'error: unexpected arguments' >&2; exit "
               "2; fi\nvenv=\"$HOME/.local/share/uv/tools/mflux/bin\"\nmkdir -p \"$venv\" "
               "\"$UV_TOOL_BIN_DIR\"\necho 'Resolved 1 package' >&2\n"
               // Held until the test has seen that line as progress.
               "while [ ! -e \"$MFLUX_STANDIN_DIR/uv-go\" ]; do sleep 0.05; done\ncurl -q --fail --silent "
               "--show-error -o \"$venv/mflux-generate-flux2\" "
            << files_.url("mflux_standin.py")
            << "\ncp \"$venv/mflux-generate-flux2\" \"$venv/mflux-generate-flux2-edit\"\nchmod +x "
               "\"$venv\"/mflux-*\nln -sf \"$venv/mflux-generate-flux2\" "
               "\"$UV_TOOL_BIN_DIR/mflux-generate-flux2\"\nln -sf \"$venv/mflux-generate-flux2-edit\" "
               "\"$UV_TOOL_BIN_DIR/mflux-generate-flux2-edit\"\n";
        fs::copy_file(testing::source_dir() / "tests/tools/mflux_standin.py",
                      files_.files() / "mflux_standin.py");
    }
    void write_installer(const std::string& script) {
        std::ofstream(files_.files() / "install.sh") << script;
        // The digest is renewed with the script, so start() without arguments passes a matching
        // pair. Call this before start(), because the digest reaches the program through its
        // environment.
        installer_sha256_ = sha256_hex(script);
    }
    // Writes both files afresh, so a test can change the machine while quorvex-web is running; the
    // next command then judges the new facts. The memory is given in KiB, the unit of the kernel's
    // own MemTotal line.
    void proc_root(bool apple, long mem_kib) {
        fs::create_directories(proc_);
        std::ofstream(proc_ / "cpuinfo")
            << (apple ? "processor\t: 0\nCPU implementer\t: 0x61\nprocessor\t: 1\nCPU implementer\t: 0x61\n"
                      : "processor\t: 0\nvendor_id\t: GenuineIntel\n");
        std::ofstream(proc_ / "meminfo") << "MemTotal:       " << mem_kib << " kB\n";
    }
    // Started on a home folder of `home_size_` (a tmpfs, see SetUp), or on `home_` itself when
    // no size is set.
    std::unique_ptr<WebProcess> start(const std::string& installer_url, const std::string& digest) {
        // With a size set, the wrapper is started in place of the program. It ends in exec at each
        // stage, so the process id stays the same and web.pid() is that of quorvex-web.
        auto web = std::make_unique<WebProcess>(
            home_size_ ? home_wrapper_.string() : std::string(QUORVEX_WEB_BIN), data_home_,
            std::map<std::string, std::string>{{"HOME", home_.string()},
                                               {"QUORVEX_TEST_HOME_SIZE", home_size_.value_or("")},
                                               {"QUORVEX_PROC_ROOT", proc_.string()},
                                               {"QUORVEX_WEB_TEST_HOOKS", "1"},
                                               {"QUORVEX_TEST_UV_INSTALLER_URL", installer_url},
                                               {"QUORVEX_TEST_UV_INSTALLER_SHA256", digest},
                                               {"CURL_CA_BUNDLE", files_.cert().string()},
                                               {"HF_ENDPOINT", hub_.endpoint()},
                                               {"MFLUX_STANDIN_DIR", control_.string()}},
            std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"}, dir_ / "quorvex-web.log");
        EXPECT_TRUE(web->started());
        return web;
    }
    std::unique_ptr<WebProcess> start() { return start(files_.url("install.sh"), installer_sha256_); }
    // The home folder as quorvex-web `web` sees it, reached from outside its mount namespace.
    fs::path home_of(const WebProcess& web) const {
        // Reads the size as it is now, so home_size_ must not change between start() and this call
        // for the same process.
        if (!home_size_) return home_;
        // /proc/<pid>/root shows the file system as that process sees it, the tmpfs over its home
        // included. relative_path() drops the leading slash; joining an absolute path would
        // discard all that stands before it.
        return fs::path("/proc") / std::to_string(web.pid()) / "root" / home_.relative_path();
    }
    // The stand-in tools installed by hand (in `home`, `home_` unless said).
    void install_tools(const fs::path& home = {}) {
        // The wrapper copies the home folder once, at its start. Tools put into `home_` before
        // start() are therefore seen by the program; afterwards the caller has to pass
        // home_of(web), or they land in a folder that the program no longer looks at.
        const fs::path tools = (home.empty() ? home_ : home) / ".local/bin";
        fs::create_directories(tools);
        // copy_file throws when the target exists, so this can run only once for a given home
        // folder.
        for (const char* tool : {"mflux-generate-flux2", "mflux-generate-flux2-edit"})
            fs::copy_file(testing::source_dir() / "tests/tools/mflux_standin.py", tools / tool);
    }
    std::vector<json::Value> runs() const { return test::read_json_lines(control_ / "runs.jsonl"); }
    void expect_no_scratch_left() const { test::expect_no_scratch_left(data_home_); }

    testing::TempDir dir_;
    fs::path home_ = dir_ / "home";
    fs::path data_home_ = dir_ / "data";
    fs::path control_ = dir_ / "standin";
    fs::path proc_ = dir_ / "proc";
    fs::path home_wrapper_ = dir_ / "on-home-volume";
    // Without a value the program runs directly on `home_`, with no mount namespace and no tmpfs.
    std::optional<std::string> home_size_ = "64g";  // roomy: 68.7 GB free
    FilesPeer files_{dir_ / "https"};
    HubPeer hub_{dir_ / "hub"};
    std::string installer_sha256_;
};

TEST_F(AiSetup, ABareHomeIsSetUpInFourStepsThenCheckedInOne) {
    auto web = start();
    const auto check = web->ok("ai_setup_check", "{}");
    EXPECT_EQ(json::write(check["appleSilicon"]), "true");
    EXPECT_EQ(check["neededDiskGb"].get<int>(), 20);
    EXPECT_TRUE(check["refusal"].is_null());
    EXPECT_EQ(check["warnings"].size(), 0u);
    // Opened before the set-up starts, so that the first step's heading is caught too.
    ProgressListener progress(*web);

    auto run = std::async(std::launch::async, [&] { return web->ipc("ai_setup_run", "{}"); });
    EXPECT_TRUE(progress.wait_for(
        "\"Step 3 of 4: Installing mflux 0.23.0 with uv (from pypi.org) — Resolved 1 package\""));
    std::ofstream(control_ / "uv-go") << "";
    const auto reply = run.get();
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"modelDownloadedBySetup":true})");
    const auto events = progress.payloads();
    const std::vector<std::string> steps{"\"Step 1 of 4: Downloading the uv installer from 127.0.0.1\"",
                                         "\"Step 2 of 4: Installing uv into ~/.local/bin\"",
                                         "\"Step 3 of 4: Installing mflux 0.23.0 with uv (from pypi.org)\"",
                                         "\"Step 4 of 4: Downloading the model (about 15 GB from "
                                         "huggingface.co) and making a small test image\""};
    std::vector<std::string> seen;
    for (const auto& e : events) {
        // Events that carry a tool's output after the heading are left out by comparing whole
        // texts. What remains must be the four headings, once each and in order.
        if (std::find(steps.begin(), steps.end(), e) != steps.end()) seen.push_back(e);
    }
    EXPECT_EQ(seen, steps);
    const fs::path tools = home_ / ".local/bin";
    // The installer's log holds the two switches against changing PATH and then the target folder,
    // so this one line shows that the three variables reached the script.
    EXPECT_EQ(testing::read_file(control_ / "installer.log"), "1 1 " + tools.string() + "\n");
    EXPECT_EQ(testing::read_file(control_ / "uv.log"), "tool install mflux==0.23.0 " + tools.string() + "\n");
    auto log = runs();
    ASSERT_FALSE(log.empty());
    // The first run must be allowed online, or the model could not be fetched. The second run
    // below has to have the variable set to 1.
    EXPECT_TRUE(log[0]["HF_HUB_OFFLINE"].is_null());
    EXPECT_EQ(log[0]["args"][4].get<std::string>(), "--prompt=a small red star on a white background");
    // Argument 12 is the value after --seed, counted without the program name.
    EXPECT_EQ(log[0]["args"][12].get<std::string>(), "1");
    // Looked up through home_of, because the installation happened on the tmpfs, which `home_`
    // does not show from outside.
    EXPECT_TRUE(fs::is_regular_file(home_of(*web) / ".local/bin/uv"));
    const auto status = web->ok("ai_status", "{}")["local"];
    EXPECT_TRUE(status["generateToolFound"].get<bool>());
    EXPECT_TRUE(status["editToolFound"].get<bool>());
    EXPECT_TRUE(status["modelDownloaded"].get<bool>());
    expect_no_scratch_left();

    // Again: only the test picture, offline.
    const auto again = web->ipc("ai_setup_run", "{}");
    EXPECT_EQ(again.body, R"({"modelDownloadedBySetup":false})");
    log = runs();
    ASSERT_EQ(log.size(), 4u);  // each run logs its start and its picture
    // Entries 0 and 1 belong to the first run, so entry 2 is the start of the second.
    EXPECT_EQ(log[2]["HF_HUB_OFFLINE"].get<std::string>(), "1");
    EXPECT_TRUE(progress.wait_for("\"Step 1 of 1: Making a small test image\""));
    EXPECT_EQ(testing::read_file(control_ / "installer.log"), "1 1 " + tools.string() + "\n");  // not again
    expect_no_scratch_left();
}

TEST_F(AiSetup, AnInstallerThatDoesNotMatchFailsOrIsMissingStopsTheSetUp) {
    struct Case {
        const char* what;
        std::string script;
        std::string url_name;
        bool right_digest;
        std::string refusal;
    } cases[] = {
        {"a mismatched installer", "#!/bin/sh\ntouch \"$MFLUX_STANDIN_DIR/installer-ran\"\n", "install.sh",
         false,
         "Step 2 of 4 failed (Installing uv into ~/.local/bin): The downloaded uv installer does not match "
         "its expected SHA-256 digest, so it was not run."},
        {"a failing installer",
         "#!/bin/sh\necho 'downloading uv' >&2\necho 'error: unsupported platform' >&2\nexit 1\n",
         "install.sh", true,
         "Step 2 of 4 failed (Installing uv into ~/.local/bin): It stopped with an error: error: unsupported "
         "platform"},
        {"no installer at the address", "", "missing.sh", true,
         "Step 1 of 4 failed (Downloading the uv installer from 127.0.0.1): It stopped with an error: curl: "
         "(22) The requested URL returned error: 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The script has to be in place before start(), which takes its digest. In the last case
        // an empty script is written but another name is requested, so the set-up ends at step 1
        // and never gets as far as the digest.
        write_installer(c.script);
        auto web =
            start(files_.url(c.url_name), c.right_digest ? installer_sha256_ : sha256_hex("another file"));
        EXPECT_EQ(web->refused("ai_setup_run", "{}"), c.refusal);
        // The mismatched script would create this file as its only act, so its absence shows that
        // the check came before the run and not after it.
        EXPECT_FALSE(fs::exists(control_ / "installer-ran"));
        // Shows that the path into the program's mount namespace works. Otherwise the next check
        // would pass simply because nothing can be found there.
        ASSERT_TRUE(fs::exists(home_of(*web)));
        EXPECT_FALSE(fs::exists(home_of(*web) / ".local/bin/uv"));
        expect_no_scratch_left();
    }
    // An empty digest setting refuses every installer.
    write_installer("#!/bin/sh\ntouch \"$MFLUX_STANDIN_DIR/installer-ran\"\n");
    auto web = start(files_.url("install.sh"), "");
    EXPECT_EQ(web->refused("ai_setup_run", "{}"),
              "Step 2 of 4 failed (Installing uv into ~/.local/bin): The downloaded uv installer does not "
              "match its expected SHA-256 digest, so it was not run.");
    EXPECT_FALSE(fs::exists(control_ / "installer-ran"));
}

TEST_F(AiSetup, StopDuringTheModelDownloadEndsTheToolAndItsCurlAndKeepsThePartialDownload) {
    // The tools go into `home_` before the start and are copied along with it. With them present
    // one step is left, hence "Step 1 of 1".
    install_tools();
    // The tool fetches the model through a curl of its own, which the hub holds half-way.
    std::ofstream(control_ / "mode") << "curl-download";
    std::ofstream(dir_ / "hub/hold") << "";
    auto web = start();
    ProgressListener progress(*web);
    auto setup = std::async(std::launch::async, [&] { return web->ipc("ai_setup_run", "{}"); });
    const std::string label =
        "Downloading the model (about 15 GB from huggingface.co) and making a small test image";
    // Only the beginning of the payload is compared, since what follows the file name is not
    // fixed. Its arrival shows that the download is under way, so the stop below interrupts a real
    // transfer.
    ASSERT_TRUE(progress.wait_for_one([&](const std::string& p) {
        return p.starts_with("\"Step 1 of 1: " + label +
                             " — Downloading transformer/diffusion_pytorch_model-00001");
    }));
    // Neither a generation nor a second set-up while the set-up runs.
    EXPECT_EQ(
        web->refused(
            "ai_generate",
            R"({"request":{"engine":"LOCAL","prompt":"x","width":512,"height":512,"allowModelDownload":true}})"),
        "An AI image is already being made. Wait for it or press Stop.");
    // The set-up and a generation share one job slot, though the two commands word their refusal
    // differently.
    EXPECT_EQ(web->refused("ai_setup_run", "{}"), "An AI job is already running. Wait for it or press Stop.");
    const auto log = runs();
    ASSERT_FALSE(log.empty());
    const pid_t tool = static_cast<pid_t>(log[0]["pid"].get<std::int64_t>());
    ASSERT_TRUE(log.back().contains("curl"));
    // The tool logs the id of its curl in a later entry than its own start, so the first entry
    // gives the tool and the last one its download. Both ids must be read before the stop, for the
    // checks that follow it.
    const pid_t curl = static_cast<pid_t>(log.back()["curl"].get<std::int64_t>());

    EXPECT_EQ(web->ipc("ai_cancel", "{}").body, "true");
    const auto stopped = setup.get();
    EXPECT_EQ(stopped.status, 400);
    // The message for a stop is put into the frame of the step that was running, so it names the
    // step even though the user caused the end.
    EXPECT_EQ(json::parse(stopped.body)->get<std::string>(),
              "Step 1 of 1 failed (" + label + "): Stopped. Nothing was made.");
    EXPECT_TRUE(testing::ends_within(tool, 5s));
    // curl is a child of the tool and not of quorvex-web. Ending only the tool would leave the
    // download running, so the stop has to reach the processes below it too.
    EXPECT_TRUE(testing::ends_within(curl, 5s));
    const fs::path blobs =
        home_of(*web) / ".cache/huggingface/hub/models--black-forest-labs--FLUX.2-klein-4B/blobs";
    const auto names = testing::file_names_in(blobs);
    // The part already fetched must survive the stop in the cache, while the status that follows
    // must not count it as a downloaded model.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& n) { return n.ends_with(".incomplete"); }));
    EXPECT_FALSE(web->ok("ai_status", "{}")["local"]["modelDownloaded"].get<bool>());
    expect_no_scratch_left();
}

TEST_F(AiSetup, StopDuringTheInstallersOwnDownloadEndsItsCurlToo) {
    // The installer fetches uv with a curl of its own, which the hub holds half-way; the installer
    // says so only once curl has received its first bytes.
    std::ofstream(dir_ / "hub/hold") << "";
    const std::string held =
        hub_.endpoint() +
        "/black-forest-labs/FLUX.2-klein-4B/resolve/0123456789abcdef0123456789abcdef01234567/vae/"
        "diffusion_pytorch_model.safetensors";
    // The script runs curl in the background and writes its id to a file before it reports
    // anything. It then waits for the first bytes, says so on standard error and stays in `wait`
    // until curl ends, so at the time of the stop both processes are alive.
    write_installer("#!/bin/sh\npart=\"$MFLUX_STANDIN_DIR/uv.part\"\ncurl -q --silent --output \"$part\" " +
                    held +
                    " &\necho $! > \"$MFLUX_STANDIN_DIR/curl.pid\"\nwhile [ ! -s \"$part\" ]; do sleep 0.05; "
                    "done\necho 'downloading uv' >&2\nwait\n");
    auto web = start();
    ProgressListener progress(*web);
    auto setup = std::async(std::launch::async, [&] { return web->ipc("ai_setup_run", "{}"); });
    ASSERT_TRUE(progress.wait_for("\"Step 2 of 4: Installing uv into ~/.local/bin — downloading uv\""));
    // The id was written before the line just awaited, so the file is complete by now. The start
    // value 0 and the check after the read catch a file that could not be read.
    pid_t curl = 0;
    std::ifstream(control_ / "curl.pid") >> curl;
    ASSERT_GT(curl, 0);

    EXPECT_EQ(web->ipc("ai_cancel", "{}").body, "true");
    const auto stopped = setup.get();
    EXPECT_EQ(stopped.status, 400);
    EXPECT_EQ(json::parse(stopped.body)->get<std::string>(),
              "Step 2 of 4 failed (Installing uv into ~/.local/bin): Stopped. Nothing was made.");
    // As with the model's download, the process to watch is one level below the program that
    // quorvex-web started, here sh.
    EXPECT_TRUE(testing::ends_within(curl, 5s));
    ASSERT_TRUE(fs::exists(home_of(*web)));
    EXPECT_FALSE(fs::exists(home_of(*web) / ".local/bin/uv"));
    expect_no_scratch_left();
    // The slot is free again.
    EXPECT_EQ(web->ipc("ai_cancel", "{}").body, "false");
}

TEST_F(AiSetup, RefusalsAndATestPictureThatIsNotThere) {
    // Not an Apple chip.
    proc_root(false, 16303480);
    auto web = start();
    EXPECT_EQ(web->refused("ai_setup_run", "{}"), "Unsupported: " + chip_refusal);
    const auto check = web->ipc("ai_setup_check", "{}");
    // The 38 characters end after "15.54", so the later decimals of 16303480 KiB, about 15.548 GB,
    // stay out of the comparison.
    EXPECT_EQ(check.body.substr(0, 38), R"({"appleSilicon":false,"memoryGb":15.54)");
    EXPECT_NE(
        check.body.find(R"("neededDiskGb":20,"uvFound":false,"mfluxFound":false,"modelDownloaded":false,)"
                        R"("alreadySetUp":false,"refusal":"Free local AI)"),
        std::string::npos)
        << check.body;

    // Set up by hand, but the tool makes no picture.
    proc_root(true, 16303480);
    // quorvex-web is already running on its copy of the home folder, so the tools and the model
    // have to be put there through home_of.
    install_tools(home_of(*web));
    HubPeer::install_tiny_model(home_of(*web) / ".cache/huggingface/hub");
    std::ofstream(control_ / "mode") << "no-picture";
    EXPECT_EQ(web->refused("ai_setup_run", "{}"),
              "Step 1 of 1 failed (Making a small test image): The local AI finished but made no picture.");
    // Replaces the earlier word, as opening the file truncates it. The two modes separate a tool
    // that leaves no file from one that leaves a file of the wrong kind; both must fail the step.
    std::ofstream(control_ / "mode") << "not-png";
    EXPECT_EQ(web->refused("ai_setup_run", "{}"),
              "Step 1 of 1 failed (Making a small test image): The AI result is not a PNG image.");
    expect_no_scratch_left();
}

TEST_F(AiSetup, TheFreeSpaceOfTheHomeFoldersVolumeDecides) {
    // A home folder on a 1 GiB volume: a full disk.
    home_size_ = "1g";
    auto web = start();
    const std::string full =
        "Setup needs about 20 GB of free disk space and this computer has 1.1 GB free. Free up 18.9 GB and "
        "try again.";
    const auto check = web->ok("ai_setup_check", "{}");
    // The empty tmpfs offers its whole size, 1073741824 bytes, which is 1.0737 decimal GB. The
    // text rounds that to 1.1, and the missing 18.93 to 18.9.
    EXPECT_EQ(check["freeDiskGb"].get<double>(), 1073741824.0 / 1e9);
    EXPECT_EQ(check["refusal"], json::Value(full));
    EXPECT_EQ(web->refused("ai_setup_run", "{}"), "Unsupported: " + full);

    // The roomy volume of the other tests.
    home_size_ = "64g";
    // The size is read when the program starts, so a new process is needed for the new volume.
    web = start();
    EXPECT_EQ(web->ok("ai_setup_check", "{}")["freeDiskGb"].get<double>(), 68719476736.0 / 1e9);
}

TEST_F(AiSetup, RemovingTheModelTouchesOnlyItsFolder) {
    home_size_ = std::nullopt;  // the removal does not look at free space
    auto web = start();
    const fs::path hub = home_ / ".cache/huggingface/hub";
    const fs::path model = hub / "models--black-forest-labs--FLUX.2-klein-4B";
    // None there: nothing to do.
    EXPECT_EQ(web->ipc("ai_remove_model", "{}").body, "null");

    HubPeer::install_tiny_model(hub);
    fs::create_directories(hub / "models--other--model/blobs");
    std::ofstream(hub / "models--other--model/blobs/x") << "keep";
    EXPECT_TRUE(web->ok("ai_status", "{}")["local"]["modelDownloaded"].get<bool>());
    EXPECT_EQ(web->ipc("ai_remove_model", "{}").body, "null");
    // symlink_status looks at the entry itself. Plain exists() follows links and would also report
    // a link that leads nowhere as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(model)));
    // The neighbour in the same cache shows that only the one model's folder is removed and not
    // the cache as a whole.
    EXPECT_EQ(testing::read_file(hub / "models--other--model/blobs/x"), "keep");

    // A model that cannot be removed: the hub cache read-only in quorvex-web's own mount namespace.
    HubPeer::install_tiny_model(hub);
    const fs::path wrapper = dir_ / "read-only-hub";
    // The folder is first mounted onto itself and then remounted read-only, and since this happens
    // in a namespace of its own, the test and the other process can still write there. Inside the
    // script "$0" is the hub's path, given after the quoted text.
    std::ofstream(wrapper) << "#!/bin/sh\nexec unshare -m sh -c 'mount --bind \"$0\" \"$0\" && mount -o "
                              "remount,ro,bind \"$0\" \"$0\" && exec "
                           << QUORVEX_WEB_BIN << "' " << hub.string() << "\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    {
        // This second process gets a data folder of its own because the first one is still running
        // on data_home_. The inner block ends it before the test goes on.
        WebProcess read_only(wrapper.string(), dir_ / "data2", {{"HOME", home_.string()}});
        ASSERT_TRUE(read_only.started());
        EXPECT_EQ(read_only.refused("ai_remove_model", "{}"), "I/O error: Read-only file system");
    }
    // The refused removal must leave the model complete. The first process, which sees the same
    // folder as writable, still finds it and can then remove it.
    EXPECT_TRUE(web->ok("ai_status", "{}")["local"]["modelDownloaded"].get<bool>());
    EXPECT_EQ(web->ipc("ai_remove_model", "{}").body, "null");

    // A link in the folder's place goes; what it leads to stays.
    fs::create_directories(dir_ / "elsewhere/snapshots");
    // A link that leads out of the cache: following it during the removal would delete a folder
    // that the user keeps somewhere else.
    fs::create_directory_symlink(dir_ / "elsewhere", model);
    EXPECT_EQ(web->ipc("ai_remove_model", "{}").body, "null");
    EXPECT_FALSE(fs::exists(fs::symlink_status(model)));
    EXPECT_TRUE(fs::exists(dir_ / "elsewhere/snapshots"));
}

}  // namespace
}  // namespace quorvex::ai::setup_tests
