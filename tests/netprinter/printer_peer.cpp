#include "printer_peer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace quorvex::netprinter::test {

PrinterPeer::PrinterPeer(const json::Value& scenario, const std::string& bind) {
    std::ofstream(dir_ / "scenario.json") << json::write(scenario);
    const std::string scenario_path = (dir_ / "scenario.json").string();
    const std::string log_path = (dir_ / "requests.jsonl").string();
    std::ofstream(log_path).flush();
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Dies with the test process, even when that is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("python3", "python3", QUORVEX_PRINTER_PEER, scenario_path.c_str(), log_path.c_str(),
                 bind.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;  // blocks until the peer listens
    ::close(out[0]);
    if (line.rfind("listening ", 0) == 0) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(10)));
}

PrinterPeer::~PrinterPeer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::vector<json::Value> PrinterPeer::requests() const {
    std::vector<json::Value> out;
    std::ifstream in(dir_ / "requests.jsonl");
    for (std::string line; std::getline(in, line);) {
        if (auto v = json::parse(line)) out.push_back(*v);
    }
    return out;
}

std::vector<std::string> PrinterPeer::request_lines() const {
    std::vector<std::string> out;
    for (const auto& r : requests()) out.push_back(r["line"].get<std::string>());
    return out;
}

}  // namespace quorvex::netprinter::test
