/*
 * A thread polls the pty master and a stop pipe, records what the host writes and sends back what
 * the Options callbacks return. The callbacks run on that thread, while received_ and flushed_ are
 * shared with waiting callers under mutex_ and announced through changed_. stop() wakes the thread
 * through the pipe and joins it, and has to come before the master is closed. The two functions at
 * the end build Options whose callbacks keep their state behind a shared_ptr, so copies of a
 * callback work on the same state.
 */
#include "testing/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "machine/sim.h"

namespace quorvex::testing {

namespace {

void write_all(int fd, std::string_view bytes) {
    // A write may take only part of the bytes, so the rest is offered again until nothing is left.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the master went away: nothing more to say
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

PtyPeer::PtyPeer(Options options) : options_(std::move(options)) {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    path_ = name;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    int on = 1;
    // In packet mode each read from the master begins with a status byte. It is switched on before
    // anyone can learn the path, so the opener's flush is not missed.
    if (::ioctl(master_, TIOCPKT, &on) != 0) throw std::runtime_error("TIOCPKT failed");
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Started last, because run() uses options_, master_ and stop_pipe_ without a lock; they must
    // not change while it runs.
    thread_ = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer() {
    stop();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

void PtyPeer::stop() {
    // After a join the thread is no longer joinable, so the destructor may call this again after
    // hang_up().
    if (!thread_.joinable()) return;
    const char b = 1;
    (void)!::write(stop_pipe_[1], &b, 1);
    thread_.join();
}

void PtyPeer::hang_up() {
    stop();
    ::close(master_);
    // Keeps the destructor from closing the same number twice, when it may already belong to
    // another file.
    master_ = -1;
}

void PtyPeer::run() {
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0},
                         {master_, static_cast<short>(options_.read ? POLLIN : 0), 0}};
        // Without a tick there is nothing to do on a timer, so the poll sleeps until the host
        // writes or stop() is called.
        const int ready = ::poll(fds, 2, options_.tick ? 5 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        // Anything said before the opener's flush could be discarded by it, so the tick waits for
        // that flush.
        if (options_.tick && flushed()) {
            const std::string said = options_.tick();
            if (!said.empty()) write_all(master_, said);
        }
        if (!(fds[1].revents & POLLIN)) continue;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        const auto status = static_cast<unsigned char>(buffer[0]);
        if (status != TIOCPKT_DATA) {
            bool greet = false;
            if (status & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) {
                std::lock_guard lock(mutex_);
                // Only the first flush earns the greeting; later ones change nothing. The greeting
                // is written after the waiters are notified, so wait_flushed() can return before
                // it has gone out.
                greet = !flushed_;
                flushed_ = true;
            }
            changed_.notify_all();
            if (greet && !options_.greeting.empty()) write_all(master_, options_.greeting);
            continue;
        }
        // The first byte is the status: "G0\n" from a raw port arrives as four bytes, of which
        // three are data.
        const std::string_view data(buffer + 1, static_cast<std::size_t>(n - 1));
        {
            std::lock_guard lock(mutex_);
            received_ += data;
        }
        changed_.notify_all();
        // The chunk is already in received_, so a host that has read the reply can rely on its
        // request being recorded. The lock is free here, so the responder may call received().
        if (options_.respond) {
            const std::string reply = options_.respond(data);
            if (!reply.empty()) write_all(master_, reply);
        }
    }
}

std::string PtyPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool PtyPeer::wait_received(std::size_t bytes, int limit_seconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(limit_seconds),
                             [&] { return received_.size() >= bytes; });
}

bool PtyPeer::wait_flushed(int limit_seconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(limit_seconds), [&] { return flushed_; });
}

// Writes on the caller's thread without a lock, so its order against a reply being written at the
// same moment is not fixed. After hang_up() the bytes are dropped silently.
void PtyPeer::send(std::string_view bytes) const {
    write_all(master_, bytes);
}

bool PtyPeer::flushed() const {
    std::lock_guard lock(mutex_);
    return flushed_;
}

PtyPeer::Options grbl_simulator_peer(machine::SimClock clock) {
    auto sim = std::make_shared<machine::GrblSimLink>(std::move(clock));
    std::string greeting;
    const auto welcome = sim->take_lines();
    for (const auto& line : *welcome) greeting += line + "\r\n";
    // Both callbacks hold the same simulator and are called from the peer's one thread, so it
    // needs no lock here.
    return {greeting,
            [sim](std::string_view received) {
                std::string reply;
                for (const auto& line : sim->feed(received)) reply += line + "\r\n";
                return reply;
            },
            true,
            [sim] {
                std::string said;
                for (const auto& line : sim->feed({})) said += line + "\r\n";
                return said;
            }};
}

PtyPeer::Options scripted_lines(std::map<std::string, std::string> replies, std::string greeting) {
    // Holds an unfinished line between chunks: "G2" followed by "8\n" is looked up as "G28".
    auto pending = std::make_shared<std::string>();
    return {.greeting = std::move(greeting),
            .respond = [replies = std::move(replies), pending](std::string_view received) {
                std::string out;
                for (const char c : received) {
                    // Inside a line "?" is ordinary text. At the start it is consumed, so "?\n"
                    // answers "?" and then looks up the empty line. A carriage return stays part
                    // of the key.
                    if (c == '?' && pending->empty()) {
                        if (const auto f = replies.find("?"); f != replies.end()) out += f->second;
                        continue;
                    }
                    if (c != '\n') {
                        *pending += c;
                        continue;
                    }
                    if (const auto f = replies.find(*pending); f != replies.end()) out += f->second;
                    pending->clear();
                }
                return out;
            }};
}

}  // namespace quorvex::testing
