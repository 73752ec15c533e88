/*
 * Validates what an operator saw when a head slot was fired, stores it, and combines the stored
 * observations with the fixed slot table into a channel map. Recording runs input through one
 * validating builder before anything is inserted. Reading loads the observations of the same
 * flatbed profile and derives, for each slot, how well its ink is known.
 */
#include "native_print/observations.h"

#include <fmt/format.h>

#include "base/digest.h"
#include "base/time.h"
#include "base/utf8.h"
#include "db/channel_observation_repo.h"
#include "protocol/channel_map.h"

namespace quorvex::native_print {
namespace {

// Absent, empty and whitespace-only text all become none, so stored optional fields never hold a
// blank string.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view kept = trim_unicode_whitespace(*text);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
}

}  // namespace

// The width of 4 includes the "0x" prefix, so 2 becomes "0x02" and 18 becomes "0x12".
std::string colorbyte_hex(std::uint8_t value) {
    return fmt::format("{:#04x}", value);
}

// The id and time are passed in, so the result depends on the arguments alone. Nothing is stored
// here; the first rule broken is returned as invalid input.
Result<models::ChannelObservation> make_observation(ObservationInput in, std::string id,
                                                    std::string observed_at) {
    if (!protocol::slot_for_colorbyte(in.colorbyte)) {
        return fail(AppError::invalid_input(fmt::format(
            "colorbyte {:#04x} is not a slot on this head — the six addressable slots are 0x00 (Black), 0x02 "
            "(Cyan), 0x12 (Light Cyan), 0x01 (Magenta), 0x11 (Light Magenta), 0x04 (Yellow). Note these are "
            "ESC i RASTER colorbytes, not the @BDC ST2 ink-record colour codes shown in the ink panel",
            in.colorbyte)));
    }
    models::ChannelObservation o;
    // The free description is kept only for an "other" ink; for a named ink any text supplied
    // there is dropped.
    if (in.observed_ink == models::ObservedInk::Other) {
        o.observed_other = trimmed_or_none(in.observed_other);
        if (!o.observed_other) {
            return fail(
                AppError::invalid_input("Describe what you saw: an \"other\" observation with no description "
                                        "records nothing about which fluid answered the slot"));
        }
    }
    // This is a view into `in.media`, so that string must stay unchanged until the copy is made
    // below.
    const std::string_view media = trim_unicode_whitespace(in.media);
    if (media.empty()) {
        return fail(
            AppError::invalid_input("Name the media you printed on. A white bar on light media is invisible, "
                                    "so an observation without its media cannot be read later"));
    }
    o.id = std::move(id);
    o.colorbyte = in.colorbyte;
    o.observed_ink = in.observed_ink;
    o.media = std::string(media);
    o.stream_sha256 = trimmed_or_none(in.stream_sha256);
    o.notes = trimmed_or_none(in.notes);
    o.operator_name = trimmed_or_none(in.operator_name);
    o.observed_at = std::move(observed_at);
    return o;
}

// The stored record is returned with its new id and timestamp, and only once the insert has
// succeeded.
Result<models::ChannelObservation> record_channel_observation(Guarded<db::Connection>& db,
                                                              ObservationInput input) {
    auto observation = make_observation(std::move(input), new_uuid_v4(), now_rfc3339());
    if (!observation) return observation;
    if (auto stored = db::insert_channel_observation(db, FLATBED_PROFILE_ID, *observation); !stored) {
        return fail(stored.error());
    }
    return observation;
}

// The input must be sorted newest first, since the first match for a slot is taken as its latest.
// Each slot of the table yields one entry, in table order, even with no observations.
std::vector<ChannelMapEntry> channel_map_from(const std::vector<models::ChannelObservation>& newest_first) {
    std::vector<ChannelMapEntry> entries;
    entries.reserve(protocol::ZUZUR_CHANNEL_MAP.size());
    for (const protocol::ChannelSlot& slot : protocol::ZUZUR_CHANNEL_MAP) {
        ChannelMapEntry e;
        e.channel = slot.channel;
        e.colorbyte = slot.colorbyte;
        e.colorbyte_hex = colorbyte_hex(slot.colorbyte);
        e.firmware_name = std::string(slot.firmware_name);
        e.st2_color_code = slot.st2_color_code;
        e.st2_color_code_hex = colorbyte_hex(slot.st2_color_code);
        for (const models::ChannelObservation& o : newest_first) {
            if (o.colorbyte != slot.colorbyte) continue;
            // Only the first match is kept, but the loop runs on so that the count covers all
            // observations of the slot.
            if (!e.latest_observation) e.latest_observation = o;
            ++e.observation_count;
        }
        // Only the latest observation decides. If the newest says nothing printed and an older one
        // saw cyan, the count is 2 but the slot does not count as measured.
        const bool measured =
            e.latest_observation && e.latest_observation->observed_ink != models::ObservedInk::NothingPrinted;
        if (measured) {
            e.basis = SlotBasis::Measured;
        } else if (slot.white_hypothesis) {
            // The hypothesis is attached only while the slot is unmeasured; a measurement replaces
            // it in the map.
            e.basis = SlotBasis::Hypothesis;
            const protocol::WhiteHypothesis& h = *slot.white_hypothesis;
            e.white_hypothesis = WhiteHypothesisRecord{std::string(h.statement),
                                                       {h.evidence.begin(), h.evidence.end()},
                                                       std::string(h.not_established),
                                                       std::string(h.settled_by)};
        } else {
            e.basis = SlotBasis::FirmwareLabelOnly;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

Result<std::vector<ChannelMapEntry>> build_channel_map(Guarded<db::Connection>& db) {
    auto observations = db::load_channel_observations(db, FLATBED_PROFILE_ID);
    if (!observations) return fail(observations.error());
    return channel_map_from(*observations);
}

}  // namespace quorvex::native_print
