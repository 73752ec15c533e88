#pragma once
// The protocol lab's candidate streams for the ZUZUR A3 flatbed, whose protocol is not verified:
// the head clean, the nozzle check, one test bar per head slot and a ripped Draft job. Each is
// built, written to a file the owner chose and logged in the transport log; nothing here opens
// a port or sends a byte. The channel identity probe writes the test bar the same way.
//
// Every function that takes the connection takes the database lock only inside the lookups of
// db/, and the logs' locks only inside their appends; none is held across the file write. Safe to call
// from several blocking workers at once (two builds to one path race on that file).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "base/guarded.h"
#include "base/record.h"
#include "models/job.h"
#include "models/rip_result.h"
#include "printer/transport_log.h"
#include "protocol/escp2.h"

namespace quorvex::db {
class Connection;
}
namespace quorvex::printer {
class AdapterManager;
}
namespace quorvex::state {
class ActivityLog;
}

namespace quorvex::native_print {

using printer::CommandClass;
using protocol::Escp2Channel;

namespace candidate_kind {
struct HeadClean {
    bool operator==(const HeadClean&) const = default;
};
struct NozzleCheck {
    bool operator==(const NozzleCheck&) const = default;
};
struct ChannelTestPattern {
    Escp2Channel channel = Escp2Channel::Black;
    bool operator==(const ChannelTestPattern&) const = default;
};
struct RippedJob {
    std::string job_id;
    bool operator==(const RippedJob&) const = default;
};
}  // namespace candidate_kind
// Which candidate stream: {"kind": "HEAD_CLEAN"}, {"kind": "CHANNEL_TEST_PATTERN", "channel": ...}, …
using CandidateStreamKind = std::variant<candidate_kind::HeadClean, candidate_kind::NozzleCheck,
                                         candidate_kind::ChannelTestPattern, candidate_kind::RippedJob>;

// The fixed description of one candidate stream.
struct CandidateStreamInfo {
    CandidateStreamKind kind;
    std::string label;
    std::string description;
    std::vector<CommandClass> command_classes;  // never empty; the first is what a build reports
    std::string citation;
    std::vector<std::string> warnings;  // the first is always the CANDIDATE warning
    // Why building it would be refused before a byte is written (the composer's reason), so the
    // lab offers no build; none when it composes.
    std::optional<std::string> build_refusal;

    bool operator==(const CandidateStreamInfo&) const = default;
};

// The outcome of one build.
struct BuiltStream {
    std::string path;  // the target path as given
    std::uint64_t byte_count = 0;
    std::string sha256;  // of the bytes written
    CommandClass command_class = CommandClass::ReadOnly;
    std::vector<std::string> warnings;

    bool operator==(const BuiltStream&) const = default;
};

// The reply of the channel identity probe: the written bar and how to use it.
struct ChannelIdentityProbe {
    BuiltStream stream;
    std::uint8_t colorbyte = 0;
    std::string colorbyte_hex;  // "0x12"
    std::string firmware_name;
    std::vector<std::string> guidance;

    bool operator==(const ChannelIdentityProbe&) const = default;
};

inline constexpr std::string_view candidate_warning =
    "CANDIDATE — never verified on ZUZUR hardware; acceptance unknown; do not assume output quality";

CandidateStreamInfo head_clean_info();
CandidateStreamInfo nozzle_check_info();
CandidateStreamInfo channel_test_pattern_info(Escp2Channel channel);
CandidateStreamInfo ripped_job_info(const std::string& job_name, const std::string& job_id,
                                    std::uint32_t width_px, std::uint32_t height_px, double dpi,
                                    double origin_y_mm);

// Where each channel's bar starts on the test sheet, millimetres from the left edge.
double channel_bar_offset_mm(Escp2Channel channel);
// The 1134 × 142 one-bit test plane with the channel's 142-dot bar.
protocol::Bytes test_bar_plane(Escp2Channel channel);
// The bar composed with model 97 at 360 × 360 dpi; a composer refusal is invalid input.
Result<protocol::Bytes> compose_test_bar(Escp2Channel channel);

// The job's RIP result when its raster is fresh, composable in principle and its payload is on
// disk; otherwise the first reason it is not (invalid input or not found), or a read's error.
Result<models::RipResult> load_fresh_job_raster(Guarded<db::Connection>& db, const models::JobData& job);
// The ripped-job stream of job `job_id` and its info.
Result<std::pair<protocol::Bytes, CandidateStreamInfo>> compose_ripped_job(Guarded<db::Connection>& db,
                                                                           const std::string& job_id);

// Builds the kind's bytes, writes them to `target_path` (replacing the file), logs the build in
// the transport log (interface "FILE", its entry naming the connected adapter of `printers`) and,
// on failure, in the activity log. A target path that is not absolute is refused before anything
// is built.
Result<BuiltStream> build_candidate_stream_bytes(Guarded<db::Connection>& db,
                                                 printer::TransportLog& transport_log,
                                                 const printer::AdapterManager& printers,
                                                 state::ActivityLog& activity_log,
                                                 const CandidateStreamKind& kind,
                                                 const std::string& target_path);
// The two maintenance streams, the six bars (left to right) and every job with a fresh raster.
Result<std::vector<CandidateStreamInfo>> list_candidate_streams(Guarded<db::Connection>& db);
// Writes the channel's test bar to `target_path` as build_candidate_stream_bytes does and
// returns it with the guidance texts.
Result<ChannelIdentityProbe> build_channel_identity_probe(Guarded<db::Connection>& db,
                                                          printer::TransportLog& transport_log,
                                                          const printer::AdapterManager& printers,
                                                          state::ActivityLog& activity_log,
                                                          Escp2Channel channel,
                                                          const std::string& target_path);

}  // namespace quorvex::native_print

namespace quorvex::json {

template <>
struct RecordTraits<native_print::candidate_kind::HeadClean> {
    static constexpr std::string_view name = "variant CandidateStreamKind::HeadClean";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<native_print::candidate_kind::NozzleCheck> {
    static constexpr std::string_view name = "variant CandidateStreamKind::NozzleCheck";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<native_print::candidate_kind::ChannelTestPattern> {
    static constexpr std::string_view name = "variant CandidateStreamKind::ChannelTestPattern";
    static constexpr auto fields =
        std::make_tuple(field("channel", &native_print::candidate_kind::ChannelTestPattern::channel));
};
template <>
struct RecordTraits<native_print::candidate_kind::RippedJob> {
    static constexpr std::string_view name = "variant CandidateStreamKind::RippedJob";
    static constexpr auto fields =
        std::make_tuple(field("jobId", &native_print::candidate_kind::RippedJob::job_id));
};
template <>
struct TaggedTraits<native_print::CandidateStreamKind> {
    static constexpr std::string_view name = "CandidateStreamKind";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 4> names{"HEAD_CLEAN", "NOZZLE_CHECK",
                                                           "CHANNEL_TEST_PATTERN", "RIPPED_JOB"};
};

template <>
struct RecordTraits<native_print::CandidateStreamInfo> {
    using R = native_print::CandidateStreamInfo;
    static constexpr std::string_view name = "CandidateStreamInfo";
    static constexpr auto fields = std::make_tuple(
        field("kind", &R::kind), field("label", &R::label), field("description", &R::description),
        field("commandClasses", &R::command_classes), field("citation", &R::citation),
        field("warnings", &R::warnings), field("buildRefusal", &R::build_refusal));
};

template <>
struct RecordTraits<native_print::BuiltStream> {
    using R = native_print::BuiltStream;
    static constexpr std::string_view name = "BuiltStream";
    static constexpr auto fields = std::make_tuple(
        field("path", &R::path), field("byteCount", &R::byte_count), field("sha256", &R::sha256),
        field("commandClass", &R::command_class), field("warnings", &R::warnings));
};

template <>
struct RecordTraits<native_print::ChannelIdentityProbe> {
    using R = native_print::ChannelIdentityProbe;
    static constexpr std::string_view name = "ChannelIdentityProbe";
    static constexpr auto fields =
        std::make_tuple(field("stream", &R::stream), field("colorbyte", &R::colorbyte),
                        field("colorbyteHex", &R::colorbyte_hex), field("firmwareName", &R::firmware_name),
                        field("guidance", &R::guidance));
};

}  // namespace quorvex::json
