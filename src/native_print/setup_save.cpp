/*
 * Validates and stores the two kinds of change to a printer's setup: the owner's choices and the
 * outcome of a hands-on check. Both entry points refuse bad input and unknown profiles first, then
 * hand a lambda to change_document, which loads the document, applies the lambda and saves, all
 * under one lock and one transaction. After that has returned and released the connection, they
 * build the answer with native_setup_status, which reads everything back from the database.
 * Channel outcomes go to the observation table, while the other outcomes become fields of the
 * document.
 */
#include "native_print/setup_save.h"

#include <cmath>

#include <fmt/format.h>

#include "base/digest.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/channel_observation_repo.h"
#include "db/connection.h"
#include "db/lookups.h"
#include "db/settings.h"
#include "protocol/channel_map.h"

namespace quorvex::native_print {
namespace {

using models::InkRole;

bool is_queue_name(std::string_view queue) {
    // A dash is accepted inside a name but not at its start: "a-b" passes, "-a" does not.
    if (queue.empty() || queue.front() == '-') return false;
    for (char c : queue) {
        // Explicit ASCII ranges keep the answer independent of the locale; a space, a slash or any
        // byte of a multi-byte UTF-8 character is refused.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '@' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_head_slot(std::uint8_t colorbyte) {
    return protocol::slot_for_colorbyte(colorbyte) != nullptr;
}

// Loads the document, lets `change` alter it, and saves it, in one immediate transaction. A stored
// text that no longer read is kept aside first, so the save never erases it without trace.
template <typename Change>
Status change_document(Guarded<db::Connection>& db, std::string_view profile_id, Change change) {
    auto conn = db.lock();
    // Declared after conn, so it is destroyed first: the transaction ends while the connection is
    // still locked. Each early return below leaves before the commit.
    auto tx = db::Transaction::begin(*conn);
    if (!tx) return fail(tx.error());
    auto loaded = load_native_setup_on(*conn, profile_id);
    if (!loaded) return fail(loaded.error());
    if (loaded->unreadable_text) {
        // The time in the key keeps texts set aside at different times in separate rows. The
        // prefix differs from the live one right after "setup", so loading a document never picks
        // such a row up.
        const std::string aside =
            std::string(UNREADABLE_SETUP_KEY_PREFIX) + std::string(profile_id) + "." + now_rfc3339();
        if (auto kept = db::write_setting_on(*conn, aside, *loaded->unreadable_text); !kept) return kept;
    }
    // The change receives the connection that holds the open transaction, so a row it inserts is
    // committed together with the document. If it fails, neither the document nor the commit is
    // reached.
    if (auto changed = change(*conn, loaded->setup); !changed) return changed;
    if (auto saved = save_native_setup_on(*conn, loaded->setup); !saved) return saved;
    return tx->commit();
}

}  // namespace

std::optional<AppError> check_setup_choice(const NativeSetupChoice& choice) {
    auto refuse = [](std::string text) { return std::optional(AppError::invalid_input(std::move(text))); };
    if (choice.engine_id && !engine_by_id(*choice.engine_id)) {
        return refuse(fmt::format("\"{}\" is not a known engine.", *choice.engine_id));
    }
    if (choice.queue && !is_queue_name(*choice.queue)) {
        return refuse(fmt::format("\"{}\" is not a print queue name.", *choice.queue));
    }
    // An empty assignment passes, as do slots left out of it: nothing here demands that all head
    // slots are listed.
    for (std::size_t i = 0; i < choice.assignment.size(); ++i) {
        const SlotAssignment& entry = choice.assignment[i];
        if (!is_head_slot(entry.colorbyte)) {
            return refuse(fmt::format("{:#04x} is not one of this engine's head slots.", entry.colorbyte));
        }
        // Only earlier entries are compared, so the second of two equal slots is the one refused.
        // The message pads to two hex digits: 2 is shown as 0x02.
        for (std::size_t j = 0; j < i; ++j) {
            if (choice.assignment[j].colorbyte == entry.colorbyte) {
                return refuse(fmt::format("Slot {:#04x} is assigned twice.", entry.colorbyte));
            }
        }
        if (entry.role == InkRole::Varnish) {
            return refuse(
                "This app does not send varnish directly, so no slot can print it. Export the raised-texture "
                "file for your printer's own software instead.");
        }
    }
    auto count = [&](InkRole role) {
        std::size_t n = 0;
        for (const SlotAssignment& entry : choice.assignment) n += entry.role == role ? 1 : 0;
        return n;
    };
    // Unassigned is absent from this list because several slots may be left without an ink. White
    // has its own limit below, and White2 is counted separately from it, so White on two slots
    // plus White2 on a third is accepted.
    for (InkRole role : {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black, InkRole::White2}) {
        if (count(role) > 1)
            return refuse(fmt::format("{} is assigned to more than one slot.", ink_role_display_name(role)));
    }
    if (count(InkRole::White) > 2) return refuse("White can go to at most two slots.");
    return std::nullopt;
}

Result<NativeSetupView> native_setup_save(Guarded<db::Connection>& db, const NativeSetupChoice& choice) {
    if (auto refusal = check_setup_choice(choice)) return fail(std::move(*refusal));
    // An unknown profile is refused before anything is stored.
    if (auto profile = db::get_printer_profile_row(db, choice.profile_id); !profile)
        return fail(profile.error());
    // The document passed in may be the default one, when nothing readable was stored; the
    // comparisons below are then made against those default values.
    auto saved = change_document(db, choice.profile_id, [&](db::Connection&, NativeSetup& setup) -> Status {
        // Both flags must be taken before the fields are overwritten, or the comparisons would
        // find no difference.
        const bool engine_changed = setup.engine_id != choice.engine_id;
        // The vectors are compared in order, so the same slots and roles listed in another
        // sequence count as a change and drop the registration.
        const bool assignment_changed = setup.assignment != choice.assignment;
        setup.engine_id = choice.engine_id;
        setup.queue = choice.queue;
        setup.assignment = choice.assignment;
        // Choosing "epson-l800" where no engine was set counts as a change and drops both records.
        // The nozzle check survives, and a new queue alone drops nothing.
        if (engine_changed) {
            setup.media_test.reset();
            setup.registration.reset();
        }
        if (assignment_changed) setup.registration.reset();
        return {};
    });
    if (!saved) return fail(saved.error());
    return native_setup_status(db, choice.profile_id);
}

Result<NativeSetupView> native_setup_record(Guarded<db::Connection>& db, const std::string& profile_id,
                                            const NativeRecordInput& record) {
    if (auto profile = db::get_printer_profile_row(db, profile_id); !profile) return fail(profile.error());
    auto refuse = [](std::string text) { return std::optional(AppError::invalid_input(std::move(text))); };
    // All input checks run before the transaction opens. Nozzles has no branch because it holds
    // only a flag and free text; a new alternative without a branch would also pass unchecked.
    const std::optional<AppError> refusal = std::visit(
        [&](const auto& r) -> std::optional<AppError> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, record_input::MediaTest>) {
                // The isfinite test is needed because NaN compares false with both limits and
                // would otherwise get through. Exactly 0 and exactly 60 are accepted.
                if (!std::isfinite(r.initial_feed_mm) || r.initial_feed_mm < 0 || r.initial_feed_mm > 60) {
                    return refuse("The starting feed must be between 0 and 60 mm.");
                }
            } else if constexpr (std::is_same_v<R, record_input::Registration>) {
                auto within = [](double v) { return std::isfinite(v) && std::fabs(v) <= 20; };
                if (!within(r.white_offset_x_mm) || !within(r.white_offset_y_mm)) {
                    return refuse("A white offset must be within ±20 mm.");
                }
            } else if constexpr (std::is_same_v<R, record_input::Channel>) {
                if (!is_head_slot(r.colorbyte)) {
                    return refuse(fmt::format("{:#04x} is not one of the head slots.", r.colorbyte));
                }
                if (trim_unicode_whitespace(r.media).empty()) {
                    return refuse("Say what it was printed on (dark media for white).");
                }
                // Words are required only for Other; text sent with a different ink is not
                // refused, but is dropped when the observation is built.
                if (r.observed_ink == models::ObservedInk::Other &&
                    (!r.observed_other || trim_unicode_whitespace(*r.observed_other).empty())) {
                    return refuse("Describe what came out.");
                }
            }
            return std::nullopt;
        },
        record);
    if (refusal) return fail(*refusal);

    const std::string now = now_rfc3339();
    auto saved = change_document(db, profile_id, [&](db::Connection& conn, NativeSetup& setup) -> Status {
        return std::visit(
            [&](const auto& r) -> Status {
                using R = std::decay_t<decltype(r)>;
                // A repeated check replaces the previous record of its kind as a whole, so the
                // document holds just the last outcome.
                if constexpr (std::is_same_v<R, record_input::Nozzles>) {
                    setup.nozzle_check = NozzleRecord{now, r.all_channels_fire, r.notes};
                } else if constexpr (std::is_same_v<R, record_input::MediaTest>) {
                    setup.media_test =
                        MediaTestRecord{now, r.initial_feed_mm, r.marked, r.landed_note, r.stream_sha256};
                } else if constexpr (std::is_same_v<R, record_input::Registration>) {
                    setup.registration =
                        RegistrationRecord{now, r.aligned, r.white_offset_x_mm, r.white_offset_y_mm, r.notes};
                } else {
                    // The final else handles Channel. It leaves setup untouched and adds a row
                    // with a fresh id, so earlier observations of the slot are kept;
                    // change_document still writes the document afterwards.
                    models::ChannelObservation o;
                    o.id = new_uuid_v4();
                    o.colorbyte = r.colorbyte;
                    o.observed_ink = r.observed_ink;
                    // Words belong only to an OTHER observation.
                    if (r.observed_ink == models::ObservedInk::Other) o.observed_other = r.observed_other;
                    o.media = std::string(trim_unicode_whitespace(r.media));
                    o.stream_sha256 = r.stream_sha256;
                    o.notes = r.notes;
                    o.observed_at = now;
                    return db::insert_channel_observation_on(conn, profile_id, o);
                }
                return {};
            },
            record);
    });
    if (!saved) return fail(saved.error());
    return native_setup_status(db, profile_id);
}

}  // namespace quorvex::native_print
