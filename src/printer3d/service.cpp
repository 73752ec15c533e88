/*
 * Keeps one printer link alive on a background thread. Connecting builds a shared session and
 * starts the poll loop, which steps the session under its lock and waits for bytes outside it. The
 * service mutex is taken before the session mutex, and the poll thread must be joined with the
 * session mutex free. Status readers take neither: they load the last published view.
 */
#include "printer3d/service.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "machine/serial.h"

namespace quorvex::printer3d {
namespace {

using namespace std::chrono_literals;
constexpr auto poll_period = 100ms;

}  // namespace

// Resetting to -1 makes repeated calls harmless; otherwise a second close could hit a reused
// descriptor number.
void SharedSession::close_readable() {
    if (readable_fd >= 0) ::close(readable_fd);
    readable_fd = -1;
}

// Needs the session mutex, or sole ownership of the session. The view is replaced whole, so a
// reader keeps a consistent older one.
void SharedSession::show_locked() {
    shown.store(std::make_shared<const Printer3dLinkView>(printer3d_link_view(session)));
}

SharedSession::~SharedSession() {
    close_readable();
}

void printer3d_poll_loop(const std::shared_ptr<SharedSession>& shared,
                         const std::shared_ptr<std::atomic<bool>>& stop, Printer3dClock& clock) {
    while (!stop->load()) {
        {
            const ShowingLock lock(*shared);
            (void)printer3d_link_step(shared->session, clock.now());
            if (!shared->session.link) {
                // The duplicate shares the port's advisory lock: the port is free once both are closed.
                shared->close_readable();
                return;
            }
        }
        if (shared->readable_fd >= 0) {
            // Waits for bytes outside the session lock; a hang-up wakes it at once too.
            pollfd p{shared->readable_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(poll_period.count()));
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
                // The next step reads the failure; avoid spinning if it somehow does not.
                clock.sleep_for(poll_period / 10);
            }
        } else {
            clock.sleep_for(poll_period);
        }
    }
}

void close_printer3d_link(Printer3dLinkHandle handle) {
    handle.stop_requested->store(true);
    // Joined before the session mutex is taken, because the thread needs that mutex to finish its
    // turn. A loop that already returned on a lost link must still be joined: destroying a
    // joinable std::thread ends the process.
    if (handle.poll_thread.joinable()) handle.poll_thread.join();
    const std::lock_guard lock(handle.session->mutex);
    handle.session->session.link.reset();
    handle.session->close_readable();
}

Printer3dService::~Printer3dService() {
    disconnect();
}

// Expects mutex_ held. No handle passes, a live link is refused, and a handle whose link the poll
// loop has lost is cleaned up to make room.
Status Printer3dService::close_lost_locked() {
    if (!handle_) return {};
    {
        const std::lock_guard session_lock(handle_->session->mutex);
        if (handle_->session->session.link) {
            return fail(AppError::invalid_input("a 3D printer is already connected; disconnect it first"));
        }
    }
    close_printer3d_link(std::move(*handle_));
    handle_.reset();
    return {};
}

Result<Printer3dLinkSnapshot> Printer3dService::start_locked(std::unique_ptr<machine::MachineLink> link,
                                                             const std::string& path, int readable_fd) {
    auto shared = std::make_shared<SharedSession>();
    // Stored before anything can fail, so the session's destructor closes it on the early return.
    shared->readable_fd = readable_fd;
    auto session = open_printer3d_session(std::move(link), path, clock_.now(), false);
    if (!session) return fail(session.error());
    shared->session = std::move(*session);
    shared->show_locked();  // no other thread has the session yet
    auto stop = std::make_shared<std::atomic<bool>>(false);
    Printer3dLinkHandle handle{shared, stop, {}};
    handle.poll_thread = std::thread(printer3d_poll_loop, shared, stop, std::ref(clock_));
    Printer3dLinkSnapshot snapshot;
    {
        const ShowingLock session_lock(*shared);
        snapshot = printer3d_link_snapshot_at(shared->session, clock_.now());
    }
    handle_ = std::move(handle);
    return snapshot;
}

Result<Printer3dLinkSnapshot> Printer3dService::connect(const std::string& path) {
    const std::lock_guard lock(mutex_);
    // Declared after the lock, so it is destroyed first, while mutex_ is still held.
    const ShowHandleOnExit show{*this};
    if (auto closed = close_lost_locked(); !closed) return fail(closed.error());
    auto opened = machine::open_serial_port(path, printer3d_baud);
    if (!opened) return fail(opened.error());
    // The duplicate serves the poll loop's waiting while the link keeps its own descriptor;
    // close-on-exec keeps it out of programs the process starts.
    const int fd = ::fcntl((*opened)->port_fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(AppError::io_errno(errno));
    return start_locked(std::move(*opened), path, fd);
}

Result<Printer3dLinkSnapshot> Printer3dService::connect_link(std::unique_ptr<machine::MachineLink> link,
                                                             const std::string& path, int readable_fd) {
    const std::lock_guard lock(mutex_);
    const ShowHandleOnExit show{*this};
    if (auto closed = close_lost_locked(); !closed) {
        // This call owns readable_fd even when it refuses; past this point the session closes it.
        if (readable_fd >= 0) ::close(readable_fd);
        return fail(closed.error());
    }
    return start_locked(std::move(link), path, readable_fd);
}

Printer3dLinkSnapshot Printer3dService::disconnect() {
    const std::lock_guard lock(mutex_);
    // Cleared first, so snapshot reports no link while the thread is still being joined.
    shown_.store(nullptr);
    if (handle_) {
        close_printer3d_link(std::move(*handle_));
        handle_.reset();
    }
    return {};
}

Printer3dLinkSnapshot Printer3dService::snapshot() {
    // No mutex is taken, so a slow connect cannot hold up a status query. The loaded pointer keeps
    // the session alive if disconnect runs meanwhile.
    const auto shared = shown_.load();
    if (!shared) return {};
    const auto view = shared->shown.load();
    if (!view) return {};  // not reached: a session shows itself before the service shows it
    return view->at(clock_.now());
}

Result<ControlSnapshot> Printer3dService::control_connect(const std::string& target, bool supervised) {
    // Under the service's lock, as a status connect in progress must finish before this is decided.
    bool linked = false;
    {
        const std::lock_guard lock(mutex_);
        if (handle_) {
            const std::lock_guard session_lock(handle_->session->mutex);
            linked = static_cast<bool>(handle_->session->session.link);
        }
    }
    // mutex_ is already released, so connect and disconnect are not blocked for as long as this
    // call takes.
    return control_.connect(target, supervised, linked);
}

}  // namespace quorvex::printer3d
