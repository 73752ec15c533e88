#pragma once
// The speed anchor of the mesh benches: CPU seconds of one admesh run on an STL file, as a
// waited-for child; NaN when it did not run cleanly.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

extern char** environ;

namespace quorvex::bench {

// `options` go before the file name.
inline double admesh_seconds(const std::vector<std::string>& options, const std::string& file) {
    std::vector<char*> argv{const_cast<char*>("admesh")};
    for (const std::string& o : options) argv.push_back(const_cast<char*>(o.c_str()));
    argv.push_back(const_cast<char*>(file.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/admesh", &actions, nullptr, argv.data(), environ) != 0) return NAN;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return NAN;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// `admesh -e`: read the file and match its edges exactly.
inline double admesh_exact_seconds(const std::string& file) {
    return admesh_seconds({"-e"}, file);
}

}  // namespace quorvex::bench
