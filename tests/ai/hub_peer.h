/*
 * Starts a Python model hub as a child process on the loopback address and lays out a small model
 * folder for tests that need one already present. The constructor forks the script, then blocks on
 * a pipe until the child prints its port or the pipe closes. The address handed to tests is built
 * from that port, and the destructor kills and reaps the child.
 */
#pragma once
// The loopback model hub of tests/tools/model_hub_peer.py, for the AI studio's tests.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace quorvex::ai::test {

namespace fs = std::filesystem;

// The loopback model hub, started for one test.
class HubPeer {
public:
    explicit HubPeer(const fs::path& control) {
        fs::create_directories(control);
        int out[2];
        if (::pipe(out) != 0) return;
        const pid_t parent = ::getpid();
        const std::string script = (testing::source_dir() / "tests/tools/model_hub_peer.py").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent may have died before the death signal was armed, in which case that
            // signal would never come; a changed parent id shows it.
            if (::getppid() != parent) ::_exit(127);
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("python3", "python3", script.c_str(), control.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // "listening 40123" gives 40123, since the prefix is 10 characters long. With any other
        // first line, or none, the port stays 0.
        if (line.rfind("listening ", 0) == 0) port_ = std::stoi(line.substr(10));
    }
    ~HubPeer() {
        // A pid of -1 means no child, and kill(-1) would signal every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A complete model in the hub cache, as a finished download leaves it.
    static void install_tiny_model(const fs::path& hub) {
        const fs::path model = hub / "models--black-forest-labs--FLUX.2-klein-4B";
        const fs::path snapshot = model / "snapshots/aaaa";
        for (const char* part : {"transformer", "text_encoder", "vae"}) {
            fs::create_directories(snapshot / part);
            std::ofstream(snapshot / part / "model.safetensors") << "weights";
        }
        fs::create_directories(model / "refs");
        std::ofstream(model / "refs/main") << "aaaa";
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quorvex::ai::test
