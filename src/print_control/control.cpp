/*
 * Passes print commands to the connected adapter and turns refusals into AppErrors. A command
 * first gets the handle from the manager, then locks the handle's mutex, and only then looks at
 * the adapter or changes it. Once the adapter has been asked, the manager's view of the connection
 * is refreshed under the same lock, after a failure as well as a success. Pause and resume share
 * one helper that takes the simulator method to call; start and cancel have bodies of their own
 * because they also serve real adapters.
 */
#include "print_control/control.h"

#include <fmt/format.h>

#include "printer/simulator.h"

namespace quorvex::print_control {
namespace {

Result<printer::AdapterHandle> connected(printer::AdapterManager& printers) {
    auto handle = printers.connected_adapter();
    if (!handle) return fail(AppError::invalid_input("No printer connected"));
    return handle;
}

// `what` opens the sentence, so it must be a capitalised phrase: "Pausing a print" gives "Pausing
// a print on real hardware requires a verified control channel".
AppError needs_verified_channel(std::string_view what) {
    return AppError::hardware_verification_required(fmt::format(
        "{} on real hardware requires a verified control channel; only the simulator supports it today",
        what));
}

AppError not_this_jobs_print(const models::JobData& job) {
    return AppError::invalid_input(fmt::format("{}No simulated print of job \"{}\" is in progress",
                                               printer::simulation_prefix, job.name));
}

// Whether the simulator's print, running, paused or configured, is `job`'s. With no print at
// all the simulator's own refusal says so.
bool holds_print_of(const printer::SimulatorAdapter& sim, const models::JobData& job) {
    // An active print decides alone: while job A prints, a cancel for job B does not match, even
    // if B is the pending one.
    if (sim.active_print()) return sim.active_print()->job_id == job.id;
    // With neither an active print nor a pending job the answer is true, so that cancel goes on to
    // the simulator.
    return !sim.pending_job_id() || *sim.pending_job_id() == job.id;
}

// Runs `step` on the connected simulator under its lock, only when its print is `job`'s; real
// hardware is refused as `what`.
Status on_simulated_print(printer::AdapterManager& printers, const models::JobData& job,
                          std::string_view what, Status (printer::SimulatorAdapter::*step)()) {
    auto handle = connected(printers);
    if (!handle) return fail(handle.error());
    std::lock_guard lock((*handle)->mutex);
    auto* sim = (*handle)->simulator();
    if (!sim) return fail(needs_verified_channel(what));
    // Checked under the same lock as the step, so the print cannot change hands in between. With
    // no active print the step still runs, and its own answer goes back to the caller.
    if (sim->active_print() && sim->active_print()->job_id != job.id) return fail(not_this_jobs_print(job));
    auto stepped = (sim->*step)();
    printers.refresh_connected_state(*handle);
    return stepped;
}

}  // namespace

Status start_connected_print(printer::AdapterManager& printers, const models::JobData& job) {
    auto handle = connected(printers);
    if (!handle) return fail(handle.error());
    std::lock_guard lock((*handle)->mutex);
    if (auto* sim = (*handle)->simulator()) {
        auto started = sim->start_print(job);
        printers.refresh_connected_state(*handle);
        if (!started) return fail(printer::to_app_error(started.error()));
        return {};
    }
    auto configured = (*handle)->adapter->configure_job(job);
    printers.refresh_connected_state(*handle);
    if (!configured) return fail(printer::to_app_error(configured.error()));
    return {};
}

Status pause_simulated_print(printer::AdapterManager& printers, const models::JobData& job) {
    return on_simulated_print(printers, job, "Pausing a print", &printer::SimulatorAdapter::pause_print);
}

Status resume_simulated_print(printer::AdapterManager& printers, const models::JobData& job) {
    return on_simulated_print(printers, job, "Resuming a print", &printer::SimulatorAdapter::resume_print);
}

Result<models::HistoryPrinter> cancel_connected_print(printer::AdapterManager& printers,
                                                      const models::JobData& job) {
    auto handle = connected(printers);
    if (!handle) return fail(handle.error());
    std::lock_guard lock((*handle)->mutex);
    if (auto* sim = (*handle)->simulator(); sim && !holds_print_of(*sim, job))
        return fail(not_this_jobs_print(job));
    auto cancelled = (*handle)->adapter->cancel();
    printers.refresh_connected_state(*handle);
    if (!cancelled) return fail(printer::to_app_error(cancelled.error()));
    // Taken from the handle that was cancelled rather than asked of the manager again, which could
    // by then have another adapter connected.
    return history_printer((*handle)->adapter->info());
}

models::HistoryPrinter history_printer(const printer::AdapterInfo& adapter) {
    return {adapter.id, adapter.name, adapter.is_simulation};
}

}  // namespace quorvex::print_control
