#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "base/utf8.h"

extern char** environ;

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

bool is_executable_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The environment of the child: ours, with LC_ALL=C and the request's own variables.
std::vector<std::string> child_environment(const ProcessRequest& request) {
    if (!request.inherit_environment) {
        std::vector<std::string> env;
        for (const auto& [k, v] : request.env) env.push_back(fmt::format("{}={}", k, v));
        return env;
    }
    std::vector<std::pair<std::string, std::string>> overrides;
    if (request.c_locale) overrides.emplace_back("LC_ALL", "C");
    overrides.insert(overrides.end(), request.env.begin(), request.env.end());
    auto overridden = [&](std::string_view entry) {
        const auto eq = entry.find('=');
        const std::string_view name = entry.substr(0, eq);
        for (const auto& [k, v] : overrides) {
            if (k == name) return true;
        }
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (!overridden(*e)) env.emplace_back(*e);
    }
    // Later entries of the same name replace earlier ones.
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        bool later = false;
        for (std::size_t j = i + 1; j < overrides.size(); ++j)
            later = later || overrides[j].first == overrides[i].first;
        if (!later) env.push_back(overrides[i].first + "=" + overrides[i].second);
    }
    return env;
}

// Reads what is there without blocking; false at end of file. Past `cap` bytes in `into` it
// keeps nothing more, sets `over` and returns false.
// Reads what `fd` holds into `into`, keeping only its last `cap` bytes; the same answers as drain.
bool drain_tail(int fd, std::string& into, std::optional<std::size_t> cap) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            if (cap && into.size() > *cap) into.erase(0, into.size() - *cap);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? true : false;
    }
}

bool drain(int fd, std::string& into, std::optional<std::size_t> cap = std::nullopt, bool* over = nullptr) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            const auto got = static_cast<std::size_t>(n);
            if (cap && into.size() + got > *cap) {
                into.append(buf, *cap - into.size());
                if (over) *over = true;
                return false;
            }
            into.append(buf, got);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? true : false;
    }
}

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

// The tool's three standard streams; -1 is /dev/null.
struct ChildFds {
    int in = -1, out = -1, err = -1;
};

// Starts the tool with the descriptors in place, in a process group of its own.
tl::expected<pid_t, std::error_code> spawn_child(const ProcessRequest& request, const fs::path& program,
                                                 ChildFds fds) {
    SpawnSetup setup;
    if (fds.in >= 0)
        ::posix_spawn_file_actions_adddup2(&setup.actions, fds.in, 0);
    else
        ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (fds.out >= 0)
        ::posix_spawn_file_actions_adddup2(&setup.actions, fds.out, 1);
    else
        ::posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    if (fds.err >= 0)
        ::posix_spawn_file_actions_adddup2(&setup.actions, fds.err, 2);
    else
        ::posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors this process opened without close-on-exec (sockets of the web shell, device
    // handles) must not leak into the tool.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // Own process group (so the time limit can end the tool's children too), default signal
    // dispositions and an empty mask whatever this process ignores or blocks.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setpgroup(&setup.attr, 0);
    ::posix_spawnattr_setsigdefault(&setup.attr, &all);
    ::posix_spawnattr_setsigmask(&setup.attr, &none);
    ::posix_spawnattr_setflags(&setup.attr,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_text;
    argv_text.push_back(request.program);
    argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_text = child_environment(request);
    std::vector<char*> envp;
    envp.reserve(env_text.size() + 1);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) return tl::unexpected(std::error_code(rc, std::generic_category()));
    return pid;
}

// Standard input from bytes: a socket pair rather than a pipe, so that writing to a tool that
// has already closed its end fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE here.
// Without input bytes both ends hold nothing (the tool reads /dev/null).
tl::expected<std::pair<UniqueFd, UniqueFd>, std::error_code> input_pair(const ProcessRequest& request) {
    if (!request.stdin_text) return std::pair<UniqueFd, UniqueFd>{};
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return tl::unexpected(last_error());
    UniqueFd child_end(pair[0]), our_end(pair[1]);
    ::shutdown(child_end.get(), SHUT_WR);
    return std::pair{std::move(child_end), std::move(our_end)};
}

// Writes what it can of `rest` without blocking; closes `fd` (end of file for the tool) once all
// is written or the tool stopped reading (the rest is dropped).
void write_input(UniqueFd& fd, std::string_view& rest) {
    while (fd.get() >= 0 && !rest.empty()) {
        const ssize_t n = ::send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            rest.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        break;
    }
    fd.reset();
}

}  // namespace

// When the pipe holds more than two reads, all but its last `chunk` bytes are moved to /dev/null
// unread: only the tail is kept, and the chunk still read is longer than the tail, so what is
// kept is the same text. The kernel hands the pipe's pages over without copying them.
bool skip_to_last_chunk(int pipe_fd, int null_fd, std::size_t chunk, ErrTail& err) {
    int held = 0;
    if (null_fd < 0 || ::ioctl(pipe_fd, FIONREAD, &held) != 0 || static_cast<std::size_t>(held) <= 2 * chunk)
        return false;
    const ssize_t moved =
        ::splice(pipe_fd, nullptr, null_fd, nullptr, static_cast<std::size_t>(held) - chunk, SPLICE_F_MOVE);
    if (moved <= 0) return false;
    err.skipped();
    return true;
}

void ErrTail::skipped() {
    pending_.clear();
    skip_partial_ = true;
    std::lock_guard lock(mutex_);
    text_.clear();
}

void ErrTail::append(std::string_view chunk) {
    // After a gap, the chunk may begin inside a character whose start was dropped: its
    // continuation bytes are not text of their own.
    if (skip_partial_) {
        std::size_t lead = 0;
        while (lead < chunk.size() && lead < 3 && (static_cast<unsigned char>(chunk[lead]) & 0xC0) == 0x80)
            ++lead;
        chunk.remove_prefix(lead);
        skip_partial_ = false;
    }
    // The start of a character the previous chunk left unfinished goes in front of this one.
    std::string joined;
    if (!pending_.empty()) {
        joined = std::move(pending_);
        joined.append(chunk);
        chunk = joined;
    }
    const std::size_t carry = utf8_unfinished_tail(chunk);
    const std::string_view whole = chunk.substr(0, chunk.size() - carry);
    // A tool's output is nearly always valid (mostly ASCII): it is then copied as it stands,
    // without a decoded copy, so a flood costs little more than its reads.
    std::string decoded;
    const bool valid = is_valid_utf8(whole);
    if (!valid) decoded = lossy_utf8(whole);
    {
        std::lock_guard lock(mutex_);
        text_.append(valid ? whole : std::string_view(decoded));
        if (text_.size() > grow_limit) {
            std::size_t cut = text_.size() - keep;
            while (cut < text_.size() && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) ++cut;
            text_.erase(0, cut);
        }
    }
    pending_.assign(chunk.substr(chunk.size() - carry));
}

void ErrTail::finish() {
    if (pending_.empty()) return;
    const std::string decoded = lossy_utf8(pending_);
    pending_.clear();
    std::lock_guard lock(mutex_);
    text_ += decoded;
}

void ProcessStopper::stop() {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    spawned_.wait(lock, [&] { return !spawning_; });
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

void ProcessStopper::begin_spawn() {
    std::lock_guard lock(mutex_);
    spawning_ = true;
}

bool ProcessStopper::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool ProcessStopper::attach(int pid) {
    std::lock_guard lock(mutex_);
    spawning_ = false;
    spawned_.notify_all();
    if (stopped_) {
        if (pid > 0) ::kill(-pid, SIGKILL);
        return false;
    }
    pid_ = pid;
    return true;
}

void ProcessStopper::detach() {
    std::lock_guard lock(mutex_);
    pid_ = 0;
}

std::string ProcessOutcome::status_text() const {
    if (exit_code) return fmt::format("exit status: {}", *exit_code);
    if (signal) return fmt::format("signal: {}", *signal);
    return "unknown status";
}

std::optional<fs::path> find_program(const std::string& program, const std::vector<fs::path>& fallback_dirs) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) {
        return is_executable_file(program) ? std::optional<fs::path>(program) : std::nullopt;
    }
    const char* path_env = std::getenv("PATH");
    const std::string path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
    std::vector<fs::path> dirs;
    for (std::size_t start = 0;;) {
        const auto colon = path.find(':', start);
        const std::string dir =
            path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        dirs.emplace_back(dir.empty() ? "." : dir);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    for (const auto& d : fallback_dirs) {
        bool listed = false;
        for (const auto& e : dirs) listed = listed || e == d;
        if (!listed) dirs.push_back(d);
    }
    for (const auto& d : dirs) {
        fs::path candidate = d / program;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

tl::expected<ProcessOutcome, std::error_code> run_process(const ProcessRequest& request) {
    const auto program = find_program(request.program, request.fallback_dirs);
    if (!program) return tl::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));

    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return tl::unexpected(last_error());
    UniqueFd out_r(out_pipe[0]), out_w(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return tl::unexpected(last_error());
    UniqueFd err_r(err_pipe[0]), err_w(err_pipe[1]);

    auto input = input_pair(request);
    if (!input) return tl::unexpected(input.error());
    // Named members, not a structured binding: clang 14 cannot capture a binding in a lambda.
    UniqueFd in_r = std::move(input->first);
    UniqueFd in_w = std::move(input->second);

    if (request.stopper) request.stopper->begin_spawn();
    auto spawned = spawn_child(request, *program, {in_r.get(), out_w.get(), err_w.get()});
    if (request.stopper) request.stopper->attach(spawned ? *spawned : 0);
    if (!spawned) return tl::unexpected(spawned.error());
    const pid_t pid = *spawned;
    out_w.reset();
    err_w.reset();
    in_r.reset();
    std::string_view to_write =
        request.stdin_text ? std::string_view(*request.stdin_text) : std::string_view();
    auto write_some = [&] { write_input(in_w, to_write); };
    if (in_w.get() >= 0) write_some();

    // Wakes when the tool itself ends, even while a child of it keeps the pipes open.
    UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ::fcntl(out_r.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_r.get(), F_SETFL, O_NONBLOCK);

    ProcessOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + request.time_limit;
    bool out_open = true, err_open = true, exited = false;
    auto stop_at_cap = [&] {
        outcome.out_limit_reached = true;
        out_open = false;
        ::kill(-pid, SIGKILL);
    };
    while (!exited && (out_open || err_open || exit_fd.get() >= 0)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.timed_out = true;
            break;
        }
        pollfd fds[4];
        nfds_t n = 0;
        if (in_w.get() >= 0) fds[n++] = {in_w.get(), POLLOUT, 0};
        if (out_open) fds[n++] = {out_r.get(), POLLIN, 0};
        if (err_open) fds[n++] = {err_r.get(), POLLIN, 0};
        if (exit_fd.get() >= 0) fds[n++] = {exit_fd.get(), POLLIN, 0};
        const int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 60000)));
        if (ready < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < n && ready > 0; ++i) {
            if (!fds[i].revents) continue;
            if (in_w.get() >= 0 && fds[i].fd == in_w.get())
                write_some();
            else if (fds[i].fd == out_r.get()) {
                bool over = false;
                out_open = drain(out_r.get(), outcome.out, request.max_out_bytes, &over);
                if (over) stop_at_cap();
            } else if (fds[i].fd == err_r.get())
                err_open = drain_tail(err_r.get(), outcome.err, request.max_err_bytes);
            else
                exited = true;
        }
        if (!out_open && !err_open && exit_fd.get() < 0) break;  // no pidfd: end of output ends the wait
    }
    if (outcome.timed_out && request.leave_running_at_time_limit) {
        if (request.stopper) request.stopper->detach();  // the tool is reaped elsewhere, any time
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        outcome.err +=
            fmt::format("{} was still running after {} seconds and was left running.", request.program,
                        std::chrono::duration<double>(request.time_limit).count());
        return outcome;
    }
    if (outcome.timed_out) {
        ::kill(-pid, SIGKILL);
    } else {
        // Whatever the tool wrote before it ended is in the pipes already.
        bool over = false;
        if (out_open) drain(out_r.get(), outcome.out, request.max_out_bytes, &over);
        if (over) outcome.out_limit_reached = true;
        if (err_open) drain_tail(err_r.get(), outcome.err, request.max_err_bytes);
    }
    int status = 0;
    // Before the tool is reaped, so that a stop can no longer reach a reused group id.
    if (request.stopper) request.stopper->detach();
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        outcome.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    if (outcome.timed_out) {
        if (!outcome.err.empty() && outcome.err.back() != '\n') outcome.err += '\n';
        outcome.err += fmt::format("{} did not finish within {} seconds and was stopped.", request.program,
                                   std::chrono::duration<double>(request.time_limit).count());
    }
    return outcome;
}

tl::expected<WatchOutcome, std::error_code> run_watched_process(const ProcessRequest& request,
                                                                const ProcessWatch& watch, ErrTail& err) {
    const auto program = find_program(request.program, request.fallback_dirs);
    if (!program) {
        // A tool named by its path says why it cannot run (a file without execute permission).
        if (request.program.find('/') != std::string::npos && ::access(request.program.c_str(), X_OK) != 0)
            return tl::unexpected(last_error());
        return tl::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return tl::unexpected(last_error());
    UniqueFd err_r(err_pipe[0]), err_w(err_pipe[1]);
    // A larger pipe and larger reads: a tool that floods its standard error then waits on the
    // runner far less often (the size is a request; the default pipe works the same, slower).
    (void)::fcntl(err_r.get(), F_SETPIPE_SZ, 1 << 20);
    const bool big_pipe = ::fcntl(err_r.get(), F_GETPIPE_SZ) >= (1 << 20);
    auto input = input_pair(request);
    if (!input) return tl::unexpected(input.error());
    // Named members, not a structured binding: clang 14 cannot capture a binding in a lambda.
    UniqueFd in_r = std::move(input->first);
    UniqueFd in_w = std::move(input->second);
    auto spawned = spawn_child(request, *program, {in_r.get(), -1, err_w.get()});
    if (!spawned) return tl::unexpected(spawned.error());
    const pid_t pid = *spawned;
    err_w.reset();
    in_r.reset();
    std::string_view to_write =
        request.stdin_text ? std::string_view(*request.stdin_text) : std::string_view();
    write_input(in_w, to_write);

    std::thread reader([fd = std::move(err_r), &err, big_pipe]() mutable {
        std::vector<char> buf(std::size_t{64} * 1024);
        const UniqueFd null_sink(big_pipe ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1);
        for (;;) {
            const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
            if (n > 0) {
                err.append(std::string_view(buf.data(), static_cast<std::size_t>(n)));
                // A read short of the buffer emptied the pipe. Blocking in the next read at once
                // would have the tool wake this thread on every one of its writes — for a tool
                // flooding its standard error, that wakeup costs the tool more than the bytes do.
                // A short pause lets a large pipe fill, so one wakeup carries many writes; it
                // delays nothing anyone sees (the text is looked at every poll interval, and the
                // end of the stream at most this much later). A pipe left small would fill too
                // soon and stall the tool, so then the reader blocks at once as before.
                if (big_pipe && static_cast<std::size_t>(n) < buf.size()) {
                    std::this_thread::sleep_for(std::chrono::microseconds(250));
                    skip_to_last_chunk(fd.get(), null_sink.get(), buf.size(), err);
                }
            } else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        err.finish();
    });

    // Kills what is left of the tool's group (its own children too), then reaps the tool.
    auto kill_and_reap = [&] {
        ::kill(-pid, SIGKILL);
        in_w.reset();
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    };
    // Readable once the tool has ended, so the pause between two looks ends with it and a tool
    // that finishes is answered at once rather than at the next look. Without it (a kernel
    // older than 5.3) the pause runs its full length.
    const UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    WatchOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // WNOWAIT: the tool stays a zombie, so its group id cannot be taken by another process
        // before the group is killed.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            outcome.end = WatchEnd::lost;
            outcome.error = last_error();
            ::kill(-pid, SIGKILL);  // the tool may be gone, but its group must not hold the pipe
            break;
        }
        if (info.si_pid == pid) {
            outcome.wait_status = kill_and_reap();
            break;
        }
        if (watch.cancel && watch.cancel->load(std::memory_order_seq_cst)) {
            outcome.end = WatchEnd::cancelled;
            kill_and_reap();
            break;
        }
        if (time_limit_passed(std::chrono::steady_clock::now() - start, request.time_limit)) {
            outcome.end = WatchEnd::timed_out;
            kill_and_reap();
            break;
        }
        if (watch.on_poll) err.with_text(watch.on_poll);
        // The pause until the next look, spent writing the rest of the input when there is some;
        // it ends early when the tool ends.
        const auto next = std::chrono::steady_clock::now() + watch.poll_interval;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                next - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p[2] = {{ended.get(), POLLIN, 0}, {in_w.get(), POLLOUT, 0}};
            const int ready = ::poll(p, in_w.get() >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (ready <= 0) continue;
            if (p[0].revents != 0) break;
            if (p[1].revents != 0) write_input(in_w, to_write);
        }
    }
    in_w.reset();
    reader.join();
    return outcome;
}

}  // namespace quorvex::platform
