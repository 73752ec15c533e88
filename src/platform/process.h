#pragma once
// The one way the program runs an outside tool (CUPS tools, xdg-open, slicers, AI tools).
//
// A tool gets an argument list, never a shell line; its standard input is /dev/null, or a text
// written to it and then closed; standard output and standard error are captured (standard output
// up to a cap when asked); it runs in the C locale (unless asked not to) so that
// parsers of its English output hold; it runs in a process group of its own, and when it outlives its time
// limit the whole group is killed, so a hung tool never holds a worker. Safe from any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace quorvex::platform {

// Lets another thread end a running tool: `stop()` kills the whole process group of the tool
// running under it, and of any tool started under it afterwards, at once. The group is never
// killed after the tool has been reaped, so its id cannot have been reused. Safe from any thread.
class ProcessStopper {
public:
    void stop();
    bool stopped() const;

    // For the runner, just before it starts the tool: until attach(), stop() waits, so a quit
    // that stops the runner mid-start cannot end the program before the tool's group is killed.
    void begin_spawn();
    // For the runner: the tool `pid` (its group's leader; 0 when it did not start) runs under this
    // stopper. False when stop() came first: the group has then been killed here.
    bool attach(int pid);
    // For the runner, before it reaps the tool.
    void detach();

private:
    mutable std::mutex mutex_;
    std::condition_variable spawned_;
    int pid_ = 0;
    bool stopped_ = false;
    bool spawning_ = false;
};

struct ProcessRequest {
    // A bare name is looked up on $PATH, then in `fallback_dirs`; a name with a "/" is used as is.
    std::string program;
    std::vector<std::string> args;  // after the program name
    std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
    // Administration tools (lpadmin, lpinfo) live in sbin folders that a user's $PATH often lacks.
    std::vector<std::filesystem::path> fallback_dirs{"/usr/sbin", "/sbin"};
    // At the time limit, stop waiting but leave the tool running (a launcher such as xdg-open may
    // stay in the foreground with the program it opened); it is reaped when it ends.
    bool leave_running_at_time_limit = false;
    // Set on top of the inherited environment (after LC_ALL=C, so a caller may override it).
    std::vector<std::pair<std::string, std::string>> env;
    // LC_ALL=C for tools whose output is parsed. A launcher (xdg-open) passes its environment on to
    // the program it opens, which must come up in the user's own language: it keeps ours as it is.
    bool c_locale = true;
    // Written to the tool's standard input, which is then closed (end of file). Without it the
    // standard input is /dev/null. A tool that stops reading early is not an error: the rest is
    // dropped. Secrets belong here rather than in `args`, which every user can read in /proc.
    std::optional<std::string> stdin_text;
    // Keep at most this many bytes of standard output. A tool that writes more is killed with its
    // process group at once, so its output never grows this process past the cap.
    std::optional<std::size_t> max_out_bytes;
    // Keep at most this many bytes of standard error, the last ones (where a tool's final error
    // line is); the rest is read and dropped, and the tool runs on.
    std::optional<std::size_t> max_err_bytes;
    // Ends the tool from another thread (quitting while a download runs); the outcome then says
    // the tool was ended by a signal.
    ProcessStopper* stopper = nullptr;
    // False: the tool starts from an empty environment holding only `env` (a tool that must not
    // see this process's variables, such as a transfer given a secret).
    bool inherit_environment = true;
};

struct ProcessOutcome {
    std::string out;               // raw bytes of standard output
    std::string err;               // raw bytes of standard error; a time-limit note is appended when stopped
    std::optional<int> exit_code;  // set when the tool ended normally
    std::optional<int> signal;     // set when a signal ended it (SIGKILL after the time limit)
    bool timed_out = false;        // the time limit passed (the tool was stopped, or left running when asked)
    bool out_limit_reached = false;  // standard output went past `max_out_bytes`; the tool was killed

    bool success() const { return exit_code && *exit_code == 0; }
    // "exit status: 1" or "signal: 9".
    std::string status_text() const;
};

// Runs the tool and waits for it. Fails only when it could not be started: the operating
// system's error (no such file when the program was not found or is not executable).
tl::expected<ProcessOutcome, std::error_code> run_process(const ProcessRequest& request);

// The standard-error text of a watched tool, kept to a bounded tail: past `grow_limit` bytes it
// is cut back to its last `keep` bytes, the cut moved forward to a character start so the text
// stays valid UTF-8. Chunks are decoded as UTF-8 (invalid sequences become U+FFFD); a character
// split across two chunks is carried over rather than broken. Safe from any thread.
class ErrTail {
public:
    static constexpr std::size_t grow_limit = 8192;
    static constexpr std::size_t keep = 4096;

    void append(std::string_view chunk);
    // Bytes after the last chunk were dropped unread: the text so far and an unfinished
    // character are no longer next to what follows, so they go.
    void skipped();
    // The rest of a character left unfinished at the end of the stream becomes U+FFFD.
    void finish();
    // Calls `f` with the text under the lock.
    template <class F>
    auto with_text(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(static_cast<const std::string&>(text_));
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
    std::string pending_;        // the first bytes of a character whose rest has not arrived yet
    bool skip_partial_ = false;  // the next chunk follows a gap
};

// The watched tool's reader, after a pause: when the pipe `pipe_fd` holds more than two chunks, all
// but its last `chunk` bytes go to `null_fd` unread and `err` is told of the gap. True when some
// were skipped.
bool skip_to_last_chunk(int pipe_fd, int null_fd, std::size_t chunk, ErrTail& err);

// How a watched tool ended.
enum class WatchEnd {
    exited,     // by itself; `wait_status` says how
    cancelled,  // the cancel flag was seen; the tool's process group was killed
    timed_out,  // the time limit passed; the tool's process group was killed
    lost,       // asking whether the tool had ended failed; `error` says why
};

struct WatchOutcome {
    WatchEnd end = WatchEnd::exited;
    int wait_status = 0;  // the raw status of waitpid when `end` is exited
    std::error_code error;
};

// What the watcher of a long tool run (the AI tools) polls between its looks at the tool.
struct ProcessWatch {
    const std::atomic<bool>* cancel = nullptr;  // read every poll without a lock
    std::chrono::milliseconds poll_interval{200};
    // Called on the polling thread after each look, with the standard-error tail under its lock.
    std::function<void(const std::string& err_tail)> on_poll;
};

// True only when `elapsed` is past `limit`: a time equal to the limit is not over it.
constexpr bool time_limit_passed(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds limit) {
    return elapsed > limit;
}

// Runs a tool that may take hours and follows it: standard output goes to /dev/null, standard
// error is read by a thread of its own into `err`, the tool's whole process group is killed when
// the cancel flag is set, when `request.time_limit` has passed, and once the tool itself has
// ended (so a grandchild holding the standard-error pipe can neither keep the call waiting nor
// run on). Returns after the tool has been waited for (unless lost) and the reader has ended.
// Fails only when the tool could not be started. `max_out_bytes` and
// `leave_running_at_time_limit` do not apply.
tl::expected<WatchOutcome, std::error_code> run_watched_process(const ProcessRequest& request,
                                                                const ProcessWatch& watch, ErrTail& err);

// Where a bare program name resolves (the lookup run_process uses), if anywhere.
std::optional<std::filesystem::path> find_program(const std::string& program,
                                                  const std::vector<std::filesystem::path>& fallback_dirs);

}  // namespace quorvex::platform
