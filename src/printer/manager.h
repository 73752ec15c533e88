#pragma once
// The registry of printer adapters (simulator, flatbed printer board, garment printer, in that
// order) and which one is connected; at most one is. Adapters live as long as the manager and
// are never rebuilt, so their state outlives disconnects.
//
// Locks, in the order they may be taken: the operation lock (connect and disconnect only, for
// their whole run), then an adapter's own lock, then the state lock (short reads and writes of
// the connected mark; no adapter operation runs under it). Safe from any thread.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "printer/adapter.h"
#include "printer/usb_printer.h"

namespace quorvex::printer {

class SimulatorAdapter;

// The openers the program's USB adapters get: `open_usb_printer` through libusb with the flatbed
// board's ids (0x04B8/0x002A) and the garment printer's (0x04F9/0x5002).
UsbLinkOpener zuzur_link_opener();
UsbLinkOpener gt3_link_opener();
// The openers of the two USB printers, shared by their adapters and the probe commands.
struct UsbLinkOpeners {
    UsbLinkOpener board;    // the flatbed printer board
    UsbLinkOpener garment;  // the garment printer
};
UsbLinkOpeners program_usb_openers();
// The program's three adapters with the given openers for the two USB ones.
std::vector<std::unique_ptr<PrinterAdapter>> usb_program_adapters(UsbLinkOpener board, UsbLinkOpener garment);

// One adapter behind its own lock. A handle stays usable after it stops being the connected one.
struct AdapterSlot {
    std::mutex mutex;
    std::unique_ptr<PrinterAdapter> adapter;

    // The simulated flatbed behind this slot, or null; only to be used with `mutex` held.
    SimulatorAdapter* simulator() const;
};
using AdapterHandle = std::shared_ptr<AdapterSlot>;

class AdapterManager {
public:
    // The given adapters in registry order, nothing connected; without any, the program's three
    // (simulator, flatbed printer board, garment printer).
    explicit AdapterManager(std::vector<std::unique_ptr<PrinterAdapter>> adapters = {});

    // The descriptions in registry order, the connected one marked `connected`.
    std::vector<AdapterInfo> clone_adapter_descriptors() const;
    AdapterHandle connected_adapter() const;
    bool connected_adapter_is_simulated() const;
    // The connected adapter's id, or empty when none is; only the state lock is taken.
    std::string connected_adapter_id() const;
    // The connected adapter's status, or its error; the disconnected status when none is, or when
    // a connect or disconnect replaced it while this call waited for its lock.
    // Also keeps the state of the answer (or none after a failure) for `connected_state_label`.
    Result<PrinterStatus> connected_status() const;
    // "DISCONNECTED" with nothing connected, else the state name of the connected adapter's last
    // status answer, or "UNKNOWN" when there is none or it failed. Takes only the state lock and
    // never asks the adapter, so it is safe under any adapter lock and never causes I/O.
    std::string connected_state_label() const;
    // Reads `handle`'s status again and keeps its state for `connected_state_label` while it is the
    // connected adapter. For an operation that just acted on the printer and still holds the
    // adapter's lock (the caller holds it): the entry it logs next names the state it left.
    Result<PrinterStatus> refresh_connected_state(const AdapterHandle& handle) const;

    // Disconnects whatever is connected, then connects the adapter with `adapter_id` and reads its
    // first status; a failure after the look-up leaves nothing connected. NotFound "Unknown
    // printer adapter '<id>'" leaves an earlier connection in place.
    Result<PrinterStatus> connect(std::string_view adapter_id);
    // Unmarks the connected adapter and disconnects it; its error is returned, but it stays
    // unmarked. Nothing connected is a success.
    Status disconnect();

private:
    std::mutex operation_mutex_;
    mutable std::mutex state_mutex_;
    std::vector<AdapterHandle> registry_;
    std::vector<AdapterInfo> descriptions_;
    std::optional<std::size_t> connected_;
    mutable std::optional<PrinterState> last_state_;  // of the connected adapter's last status answer
};

}  // namespace quorvex::printer
