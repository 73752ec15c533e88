#pragma once
// A close look at one CUPS queue and the changes made to queues: `lpinfo` and `lpadmin` with
// their failure messages, the serial of a USB device URI, picking the queue a job names with
// its notes, one queue's state and jobs, the USB printers connected now and which of them are
// further units of a queue's model, and re-pointing a queue. Everything blocks on child
// processes: call it from worker threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "discovery/cups.h"

namespace quorvex::system_print {

using discovery::CupsQueueInfo;
using discovery::CupsSettings;

// One job line of `lpstat -o`.
struct SpoolerJob {
    std::string id;  // "<queue>-<n>"
    std::optional<std::uint64_t> size_bytes;
    std::string submitted;  // the rest of the line, words joined with one space

    bool operator==(const SpoolerJob&) const = default;
};

// One queue as `lpstat` reports it.
struct QueueSnapshot {
    std::string queue;
    std::string state;
    std::optional<std::string> printing_job_id;
    std::optional<std::string> message;  // the indented lines under the queue's line
    std::vector<SpoolerJob> pending;     // at most 50
    std::vector<std::string> completed_ids;
    std::optional<std::string> error;  // set only by callers for a queue that could not be read

    bool operator==(const QueueSnapshot&) const = default;
};

struct ConnectedPrinters {
    std::vector<std::string> usb_serials;            // of the devices on the bus that have one
    std::vector<std::string> device_uris;            // what `lpinfo --include-schemes usb -v` offers
    std::optional<std::vector<SpoolerJob>> waiting;  // the queue's waiting jobs; none when unreadable
};

// A connected device of the same model as a queue's.
struct SwapCandidate {
    std::string device_uri;
    std::string serial;

    bool operator==(const SwapCandidate&) const = default;
};

using discovery::usb_uri_serial;
using discovery::UsbUriSerial;

struct ChosenQueue {
    CupsQueueInfo queue;
    std::vector<std::string> notes;
};

// `lpinfo` with the arguments: its standard output whatever its exit status; an error only
// when it cannot start.
Result<std::string> run_lpinfo(const CupsSettings& settings, const std::vector<std::string>& args);
// `lpadmin` with the arguments; an error when it cannot start or fails.
Status run_lpadmin(const CupsSettings& settings, const std::vector<std::string>& args);

Result<ChosenQueue> choose_os_queue(const std::vector<CupsQueueInfo>& queues, std::string_view name);
std::vector<std::string> queue_notes(const CupsQueueInfo& queue);

Result<QueueSnapshot> read_queue_snapshot(const CupsSettings& settings, const std::string& queue,
                                          const std::vector<std::string>& watched);
std::vector<SpoolerJob> parse_lpstat_jobs(std::string_view output);

// None when the USB devices cannot be listed.
std::optional<ConnectedPrinters> read_connected_printers(const CupsSettings& settings,
                                                         const std::string& queue);
// Serials are compared with ASCII letter case ignored.
bool serials_match(std::string_view a, std::string_view b);
std::vector<SwapCandidate> same_model_candidates(std::string_view queue_uri,
                                                 const std::vector<std::string>& device_uris);
Result<std::vector<SpoolerJob>> reread_waiting_jobs(const CupsSettings& settings, const std::string& queue);

// Points the queue at a new device; `serial` is named in a refusal.
Status repoint_queue(const CupsSettings& settings, const std::string& queue, const std::string& uri,
                     const std::string& serial);
std::string switched_queue_message(std::string_view queue, std::string_view new_serial,
                                   std::string_view old_serial);

// Writes `key` and the jobs as an array of {id, sizeBytes, submitted}.
void write_spooler_jobs(json::Writer& writer, std::string_view key, const std::vector<SpoolerJob>& jobs);

}  // namespace quorvex::system_print

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::SpoolerJob> {
    using R = quorvex::system_print::SpoolerJob;
    static constexpr std::string_view name = "SpoolerJob";
    static constexpr auto fields = std::make_tuple(field("id", &R::id), field("sizeBytes", &R::size_bytes),
                                                   field("submitted", &R::submitted));
};

template <>
struct quorvex::json::RecordTraits<quorvex::system_print::QueueSnapshot> {
    using R = quorvex::system_print::QueueSnapshot;
    static constexpr std::string_view name = "QueueSnapshot";
    static constexpr auto fields = std::make_tuple(
        field("queue", &R::queue), field("state", &R::state), field("printingJobId", &R::printing_job_id),
        field("message", &R::message), field("pending", &R::pending),
        field("completedIds", &R::completed_ids), field("error", &R::error));
};
