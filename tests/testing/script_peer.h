#pragma once
// A test peer written in Python (tests/tools/*.py), run as a child of the test.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quorvex::testing {

// `python3 <script> <args>…`, started for one test and killed after it (and with the test
// process, however that ends). The script prints "listening PORT" once it accepts connections.
class ScriptPeer {
public:
    ScriptPeer(const std::string& script, const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0) return;
        const pid_t parent = ::getpid();
        std::vector<std::string> argv{"python3", script};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> c_argv;
        for (auto& a : argv) c_argv.push_back(a.data());
        c_argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execvp("python3", c_argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;  // until the peer listens
        ::close(out[0]);
        if (line.rfind("listening ", 0) == 0) port_ = std::stoi(line.substr(10));
    }
    ~ScriptPeer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ScriptPeer(const ScriptPeer&) = delete;
    ScriptPeer& operator=(const ScriptPeer&) = delete;
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quorvex::testing
