/*
 * Holds what a status session found as plain comparable values and maps them to JSON. A step's
 * enumerator value doubles as the index of its record in the result's step list, and each record
 * carries a variant whose alternatives bring along the text that belongs to them. The traits at
 * the end pair enumerators and alternatives with names by position, and members by pointer, so a
 * change to a type in the first half needs the matching change in the second.
 */
#pragma once
// The read-only IEEE 1284.4 status session: packet mode in, the "EPSON-CTRL" socket found and
// opened, the "st" query sent, the reply collected and classified, the channel closed and packet
// mode left. Every frame goes into a transcript and every step gets an outcome; the whole exchange
// runs under a 10-second budget with 5 more seconds for the cleanup after a failure. It never
// raises: what went wrong is the result's failure text. Runs on one thread, blocking in the
// transport and in the clock's sleeps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record.h"
#include "printer/probe_clock.h"
#include "printer/usb_printer.h"
#include "protocol/probe_status.h"

namespace quorvex::printer {

// Values run from 0 without gaps, and StatusSessionResult::outcome relies on that: StatusReply is
// 6, so its outcome is steps[6]. Inserting a step in the middle shifts every later index.
enum class ProbeStep : std::uint8_t {
    EnterIeee,
    Init,
    GetSocketId,
    OpenChannel,
    Credit,
    StatusQuery,
    StatusReply,
    CloseChannel,
    ExitPacketMode,
};
// Kept in step by hand: nothing here ties it to the enumerators, so a tenth step needs both this
// count and the name array below raised.
inline constexpr std::size_t probe_step_count = 9;
// "EnterIeee", "Init", …: the form failure texts use.
std::string_view probe_step_text(ProbeStep step);

// Being the first alternative of StepOutcome makes this the value of a default-constructed
// outcome, so a fresh StepRecord reads as not attempted without anyone setting it. Even the empty
// alternatives need their own ==, because comparing two variants compares the values they hold.
struct StepNotAttempted {
    bool operator==(const StepNotAttempted&) const = default;
};
struct StepSent {
    bool operator==(const StepSent&) const = default;
};
struct StepReplyOk {
    bool operator==(const StepReplyOk&) const = default;
};
struct StepReplyUnexpected {
    std::string hex;  // the refused reply's first 512 bytes
    bool operator==(const StepReplyUnexpected&) const = default;
};
struct StepIoError {
    std::string msg;
    bool operator==(const StepIoError&) const = default;
};
using StepOutcome = std::variant<StepNotAttempted, StepSent, StepReplyOk, StepReplyUnexpected, StepIoError>;

struct StepRecord {
    ProbeStep step = ProbeStep::EnterIeee;
    StepOutcome outcome;
    bool operator==(const StepRecord&) const = default;
};

struct TranscriptEntry {
    std::string direction;  // "TX" or "RX"
    std::string label;
    std::string hex;  // of the first 512 bytes
    std::uint64_t byte_count = 0;
    bool truncated = false;
    std::string timestamp;
    bool operator==(const TranscriptEntry&) const = default;
};

enum class EnterValidation : std::uint8_t { EpsonStrict, EscputilLoose };

struct StatusSessionResult {
    bool succeeded = false;
    // Nothing in the struct ties this to succeeded; whoever fills the result has to keep the two
    // consistent.
    std::optional<std::string> failure;
    std::optional<EnterValidation> enter_validation;
    // Absent and 0 are different answers here and in the granted values below, so test for
    // presence before reading the number.
    std::optional<std::uint8_t> ctrl_socket_id;
    std::optional<std::uint16_t> granted_send_packet;
    std::optional<std::uint16_t> granted_recv_packet;
    std::optional<std::uint16_t> granted_credit;
    std::optional<std::uint16_t> granted_send_credit;
    std::optional<protocol::ProbeStatusParse> status;
    std::vector<StepRecord> steps;
    std::vector<TranscriptEntry> transcript;
    std::uint64_t tx_bytes_total = 0;
    std::uint64_t rx_bytes_total = 0;
    std::string started_at;
    std::string finished_at;
    bool operator==(const StatusSessionResult&) const = default;

    // Indexes without a bounds check, so steps must already hold all nine records in enumerator
    // order. A default-constructed result has an empty list, and calling this on it is undefined
    // behaviour. The reference points into steps and lives no longer than that vector's storage.
    const StepOutcome& outcome(ProbeStep step) const { return steps[static_cast<std::size_t>(step)].outcome; }
};

inline constexpr std::chrono::seconds SESSION_BUDGET{10};
// Comes on top of the session budget, so a caller with a timeout of its own has to allow for 10 +
// 5 = 15 seconds.
inline constexpr std::chrono::seconds CLEANUP_GRACE{5};
// Counts frame bytes, not characters: at two hex digits a byte, a full excerpt takes at least 1024
// characters.
inline constexpr std::size_t transcript_hex_bytes = 512;

// Runs one session over the transport, which it borrows for the whole run.
StatusSessionResult run_status_session(ProbeTransport& transport, ProbeClock& clock = steady_probe_clock());

}  // namespace quorvex::printer

namespace quorvex::json {

template <>
struct EnumTraits<printer::ProbeStep> {
    // Must follow the enumerator order. An entry left out would still compile, since std::array
    // fills the tail with empty views, and two swapped entries would mislabel steps silently.
    static constexpr std::array<std::string_view, 9> names{
        "ENTER_IEEE",   "INIT",         "GET_SOCKET_ID", "OPEN_CHANNEL",    "CREDIT",
        "STATUS_QUERY", "STATUS_REPLY", "CLOSE_CHANNEL", "EXIT_PACKET_MODE"};
};

template <>
struct EnumTraits<printer::EnterValidation> {
    static constexpr std::array<std::string_view, 2> names{"EPSON_STRICT", "ESCPUTIL_LOOSE"};
};

template <>
struct RecordTraits<printer::StepNotAttempted> {
    static constexpr std::string_view name = "StepNotAttempted";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<printer::StepSent> {
    static constexpr std::string_view name = "StepSent";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<printer::StepReplyOk> {
    static constexpr std::string_view name = "StepReplyOk";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<printer::StepReplyUnexpected> {
    using T = printer::StepReplyUnexpected;
    static constexpr std::string_view name = "StepReplyUnexpected";
    static constexpr auto fields = std::make_tuple(field("hex", &T::hex));
};
template <>
struct RecordTraits<printer::StepIoError> {
    using T = printer::StepIoError;
    static constexpr std::string_view name = "StepIoError";
    static constexpr auto fields = std::make_tuple(field("msg", &T::msg));
};
template <>
struct TaggedTraits<printer::StepOutcome> {
    static constexpr std::string_view name = "StepOutcome";
    static constexpr std::string_view tag = "kind";
    // Follows the order of the alternatives in StepOutcome: index 3 is StepReplyUnexpected, hence
    // "REPLY_UNEXPECTED". Reordering the variant means reordering this list.
    static constexpr std::array<std::string_view, 5> names{"NOT_ATTEMPTED", "SENT", "REPLY_OK",
                                                           "REPLY_UNEXPECTED", "IO_ERROR"};
};

template <>
struct RecordTraits<printer::StepRecord> {
    using T = printer::StepRecord;
    static constexpr std::string_view name = "StepRecord";
    static constexpr auto fields = std::make_tuple(field("step", &T::step), field("outcome", &T::outcome));
};

template <>
struct RecordTraits<printer::TranscriptEntry> {
    using T = printer::TranscriptEntry;
    static constexpr std::string_view name = "TranscriptEntry";
    static constexpr auto fields =
        std::make_tuple(field("direction", &T::direction), field("label", &T::label), field("hex", &T::hex),
                        field("byteCount", &T::byte_count), field("truncated", &T::truncated),
                        field("timestamp", &T::timestamp));
};

template <>
struct RecordTraits<printer::StatusSessionResult> {
    using T = printer::StatusSessionResult;
    static constexpr std::string_view name = "StatusSessionResult";
    // The strings are the JSON keys, so renaming a member is harmless to readers of the JSON while
    // editing a string is not. A member added to the struct but not here would count in == yet be
    // missing from the output.
    static constexpr auto fields = std::make_tuple(
        field("succeeded", &T::succeeded), field("failure", &T::failure),
        field("enterValidation", &T::enter_validation), field("ctrlSocketId", &T::ctrl_socket_id),
        field("grantedSendPacket", &T::granted_send_packet),
        field("grantedRecvPacket", &T::granted_recv_packet), field("grantedCredit", &T::granted_credit),
        field("grantedSendCredit", &T::granted_send_credit), field("status", &T::status),
        field("steps", &T::steps), field("transcript", &T::transcript),
        field("txBytesTotal", &T::tx_bytes_total), field("rxBytesTotal", &T::rx_bytes_total),
        field("startedAt", &T::started_at), field("finishedAt", &T::finished_at));
};

}  // namespace quorvex::json
