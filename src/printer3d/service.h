#pragma once
// The `printer3d` module, file by file (its tier and uses are in src/README.md): Marlin 3D printers on a
// serial port: the one clock of their links (`clock`: the monotonic present and a sleep, which tests move),
// the Virtual Super Racer (`marlin_sim`: `MarlinSimulator` on its simulated clock, `MarlinSimLink` serving it
// as a machine link, and the read-only capture of the real printer its report queries replay), the read-only
// status link (`session`: `Printer3dSession` with its step, query rotation, silence and loss, the report-only
// sender `send_marlin_status_query` and the `Printer3dLinkSnapshot` record) a G-code file as a stream and a
// heat plan read it (`gcode_file`: the bounded read, the command rule, the commands packed in one buffer with
// the first unsendable one, the heater commands and `HeatPlan`), supervised control (`control`:
// `ControlSession` with its worker step, the card listing, SD jobs, the framed stream of a file with its
// resends and faults, the append-only supervised log, the `ControlSnapshot` record and the `ControlAction`
// request; `control_actions`: the operator's actions, the two-part stop that writes M112 under the session
// lock alone, and `Printer3dControl`, the one control session with its worker thread) and `Printer3dService`
// (`service`: the one status link, its poll thread that waits for the port without the session lock, and the
// supervised control beside it).
//
// The 3D printer status link the front end opens: at most one session, stepped by a poll thread
// of its own, and `Printer3dService`, which the printer3d commands call. Lock order: the link's
// mutex, then the session's (supervised control has its own pair, `Printer3dControl`); the poll thread takes
// only the session's, and never while it waits for the port.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/app_error.h"
#include "platform/data_layout.h"
#include "printer3d/clock.h"
#include "printer3d/control.h"
#include "printer3d/session.h"

namespace quorvex::printer3d {

// The baud rate the status link opens a port at.
inline constexpr std::uint32_t printer3d_baud = 115200;

struct SharedSession {
    std::mutex mutex;
    Printer3dSession session;
    int readable_fd = -1;  // a duplicate of the serial port, polled without the lock; -1 otherwise
    // What the session showed when its lock was last released through a `ShowingLock`.
    std::atomic<std::shared_ptr<const Printer3dLinkView>> shown;
    void show_locked();
    void close_readable();
    ~SharedSession();
};

struct Printer3dLinkHandle {
    std::shared_ptr<SharedSession> session;
    std::shared_ptr<std::atomic<bool>> stop_requested;
    std::thread poll_thread;
};

// Steps the session every 100 ms (sooner when the port has bytes) until asked to stop or the link
// is lost.
void printer3d_poll_loop(const std::shared_ptr<SharedSession>& session,
                         const std::shared_ptr<std::atomic<bool>>& stop, Printer3dClock& clock);
// Stops and joins the handle's thread and drops its link.
void close_printer3d_link(Printer3dLinkHandle handle);

class Printer3dService {
public:
    // The status link only; a supervised test then cannot write its log.
    explicit Printer3dService(Printer3dClock& clock = system_printer3d_clock())
        : clock_(clock), control_({}, clock) {}
    explicit Printer3dService(const platform::DataLayout& layout,
                              Printer3dClock& clock = system_printer3d_clock())
        : clock_(clock), control_(layout.supervised_log(), clock) {}
    ~Printer3dService();
    Printer3dService(const Printer3dService&) = delete;
    Printer3dService& operator=(const Printer3dService&) = delete;

    // Opens `path` at 115200 baud read-only; refused while a link is connected.
    Result<Printer3dLinkSnapshot> connect(const std::string& path);
    // Serves an already opened link (a test's or the simulator's) as the status link.
    Result<Printer3dLinkSnapshot> connect_link(std::unique_ptr<machine::MachineLink> link,
                                               const std::string& path, int readable_fd);
    Printer3dLinkSnapshot disconnect();
    // Answers from what the link last showed, without the service's lock or the session's: it
    // never waits for a connect, a disconnect or a step that is writing to the port.
    Printer3dLinkSnapshot snapshot();

    // Supervised control; refused while the status link is connected.
    Result<ControlSnapshot> control_connect(const std::string& target, bool supervised);
    Printer3dControl& control() { return control_; }

private:
    // Points the snapshots at the link a connect leaves behind; declared after the service's lock.
    struct ShowHandleOnExit {
        Printer3dService& service;
        ~ShowHandleOnExit() { service.shown_.store(service.handle_ ? service.handle_->session : nullptr); }
    };
    Status close_lost_locked();  // closes a LOST link; refuses while one is connected
    Result<Printer3dLinkSnapshot> start_locked(std::unique_ptr<machine::MachineLink> link,
                                               const std::string& path, int readable_fd);

    Printer3dClock& clock_;
    std::mutex mutex_;
    std::optional<Printer3dLinkHandle> handle_;
    // The session of `handle_` the snapshots read, or none; set as a connect or disconnect ends
    // (a disconnect clears it first, so it is never seen half closed).
    std::atomic<std::shared_ptr<SharedSession>> shown_;
    Printer3dControl control_;
};

}  // namespace quorvex::printer3d
