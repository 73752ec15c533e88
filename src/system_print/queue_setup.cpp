/*
 * Carries out the operator's queue actions: watching jobs, creating a queue, moving it to another
 * unit and checking it before a print. Each action that changes a queue first collects and checks
 * what it needs, so most refusals leave the spooler untouched. The check may return an offer to
 * swap printers; the operator's answer, with the job ids they agreed to clear, is what the switch
 * function tests against the live queue. Several spooler calls run in sequence and one path sleeps
 * between them, so these functions block their thread.
 */
#include "system_print/queue_setup.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/process.h"
#include "system_print/queue_mode.h"

namespace quorvex::system_print {
namespace {

namespace fs = std::filesystem;

// A name or job id the spooler tools may be given: 1 to 127 bytes of ASCII letters, digits,
// "-", ".", "@" and "_", not starting with "-" (so it can never read as an option).
bool spooler_word(std::string_view s) {
    // The limit counts bytes: 127 pass and 128 do not. The same rule serves queue names and job
    // ids.
    if (s.empty() || s.size() > 127 || s.front() == '-') return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '@' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// A prefix that may stop in the middle of a model name, so any device whose model continues it is
// accepted as well.
constexpr std::string_view gt3_uri_prefix = "usb://Brother/GT-3";
// The leading space is part of the marker. Cutting a driver line there leaves the driver name
// without a trailing blank.
constexpr std::string_view gt3_driver_marker = " Brother GT-3";
constexpr std::string_view gt3_queue_base = "Brother_GT3";

}  // namespace

// Checks every query before running any tool, so one bad name or id refuses the whole request.
// After that, failures stay separate: the result has one snapshot per query, in the order asked,
// including queues that could not be read.
Result<std::vector<QueueSnapshot>> spooler_status(const discovery::CupsSettings& settings,
                                                  const std::vector<SpoolerQuery>& queries) {
    if (queries.size() > max_spooler_queries) {
        return fail(AppError::invalid_input(
            fmt::format("At most {} print queues can be checked at once.", max_spooler_queries)));
    }
    for (const auto& q : queries) {
        if (!spooler_word(q.queue)) {
            return fail(AppError::invalid_input(fmt::format("\"{}\" is not a print queue name.", q.queue)));
        }
        // Too many ids and a malformed id lead to the same refusal. An empty id list is allowed
        // and only skips the lookup of finished jobs.
        bool ids_ok = q.job_ids.size() <= max_followed_job_ids;
        for (const auto& id : q.job_ids) ids_ok = ids_ok && spooler_word(id);
        if (!ids_ok) return fail(AppError::invalid_input("Those are not print job ids."));
    }
    std::vector<QueueSnapshot> snapshots;
    for (const auto& q : queries) {
        auto snap = read_queue_snapshot(settings, q.queue, q.job_ids);
        if (snap) {
            snapshots.push_back(std::move(*snap));
        } else {
            // An unreadable queue becomes an entry with state "unknown" and the error text, so the
            // other queues are still reported.
            QueueSnapshot fallback;
            fallback.queue = q.queue;
            fallback.state = "unknown";
            fallback.error = snap.error().message();
            snapshots.push_back(std::move(fallback));
        }
    }
    return snapshots;
}

Status open_printer_settings() {
    platform::ProcessRequest request;
    request.program = "xdg-open";
    request.args = {std::string(printer_settings_address)};
    request.time_limit = std::chrono::seconds(10);
    // The opener may live as long as the program it starts. At the ten-second limit the wait ends,
    // but the process is left running, so the page is not closed under the operator.
    request.leave_running_at_time_limit = true;
    const auto outcome = platform::run_process(request);
    // The opener's exit status is not looked at: only a failure to start it is reported.
    if (!outcome) {
        return fail(AppError::message(
            fmt::format("Could not open the printer settings: {}", outcome.error().message())));
    }
    return {};
}

// Finds the device, its driver and a free name, and calls `lpadmin` only once all three are
// settled. A failure before that point has changed nothing. Returns the name of the new queue.
Result<std::string> add_gt3_queue(const discovery::CupsSettings& settings) {
    const auto queues = discovery::list_cups_queues(settings);
    const auto devices = run_lpinfo(settings, {"--include-schemes", "usb", "-v"});
    const auto drivers = run_lpinfo(settings, {"-m"});
    if (!devices) return fail(devices.error());
    if (!drivers) return fail(drivers.error());

    std::optional<std::string> uri;
    // Takes the first matching device `lpinfo` lists. With two such printers connected, only that
    // one is considered in this call.
    for (const auto line : split_lines(*devices)) {
        const auto words = split_unicode_whitespace(line);
        if (words.size() < 2 || words[1].size() < gt3_uri_prefix.size()) continue;
        if (words[1].starts_with(gt3_uri_prefix)) {
            uri = std::string(words[1]);
            break;
        }
    }
    if (!uri) {
        return fail(AppError::invalid_input(
            "No Brother GT-3 is connected by USB. Plug it in, turn it on, then try again."));
    }
    for (const auto& q : queues) {
        // Compares the full URI, so a second unit with its own serial does not count as already
        // set up.
        if (q.device_uri == *uri)
            return fail(AppError::invalid_input("This GT-3 already has a print queue."));
    }
    std::optional<std::string> driver;
    for (const auto line : split_lines(*drivers)) {
        const auto at = line.rfind(gt3_driver_marker);
        if (at != std::string_view::npos) {
            // The text before the marker is what `-m` needs: "vendor/a.ppd" followed by the marker
            // gives "vendor/a.ppd".
            driver = std::string(line.substr(0, at));
            break;
        }
    }
    if (!driver) {
        return fail(AppError::invalid_input(
            "No CUPS driver for the Brother GT-3 is installed (`lpinfo -m` lists none), so CUPS has nothing "
            "to print with. Install a GT-3 driver for CUPS on this system (its PPD with the filter it "
            "names), then try again."));
    }
    auto taken = [&](std::string_view name) {
        for (const auto& q : queues) {
            if (q.name == name) return true;
        }
        return false;
    };
    std::string name(gt3_queue_base);
    if (taken(name)) {
        const auto usb = usb_uri_serial(*uri);
        // The first fallback name adds the serial, so serial X7 gives the base name plus "_X7"; a
        // URI without a serial gets "_2". No further names are tried after this one.
        name = fmt::format("{}_{}", gt3_queue_base, usb ? std::string(usb->serial) : std::string("2"));
        // `lpadmin -p` with an existing queue's name would silently rebuild that queue for this printer.
        if (taken(name)) {
            return fail(AppError::invalid_input(
                fmt::format("A print queue named \"{}\" already exists and belongs to another printer, so no "
                            "queue was set up and that queue was not changed. Rename or remove it in the "
                            "printer settings ({}), then try again.",
                            name, printer_settings_address)));
        }
    }
    // The position of "-E" matters: after "-p" it enables the queue and lets it accept jobs, while
    // before "-p" `lpadmin` reads it as a request for encryption.
    if (auto made = run_lpadmin(
            settings, {"-p", name, "-E", "-v", *uri, "-m", *driver, "-o", "printer-is-shared=false"});
        !made) {
        return fail(made.error());
    }
    return name;
}

// Moves a queue to the unit with `serial` after clearing the old unit's jobs. The order is what
// protects the jobs: confirm the target, confirm that every waiting job was agreed to, cancel,
// wait until the queue is empty, and only then change the URI. `clear` lists the ids the operator
// agreed to lose.
Result<std::string> switch_queue_printer(const discovery::CupsSettings& settings, const std::string& queue,
                                         const std::string& serial, const std::vector<std::string>& clear) {
    const auto queues = discovery::list_cups_queues(settings);
    auto chosen = choose_os_queue(queues, queue);
    if (!chosen) return fail(chosen.error());
    const CupsQueueInfo& q = chosen->queue;
    const auto old = usb_uri_serial(q.device_uri);
    if (!old) return fail(AppError::invalid_input(fmt::format("Queue \"{}\" is not a USB queue.", q.name)));
    const std::string old_serial(old->serial);

    const auto connected = read_connected_printers(settings, q.name);
    if (!connected)
        return fail(AppError::message("Could not read the USB printers, so nothing was changed."));
    // Unreadable jobs cannot be treated as no jobs, because the loops below would then skip the
    // consent check.
    if (!connected->waiting) {
        return fail(AppError::message(
            fmt::format("Could not read the jobs in \"{}\", so nothing was changed or sent.", q.name)));
    }

    std::optional<SwapCandidate> target;
    // The candidates are worked out again from the current devices, since the printer offered
    // earlier may have been unplugged meanwhile.
    for (const auto& c : same_model_candidates(q.device_uri, connected->device_uris)) {
        if (serials_match(c.serial, serial)) {
            target = c;
            break;
        }
    }
    bool on_bus = false;
    if (target) {
        // Being offered by `lpinfo` is not enough: the serial must also appear among the devices
        // on the USB bus.
        for (const auto& s : connected->usb_serials) on_bus = on_bus || serials_match(target->serial, s);
    }
    if (!target || !on_bus) {
        return fail(
            AppError::invalid_input(fmt::format("Nothing was changed or sent: the printer with serial {} is "
                                                "not connected as another {} any more.",
                                                serial, q.name)));
    }

    // Compares the live queue with the agreed ids before cancelling anything. With Q-4 and Q-5
    // agreed and Q-5 and Q-6 waiting, Q-6 stops the switch and Q-5 stays in the queue. An agreed
    // job that has already left, like Q-4, does no harm.
    for (const auto& job : *connected->waiting) {
        bool agreed = false;
        for (const auto& id : clear) agreed = agreed || id == job.id;
        if (!agreed) {
            return fail(
                AppError::invalid_input(fmt::format("Nothing was changed or sent: job {} arrived in queue "
                                                    "\"{}\" after you were asked. Send again to see it.",
                                                    job.id, q.name)));
        }
    }

    std::size_t cancelled = 0;
    // From here on the messages promise only that nothing was sent, not that nothing was changed:
    // when one cancel fails, jobs cancelled before it stay cancelled.
    for (const auto& job : *connected->waiting) {
        const auto outcome =
            platform::run_process(discovery::cups_tool_request(settings, "cancel", {job.id}));
        if (!outcome) {
            return fail(AppError::message(
                fmt::format("Could not run `cancel`: {}. Nothing was sent.", outcome.error().message())));
        }
        if (!outcome->success()) {
            return fail(
                AppError::message(fmt::format("Nothing was sent: job {} could not be cleared: {}", job.id,
                                              trim_unicode_whitespace(lossy_utf8(outcome->err)))));
        }
        ++cancelled;
    }

    // The spooler removes cancelled jobs on its own time: re-read up to ten times, 300 ms apart.
    auto waiting = reread_waiting_jobs(settings, q.name);
    // Sleeps for about three seconds in total at most, and stops early when the queue is empty or
    // a re-read fails.
    for (int round = 0; waiting && !waiting->empty() && round < 10; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        waiting = reread_waiting_jobs(settings, q.name);
    }
    // A failed re-read also ends the loop, so it has to be handled before `waiting` is
    // dereferenced.
    if (!waiting) return fail(waiting.error());
    if (!waiting->empty()) {
        return fail(
            AppError::message(fmt::format("Nothing was sent: job {} is still in queue \"{}\", so it was not "
                                          "switched. Clear it in the printer settings ({}), then send again.",
                                          waiting->front().id, q.name, printer_settings_address)));
    }

    if (auto moved = repoint_queue(settings, q.name, target->device_uri, serial); !moved)
        return fail(moved.error());
    std::string report = switched_queue_message(q.name, serial, old_serial);
    if (cancelled > 0)
        report += fmt::format(" {} waiting job(s) for the old printer were cleared.", cancelled);
    return report;
}

// Looks for a swapped printer first and asks for the model second. A queue name that is not found
// gives an empty check, not an error.
Result<PrinterSetupCheck> check_printer_setup(const discovery::CupsSettings& settings,
                                              const platform::DataLayout& layout, const std::string& queue,
                                              bool ask_again) {
    auto queues = discovery::list_cups_queues(settings);
    // Points into `queues`, which must not grow or shrink while it is used. It is not const
    // because re-pointing writes the new device URI through it.
    CupsQueueInfo* found = nullptr;
    for (auto& q : queues) {
        if (q.name == queue) {
            found = &q;
            break;
        }
    }
    PrinterSetupCheck check;
    if (!found) return check;

    auto outcome = repoint_queue_to_connected_printer(settings, *found);
    if (auto* error = std::get_if<AppError>(&outcome)) return fail(std::move(*error));
    // An open swap decision ends the check here. Which printer the queue will use is not settled,
    // so a question about its model would be premature.
    if (auto* decision = std::get_if<RepointDecision>(&outcome)) {
        SwapOffer offer{decision->queue, decision->serial, {}, decision->waiting};
        for (const auto& [candidate_serial, unused] : decision->candidates) {
            offer.candidates.push_back(
                {candidate_serial,
                 inspect_queue_white_ink(settings, layout, found->name, candidate_serial).summary});
        }
        check.swap = std::move(offer);
        return check;
    }
    if (auto* moved = std::get_if<Repointed>(&outcome)) check.notes.push_back(moved->notice);
    // `found` already carries the new URI if the queue was just moved, so the question concerns
    // the printer now connected. The move notice and the question can both be present.
    if (auto choice = machine_mode_choice_for_queue(settings, layout, *found, ask_again)) {
        check.question = SetupQuestion{choice->queue, choice->serial, std::move(choice->choices)};
    }
    return check;
}

}  // namespace quorvex::system_print
