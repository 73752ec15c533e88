/*
 * Talks to the connected printer for a job's start, pause, resume and cancel. Each entry point
 * fetches the adapter handle, turns a missing printer into an error, then holds the adapter's
 * mutex for the whole printer call. Pausing and resuming share one helper that insists on a
 * simulator, while starting and cancelling also accept other adapters.
 */
#include "jobs/print_control.h"

#include <fmt/format.h>

#include "printer/simulator.h"

namespace quorvex::jobs {
namespace {

Result<printer::AdapterHandle> connected(printer::AdapterManager& printers) {
    auto handle = printers.connected_adapter();
    if (!handle) return fail(AppError::invalid_input("No printer connected"));
    return handle;
}

AppError needs_verified_channel(std::string_view what) {
    return AppError::hardware_verification_required(fmt::format(
        "{} on real hardware requires a verified control channel; only the simulator supports it today", what));
}

// Runs `step` on the connected simulator under its lock; real hardware is refused as `what`.
Status on_simulated_print(printer::AdapterManager& printers, std::string_view what,
                          Status (printer::SimulatorAdapter::*step)()) {
    auto handle = connected(printers);
    if (!handle) return fail(handle.error());
    // Declared after `handle`, so the mutex is released before the handle goes. Whether the
    // adapter is a simulator is asked only under this lock.
    std::lock_guard lock((*handle)->mutex);
    auto* sim = (*handle)->simulator();
    if (!sim) return fail(needs_verified_channel(what));
    return (sim->*step)();
}

}  // namespace

Status start_simulated_print(printer::AdapterManager& printers, const models::JobData& job) {
    auto handle = connected(printers);
    if (!handle) return fail(handle.error());
    std::lock_guard lock((*handle)->mutex);
    if (auto* sim = (*handle)->simulator()) {
        if (auto started = sim->start_print(job); !started) return fail(printer::to_app_error(started.error()));
        return {};
    }
    // An adapter that is no simulator gets the job's configuration and no start call.
    if (auto configured = (*handle)->adapter->configure_job(job); !configured) {
        return fail(printer::to_app_error(configured.error()));
    }
    return {};
}

Status pause_simulated_print(printer::AdapterManager& printers) {
    return on_simulated_print(printers, "Pausing a print", &printer::SimulatorAdapter::pause_print);
}

Status resume_simulated_print(printer::AdapterManager& printers) {
    return on_simulated_print(printers, "Resuming a print", &printer::SimulatorAdapter::resume_print);
}

Status cancel_connected_print(printer::AdapterManager& printers) {
    auto handle = connected(printers);
    if (!handle) return fail(handle.error());
    std::lock_guard lock((*handle)->mutex);
    // Cancel goes to the adapter itself, so it needs no simulator, unlike pause and resume.
    if (auto cancelled = (*handle)->adapter->cancel(); !cancelled) return fail(printer::to_app_error(cancelled.error()));
    return {};
}

}  // namespace quorvex::jobs
