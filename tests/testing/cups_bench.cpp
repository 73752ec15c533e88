/*
 * Builds a throwaway CUPS installation in a temporary folder, runs cupsd on it as a child process
 * and drives it with the ordinary command-line tools. The scheduler's standard error is a pipe
 * that a reader thread copies into log_; startup and job completion are both detected by searching
 * that text. log_mutex_ guards the text and its end flag, and log_changed_ wakes the waiting side.
 * The environment variables that point the tools at the private socket belong to the whole
 * process, so only one bench can be in use at a time.
 */
#include "testing/cups_bench.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace quorvex::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* cups_lib_dir = "/usr/lib/cups";
constexpr const char* cups_data_dir = "/usr/share/cups";

// Sets the mode explicitly once the stream is closed, so the result does not depend on the umask
// of the test process.
void write_file(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0644)) {
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("could not write " + p.string());
    }
    fs::permissions(p, mode);
}

// The fake usb backend: lists the devices of its list file, and swallows a job it is sent.
constexpr const char* usb_backend = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  list="$(dirname "$0")/../../usb-devices"
  [ -f "$list" ] && cat "$list"
  exit 0
fi
cat >/dev/null
exit 0
)";

// The capture backend: writes each job it is sent, as CUPS hands it over, to the file its device
// URI names ("capture:/path"), whole: under a temporary name first, renamed when complete.
constexpr const char* capture_backend = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  exit 0
fi
out="${DEVICE_URI#capture:}"
if [ $# -ge 6 ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi || exit 1
mv "$out.part" "$out"
)";

}  // namespace

CupsBench::CupsBench(bool with_gt3_driver) {
    start(with_gt3_driver);
}

CupsBench::~CupsBench() {
    stop();
}

discovery::CupsSettings CupsBench::settings() const {
    discovery::CupsSettings s;
    s.ppd_dir = ppd_dir();
    s.usb_devices_root = root() / "sysfs";
    return s;
}

fs::path CupsBench::ppd_dir() const {
    return root() / "conf" / "ppd";
}

void CupsBench::start(bool with_gt3_driver) {
    const fs::path r = root();
    // The scheduler runs backends as the unprivileged "lp" user when it runs as root: they must
    // be able to reach the fake backend and its device list.
    fs::permissions(r, fs::perms(0755));
    // Each level is named because permissions() changes only the last folder of a path: under a
    // tight umask an unlisted parent would stay closed to the lp user.
    for (const char* d : {"conf", "conf/ppd", "conf/ssl", "bin", "bin/backend", "data", "data/model",
                          "data/model/quorvex", "cache", "state", "spool", "spool/tmp", "log", "sysfs"}) {
        fs::create_directories(r / d);
        fs::permissions(r / d, fs::perms(0755));
    }
    // Linked one by one instead of linking the whole folder, so that bin/backend stays a real
    // folder holding only the backends put there below.
    for (const char* d : {"cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"}) {
        if (fs::exists(fs::path(cups_lib_dir) / d))
            fs::create_symlink(fs::path(cups_lib_dir) / d, r / "bin" / d);
    }
    for (const auto& entry : fs::directory_iterator(cups_data_dir)) {
        if (entry.path().filename() != "model")
            fs::create_symlink(entry.path(), r / "data" / entry.path().filename());
    }
    if (with_gt3_driver) {
        fs::copy_file(fixture_path("cups/brother-gt3.ppd"), r / "data/model/quorvex/brother-gt3.ppd");
        fs::permissions(r / "data/model/quorvex/brother-gt3.ppd", fs::perms(0644));
    }
    write_file(r / "bin/backend/usb", usb_backend, fs::perms(0755));
    // The scheduler accepts a device URI only when a backend of its scheme is installed: queues
    // on dnssd:// URIs (printers found by Bonjour) need CUPS's own dnssd backend. It only runs
    // when a job is printed to such a queue.
    // Network queues (ipp://) need CUPS's ipp backend the same way; neither runs unless a job is
    // sent to such a queue.
    for (const char* scheme : {"dnssd", "ipp"}) {
        if (fs::exists(fs::path(cups_lib_dir) / "backend" / scheme))
            fs::create_symlink(fs::path(cups_lib_dir) / "backend" / scheme, r / "bin/backend" / scheme);
    }
    write_file(r / "bin/backend/capture", capture_backend, fs::perms(0755));
    write_file(r / "usb-devices", "");
    for (const char* f : {"raw.types", "raw.convs"}) {
        if (fs::exists(fs::path("/etc/cups") / f)) fs::copy_file(fs::path("/etc/cups") / f, r / "conf" / f);
    }

    const fs::path socket = r / "cupsd.sock";
    write_file(r / "conf/cupsd.conf", "Listen " + socket.string() + "\n" + R"(LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)");
    // ErrorLog stderr is what feeds log_: the child's standard error becomes the pipe, and the
    // waits on log text would time out if the log went to a file.
    write_file(r / "conf/cups-files.conf",
               "FileDevice Yes\nErrorLog stderr\nServerRoot " + (r / "conf").string() + "\n" + "ServerBin " +
                   (r / "bin").string() + "\n" + "DataDir " + (r / "data").string() + "\n" + "CacheDir " +
                   (r / "cache").string() + "\n" + "StateDir " + (r / "state").string() + "\n" +
                   "RequestRoot " + (r / "spool").string() + "\n" + "TempDir " + (r / "spool/tmp").string() +
                   "\n" + "AccessLog " + (r / "log/access_log").string() + "\n" + "PageLog " +
                   (r / "log/page_log").string() + "\n" + "Printcap " + (r / "state/printcap").string() +
                   "\n" + "DocumentRoot " + std::string(cups_data_dir) + "/doc-root\n");

    const auto cupsd = platform::find_program("cupsd", {"/usr/sbin", "/sbin"});
    if (!cupsd) throw std::runtime_error("cupsd is not installed (Debian package cups-daemon)");
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // execve wants mutable char pointers, so the arguments live in named strings that are filled
    // before the fork; the child then only makes system calls. -f keeps cupsd in the foreground,
    // so pid_ remains the scheduler's own process.
    std::string conf = (r / "conf/cupsd.conf").string(), files = (r / "conf/cups-files.conf").string();
    std::string arg0 = "cupsd", f = "-f", c = "-c", s = "-s";
    char* argv[] = {arg0.data(), f.data(), c.data(), conf.data(), s.data(), files.data(), nullptr};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The scheduler dies with the test process, even when that is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, no death signal would ever come; the changed
        // parent id reveals that case.
        if (::getppid() != parent) ::_exit(127);
        const int in = ::open("/dev/null", O_RDONLY), out = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(pipe_fds[1], 2);
        ::execve(cupsd->c_str(), argv, environ);
        ::_exit(127);
    }
    // The parent gives up its write end whether or not the fork worked: while it stayed open, the
    // reader would never see end of file after cupsd exits.
    const int rc = pid_ < 0 ? -1 : 0;
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        throw std::runtime_error("could not start cupsd");
    }
    log_fd_ = pipe_fds[0];
    log_reader_ = std::thread([this] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(log_fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(log_mutex_);
            // End of file and a read error both finish the log. The flag lets a waiter give up at
            // once instead of sitting out its time limit.
            if (n <= 0) {
                log_ended_ = true;
                log_changed_.notify_all();
                return;
            }
            log_.append(buf, static_cast<std::size_t>(n));
            log_changed_.notify_all();
        }
    });
    // The scheduler logs this once its socket listens.
    if (!wait_for_log("Listening to ")) {
        const std::string text = log();
        stop();
        throw std::runtime_error("the private cupsd did not start:\n" + text);
    }
    ::setenv("CUPS_SERVER", socket.c_str(), 1);
    ::setenv("CUPS_SERVERROOT", (r / "conf").c_str(), 1);

    // These calls reach the private scheduler through the variables just set, so they cannot move
    // above them. A constructor that throws gets no destructor call, and destroying a joinable
    // std::thread ends the program, hence the explicit stop() before the rethrow.
    try {
        add_queue("Plain", "file:///dev/null", {"-E"});
        add_queue("Described", "file:///dev/null", {"-E", "-D", "Front desk printer"});
        add_queue("Stopped", "file:///dev/null");
    } catch (...) {
        stop();
        throw;
    }
}

// May be called twice, since pid_ becomes -1 and the thread is no longer joinable. The join
// follows the kill because the reader returns only when the pipe's write side is closed. The log
// text is kept and can still be read.
void CupsBench::stop_scheduler() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (log_reader_.joinable()) log_reader_.join();
}

void CupsBench::stop() {
    stop_scheduler();
    // Closed only after the reader has been joined, so the thread cannot read a descriptor number
    // that something else has reused.
    if (log_fd_ >= 0) ::close(log_fd_);
    log_fd_ = -1;
    ::unsetenv("CUPS_SERVER");
    ::unsetenv("CUPS_SERVERROOT");
}

std::string CupsBench::log() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

// Searches the whole log from the start, so text logged before the call counts and a repeated
// message is satisfied by its first occurrence. The wait also wakes when the log ends, so the text
// is looked up again to tell success from a stopped daemon.
bool CupsBench::wait_for_log(const std::string& text) {
    std::unique_lock lock(log_mutex_);
    return log_changed_.wait_for(lock, std::chrono::seconds(60), [&] {
        return log_.find(text) != std::string::npos || log_ended_;
    }) && log_.find(text) != std::string::npos;
}

void CupsBench::set_usb_printers(const std::vector<FakeUsbPrinter>& printers) {
    std::string list;
    fs::remove_all(root() / "sysfs");
    fs::create_directories(root() / "sysfs");
    int n = 0;
    for (const auto& p : printers) {
        list += "direct " + p.uri + " \"Fake printer\" \"Fake printer USB\" \"" + p.device_id + "\" \"\"\n";
        // A printer without a serial is offered by the backend but gets no bus folder and uses up
        // no number: if the first of two has none, the second becomes 1-1.
        if (p.serial.empty()) continue;
        const fs::path dev = root() / "sysfs" / ("1-" + std::to_string(++n));
        fs::create_directories(dev);
        write_file(dev / "idVendor", p.vendor_id + "\n");
        write_file(dev / "idProduct", p.product_id + "\n");
        write_file(dev / "serial", p.serial + "\n");
    }
    write_file(root() / "usb-devices", list);
}

platform::ProcessOutcome CupsBench::run(const std::string& tool, const std::vector<std::string>& args) {
    platform::ProcessRequest request;
    request.program = tool;
    request.args = args;
    request.time_limit = std::chrono::seconds(60);
    auto outcome = platform::run_process(request);
    if (!outcome) throw std::runtime_error("could not run " + tool + ": " + outcome.error().message());
    if (!outcome->success()) {
        std::string line = tool;
        for (const auto& a : args) line += " " + a;
        throw std::runtime_error(line + " failed: " + outcome->err);
    }
    return *outcome;
}

void CupsBench::add_queue(const std::string& name, const std::string& uri,
                          const std::vector<std::string>& extra) {
    // The extra options must follow -p: lpadmin takes -E after the queue name as enable and
    // accept, but before it as a request for encryption.
    std::vector<std::string> args{"-p", name, "-v", uri};
    args.insert(args.end(), extra.begin(), extra.end());
    run("lpadmin", args);
}

namespace {
// Takes the word after the 14 characters of the phrase: "request id is Plain-12 (1 file(s))" gives
// "Plain-12". If no space follows the id, the rest of the text is taken.
std::string request_id(const std::string& out) {
    const auto at = out.find("request id is ");
    if (at == std::string::npos) throw std::runtime_error("lp printed no request id: " + out);
    const auto start = at + 14;
    return out.substr(start, out.find(' ', start) - start);
}
}  // namespace

fs::path CupsBench::add_raw_file_queue(const std::string& name) {
    // Backends run as the unprivileged "lp" user: the folder must be theirs to write.
    const fs::path folder = root() / "devices";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    const fs::path device = folder / name;
    add_queue(name, "capture:" + device.string(), {"-E"});
    return device;
}

bool CupsBench::wait_for_job(const std::string& id) {
    // Cuts at the last dash because queue names may hold dashes themselves: "front-desk-7" gives
    // 7. The brackets in the searched text keep job 1 from matching job 11.
    return wait_for_log("[Job " + id.substr(id.rfind('-') + 1) + "] Job completed.");
}

std::string CupsBench::hold_job(const std::string& queue) {
    return request_id(
        run("lp", {"-d", queue, "-H", "hold", "-o", "raw", (root() / "conf/cupsd.conf").string()}).out);
}

std::string CupsBench::print_job(const std::string& queue) {
    const std::string id = request_id(run("lp", {"-d", queue, (root() / "conf/cupsd.conf").string()}).out);
    const std::string number = id.substr(id.rfind('-') + 1);
    // On a disabled queue the job does not complete, and this throws once wait_for_log gives up.
    if (!wait_for_log("[Job " + number + "] Job completed."))
        throw std::runtime_error("job " + id + " did not complete");
    return id;
}

}  // namespace quorvex::testing
