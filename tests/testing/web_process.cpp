/*
 * Launches a server binary as a child process and exchanges plain HTTP with it over loopback. The
 * constructor builds the child's environment, forks, and reads one line from the child's standard
 * output, which yields the port and the key. The request helpers depend on those two values, so
 * check started() before using them. The destructor ends the child and reaps it.
 */
#include "testing/web_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace quorvex::testing {

// Status stays 0 when the connection fails or no complete header block arrives, so callers can
// tell that from an HTTP error.
HttpReply http_request(int port, const std::string& method, const std::string& path, const std::string& body,
                       const std::map<std::string, std::string>& headers) {
    HttpReply reply;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return reply;
    }
    std::string req = method + " " + path + " HTTP/1.1\r\nConnection: close\r\n";
    if (!headers.contains("Host")) req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    // send may take only part of the request, so the loop resumes at the first unsent byte.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would kill
    // the test program.
    while (sent < req.size()) {
        ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buf[65536];
    // Reads until the peer closes, which the Connection: close header asks for; the reply's own
    // length is not consulted.
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) return reply;
    std::string head = raw.substr(0, head_end);
    std::sscanf(head.c_str(), "HTTP/1.1 %d", &reply.status);
    auto ct = head.find("Content-Type: ");
    // 14 is the length of "Content-Type: ". If this is the last header, the find gives npos and
    // the huge count is clamped by substr to the end of head.
    if (ct != std::string::npos) reply.content_type = head.substr(ct + 14, head.find("\r\n", ct) - ct - 14);
    reply.body = raw.substr(head_end + 4);
    return reply;
}

WebProcess::WebProcess(const std::string& binary, const std::filesystem::path& data_home,
                       const std::map<std::string, std::string>& env, const std::vector<std::string>& unset,
                       const std::filesystem::path& log_file) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("XDG_DATA_HOME=", 0) == 0 || v.rfind("QUORVEX_WEB_PORT=", 0) == 0 ||
            v.rfind("QUORVEX_NO_HARDWARE=", 0) == 0) {
            continue;
        }
        // A variable the caller sets replaces the inherited one (getenv would find the first).
        if (env.count(v.substr(0, v.find('='))) != 0) continue;
        if (std::find(unset.begin(), unset.end(), v.substr(0, v.find('='))) != unset.end()) continue;
        vars.push_back(v);
    }
    vars.push_back("XDG_DATA_HOME=" + data_home.string());
    vars.push_back("QUORVEX_WEB_PORT=0");
    // No test program reaches a real USB or serial device unless a test turns the switch off itself.
    if (env.count("QUORVEX_NO_HARDWARE") == 0) vars.push_back("QUORVEX_NO_HARDWARE=1");
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    // These pointers reach into the strings of vars, so vars must not change from here until
    // execve.
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string path = binary;
    char* argv[] = {path.data(), nullptr};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server dies with the test process, even when that is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent id reveals that.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(pipe_fds[1], 1);
        if (!log_file.empty()) {
            // O_CLOEXEC closes this descriptor at execve, while the copy on 2 stays open.
            const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (log >= 0) ::dup2(log, 2);
        }
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::execve(binary.c_str(), argv, envp.data());
        ::_exit(127);
    }
    const int rc = pid_ < 0 ? -1 : 0;
    ::close(pipe_fds[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(pipe_fds[0]);
        return;
    }
    // With the parent's write end closed, a child that exits silently gives end of file here, not
    // an endless wait.
    std::string line;
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(pipe_fds[0]);
    const std::string prefix = "quorvex-web listening on http://127.0.0.1:";
    // Any other line leaves port_ at 0, but pid_ stays set, so the destructor still stops the
    // child.
    if (line.rfind(prefix, 0) != 0) return;
    // atoi stops at the first non-digit: "8123 key=abc" gives port 8123 and key "abc".
    port_ = std::atoi(line.c_str() + prefix.size());
    auto k = line.find(" key=");
    if (k != std::string::npos) key_ = line.substr(k + 5);
}

WebProcess::~WebProcess() {
    // The check matters because kill with -1 would signal every process it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

HttpReply WebProcess::ipc(const std::string& command, const std::string& json_body) const {
    return http_request(port_, "POST", "/ipc/" + command, json_body, {{"X-Quorvex-Key", key_}});
}

json::Value WebProcess::ok(const std::string& command, const std::string& json_body) const {
    auto r = ipc(command, json_body);
    // EXPECT records the failure and carries on, so the caller still gets a value.
    EXPECT_EQ(r.status, 200) << command << ": " << r.body;
    auto v = json::parse(r.body);
    return v ? *v : json::Value();
}

std::string WebProcess::refused(const std::string& command, const std::string& json_body) const {
    auto r = ipc(command, json_body);
    EXPECT_EQ(r.status, 400) << command << ": " << r.body;
    auto v = json::parse(r.body);
    // A JSON string is returned unquoted; any other body comes back raw.
    return v && v->is_string() ? v->get<std::string>() : r.body;
}

}  // namespace quorvex::testing
