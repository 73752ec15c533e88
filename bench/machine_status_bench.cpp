// The GRBL status round trip over a pseudo-terminal whose far side is the simulated controller:
// "?" written, the report read and parsed, the wait returned (`query_fresh_status` on a machine
// entry), beside a bare write + poll + read of the same bytes on a second pty with the same peer,
// measured in the same run. Target: at most 2x the anchor (the wait pauses only after an empty
// read, and a read returns as soon as bytes arrive).
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "machine/adapter.h"
#include "machine/serial.h"
#include "testing/pty_peer.h"

namespace {

using namespace quorvex;
using Clock = std::chrono::steady_clock;

// The anchor: the same bytes through a raw descriptor with nothing around it.
class BareRoundTrip {
public:
    explicit BareRoundTrip(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
        ::tcflush(fd_, TCIOFLUSH);
    }
    ~BareRoundTrip() { ::close(fd_); }
    bool once() {
        if (::write(fd_, "?", 1) != 1) return false;
        char buffer[512];
        std::size_t got = 0;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return false;
            const ssize_t n = ::read(fd_, buffer + got, sizeof buffer - got);
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
            if (got >= 2 && buffer[got - 1] == '\n') return true;
        }
    }

private:
    int fd_;
};

void BM_StatusRoundTrip(benchmark::State& state) {
    ::setenv("QUORVEX_NO_HARDWARE", "0", 1);  // only the bench's own pseudo-terminals are opened
    testing::PtyPeer machine_peer(testing::grbl_simulator_peer());
    testing::PtyPeer anchor_peer(testing::grbl_simulator_peer());
    machine::MachineEntry entry;
    entry.id = "bench";
    entry.serial_opener = machine::serial_port_opener();
    if (!machine::open_machine_link(entry, machine_peer.path(), 115200)) {
        state.SkipWithError("could not open the pty");
        return;
    }
    anchor_peer.wait_flushed();
    BareRoundTrip anchor(anchor_peer.path());
    anchor.once();  // the greeting's flush is behind us
    Clock::duration status_time{}, anchor_time{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!machine::query_fresh_status(entry)) state.SkipWithError("status query failed");
        const auto t1 = Clock::now();
        if (!anchor.once()) state.SkipWithError("bare round trip failed");
        const auto t2 = Clock::now();
        status_time += t1 - t0;
        anchor_time += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double status_us = std::chrono::duration<double, std::micro>(status_time).count() / n;
    const double anchor_us = std::chrono::duration<double, std::micro>(anchor_time).count() / n;
    state.counters["status_us"] = status_us;
    state.counters["anchor_us"] = anchor_us;
    state.counters["ratio"] = status_us / anchor_us;
    state.counters["target"] = 2.0;
}
BENCHMARK(BM_StatusRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
