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

namespace quorvex::printer {

class SimulatorAdapter;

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

    std::vector<AdapterInfo> clone_adapter_descriptors() const;
    AdapterHandle connected_adapter() const;
    bool connected_adapter_is_simulated() const;
    // The connected adapter's id, or empty when none is; only the state lock is taken.
    std::string connected_adapter_id() const;
    // The connected adapter's status, or its error; the disconnected status when none is, or when
    // a connect or disconnect replaced it while this call waited for its lock.
    Result<PrinterStatus> connected_status() const;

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
};

}  // namespace quorvex::printer
