/*
 * The forked child's hook sends one byte through a pipe on reaching the wanted step and then
 * sleeps, while the parent blocks on that byte before it kills and reaps the child.
 */
#include "testing/kill_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvex::testing {
namespace {

// The child's side, set before its operation starts.
int report_fd = -1;
WriteStep held_step = WriteStep::Create;
std::string held_name;

int hold_open(const std::filesystem::path& target, WriteStep step) {
    // An empty held_name is found in every file name, so the step alone then decides.
    if (step != held_step || target.filename().string().find(held_name) == std::string::npos) return 0;
    const char reached = 'x';
    (void)::write(report_fd, &reached, 1);
    for (;;) ::pause();  // until the parent's SIGKILL
}

}  // namespace

bool kill_child_at_write_step(WriteStep step, const std::string& name_part,
                              const std::function<void()>& operation) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(fds[0]);
        // Set after the fork, so the parent's copies stay unchanged.
        report_fd = fds[1];
        held_step = step;
        held_name = name_part;
        set_write_step_hook(hold_open);
        operation();
        ::_exit(0);
    }
    ::close(fds[1]);
    char reached = 0;
    ssize_t got = 0;
    do {
        // Gives 1 for the hook's byte, or 0 once the child exits without sending it; that end of
        // file comes only because the parent closed its own write end first.
        got = ::read(fds[0], &reached, 1);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    if (got == 1) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return got == 1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace quorvex::testing
