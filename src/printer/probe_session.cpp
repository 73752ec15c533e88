/*
 * Asks a printer for its status over an IEEE 1284.4 (D4) packet link and records each step and
 * frame on the way. `run` drives `ladder`, which goes through the steps in a fixed order: enter
 * packet mode, initialise, find the control socket, open a channel, get credit, query, read the
 * reply, close and leave. Helpers set the outcome of the failing step and return a text, which
 * travels up unchanged and ends the ladder. `run` then calls `cleanup`, which uses the stored
 * socket id and the open mark to decide what must still be closed.
 */
#include "printer/probe_session.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/log.h"
#include "base/time.h"
#include "protocol/d4.h"
#include "protocol/escp2.h"
#include "protocol/st2.h"

namespace quorvex::printer {

using namespace std::chrono_literals;
using protocol::D4ReplyKind;
using Bytes = std::vector<std::uint8_t>;

// The texts are looked up by the step's numeric value, so their order has to follow the
// enumerators.
std::string_view probe_step_text(ProbeStep step) {
    static constexpr std::array<std::string_view, probe_step_count> texts{
        "EnterIeee",   "Init",        "GetSocketId",  "OpenChannel",   "Credit",
        "StatusQuery", "StatusReply", "CloseChannel", "ExitPacketMode"};
    return texts[static_cast<std::size_t>(step)];
}

namespace {

// One read returns at most this many bytes; a longer data packet is put together in
// `read_status_packet`.
constexpr std::size_t read_buffer_size = 512;
constexpr auto transfer_timeout = 2s;
// Looked at only after an empty read, so a read that starts just before the end can run past the
// window by its own time-out.
constexpr auto reply_window = 4s;
constexpr auto empty_read_pause = 120ms;
constexpr auto drain_timeout = 250ms;
constexpr int drain_reads = 4;
constexpr auto open_retry_pause = 50ms;
// Counts the first try as well: five attempts have four pauses between them, 200 ms in all.
constexpr int open_attempts = 5;
constexpr int status_rounds = 5;
constexpr int continuation_reads = 8;
constexpr std::string_view status_label = "status reply packet";

std::string hex_of(std::span<const std::uint8_t> bytes) {
    return protocol::reply_hex_preview(bytes);
}

// A failure text; the step that failed already carries it.
using Failure = std::string;
// An error is passed up as it is until `run` stores it as the result's failure.
template <typename T>
using Step = tl::expected<T, Failure>;

// One data packet taken apart: `psid` is the first header byte, `payload` is what follows the
// six-byte header, and `remainder` holds bytes read past the declared length, which belong to the
// next packet.
struct StatusPacket {
    Bytes payload;
    std::uint8_t psid = 0;
    Bytes remainder;
};

// Good for one run only, since `run` moves the result out of the object.
class Session {
public:
    Session(ProbeTransport& transport, ProbeClock& clock) : transport_(transport), clock_(clock) {
        // The entries are added in enumerator order because `set` uses the step's value as an
        // index. A step that is never reached keeps this first outcome, and `cleanup` relies on
        // that.
        for (std::size_t i = 0; i < probe_step_count; ++i) {
            result_.steps.push_back({static_cast<ProbeStep>(i), StepNotAttempted{}});
        }
    }

    StatusSessionResult run() {
        result_.started_at = now_rfc3339();
        start_ = clock_.now();
        // The failure text is stored before cleanup starts. Cleanup can still change step
        // outcomes, but it cannot replace the reason the session ended.
        if (auto ended = ladder(); !ended) {
            result_.failure = ended.error();
            cleanup();
        } else if (result_.status && std::holds_alternative<protocol::ProbeStatusUnparsed>(*result_.status)) {
            // An unreadable reply does not stop the ladder: the channel has been closed and packet
            // mode left in the normal way, so no cleanup is needed, yet the session still counts
            // as failed.
            result_.failure =
                "the printer replied, but the reply parsed as neither @BDC ST2 nor the old @BDC ST text "
                "format — raw bytes preserved in the transcript and status field";
        }
        result_.succeeded = !result_.failure.has_value();
        result_.finished_at = now_rfc3339();
        return std::move(result_);
    }

private:
    // The last outcome wins. A step usually goes from sent to reply accepted, and a later error in
    // the same step replaces either.
    void set(ProbeStep step, StepOutcome outcome) {
        result_.steps[static_cast<std::size_t>(step)].outcome = std::move(outcome);
    }
    bool not_attempted(ProbeStep step) const {
        return std::holds_alternative<StepNotAttempted>(result_.outcome(step));
    }

    // The byte count and the running totals use the full size, while the hex text may be
    // shortened. A received entry with zero bytes marks a reply that did not come within the
    // window.
    void record_frame(bool tx, std::string label, std::span<const std::uint8_t> bytes) {
        TranscriptEntry entry;
        entry.direction = tx ? "TX" : "RX";
        entry.label = std::move(label);
        entry.hex = hex_of(bytes);
        entry.byte_count = bytes.size();
        entry.truncated = bytes.size() > transcript_hex_bytes;
        entry.timestamp = now_rfc3339();
        (tx ? result_.tx_bytes_total : result_.rx_bytes_total) += bytes.size();
        result_.transcript.push_back(std::move(entry));
    }

    Failure io_failure(ProbeStep step, std::string text) {
        set(step, StepIoError{text});
        return text;
    }

    // Keeps the offending bytes in the step's outcome, while the returned text explains what was
    // wrong with them.
    Failure fail_step_with_reply(ProbeStep step, std::span<const std::uint8_t> reply, std::string text) {
        set(step, StepReplyUnexpected{hex_of(reply)});
        return text;
    }

    // Checked before a packet is sent or a reply awaited, not during a transfer. Once cleanup has
    // set its own deadline, the session budget no longer applies; otherwise a session that ran out
    // of time could not send its closing packets. Reaching either limit exactly still passes.
    Step<void> check_session_budget(ProbeStep step, const std::string& text) {
        const auto now = clock_.now();
        if (!cleanup_deadline_) {
            if (now - start_ > SESSION_BUDGET) {
                return tl::unexpected(
                    io_failure(step, fmt::format("session wall-clock budget ({}s) exceeded before {}",
                                                 SESSION_BUDGET.count(), text)));
            }
        } else if (now > *cleanup_deadline_) {
            return tl::unexpected(io_failure(
                step,
                fmt::format("cleanup grace budget ({}s) exceeded before {}", CLEANUP_GRACE.count(), text)));
        }
        return {};
    }

    // Sends the whole packet, however many transfers that takes, and marks the step as sent.
    // Success says nothing about a reply; the caller has to read and judge that itself.
    Step<void> write_all(ProbeStep step, const std::string& label, std::span<const std::uint8_t> packet) {
        if (auto ok = check_session_budget(step, fmt::format("sending {}", label)); !ok) return ok;
        std::size_t accepted = 0;
        // Each pass offers only the rest. If the device takes 10 of 15 bytes, the next transfer
        // starts at byte 10 with 5 left.
        while (accepted < packet.size()) {
            auto wrote = transport_.write_bulk(packet.subspan(accepted), transfer_timeout);
            // Zero accepted bytes count as a failure, because the loop would otherwise make no
            // progress and might not end.
            if (!wrote || *wrote == 0) {
                // Bytes that did go out are recorded before the failure, so the transcript and the
                // sent total match what the device accepted. Nothing is recorded when it took
                // none.
                if (accepted > 0)
                    record_frame(true, fmt::format("{} (partial write)", label), packet.first(accepted));
                std::string text = wrote ? fmt::format("{}: device accepted 0 bytes (after {} of {})", label,
                                                       accepted, packet.size())
                                         : fmt::format("{}: write failed after {} of {} bytes: {}", label,
                                                       accepted, packet.size(), wrote.error().message);
                return tl::unexpected(io_failure(step, std::move(text)));
            }
            // A transport never accepts more than it was given; a count past the rest is taken as the rest.
            accepted += std::min(*wrote, packet.size() - accepted);
        }
        record_frame(true, label, packet);
        set(step, StepSent{});
        return {};
    }

    // The bytes of one reply; none when the 4-second window passed with only empty reads.
    Step<Bytes> read_reply(ProbeStep step, const std::string& label) {
        if (auto ok = check_session_budget(step, fmt::format("reading {}", label)); !ok) {
            return tl::unexpected(ok.error());
        }
        // The window starts after the budget check and covers this one reply. If empty reads
        // return at once, there are 34 pauses of 120 ms (4080 ms) before the 35th and last read.
        const auto deadline = clock_.now() + reply_window;
        for (;;) {
            Bytes buffer(read_buffer_size, 0);
            auto got = transport_.read_bulk(buffer, transfer_timeout);
            // A transport error ends the step at once, a time-out error included; only reads that
            // succeed with zero bytes are repeated.
            if (!got)
                return tl::unexpected(
                    io_failure(step, fmt::format("{}: read failed: {}", label, got.error().message)));
            const std::size_t n = std::min(*got, buffer.size());
            if (n > 0) {
                buffer.resize(n);
                record_frame(false, label, buffer);
                return buffer;
            }
            if (clock_.now() >= deadline) {
                record_frame(false, label, {});
                // Silence is returned as an empty success, so the caller decides what a missing
                // reply means for its step.
                return Bytes{};
            }
            clock_.sleep(empty_read_pause);
        }
    }

    // Throws away what the printer still had queued, so that an old answer is not taken for the
    // EnterIEEE reply. It sets no step outcome, and an error or an empty read simply ends it. Four
    // reads at most keep a printer that goes on sending from holding the session here.
    void drain() {
        for (int i = 0; i < drain_reads; ++i) {
            Bytes buffer(read_buffer_size, 0);
            auto got = transport_.read_bulk(buffer, drain_timeout);
            if (!got || *got == 0) return;
            buffer.resize(std::min(*got, buffer.size()));
            record_frame(false, "pre-entry drain", buffer);
        }
    }

    // Tells a reply that cannot be parsed from a well-formed one that carries a refusal. On
    // success it leaves the outcome alone, so the caller marks the step once all its own work is
    // done.
    Step<void> check_command_reply(ProbeStep step, D4ReplyKind kind, std::string_view label,
                                   const Bytes& reply) {
        auto checked = protocol::check_reply(kind, reply);
        if (!checked) {
            return tl::unexpected(
                fail_step_with_reply(step, reply,
                                     fmt::format("{} reply malformed: {}", label,
                                                 protocol::display_d4_packet_error(checked.error()))));
        }
        if (!checked->code.accepted()) {
            return tl::unexpected(fail_step_with_reply(
                step, reply, fmt::format("{} rejected: {}", label, protocol::d4_result_text(checked->code))));
        }
        return {};
    }

    // Builds one complete packet from `held`, the bytes that came in with earlier reads, and reads
    // more only when these are not enough. If `held` already contains a full packet, the device is
    // not asked at all.
    Step<StatusPacket> read_status_packet(Bytes held) {
        const auto step = ProbeStep::StatusReply;
        // Five bytes or fewer cannot hold the six-byte header. If this read stays empty, the size
        // check below reports the short header.
        if (held.size() <= 5) {
            auto more = read_reply(step, std::string(status_label));
            if (!more) return tl::unexpected(more.error());
            held.insert(held.end(), more->begin(), more->end());
        }
        if (held.size() < protocol::d4_header_size) {
            return tl::unexpected(
                fail_step_with_reply(step, held,
                                     fmt::format("{}: short read — {} byte(s), not even a 6-byte D4 header",
                                                 status_label, held.size())));
        }
        // High byte first, header included: 0x00 0x15 means 21 bytes, of which 15 are payload.
        const std::size_t length = (std::size_t{held[2]} << 8) | held[3];
        // A length below six would put the end of the payload before its start in the copies
        // further down.
        if (length < protocol::d4_header_size) {
            return tl::unexpected(fail_step_with_reply(
                step, held,
                fmt::format("{}: D4 header declares impossible packet length {}", status_label, length)));
        }
        int continuations = 0;
        // At most eight more reads of up to 512 bytes each. A corrupt header that declares 0xFFFF
        // bytes therefore ends as an incomplete packet and cannot keep the loop going.
        while (held.size() < length) {
            if (continuations == continuation_reads) {
                return tl::unexpected(fail_step_with_reply(
                    step, held,
                    fmt::format("{}: packet incomplete after {} continuation reads ({} of {} bytes)",
                                status_label, continuation_reads, held.size(), length)));
            }
            ++continuations;
            auto more = read_reply(step, fmt::format("{} (continuation)", status_label));
            if (!more) return tl::unexpected(more.error());
            // Empty means that a full reply window passed without a byte, so waiting again is
            // given up even if continuation reads are left.
            if (more->empty()) {
                return tl::unexpected(
                    fail_step_with_reply(step, held,
                                         fmt::format("{}: short read — packet truncated at {} of {} bytes",
                                                     status_label, held.size(), length)));
            }
            held.insert(held.end(), more->begin(), more->end());
        }
        StatusPacket packet;
        packet.psid = held[0];
        packet.payload.assign(held.begin() + protocol::d4_header_size,
                              held.begin() + static_cast<std::ptrdiff_t>(length));
        // Bytes past this packet are handed back, not dropped, because one read may also deliver
        // the start of the next one.
        packet.remainder.assign(held.begin() + static_cast<std::ptrdiff_t>(length), held.end());
        return packet;
    }

    // Runs the steps in protocol order and returns at the first failure. The closing of the
    // channel and the exit at the end belong to the successful path; after an early return,
    // `cleanup` takes over both.
    Step<void> ladder() {
        const Bytes exit_blob = protocol::exit_packet_mode();
        // Leave whatever packet mode the printer may still be in.
        if (auto ok = write_all(ProbeStep::EnterIeee, "ExitPacketMode (force out before entry)", exit_blob);
            !ok)
            return ok;
        // Has to come after the forced exit and before the entry command, or a late answer to
        // earlier traffic could be read as the entry reply.
        drain();

        if (auto ok = write_all(ProbeStep::EnterIeee, "EnterIEEE (EpsonPackingCommand)",
                                protocol::epson_packing_command());
            !ok)
            return ok;
        auto enter = read_reply(ProbeStep::EnterIeee, "EnterIEEE reply");
        if (!enter) return tl::unexpected(enter.error());
        // Two grades of acceptance: a reply that passes the strict check, or else one with at
        // least one non-zero byte. An empty reply has no such byte, so it ends in the failure
        // branch together with an all-zero one.
        if (auto strict = protocol::check_reply(D4ReplyKind::EnterIeee, *enter);
            strict && strict->code.accepted()) {
            result_.enter_validation = EnterValidation::EpsonStrict;
        } else if (std::any_of(enter->begin(), enter->end(), [](std::uint8_t b) { return b != 0; })) {
            result_.enter_validation = EnterValidation::EscputilLoose;
        } else {
            return tl::unexpected(fail_step_with_reply(ProbeStep::EnterIeee, *enter,
                                                       "EnterIEEE reply was empty or all zero — the printer "
                                                       "did not acknowledge IEEE 1284.4 packet mode"));
        }
        set(ProbeStep::EnterIeee, StepReplyOk{});

        if (auto ok = write_all(ProbeStep::Init, "Init (rev 0x10)", protocol::build_init()); !ok) return ok;
        auto init = read_reply(ProbeStep::Init, "Init reply");
        if (!init) return tl::unexpected(init.error());
        if (auto ok = check_command_reply(ProbeStep::Init, D4ReplyKind::Init, "Init", *init); !ok) return ok;
        set(ProbeStep::Init, StepReplyOk{});

        if (auto ok = write_all(ProbeStep::GetSocketId, "GetSocketID(\"EPSON-CTRL\")",
                                protocol::build_epson_ctrl_socket_id());
            !ok)
            return ok;
        auto socket_reply = read_reply(ProbeStep::GetSocketId, "GetSocketID reply");
        if (!socket_reply) return tl::unexpected(socket_reply.error());
        auto socket = protocol::parse_socket_id_reply(*socket_reply);
        if (!socket) {
            return tl::unexpected(
                fail_step_with_reply(ProbeStep::GetSocketId, *socket_reply,
                                     fmt::format("GetSocketID(\"EPSON-CTRL\") failed: {}",
                                                 protocol::display_d4_packet_error(socket.error()))));
        }
        const std::uint8_t sid = *socket;
        // Stored before the id is judged, so the result shows the number even when it is refused
        // below.
        result_.ctrl_socket_id = sid;
        if (sid == 0x00 || sid == 0x40) {
            return tl::unexpected(fail_step_with_reply(
                ProbeStep::GetSocketId, *socket_reply,
                fmt::format(
                    "GetSocketID(\"EPSON-CTRL\") answered socket id 0x{:02X} — the {}, not a control socket "
                    "(EPSON-CTRL is documented as 0x02, epson-cbt.h) — refusing to open a channel to it",
                    sid,
                    sid == 0x00 ? "transaction channel (CBT_SID_MAIN)" : "job DATA channel (CBT_SID_DATA)")));
        }
        // Set only for an id that passed the check; `cleanup` uses it to address its CloseChannel.
        sid_ = sid;
        set(ProbeStep::GetSocketId, StepReplyOk{});

        if (auto ok = open_channel(sid); !ok) return ok;

        if (auto ok = write_all(ProbeStep::Credit, "CreditRequest (ask for send credit)",
                                protocol::build_credit_request(sid));
            !ok)
            return ok;
        auto credit = read_reply(ProbeStep::Credit, "CreditRequest reply");
        if (!credit) return tl::unexpected(credit.error());
        if (auto ok =
                check_command_reply(ProbeStep::Credit, D4ReplyKind::CreditRequest, "CreditRequest", *credit);
            !ok)
            return ok;
        // The grant sits in bytes 10 and 11, high byte first, so 0x00 0x01 means one credit. An
        // accepted reply that is shorter leaves the field untouched.
        if (credit->size() >= 12) {
            result_.granted_send_credit = static_cast<std::uint16_t>(((*credit)[10] << 8) | (*credit)[11]);
        }
        set(ProbeStep::Credit, StepReplyOk{});

        // This step ends as sent. The answer to the query is judged under the separate StatusReply
        // step.
        if (auto ok = write_all(ProbeStep::StatusQuery, "st status query (data packet)",
                                protocol::build_status_query_packet(sid));
            !ok)
            return ok;

        // Also succeeds when no parser understood the reply, so the channel is still closed in
        // order; `run` turns that case into a failure afterwards.
        if (auto ok = status_reply(sid); !ok) return ok;

        if (auto ok = write_all(ProbeStep::CloseChannel, "CloseChannel", protocol::build_close_channel(sid));
            !ok)
            return ok;
        auto closed = read_reply(ProbeStep::CloseChannel, "CloseChannel reply");
        // If this read fails, the channel still counts as open and `cleanup` sends CloseChannel
        // once more.
        if (!closed) return tl::unexpected(closed.error());
        // Judged either way: the channel no longer counts as open.
        channel_open_ = false;
        // A refusal here ends the ladder, but with the open mark already cleared `cleanup` only
        // leaves packet mode.
        if (auto ok = check_command_reply(ProbeStep::CloseChannel, D4ReplyKind::CloseChannel, "CloseChannel",
                                          *closed);
            !ok)
            return ok;
        set(ProbeStep::CloseChannel, StepReplyOk{});

        // No reply is read after this packet, so sent is the final outcome of the step.
        return write_all(ProbeStep::ExitPacketMode, "ExitPacketMode blob (no ESC @)", exit_blob);
    }

    // Repeats the open request until it is granted, refused or out of attempts. Two answers lead
    // to another try: a lack of resources, up to the attempt limit, and a channel that is already
    // open, once.
    Step<void> open_channel(std::uint8_t sid) {
        const auto step = ProbeStep::OpenChannel;
        int attempts = 0;
        bool recovered = false;
        const std::string label = fmt::format("OpenChannel(ctrl sid 0x{:02X}, {}/{})", sid,
                                              protocol::d4_packet_size, protocol::d4_packet_size);
        for (;;) {
            if (auto ok = write_all(step, label, protocol::build_open_channel(sid)); !ok) return ok;
            auto reply = read_reply(step, "OpenChannel reply");
            if (!reply) return tl::unexpected(reply.error());
            auto checked = protocol::check_reply(D4ReplyKind::OpenChannel, *reply);
            if (!checked) {
                return tl::unexpected(
                    fail_step_with_reply(step, *reply,
                                         fmt::format("OpenChannel reply malformed: {}",
                                                     protocol::display_d4_packet_error(checked.error()))));
            }
            using K = protocol::D4ResultCode::Kind;
            const K kind = checked->code.kind;
            if (kind == K::RetryLater) {
                // Attempts one to four raise the counter to 1 to 4 and pause; the fifth raises it
                // to 5 and fails.
                if (++attempts <= open_attempts - 1) {
                    clock_.sleep(open_retry_pause);
                    continue;
                }
                return tl::unexpected(fail_step_with_reply(
                    step, *reply,
                    fmt::format(
                        "OpenChannel: printer answered 0x04 (insufficient resources) on all {} attempts",
                        open_attempts)));
            }
            // The channel is closed and then opened afresh. `recovered` allows this only once,
            // which prevents an endless close and open cycle; a second already-open answer is
            // accepted as an open channel.
            if (kind == K::OkAlreadyOpen && !recovered) {
                recovered = true;
                if (auto ok = write_all(step, "CloseChannel (0x06 already-open recovery)",
                                        protocol::build_close_channel(sid));
                    !ok)
                    return ok;
                auto closed = read_reply(step, "CloseChannel reply (recovery)");
                // Only a failed read stops the recovery. A refused or missing close reply does
                // not, since the next open request shows whether the channel can be used.
                if (!closed) return tl::unexpected(closed.error());
                (void)protocol::check_reply(D4ReplyKind::CloseChannel, *closed);  // outcome ignored
                continue;
            }
            if (kind != K::Ok && kind != K::OkAlreadyOpen) {
                return tl::unexpected(fail_step_with_reply(
                    step, *reply,
                    fmt::format("OpenChannel rejected: {}", protocol::d4_result_text(checked->code))));
            }
            auto grant = protocol::parse_open_channel_grant(*reply);
            if (!grant) {
                return tl::unexpected(
                    fail_step_with_reply(step, *reply,
                                         fmt::format("OpenChannel grant invalid: {}",
                                                     protocol::display_d4_packet_error(grant.error()))));
            }
            result_.granted_send_packet = grant->max_send_packet;
            result_.granted_recv_packet = grant->max_recv_packet;
            result_.granted_credit = grant->credit;
            // From here until the ladder has read its CloseChannel reply, a failure makes
            // `cleanup` close the channel.
            channel_open_ = true;
            set(step, StepReplyOk{});
            return {};
        }
    }

    // Collects data packets until their joined payloads parse as a status, for at most five
    // rounds. Each round grants the printer one credit and then takes one packet. `leftover`
    // carries surplus bytes from one read to the next, and `accumulated` carries payload from one
    // round to the next.
    Step<void> status_reply(std::uint8_t sid) {
        const auto step = ProbeStep::StatusReply;
        Bytes accumulated;
        Bytes leftover;
        for (int round = 0; round < status_rounds; ++round) {
            const std::string credit_label = "Credit(1) before reply read";
            if (auto ok = write_all(step, credit_label, protocol::build_credit(sid)); !ok) return ok;
            auto credit = read_reply(step, "Credit reply");
            if (!credit) return tl::unexpected(credit.error());
            if (auto ok = check_command_reply(step, D4ReplyKind::Credit, credit_label, *credit); !ok)
                return ok;
            // The credit reply proper is ten bytes long; what follows it is the start of the data
            // packet. A 31-byte read would thus give the reply plus a complete 21-byte packet, and
            // no further read would be needed.
            if (credit->size() > 10) leftover.insert(leftover.end(), credit->begin() + 10, credit->end());

            auto packet = read_status_packet(std::move(leftover));
            if (!packet) return tl::unexpected(packet.error());
            // The old content was moved into the call above, so it is replaced here by what that
            // call did not use.
            leftover = std::move(packet->remainder);
            // Another socket id is only logged; the payload is still used.
            if (packet->psid != sid) {
                log::get("quorvex::transport::probe")
                    ->warn("status reply packet arrived on socket 0x{:02X}, expected 0x{:02X}", packet->psid,
                           sid);
            }
            accumulated.insert(accumulated.end(), packet->payload.begin(), packet->payload.end());
            // Both parsers see all the payload gathered so far, so a status that is split over two
            // packets parses in the second round. The ST2 form is tried first.
            if (auto st2 = protocol::parse_st2_status(accumulated)) {
                result_.status = protocol::ProbeStatusSt2{std::move(*st2)};
                set(step, StepReplyOk{});
                return {};
            }
            if (auto old = protocol::parse_old_text_status(accumulated)) {
                result_.status = protocol::ProbeStatusOldText{std::move(*old)};
                set(step, StepReplyOk{});
                return {};
            }
        }
        // Five rounds without a readable status: the bytes are kept as hex and the step is marked,
        // but no error is returned, so that the ladder can still close the channel.
        const std::string hex = protocol::reply_hex_preview(accumulated);
        result_.status = protocol::ProbeStatusUnparsed{hex};
        set(step, StepReplyUnexpected{hex});
        return {};
    }

    // Tries to leave the printer outside packet mode after a failure. Its own errors show up only
    // in step outcomes and in the transcript.
    void cleanup() {
        // Must be set before the first write here, because it switches `check_session_budget` from
        // the session budget to the grace period.
        cleanup_deadline_ = clock_.now() + CLEANUP_GRACE;
        if (sid_ && channel_open_) {
            const auto step = ProbeStep::CloseChannel;
            // If the write or the read fails, the helper has already set the step's outcome, so
            // there is no branch for it here.
            if (write_all(step, "CloseChannel (cleanup after failure)",
                          protocol::build_close_channel(*sid_))) {
                if (auto reply = read_reply(step, "CloseChannel reply (cleanup)")) {
                    auto checked = protocol::check_reply(D4ReplyKind::CloseChannel, *reply);
                    if (checked && checked->code.accepted()) {
                        set(step, StepReplyOk{});
                    } else {
                        set(step, StepReplyUnexpected{hex_of(*reply)});
                    }
                }
            }
        }
        // The exit is sent only if the ladder did not get as far as trying it; a failed exit is
        // not repeated.
        if (!not_attempted(ProbeStep::EnterIeee) && not_attempted(ProbeStep::ExitPacketMode)) {
            (void)write_all(ProbeStep::ExitPacketMode,
                            "ExitPacketMode blob (cleanup after failure, no ESC @)",
                            protocol::exit_packet_mode());
        }
    }

    // Transport and clock are borrowed and have to outlive the session object.
    ProbeTransport& transport_;
    ProbeClock& clock_;
    StatusSessionResult result_;
    ProbeClock::time_point start_;
    // Empty while the ladder runs; having a value is what marks the cleanup phase.
    std::optional<ProbeClock::time_point> cleanup_deadline_;
    std::optional<std::uint8_t> sid_;
    bool channel_open_ = false;
};

}  // namespace

StatusSessionResult run_status_session(ProbeTransport& transport, ProbeClock& clock) {
    return Session(transport, clock).run();
}

}  // namespace quorvex::printer
