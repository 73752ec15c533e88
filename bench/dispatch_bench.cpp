// Dispatcher round trips through the real quorvex-web: calls per second with one and eight
// clients on keep-alive connections, beside a bare libmicrohttpd echo server in a child process
// with the same threading, which marks what the library itself allows, and each
// server's CPU time per call. BM_QuitAckBesideEcho alternates the two in short rounds and gives
// the median ratio, the figure to read on a machine whose load comes and goes. Needs QUORVEX_WEB_BIN
// (defaults to ./quorvex-web).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Target {
    int port = 0;
    std::string key;
};

// The real binary on a fresh data directory.
struct WebServer {
    pid_t pid = -1;
    Target target;
    std::filesystem::path data;

    WebServer() {
        const char* bin = std::getenv("QUORVEX_WEB_BIN");
        std::string path = bin ? bin : "./quorvex-web";
        data = std::filesystem::temp_directory_path() / ("quorvex-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(data);
        std::vector<std::string> vars{"XDG_DATA_HOME=" + data.string(), "QUORVEX_WEB_PORT=0",
                                      "QUORVEX_LOG=error", "HOME=" + data.string()};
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
        if (p != std::string::npos) target.port = std::atoi(line.c_str() + p + 10);
        auto k = line.find("key=");
        if (k != std::string::npos) target.key = line.substr(k + 4);
    }
    ~WebServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
    }
};

// Answers every request with its own body, with quorvex-web's threading and time-outs.
struct EchoServer {
    struct Body {
        std::string text;
    };
    MHD_Daemon* daemon = nullptr;
    Target target;

    static MHD_Result answer(void*, MHD_Connection* connection, const char*, const char*, const char*,
                             const char* upload, size_t* upload_size, void** state) {
        if (*state == nullptr) {
            *state = new Body;
            return MHD_YES;
        }
        auto* body = static_cast<Body*>(*state);
        if (*upload_size > 0) {
            body->text.append(upload, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        MHD_Response* response =
            MHD_create_response_from_buffer(body->text.size(), body->text.data(), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }
    static void completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<Body*>(*state);
        *state = nullptr;
    }

    // Runs the daemon in a child process of its own, as quorvex-web runs in its own: threads of one
    // process switch without changing address space, which would flatter the echo. Made before
    // any thread of this process starts (see main), so the fork is safe.
    pid_t pid = -1;

    EchoServer() {
        int port_pipe[2], life_pipe[2];
        if (pipe(port_pipe) != 0 || pipe(life_pipe) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(port_pipe[0]);
            close(life_pipe[1]);
            start_daemon();
            const int port = target.port;
            (void)!write(port_pipe[1], &port, sizeof port);
            close(port_pipe[1]);
            char c;
            while (read(life_pipe[0], &c, 1) > 0) {
            }  // until the bench ends
            if (daemon) MHD_stop_daemon(daemon);
            _exit(0);
        }
        close(port_pipe[1]);
        close(life_pipe[0]);
        life_fd = life_pipe[1];
        int port = 0;
        if (pid > 0 && read(port_pipe[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port))
            target.port = port;
        close(port_pipe[0]);
    }
    int life_fd = -1;

    void start_daemon() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
        daemon =
            MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
                             &answer, nullptr, MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
                             MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_TIMEOUT, 30u,
                             MHD_OPTION_NOTIFY_COMPLETED, &completed, nullptr, MHD_OPTION_END);
        if (!daemon) return;
        if (const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)) {
            target.port = info->port;
        }
    }
    ~EchoServer() {
        if (life_fd >= 0) close(life_fd);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

WebServer& web_server() {
    static WebServer s;
    return s;
}

EchoServer& echo_server() {
    static EchoServer s;
    return s;
}

// One keep-alive connection sending "quit_ack" calls and reading each whole reply.
struct Client {
    int fd = -1;
    std::string request;
    std::string buffer;
    explicit Client(const Target& t) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(t.port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        request = "POST /ipc/quit_ack HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(t.port) +
                  "\r\nX-Quorvex-Key: " + t.key +
                  "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    }
    ~Client() { close(fd); }
    bool round_trip() {
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return false;
        char chunk[4096];
        for (;;) {
            const auto head_end = buffer.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                const auto cl = buffer.find("Content-Length: ");
                if (cl == std::string::npos || cl > head_end || buffer.compare(9, 3, "200") != 0)
                    return false;
                const std::size_t length = std::strtoul(buffer.c_str() + cl + 16, nullptr, 10);
                if (buffer.size() >= head_end + 4 + length) {
                    buffer.erase(0, head_end + 4 + length);
                    return true;
                }
            }
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
};

double seconds_of(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return seconds_of(t);
}

double this_process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return seconds_of(t);
}

// User and system time of another process, from /proc (clock ticks).
double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The server's CPU time so far: that of its own process (quorvex-web, the echo's child), or of
// this process less its clients' threads when no process is named.
struct ServerClock {
    pid_t pid = -1;  // the server process; -1: this process less its clients' threads
    std::atomic<double>* clients = nullptr;
    double now() const {
        return pid > 0 ? process_cpu_seconds(pid) : this_process_cpu_seconds() - clients->load();
    }
};

std::atomic<double> client_cpu{0.0};
std::atomic<int> clients_done{0};

// Calls per second and, measured by the first client over the whole run, the server's CPU time
// per call: a figure the machine's other load disturbs far less than the rate.
void run_round_trips(benchmark::State& state, const Target& target, pid_t server_pid) {
    if (target.port == 0) {
        state.SkipWithError("the server did not start (set QUORVEX_WEB_BIN)");
        return;
    }
    Client client(target);
    const ServerClock clock{server_pid, &client_cpu};
    double server_start = 0;
    if (state.thread_index() == 0) {
        client_cpu = 0.0;
        clients_done = 0;
        server_start = clock.now();
    }
    const double own_start = thread_cpu_seconds();
    for (auto _ : state) {
        if (!client.round_trip()) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    const double own = thread_cpu_seconds() - own_start;
    double seen = client_cpu.load();
    while (!client_cpu.compare_exchange_weak(seen, seen + own)) {
    }
    ++clients_done;
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        while (clients_done.load() < state.threads()) std::this_thread::yield();
        const double calls = static_cast<double>(state.iterations()) * state.threads();
        state.counters["server_cpu_us_per_call"] = (clock.now() - server_start) / calls * 1e6;
    }
}

void BM_QuitAckRoundTrip(benchmark::State& state) {
    run_round_trips(state, web_server().target, web_server().pid);
}
void BM_EchoRoundTrip(benchmark::State& state) {
    run_round_trips(state, echo_server().target, echo_server().pid);
}

BENCHMARK(BM_QuitAckRoundTrip)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_EchoRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

// CPU time every thread of a process has run so far, in nanoseconds (the scheduler's count, far
// finer than the clock ticks of /proc/PID/stat).
std::map<std::string, double> thread_run_ns(pid_t pid) {
    std::map<std::string, double> out;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns) out[task.path().filename().string()] = ns;
    }
    return out;
}

// The CPU time the threads ran between two readings, and how many of them carried at least a
// quarter of the busiest one's share (the threads that served the round's connections).
std::pair<double, int> run_between(const std::map<std::string, double>& before,
                                   const std::map<std::string, double>& after) {
    std::vector<double> deltas;
    for (const auto& [tid, ns] : after) {
        auto it = before.find(tid);
        deltas.push_back(ns - (it == before.end() ? 0 : it->second));
    }
    double total = 0, most = 0;
    for (double d : deltas) {
        total += d;
        most = std::max(most, d);
    }
    int busy = 0;
    for (double d : deltas) busy += d >= most / 4 ? 1 : 0;
    return {total, busy};
}

// `clients` keep-alive connections to one server, driven together for a fixed time. Each round
// opens its own connections: which of the server's threads takes which connection is chance, and
// two connections on one thread halve their rate, so a figure from one placement says little.
struct Load {
    const Target& target;
    pid_t pid;
    int count;
    Load(const Target& t, pid_t p, int n) : target(t), pid(p), count(n) {}
    struct Round {
        double calls_per_s = 0;
        double cpu_us_per_call = 0;
        int busy_threads = 0;
        bool ok = true;
    };
    Round run(std::chrono::milliseconds length) {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < count; ++i) clients.push_back(std::make_unique<Client>(target));
        for (auto& c : clients) {
            if (!c->round_trip()) return Round{0, 0, 0, false};  // connected and served once
        }
        std::atomic<bool> stop{false};
        std::atomic<bool> failed{false};
        std::vector<std::uint64_t> counts(clients.size(), 0);
        std::vector<std::thread> threads;
        const auto cpu_start = thread_run_ns(pid);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            threads.emplace_back([&, i] {
                while (!stop.load(std::memory_order_relaxed)) {
                    if (!clients[i]->round_trip()) {
                        failed = true;
                        return;
                    }
                    ++counts[i];
                }
            });
        }
        std::this_thread::sleep_for(length);
        stop = true;
        for (auto& t : threads) t.join();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto [cpu_ns, busy] = run_between(cpu_start, thread_run_ns(pid));
        double calls = 0;
        for (auto c : counts) calls += static_cast<double>(c);
        Round r;
        r.ok = !failed && calls > 0;
        if (r.ok) {
            r.calls_per_s = calls / seconds;
            r.cpu_us_per_call = cpu_ns / calls / 1e3;
            r.busy_threads = busy;
        }
        return r;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// quorvex-web and the echo in alternating short rounds (the first of each pair alternating too),
// so that both see the same load; the medians of the per-round figures. `ratio` is quorvex-web's
// calls per second over the echo's, `cpu_ratio` the echo's CPU per call over quorvex-web's.
void BM_QuitAckBesideEcho(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    const auto& web = web_server();
    const auto& echo = echo_server();
    if (web.target.port == 0 || echo.target.port == 0) {
        state.SkipWithError("a server did not start (set QUORVEX_WEB_BIN)");
        return;
    }
    constexpr int rounds = 15;
    constexpr std::chrono::milliseconds length{300};
    for (auto _ : state) {
        Load ours(web.target, web.pid, clients);
        Load theirs(echo.target, echo.pid, clients);
        ours.run(std::chrono::milliseconds(100));  // warm both up
        theirs.run(std::chrono::milliseconds(100));
        std::vector<double> ratio, cpu_ratio, our_rate, their_rate, our_cpu, their_cpu, our_busy, their_busy;
        for (int r = 0; r < rounds; ++r) {
            Load::Round a, b;
            if (r % 2 == 0) {
                a = ours.run(length);
                b = theirs.run(length);
            } else {
                b = theirs.run(length);
                a = ours.run(length);
            }
            if (!a.ok || !b.ok) {
                state.SkipWithError("round trip failed");
                return;
            }
            ratio.push_back(a.calls_per_s / b.calls_per_s);
            cpu_ratio.push_back(b.cpu_us_per_call / a.cpu_us_per_call);
            our_rate.push_back(a.calls_per_s);
            their_rate.push_back(b.calls_per_s);
            our_cpu.push_back(a.cpu_us_per_call);
            their_cpu.push_back(b.cpu_us_per_call);
            our_busy.push_back(a.busy_threads);
            their_busy.push_back(b.busy_threads);
        }
        state.counters["ratio"] = median(ratio);
        state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
        state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
        state.counters["web_calls_per_s"] = median(our_rate);
        state.counters["echo_calls_per_s"] = median(their_rate);
        state.counters["web_cpu_us"] = median(our_cpu);
        state.counters["echo_cpu_us"] = median(their_cpu);
        state.counters["cpu_ratio"] = median(cpu_ratio);
        state.counters["web_busy_threads"] = median(our_busy);
        state.counters["echo_busy_threads"] = median(their_busy);
    }
}
BENCHMARK(BM_QuitAckBesideEcho)->ArgName("clients")->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    echo_server();  // forked while this process has one thread
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
