#pragma once
// A private CUPS scheduler for the tests: its own configuration, spool and state under a fresh
// temporary folder, listening only on a socket there, with file devices allowed and a fake
// `usb` backend whose device list the test sets. CUPS_SERVER and CUPS_SERVERROOT point this
// process (and so every tool and quorvex-web it starts) at it. Nothing outside the folder is
// touched; the daemon stops with the object.
//
// Queues made at start:
//   Plain      file:///dev/null, enabled, accepting, no driver (raw)
//   Described  file:///dev/null, enabled, description "Front desk printer"
//   Stopped    file:///dev/null, disabled
// The driver "quorvex/brother-gt3.ppd" (tests/fixtures/cups/brother-gt3.ppd) is installed, so
// `lpinfo -m` lists it and `lpadmin -m` can use it. CUPS's dnssd and ipp backends are installed, so a queue
// may print to a `dnssd://` or an `ipp://` URI.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "discovery/cups.h"
#include "platform/process.h"
#include "testing/temp_dir.h"

namespace quorvex::testing {

struct FakeUsbPrinter {
    std::string uri;     // "usb://Brother/GT-3?serial=GT3A"
    std::string serial;  // as the USB bus reports it; empty: the bus has no such device
    std::string vendor_id = "04f9";
    std::string product_id = "0001";
    std::string device_id = "MFG:Fake;MDL:Printer;";  // the IEEE 1284 id `lpinfo -l` shows
};

class CupsBench {
public:
    // Without the GT-3 driver, `lpinfo -m` offers only the system's own drivers.
    explicit CupsBench(bool with_gt3_driver = true);
    ~CupsBench();
    CupsBench(const CupsBench&) = delete;
    CupsBench& operator=(const CupsBench&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }
    // Settings of the CUPS layer pointed at this daemon, its PPD folder and the fake USB bus.
    discovery::CupsSettings settings() const;
    std::filesystem::path ppd_dir() const;

    // What `lpinfo` offers through the fake usb backend and what the fake USB bus lists.
    void set_usb_printers(const std::vector<FakeUsbPrinter>& printers);

    // Runs a CUPS tool against this daemon; a failure stops the test.
    platform::ProcessOutcome run(const std::string& tool, const std::vector<std::string>& args);
    void add_queue(const std::string& name, const std::string& uri,
                   const std::vector<std::string>& extra = {});
    // A raw queue (no driver, enabled, accepting) whose device is a file of the bench's folder,
    // written by the bench's capture backend: each job replaces it with exactly the bytes CUPS
    // hands the printer, complete once the job is. Returns that file.
    std::filesystem::path add_raw_file_queue(const std::string& name);
    // Waits until the job "<queue>-<n>" completed; false when the daemon ended first or after a
    // generous limit.
    bool wait_for_job(const std::string& id);
    // A held job (stays waiting); returns its id "<queue>-<n>".
    std::string hold_job(const std::string& queue);
    // A job that the file device finishes at once; returns its id.
    std::string print_job(const std::string& queue);
    // Stops the scheduler but leaves this process pointed at it, as a host whose CUPS is down.
    void stop_scheduler();
    // The daemon's own log so far.
    std::string log() const;
    // Waits until the daemon's log holds `text`; false when the daemon ended first or after a
    // generous limit.
    bool wait_for_log(const std::string& text);

private:
    void start(bool with_gt3_driver);
    void stop();

    TempDir dir_;
    pid_t pid_ = -1;
    int log_fd_ = -1;
    std::thread log_reader_;
    mutable std::mutex log_mutex_;
    std::condition_variable log_changed_;
    std::string log_;
    bool log_ended_ = false;
};

}  // namespace quorvex::testing
