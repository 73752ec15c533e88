#pragma once
// The desktop program's suites start it on a private Xvfb display as a child process watched
// through a pidfd (its end is an event to wait for) and read its log until a line appears.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::desktop_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only ends a run that hangs; nothing here measures how fast the program is.
inline constexpr auto overall_limit = 120s;

inline int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A child process watched through a pidfd, so that its end is an event to wait for.
struct Child {
    pid_t pid = -1;
    int pidfd = -1;
    ~Child() { stop(); }
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
               int stderr_fd) {
        pid = fork();
        if (pid == 0) {
            for (const auto& e : env_extra) putenv(const_cast<char*>(e.c_str()));
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(stderr_fd >= 0 ? stderr_fd : null, 2);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        if (pid < 0) return false;
        pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        return pidfd >= 0;
    }
    // How the child ended, once it has (its pidfd is readable): the exit status, or 128 plus the
    // signal that ended it. It is then no longer stopped at the end.
    int end_status() {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
        close(pidfd);
        pid = -1;
        pidfd = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool running() const {
        pollfd p{pidfd, POLLIN, 0};
        return pidfd >= 0 && poll(&p, 1, 0) == 0;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        pollfd p{pidfd, POLLIN, 0};
        if (pidfd < 0 || poll(&p, 1, 10'000) != 1) kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (pidfd >= 0) close(pidfd);
        pid = -1;
        pidfd = -1;
    }
};

// Starts Xvfb on a free display of its own choosing. Xvfb writes the display number once it
// accepts connections. Empty when Xvfb is not installed; a failed start fails the test.
inline std::optional<std::string> start_xvfb(Child& xvfb, std::string& problem) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return std::nullopt;
    int fds[2];
    if (pipe(fds) != 0) {
        problem = "no pipe for Xvfb";
        return "";
    }
    const std::string fd = std::to_string(fds[1]);
    if (!xvfb.start({"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                    {}, -1)) {
        problem = "Xvfb could not be started";
        return "";
    }
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + overall_limit;
    char c = 0;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, remaining_ms(deadline)) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) problem = "Xvfb started but never reported a display";
    return number.empty() ? "" : ":" + number;
}

// Reads the child's log until a line holds `wanted`, the child ends, or the overall limit passes.
// Returns the log read so far; `found` tells which.
inline std::string read_log_until(int fd, const Child& app, const std::string& wanted,
                                  Clock::time_point deadline, bool& found) {
    std::string log;
    found = false;
    char buffer[4096];
    while (!found) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {app.pidfd, POLLIN, 0}};
        if (poll(fds, 2, remaining_ms(deadline)) <= 0) break;  // the limit passed
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;  // the child closed its log: it has ended
            log.append(buffer, static_cast<std::size_t>(n));
            found = log.find(wanted) != std::string::npos;
        } else if (fds[1].revents & POLLIN) {
            break;
        }
    }
    return log;
}

}  // namespace quorvex::desktop_test
