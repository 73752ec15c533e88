/*
 * Reads the board's status at a limited rate and turns its ink slots into levels that carry their
 * provenance. A poll first consults the caller's cache; only when nothing was attempted within the
 * limit does it run a session over the link, and the outcome, good or bad, replaces the cached
 * one. A reading leaves with an age when it came from the cache and without one when it is live.
 * The ink conversion takes that same optional age, so each level says whether it is fresh.
 */
#include "printer/board_status.h"

#include <fmt/format.h>

#include "printer/probe_session.h"

namespace quorvex::printer {

namespace {

// The text in double quotes with backslash, quote and control characters escaped (\r, \n, \t, \u{..}).
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The cast matters where char is signed: a byte such as 0xC3 would be negative
                // there, compare below 0x20 and be escaped.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Reports the first step, in recorded order, whose outcome is an unexpected reply or an I/O error;
// later ones are not mentioned.
std::string failing_step_text(const StatusSessionResult& session) {
    for (const auto& record : session.steps) {
        if (const auto* unexpected = std::get_if<StepReplyUnexpected>(&record.outcome)) {
            return fmt::format("{} got an unexpected reply (hex {})", probe_step_text(record.step),
                               unexpected->hex);
        }
        if (const auto* io = std::get_if<StepIoError>(&record.outcome)) {
            return fmt::format("{} failed: {}", probe_step_text(record.step), io->msg);
        }
    }
    return "no step reported an error";
}

// The name is a view, so it must point at text that outlives the slot; slot_name fills it from
// string literals.
struct Slot {
    std::string_view name;
    models::InkRole channel;
};

// Colours without an ink role of their own keep their name but map to Unassigned. Matte black
// shares the Black role with plain black, so two slots can report the same channel.
Slot slot_name(protocol::InkSlotColor color) {
    using C = protocol::InkSlotColor;
    using R = models::InkRole;
    switch (color) {
        case C::BLACK:
            return {"Black", R::Black};
        case C::CYAN:
            return {"Cyan", R::Cyan};
        case C::MAGENTA:
            return {"Magenta", R::Magenta};
        case C::YELLOW:
            return {"Yellow", R::Yellow};
        case C::LIGHT_CYAN:
            return {"LightCyan", R::Unassigned};
        case C::LIGHT_MAGENTA:
            return {"LightMagenta", R::Unassigned};
        case C::LIGHT_YELLOW:
            return {"LightYellow", R::Unassigned};
        case C::DARK_YELLOW:
            return {"DarkYellow", R::Unassigned};
        case C::LIGHT_BLACK:
            return {"LightBlack", R::Unassigned};
        case C::RED:
            return {"Red", R::Unassigned};
        case C::VIOLET:
            return {"Violet", R::Unassigned};
        case C::CLEAR:
            return {"Clear", R::Unassigned};
        case C::LIGHT_LIGHT_BLACK:
            return {"LightLightBlack", R::Unassigned};
        case C::ORANGE:
            return {"Orange", R::Unassigned};
        case C::GREEN:
            return {"Green", R::Unassigned};
        case C::WHITE:
            return {"White", R::White};
        case C::COMPOSITE:
            return {"Composite", R::Unassigned};
        case C::MATTE_BLACK:
            return {"MatteBlack", R::Black};
        case C::UNKNOWN:
            break;
    }
    return {"Unknown", R::Unassigned};
}

}  // namespace

double age_seconds(std::chrono::nanoseconds age) {
    return std::chrono::duration<double>(age).count();
}

// The cache is checked before the link, so a recent reading or failure is still answered when link
// is null. A null link after that leaves the cache untouched and does not count as an attempt.
BoardStatusResult read_board_status(BoardStatusCache& cache, ProbeTransport* link, ProbeClock& clock) {
    if (!std::holds_alternative<BoardStatusCache::Never>(cache.last)) {
        const auto now = clock.now();
        // A clock that reads earlier than the last attempt gives an age of zero instead of a
        // negative one, which keeps the limit in force.
        const std::chrono::nanoseconds since =
            now > cache.last_attempt ? now - cache.last_attempt : std::chrono::nanoseconds{};
        // An age exactly equal to the limit is already old enough for a new session.
        if (since < STATUS_RATE_LIMIT) {
            if (const auto* reading = std::get_if<BoardStatusCache::Reading>(&cache.last)) {
                return BoardReading{reading->status, since};
            }
            return fmt::format(
                "no status is available: the last status attempt, {:.1f}s ago, failed and the printer has "
                "NOT been queried again for this poll. Status sessions are rate-limited to one per {}s "
                "(failures included, so a board in trouble is not hammered). Account of that attempt: {}",
                age_seconds(since), STATUS_RATE_LIMIT.count(),
                std::get<BoardStatusCache::Failed>(cache.last).text);
        }
    }
    if (!link) return BoardNotConnected{};

    StatusSessionResult session = run_status_session(*link, clock);
    if (session.succeeded && session.status) {
        if (auto* st2 = std::get_if<protocol::ProbeStatusSt2>(&*session.status)) {
            // The cache takes its copy before the status is moved into the result; the other order
            // would store a moved-from value. The time is read again after the session, so the
            // limit runs from its end, not its start.
            cache.last = BoardStatusCache::Reading{st2->status};
            cache.last_attempt = clock.now();
            return BoardReading{std::move(st2->status), std::nullopt};
        }
    }
    // Stays empty unless the session returned a status in another format. Such a reply counts as a
    // failed read even if the session itself succeeded.
    std::string detail;
    if (session.status) {
        if (const auto* old = std::get_if<protocol::ProbeStatusOldText>(&*session.status)) {
            detail = fmt::format(" The printer answered in the old @BDC ST text format, not @BDC ST2: {}.",
                                 debug_quoted(old->status.text));
        } else if (const auto* unparsed = std::get_if<protocol::ProbeStatusUnparsed>(&*session.status)) {
            detail = fmt::format(" The printer answered with bytes neither parser recognized (hex {}).",
                                 unparsed->hex);
        }
    }
    std::string text = fmt::format(
        "the read-only D4 status probe did not return a parsed @BDC ST2 reply: {}. Failing step: {}.{} No "
        "status is being reported for this read — nothing is assumed.",
        session.failure ? *session.failure : std::string("the session reported no failure text"),
        failing_step_text(session), detail);
    // Storing the failure holds back the next polls as a good reading would, and lets them repeat
    // this account.
    cache.last = BoardStatusCache::Failed{text};
    cache.last_attempt = clock.now();
    return text;
}

// A stated percentage becomes a fraction, so 55 gives 0.55. Without one, only a slot marked END
// has a known level, zero; any other slot yields nothing rather than a guessed number.
std::optional<InkLevel> ink_slot_reading(const protocol::InkSlot& slot) {
    double level = 0.0;
    if (slot.level_percent) {
        level = *slot.level_percent / 100.0;
    } else if (slot.status != protocol::InkSlotStatus::END) {
        return std::nullopt;
    }
    const Slot named = slot_name(slot.color);
    std::string raw;
    // Two digits per byte keep leading zeros, so 0x05 and 0x1A read as 051a.
    for (std::uint8_t b : slot.raw) raw += fmt::format("{:02x}", b);
    return InkLevel{
        named.channel, level,
        fmt::format(
            "DEVICE_ST2 firmware slot {} (colour code 0x{:02X}, cartridge 0x{:02X}, raw block {}) — the "
            "BOARD'S OWN CARTRIDGE COUNTER, not measured fluid in the bulk/CISS tanks; the slot name is the "
            "firmware's claim and which physical ink it feeds is UNVERIFIED (channel map pending)",
            named.name, slot.color_code, slot.cartridge_raw, raw)};
}

// Pass the age that came with the board reading: no value means live. Levels keep the slot order,
// but slots without a known level are dropped, so positions in the result need not match slot
// positions.
std::vector<InkLevel> ink_levels_from_st2(const std::vector<protocol::InkSlot>& slots,
                                          std::optional<std::chrono::nanoseconds> age) {
    const std::string provenance =
        age ? fmt::format(
                  "CACHED, {:.1f}s old: the board was NOT queried for this poll, so an ink end since then is "
                  "not in this number (cache expires after {}s)",
                  age_seconds(*age), STATUS_RATE_LIMIT.count())
            : std::string("read LIVE from the board on this poll");
    std::vector<InkLevel> levels;
    for (const auto& slot : slots) {
        if (auto level = ink_slot_reading(slot)) {
            level->source += " — " + provenance;
            levels.push_back(std::move(*level));
        }
    }
    return levels;
}

}  // namespace quorvex::printer
