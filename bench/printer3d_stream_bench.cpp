// Streaming a G-code file under supervised control: 20,000 short lines to a printer on a
// pseudo-terminal that answers each line with "ok" after 1 ms of processing, beside a bare loop
// that writes the same framed lines to the same kind of printer and waits for each ok, in the same
// run. Target: at least 0.8x the anchor's lines per second. Also the peak memory of starting a
// 100 MiB stream (reading, checking and packing its commands); target at most 1.5x the file.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "cpu_time.h"
#include "platform/data_layout.h"
#include "printer3d/control.h"
#include "printer3d/service.h"
#include "testing/pty_peer.h"

namespace {

using namespace quorvex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quorvex::bench::status_bytes;
constexpr int line_count = 20000;

std::string command(int i) {
    return "G1 X" + std::to_string(i % 100) + " Y" + std::to_string(i % 37);
}

// Answers every complete line with "ok" after 1 ms of processing.
testing::PtyPeer::Options ok_printer() {
    auto pending = std::make_shared<std::string>();
    return {.greeting = "",
            .respond =
                [pending](std::string_view received) {
                    *pending += received;
                    std::string out;
                    for (std::size_t end; (end = pending->find('\n')) != std::string::npos;) {
                        pending->erase(0, end + 1);
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        out += "ok\n";
                    }
                    return out;
                },
            .read = true};
}

// The anchor: the framed lines written one by one through a raw descriptor, each ok awaited.
double bare_lines_per_second(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    std::string pending;
    const auto t0 = Clock::now();
    for (int i = 0; i < line_count; ++i) {
        const std::string line = *printer3d::frame_stream_line(1, i, command(i)) + "\n";
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        while (pending.find('\n') == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) break;
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        pending.erase(0, pending.find('\n') + 1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(fd);
    return line_count / seconds;
}

void BM_StreamTwentyThousandLines(benchmark::State& state) {
    ::setenv("QUORVEX_NO_HARDWARE", "0", 1);  // only the bench's own pseudo-terminals are opened
    const fs::path dir = fs::temp_directory_path() / ("quorvex-stream-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "lines.gcode";
    {
        std::ofstream out(file);
        for (int i = 0; i < line_count; ++i) out << command(i) << '\n';
    }
    double streamed = 0, bare = 0;
    for (auto _ : state) {
        testing::PtyPeer printer(ok_printer());
        const platform::DataLayout layout(dir);
        printer3d::Printer3dService service(layout);
        auto& control = service.control();
        if (!service.control_connect(printer.path(), true)) {
            state.SkipWithError("could not connect");
            break;
        }
        // The opening's queries answered before the stream starts.
        while (control.snapshot()->status.last_line_age_ms == std::nullopt) std::this_thread::yield();
        const auto t0 = Clock::now();
        if (!control.act(
                printer3d::ControlAction{printer3d::control_action::StartStream{file.string(), true}})) {
            state.SkipWithError("could not start the stream");
            break;
        }
        for (;;) {
            const auto s = control.snapshot();
            if (s->job && !printer3d::job_is_active(s->job->state)) {
                if (s->job->state != printer3d::ControlJobState::DONE)
                    state.SkipWithError("the stream did not end DONE");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        streamed = line_count / std::chrono::duration<double>(Clock::now() - t0).count();
        (void)control.disconnect(true);
        testing::PtyPeer anchor_printer(ok_printer());
        bare = bare_lines_per_second(anchor_printer.path());
    }
    state.counters["stream_lines_per_s"] = streamed;
    state.counters["anchor_lines_per_s"] = bare;
    state.counters["ratio"] = streamed / bare;
    state.counters["target"] = 0.8;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void BM_StartAHundredMebibyteStream(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("quorvex-stream-mem-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "big.gcode";
    std::uint64_t size = 0;
    {
        std::ofstream out(file);
        for (int i = 0; size < (100ull << 20); ++i) {
            const std::string line = command(i) + (i % 5 == 0 ? " ; comment\n" : "\n");
            out << line;
            size += line.size();
        }
    }
    double peak = 0;
    std::size_t commands = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = status_bytes("VmRSS:");
        {
            auto read = printer3d::read_stream_file(file.string());
            commands = read ? (*read)->size() : 0;
        }
        peak = status_bytes("VmHWM:") - before;
    }
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["peak_to_file"] = peak / static_cast<double>(size);
    state.counters["target"] = 1.5;
    state.counters["commands"] = static_cast<double>(commands);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

BENCHMARK(BM_StreamTwentyThousandLines)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartAHundredMebibyteStream)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
