#pragma once
// The speed anchor of the mesh benches: CPU seconds of one `admesh -e` run (read the file and
// match its edges exactly) on an STL file, as a waited-for child; NaN when it did not run cleanly.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>

extern char** environ;

namespace quorvex::bench {

inline double admesh_exact_seconds(const std::string& file) {
    char* argv[] = {const_cast<char*>("admesh"), const_cast<char*>("-e"), const_cast<char*>(file.c_str()),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/admesh", &actions, nullptr, argv, environ) != 0) return NAN;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return NAN;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace quorvex::bench
