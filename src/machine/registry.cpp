/*
 * Keeps the machines in three parallel lists, so one index found by id gives the record, the entry
 * and the link slot. Lookups hold the registry's lock just long enough to copy a shared handle;
 * the entry is locked afterwards, which keeps a long exchange with one machine from blocking
 * lookups of others. The open link is stored both in the entry and in its slot, and the attach and
 * detach functions keep the two in step. Snapshots are plain copies, usable after the entry's lock
 * is released.
 */
#include "machine/registry.h"

#include <algorithm>

#include <fmt/format.h>

namespace quorvex::machine {

void MachineRegistry::add(MachineInfo info, std::optional<SerialOpener> opener) {
    auto entry = std::make_shared<Guarded<MachineEntry>>();
    std::shared_ptr<LinkSlot> slot;
    {
        auto e = entry->lock();
        // Shares the entry's own slot, so a link attached later is visible through the registry
        // without locking the entry.
        slot = e->link_slot;
        e->id = info.id;
        e->nickname = info.nickname;
        e->category = info.category;
        e->serial_opener = std::move(opener);
    }
    // The entry's lock is already released here, so the two are never held together in the order
    // opposite to the documented one.
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    infos_.push_back(std::move(info));
    slots_.push_back(std::move(slot));
}

Result<std::shared_ptr<LinkSlot>> MachineRegistry::link_slot(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto index = find_index(id);
    if (!index) return fail(index.error());
    return slots_.at(*index);
}

// The caller must already hold the registry's lock; taking it here again would deadlock, as the
// mutex is not recursive. With equal ids the first one registered is found.
Result<std::size_t> MachineRegistry::find_index(std::string_view id) const {
    for (std::size_t i = 0; i < infos_.size(); ++i) {
        if (infos_[i].id == id) return i;
    }
    std::vector<std::string_view> ids;
    for (const auto& info : infos_) ids.push_back(info.id);
    return fail(AppError::not_found(
        fmt::format("unknown machine '{}'. Registered machines: [{}]", id, fmt::join(ids, ", "))));
}

Result<EntryHandle> MachineRegistry::lookup(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto index = find_index(id);
    if (!index) return fail(index.error());
    return entries_.at(*index);
}

Result<std::pair<MachineInfo, EntryHandle>> MachineRegistry::lookup_with_info(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto index = find_index(id);
    if (!index) return fail(index.error());
    return std::pair{infos_.at(*index), entries_.at(*index)};
}

Guarded<MachineEntry>::Locked MachineRegistry::lock_entry(const EntryHandle& entry) const {
    // Raised before the lock is tried, so the count covers the whole wait, and lowered once the
    // lock is held.
    ++waiting_;
    auto locked = entry->lock();
    --waiting_;
    return locked;
}

std::vector<MachineInfo> MachineRegistry::infos() const {
    std::lock_guard lock(mutex_);
    return infos_;
}

std::unique_ptr<MachineRegistry> make_builtin_registry(SerialOpener opener) {
    auto registry = std::make_unique<MachineRegistry>();
    registry->add(
        {"acmer-s2-virtual", "Virtual ACMER S2 (GRBL Simulator)", true, MachineCategory::LaserEngrave},
        std::nullopt);
    registry->add({"acmer-s2", "ACMER S2", false, MachineCategory::LaserEngrave}, std::move(opener));
    return registry;
}

void attach_link(MachineEntry& entry, std::shared_ptr<MachineLink> link) {
    // The caller holds the entry's lock; the slot's lock is taken inside it.
    std::lock_guard lock(entry.link_slot->mutex);
    entry.link_slot->link = link;
    entry.link = std::move(link);
}

void detach_link(MachineEntry& entry) {
    // Declared outside the inner block so that this reference outlives the slot's lock: if it is
    // the last one, the device closes on return, without making a stop wait for the slot.
    std::shared_ptr<MachineLink> dropped;
    {
        std::lock_guard lock(entry.link_slot->mutex);
        dropped = std::move(entry.link_slot->link);
        entry.link_slot->link.reset();
    }
    entry.link.reset();
}

MachineSnapshot snapshot_machine_entry(const MachineEntry& entry) {
    MachineSnapshot s;
    s.machine_id = entry.id;
    s.nickname = entry.nickname;
    s.category = entry.category;
    s.conn_state = entry.conn_state;
    s.link_kind = entry.link_kind;
    s.is_simulation = entry.simulated;
    s.port_path = entry.port_path;
    s.firmware = entry.firmware;
    s.work_area_mm = entry.work_area;
    s.status = entry.status;
    if (entry.job.state != JobState::Idle) {
        const JobStream& job = entry.job;
        // The values follow the field order of JobProgress. With 10 lines, next_line 4 and 6
        // acknowledged, it reports 6 sent of 10, so sent never falls below acknowledged.
        s.job = JobProgress{job.state,        job.acknowledged,  std::max(job.next_line, job.acknowledged),
                            job.lines.size(), job.started_at_ms, job.last_error};
    }
    s.last_error = entry.last_error;
    return s;
}

Result<MachineSnapshot> machine_snapshot_by_id(const MachineRegistry& registry, std::string_view id) {
    auto entry = registry.lookup(id);
    if (!entry) return fail(entry.error());
    // Can block while a command waits for its controller's reply. The lock lasts until the copy is
    // complete.
    auto locked = registry.lock_entry(*entry);
    return snapshot_machine_entry(*locked);
}

std::string snapshot_json(const MachineSnapshot& snapshot) {
    return json::to_text(snapshot);
}

}  // namespace quorvex::machine
