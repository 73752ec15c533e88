// Dispatcher round trips through the real quorvex-web: calls per second with one and eight
// clients on keep-alive connections. Needs QUORVEX_WEB_BIN (defaults to ./quorvex-web).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string key;
    std::filesystem::path data;

    Server() {
        const char* bin = std::getenv("QUORVEX_WEB_BIN");
        std::string path = bin ? bin : "./quorvex-web";
        data = std::filesystem::temp_directory_path() / ("quorvex-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(data);
        std::vector<std::string> vars{"XDG_DATA_HOME=" + data.string(), "QUORVEX_WEB_PORT=0", "QUORVEX_LOG=error",
                                      "HOME=" + data.string()};
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
        close(fds[1]);
        std::string line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(fds[0]);
        auto p = line.find("127.0.0.1:");
        if (p != std::string::npos) port = std::atoi(line.c_str() + p + 10);
        auto k = line.find("key=");
        if (k != std::string::npos) key = line.substr(k + 4);
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
};

Server& server() {
    static Server s;
    return s;
}

// One keep-alive connection sending "quit_ack" calls.
struct Client {
    int fd = -1;
    std::string request;
    explicit Client(const Server& s) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(s.port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        request = "POST /ipc/quit_ack HTTP/1.1\r\nHost: x\r\nX-Quorvex-Key: " + s.key +
                  "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    }
    ~Client() { close(fd); }
    bool round_trip() {
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
        std::string got;
        char buf[4096];
        // The reply is small: read until the body "null" has arrived.
        while (got.find("\r\n\r\nnull") == std::string::npos) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
};

void BM_QuitAckRoundTrip(benchmark::State& state) {
    Server& s = server();
    if (s.port == 0) {
        state.SkipWithError("quorvex-web did not start (set QUORVEX_WEB_BIN)");
        return;
    }
    Client client(s);
    for (auto _ : state) {
        if (!client.round_trip()) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuitAckRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
