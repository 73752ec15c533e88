#pragma once
// Stand-ins for the desktop's launchers (xdg-open, gio, gdbus, an application's executable): shell
// scripts in a folder of their own that record how they were run. Nothing real can be opened in a
// test run, so these are the one mock of the suite.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace quorvex::handoff::testing {

class FakeTools {
public:
    // The folder to put on $PATH, alone: the scripts name the system's own tools by full path.
    const std::filesystem::path& bin() const { return bin_.path(); }

    // A tool that writes its name, each argument in <> and its LC_ALL to <rec>/<name>.log, prints
    // <rec>/<name>.stderr on standard error and exits with the status in <rec>/<name>.exit.
    std::filesystem::path add(const std::string& name) {
        const auto p = bin_ / name;
        const std::string rec = rec_.path().string();
        std::ofstream(p) << "#!/bin/sh\n"
                         << "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done; "
                         << "printf 'LC_ALL=%s\\n' \"$LC_ALL\"; } > '" << rec << "/" << name << ".log'\n"
                         << "/bin/cat '" << rec << "/" << name << ".stderr' >&2 2>/dev/null\n"
                         << "exit $(/bin/cat '" << rec << "/" << name << ".exit' 2>/dev/null || echo 0)\n";
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p;
    }

    void exits(const std::string& tool, int status, const std::string& stderr_text = "") {
        std::ofstream(rec_ / (tool + ".exit")) << status;
        std::ofstream(rec_ / (tool + ".stderr"), std::ios::binary) << stderr_text;
    }

    // The recorded lines of the tool's last run (the first is its bare name); empty when it has not
    // run since the last look.
    std::vector<std::string> ran(const std::string& tool) {
        std::ifstream in(rec_ / (tool + ".log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (!lines.empty()) lines.front() = std::filesystem::path(lines.front()).filename().string();
        std::filesystem::remove(rec_ / (tool + ".log"));
        return lines;
    }

private:
    quorvex::testing::TempDir bin_, rec_;
};

}  // namespace quorvex::handoff::testing
