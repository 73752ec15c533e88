/*
 * Starts a dbus-daemon of its own on a socket in the given folder and keeps it as a child process
 * for the object's lifetime. The constructor writes the bus configuration, builds the child's
 * environment, forks, and then blocks on a pipe until the daemon prints its address or exits.
 * Pipe, fork and bus start-up failures land in problem_ and leave address_ empty, while filesystem
 * errors throw. Callers look at problem() before using address() or lock_default_collection(),
 * which both need the running bus.
 */
#include "testing/private_keyring.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace quorvex::testing {
namespace fs = std::filesystem;
namespace {

constexpr const char* keyring_password = "private-keyring-password";

// The temporary stream closes at the end of the statement, so the file is complete on disk before
// the daemon is forked to read it.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

}  // namespace

PrivateKeyring::PrivateKeyring(const fs::path& dir, bool with_secret_service) : dir_(dir) {
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "data");
    // XDG_RUNTIME_DIR has to be accessible to its owner alone, so this folder's mode is narrowed
    // after creation instead of being left to the umask.
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    fs::create_directories(dir / "services");
    // Stays empty without the Secret Service: the configuration then names no service folder, and
    // the bus has nothing to activate.
    std::string service_dir;
    if (with_secret_service) {
        // Started by the bus when first asked for, as a desktop session starts it; the password
        // comes on standard input, as a login manager hands it over.
        write_text(
            dir / "services" / "org.freedesktop.secrets.service",
            std::string("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sh -c \"printf %s ") +
                keyring_password +
                " | exec gnome-keyring-daemon --unlock --foreground --components=secrets\"\n");
        service_dir = "  <servicedir>" + (dir / "services").string() + "</servicedir>\n";
    }
    // The socket lives in `dir`, so its full path must fit a Unix socket address (108 bytes on
    // Linux).
    write_text(dir / "bus.conf",
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n  "
               "<type>session</type>\n  <listen>unix:path=" +
                   (dir / "bus").string() + "</listen>\n" + service_dir +
                   "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n "
                   "   <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");

    // The daemon's environment, which the keyring inherits: its folders here, no display.
    std::vector<std::string> vars;
    // Variables set again below are dropped here, because with two HOME entries getenv would find
    // the inherited one first. "HOME=/root" gives the name "HOME". The display variables are
    // dropped and not set again.
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        if (name == "HOME" || name == "XDG_DATA_HOME" || name == "XDG_RUNTIME_DIR" ||
            name == "XDG_CONFIG_HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
            name == "DBUS_SESSION_BUS_ADDRESS") {
            continue;
        }
        vars.push_back(v);
    }
    vars.push_back("HOME=" + (dir / "home").string());
    vars.push_back("XDG_DATA_HOME=" + (dir / "data").string());
    vars.push_back("XDG_CONFIG_HOME=" + (dir / "home" / ".config").string());
    vars.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
    // These pointers lead into the strings of `vars`, which must not change before execve.
    // Everything is built before the fork, since the child of a threaded process may not allocate
    // memory reliably.
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = "/usr/bin/dbus-daemon";
    std::string config = "--config-file=" + (dir / "bus.conf").string();
    std::string nofork = "--nofork", nopid = "--nopidfile", print = "--print-address";
    char* argv[] = {program.data(), config.data(), nofork.data(), nopid.data(), print.data(), nullptr};

    int fds[2];
    // Close-on-exec drops both pipe ends in the daemon; only the copy that dup2 makes as its
    // standard output survives.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        problem_ = "pipe failed";
        return;
    }
    const pid_t parent = ::getpid();
    bus_ = ::fork();
    if (bus_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal is not sent if the parent ended before prctl ran, and a changed parent
        // id reveals that case. Linux ties the signal to the forking thread, so the object must be
        // made on a thread that outlives it.
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(fds[1], 1);
        ::dup2(null, 2);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (bus_ < 0) {
        ::close(fds[0]);
        problem_ = "fork failed";
        return;
    }
    // The bus prints its address once it listens.
    std::string line;
    // The parent has closed its write end, so a child that exits without printing ends this loop
    // at end of file instead of blocking it.
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(fds[0]);
    // A listening bus prints something like "unix:path=/tmp/t/bus,guid=12ab". On failure bus_
    // stays set, so the destructor still reaps the child.
    if (line.find("guid=") == std::string::npos) {
        problem_ = "the private session bus did not start: " + line;
        return;
    }
    address_ = "unix:path=" + (dir / "bus").string();
}

PrivateKeyring::~PrivateKeyring() {
    // The keyring daemon ends when its bus goes.
    if (bus_ > 0) {
        ::kill(bus_, SIGTERM);
        // Waits for the bus to be gone, so no zombie is left; an interrupted wait is repeated.
        while (::waitpid(bus_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string PrivateKeyring::lock_default_collection() const {
    platform::ProcessRequest r;
    r.program = "dbus-send";
    // --print-reply makes dbus-send wait for the answer, so the lock call has been handled on
    // return and an error reply shows in the exit code.
    r.args = {"--session",
              "--dest=org.freedesktop.secrets",
              "--type=method_call",
              "--print-reply",
              "/org/freedesktop/secrets",
              "org.freedesktop.Secret.Service.Lock",
              "array:objpath:/org/freedesktop/secrets/collection/login"};
    r.env = {{"DBUS_SESSION_BUS_ADDRESS", address_}};
    auto run = platform::run_process(r);
    if (!run) return run.error().message();
    if (run->exit_code != 0) return run->out + run->err;
    return {};
}

}  // namespace quorvex::testing
