#pragma once
// The one way a native stream reaches a printer: written to a file of its own in the data
// folder's "native-print", handed unchanged to a print queue by `lp -o raw`, and logged in the
// transport log (interface "OS_PRINT_QUEUE_RAW"). It never looks inside the stream: its builders
// have passed it through the send gate. Blocks on `lp` (within a time limit): call it from a
// blocking worker. Holds no lock of its own; sends may run at once, each into its own file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/app_error.h"
#include "base/record.h"
#include "discovery/cups.h"
#include "printer/transport_log.h"

namespace quorvex::printer {
class AdapterManager;
}

namespace quorvex::native_print {

struct NativePrintReply {
    bool accepted = false;
    std::string queue;
    std::optional<std::string> spooler_job_id;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::string file;
    std::string message;
    bool operator==(const NativePrintReply&) const = default;
};

struct LpSubmission {
    std::optional<int> exit_code;
    bool success = false;
    std::string out;  // invalid UTF-8 replaced
    std::string err;
    std::optional<std::string> spooler_job_id;
};

// What a send needs besides the stream.
struct RawSendContext {
    std::filesystem::path folder;  // the data folder's "native-print"
    discovery::CupsSettings cups;
    printer::TransportLog& transport_log;
    const printer::AdapterManager& printers;
    // Names the stream files; tests set it to name two sends in the same millisecond.
    std::function<std::chrono::system_clock::time_point()> clock = [] {
        return std::chrono::system_clock::now();
    };
};

// "Tee #1 — White" → "tee--1---white": ASCII letters lower-cased, digits kept, every other
// character (one per Unicode scalar value) a "-".
std::string print_name_slug(std::string_view name);
// "20260826T101530.250" (UTC).
std::string stream_file_stamp(std::chrono::system_clock::time_point at);

// How long `lp` may take to hand over a stream of `bytes`: the CUPS tools' limit, and a second
// more for every further 4 MiB.
std::chrono::milliseconds lp_time_limit(const discovery::CupsSettings& cups, std::uint64_t bytes);

// Runs `lp -d <queue> -o raw -t <title> <path>`. A refusal by `lp` is a submission with success
// false; an error only when the file is gone, `lp` cannot be started, or it outlives its limit
// (then whether the queue took the stream is unknown).
Result<LpSubmission> submit_raw_to_queue(const discovery::CupsSettings& cups, const std::string& queue,
                                         const std::filesystem::path& path, const std::string& title,
                                         std::uint64_t bytes);

// Writes the stream under a fresh name ("<stamp>-<slug>.prn", then "-2", "-3", … before ".prn"
// when that name is taken; never replacing a file), submits it and logs one entry per attempt.
Result<NativePrintReply> send_native_stream(const RawSendContext& context, const std::string& queue,
                                            const std::string& print_name,
                                            std::span<const std::uint8_t> stream);

}  // namespace quorvex::native_print

namespace quorvex::json {

template <>
struct RecordTraits<native_print::NativePrintReply> {
    using R = native_print::NativePrintReply;
    static constexpr std::string_view name = "NativePrintReply";
    static constexpr auto fields =
        std::make_tuple(field("accepted", &R::accepted), field("queue", &R::queue),
                        field("spoolerJobId", &R::spooler_job_id), field("bytes", &R::bytes),
                        field("sha256", &R::sha256), field("file", &R::file), field("message", &R::message));
};

}  // namespace quorvex::json
