#pragma once
// A scripted controller on the far side of a pseudo-terminal: the code under test opens the
// slave's path like a USB-serial device, and a thread on the master side answers what it writes.
// The master runs in packet mode, so the peer sees the opener's flush (which it makes once the
// port is in raw mode) and sends its greeting only then: nothing it says is flushed away.
// The harness keeps a descriptor of the slave open itself, so the master never reads a hang-up
// between two openers; `hang_up` closes the master, as an unplugged cable would.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "machine/sim.h"

namespace quorvex::testing {

class PtyPeer {
public:
    // The bytes to send back for a chunk the host wrote (may be empty: silence).
    using Responder = std::function<std::string(std::string_view received)>;

    struct Options {
        std::string greeting;  // sent once the opener has flushed the port
        Responder respond;     // none: the peer reads and never answers
        bool read = true;      // false: the peer never reads, so the host's writes fill the pty
        // Asked every few milliseconds for what the peer says unprompted (a controller whose
        // moves finish in time); none: the peer speaks only when written to.
        std::function<std::string()> tick;
    };

    explicit PtyPeer(Options options);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }

    // Everything the host wrote so far.
    std::string received() const;
    // Waits until the host wrote at least `bytes` bytes in all; false after `limit` seconds.
    bool wait_received(std::size_t bytes, int limit_seconds = 30) const;
    // Waits until the peer saw the opener's flush; false after `limit` seconds.
    bool wait_flushed(int limit_seconds = 30) const;
    // Sends bytes to the host now.
    void send(std::string_view bytes) const;
    // Stops the peer and closes the master: the host's port hangs up.
    void hang_up();

private:
    void run();
    void stop();
    bool flushed() const;

    Options options_;
    int master_ = -1;
    int slave_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::string path_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string received_;
    bool flushed_ = false;
    std::thread thread_;
};

// A peer that is this program's simulated GRBL controller: its welcome line as the greeting, and
// every written byte answered as the Virtual ACMER answers it, each reply ending in CR LF; what
// its moves bring later (the acknowledgements of lines that waited for the planner) is sent as it
// comes due on `clock` (the steady clock unless given).
PtyPeer::Options grbl_simulator_peer(machine::SimClock clock = {});

// A peer that answers each whole line the host writes from `replies` (a line is what comes before
// a line feed); other lines get nothing. GRBL's real-time "?" at the start of a line is answered at
// once by the entry "?", if there is one. `greeting` is sent once the opener has flushed the port.
PtyPeer::Options scripted_lines(std::map<std::string, std::string> replies, std::string greeting = "");

}  // namespace quorvex::testing
