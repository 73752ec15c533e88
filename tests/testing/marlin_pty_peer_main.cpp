// marlin-pty-peer: serves the Virtual Super Racer on a pseudo-terminal for the tests. Prints
// "PTY <slave path>" as its first line, then answers what is written to the slave, line by line,
// with the simulator's replies ended by LF, until it is killed. Built for the tests only.
// With "--report-received" it also prints "RX <line>" on stdout for each line it receives, flushed
// at once, so a test can wait for a given command to reach the printer (the reader must keep
// reading stdout until the peer ends).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "printer3d/clock.h"
#include "printer3d/marlin_sim.h"

int main(int argc, char** argv) {
    bool report_received = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--report-received") == 0) {
            report_received = true;
        } else {
            std::fprintf(stderr, "usage: %s [--report-received]\n", argv[0]);
            return 2;
        }
    }
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // Raw on the slave side from the start, so nothing the peer sends is echoed back to it before
    // the host sets its own mode. The slave stays open here: the host's closes are no hang-up.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::printf("PTY %s\n", name);
    std::fflush(stdout);

    quorvex::printer3d::MarlinSimLink link(quorvex::printer3d::system_printer3d_clock());
    std::string partial;
    const auto send = [&](const std::string& line) {
        const std::string bytes = line + "\n";
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return;  // nobody reads the slave: the printer talks to an empty room
            }
        }
    };
    for (;;) {
        pollfd p{master, POLLIN, 0};
        (void)::poll(&p, 1, 5);
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            partial.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = partial.find_first_of("\r\n")) != std::string::npos;) {
                const std::string line = partial.substr(0, end);
                partial.erase(0, end + 1);
                if (line.empty()) continue;
                if (report_received) {
                    std::fputs("RX ", stdout);
                    std::fwrite(line.data(), 1, line.size(), stdout);
                    std::fputc('\n', stdout);
                    std::fflush(stdout);
                }
                (void)link.write_line(line);
            }
            if (partial.size() > 4096) partial.clear();
        }
        if (auto lines = link.take_lines()) {
            for (const auto& line : *lines) send(line);
        }
    }
}
