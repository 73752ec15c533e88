/*
 * Keeps a fixed list of adapters and one index that says which of them is connected. The
 * constructor fills two parallel lists, handles and descriptions, and the same index serves both.
 * `connect` and `disconnect` clear the index before they touch an adapter, and `connect` sets it
 * again only after the new adapter has answered a status read, so readers see nothing connected
 * while a switch is under way. Status reads compare handles again under the state lock before they
 * store an answer, because the index can change while the adapter is busy.
 */
#include "printer/manager.h"

#include <fmt/format.h>

#include "base/log.h"
#include "printer/brother_gt3.h"
#include "printer/simulator.h"
#include "printer/zuzur.h"

namespace quorvex::printer {

// The cast checks the real type at run time, so a slot that holds a USB adapter yields null.
SimulatorAdapter* AdapterSlot::simulator() const {
    return dynamic_cast<SimulatorAdapter*>(adapter.get());
}

namespace {
std::vector<std::unique_ptr<PrinterAdapter>> program_adapters() {
    // Each USB adapter opens its device through a link opener bound to its own pair of ids.
    return usb_program_adapters(zuzur_link_opener(), gt3_link_opener());
}
}  // namespace

AdapterManager::AdapterManager(std::vector<std::unique_ptr<PrinterAdapter>> adapters) {
    if (adapters.empty()) adapters = program_adapters();
    // Both lists grow by one entry per pass, so an index found in one is valid in the other. The
    // description is taken before the adapter is moved into its slot.
    for (auto& adapter : adapters) {
        descriptions_.push_back(adapter->info());
        auto slot = std::make_shared<AdapterSlot>();
        slot->adapter = std::move(adapter);
        registry_.push_back(std::move(slot));
    }
}

std::vector<AdapterInfo> AdapterManager::clone_adapter_descriptors() const {
    std::lock_guard lock(state_mutex_);
    std::vector<AdapterInfo> list = descriptions_;
    // The mark goes on the copy; the stored descriptions stay as the adapters gave them, so a
    // disconnect has nothing to undo there.
    if (connected_) list[*connected_].connected = true;
    return list;
}

AdapterHandle AdapterManager::connected_adapter() const {
    std::lock_guard lock(state_mutex_);
    return connected_ ? registry_[*connected_] : nullptr;
}

bool AdapterManager::connected_adapter_is_simulated() const {
    std::lock_guard lock(state_mutex_);
    return connected_ && descriptions_[*connected_].is_simulation;
}

std::string AdapterManager::connected_adapter_id() const {
    std::lock_guard lock(state_mutex_);
    return connected_ ? descriptions_[*connected_].id : std::string();
}

Result<PrinterStatus> AdapterManager::connected_status() const {
    AdapterHandle handle = connected_adapter();
    if (!handle) return disconnected_status();
    // Waiting here can last as long as a whole connect or disconnect, so the handle is compared
    // again once the lock is held.
    std::lock_guard adapter_lock(handle->mutex);
    bool still_connected = false;
    {
        std::lock_guard lock(state_mutex_);
        still_connected = connected_ && registry_[*connected_] == handle;
    }
    if (!still_connected) return disconnected_status();
    auto status = handle->adapter->status();
    std::lock_guard lock(state_mutex_);
    // `connect` and `disconnect` clear the index under the state lock alone, even while the status
    // read above is running. Without this check the old adapter's state would be stored after they
    // had cleared it.
    if (connected_ && registry_[*connected_] == handle) {
        last_state_ = status ? std::optional(status->state) : std::nullopt;
    }
    return status;
}

Result<PrinterStatus> AdapterManager::refresh_connected_state(const AdapterHandle& handle) const {
    // The adapter's lock is not taken here: the caller holds it, and a `std::mutex` must not be
    // locked twice by one thread.
    auto status = handle->adapter->status();
    std::lock_guard lock(state_mutex_);
    if (connected_ && registry_[*connected_] == handle) {
        last_state_ = status ? std::optional(status->state) : std::nullopt;
    }
    return status;
}

std::string AdapterManager::connected_state_label() const {
    std::lock_guard lock(state_mutex_);
    if (!connected_) return printer_state_name(PrinterState::Disconnected);
    return last_state_ ? printer_state_name(*last_state_) : std::string("UNKNOWN");
}

UsbLinkOpener zuzur_link_opener() {
    return usb_link_opener(libusb_backend(), RECORDED_PRINTER_VID, RECORDED_PRINTER_PID);
}
UsbLinkOpener gt3_link_opener() {
    return usb_link_opener(libusb_backend(), GT3_PRINTER_VID, GT3_PRINTER_PID);
}
UsbLinkOpeners program_usb_openers() {
    return {zuzur_link_opener(), gt3_link_opener()};
}

std::vector<std::unique_ptr<PrinterAdapter>> usb_program_adapters(UsbLinkOpener board,
                                                                  UsbLinkOpener garment) {
    std::vector<std::unique_ptr<PrinterAdapter>> adapters;
    adapters.push_back(std::make_unique<SimulatorAdapter>());
    adapters.push_back(std::make_unique<ZuzurAdapter>(std::move(board)));
    adapters.push_back(std::make_unique<BrotherGt3Adapter>(std::move(garment)));
    return adapters;
}

Result<PrinterStatus> AdapterManager::connect(std::string_view adapter_id) {
    std::lock_guard operation(operation_mutex_);
    AdapterHandle previous;
    AdapterHandle requested;
    std::size_t index = 0;
    {
        std::lock_guard lock(state_mutex_);
        while (index < descriptions_.size() && descriptions_[index].id != adapter_id) ++index;
        if (index == descriptions_.size()) {
            return fail(AppError::not_found(fmt::format("Unknown printer adapter '{}'", adapter_id)));
        }
        // The old handle is saved and the index cleared under one lock, so no reader can see a
        // half-made switch.
        if (connected_) previous = registry_[*connected_];
        connected_.reset();
        last_state_.reset();
        requested = registry_[index];
    }
    auto logger = log::get("quorvex::printer::manager");
    if (previous) {
        // When the id names the adapter that is already connected, both handles share one slot.
        // This lock must end with its block, before the same mutex is taken again below.
        std::lock_guard lock(previous->mutex);
        if (auto released = previous->adapter->disconnect(); !released) {
            logger->warn("Error disconnecting previous adapter: {}", released.error().message());
        }
    }
    Result<PrinterStatus> first_status;
    {
        std::lock_guard lock(requested->mutex);
        if (auto connected = requested->adapter->connect(); !connected) return fail(connected.error());
        first_status = requested->adapter->status();
        // The caller gets the status error; an error from the rollback is only logged.
        if (!first_status) {
            if (auto rolled_back = requested->adapter->disconnect(); !rolled_back) {
                logger->warn(
                    "Rolling back a connect whose first status read failed also failed to release the "
                    "adapter: {}",
                    rolled_back.error().message());
            }
            return first_status;
        }
    }
    // The operation lock is still held, so no other connect can have set the index since it was
    // cleared.
    std::lock_guard lock(state_mutex_);
    connected_ = index;
    last_state_ = first_status->state;
    return first_status;
}

Status AdapterManager::disconnect() {
    std::lock_guard operation(operation_mutex_);
    AdapterHandle handle;
    {
        std::lock_guard lock(state_mutex_);
        if (!connected_) return {};
        handle = registry_[*connected_];
        // Cleared before waiting for the adapter's lock, so a status call that gets that lock
        // afterwards finds its handle no longer connected.
        connected_.reset();
        last_state_.reset();
    }
    std::lock_guard lock(handle->mutex);
    return handle->adapter->disconnect();
}

}  // namespace quorvex::printer
