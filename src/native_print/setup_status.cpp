/*
 * Works out how far a printer's setup has come and which kinds of printing are unlocked.
 * native_setup_status loads the document, compute_native_setup_status adds the last ink seen from
 * each slot, and evaluate_setup_steps turns both into steps without touching the database. The
 * result is recomputed on each call, so a record dropped by a save shows up in the next view. The
 * same view also lists the head slots and the known engines.
 */
#include "native_print/setup_status.h"

#include <fmt/format.h>

#include "db/channel_observation_repo.h"
#include "db/lookups.h"
#include "protocol/channel_map.h"

namespace quorvex::native_print {

using models::InkRole;
using models::ObservedInk;

std::string format_slot_list(const std::vector<std::uint8_t>& colorbytes) {
    std::string out;
    for (std::size_t i = 0; i < colorbytes.size(); ++i) {
        // The joiner is the same for any length: 0x12 and 0x11 give "slot 0x12 and slot 0x11", and
        // an empty list gives an empty string.
        if (i > 0) out += " and ";
        out += fmt::format("slot {:#04x}", colorbytes[i]);
    }
    return out;
}

NativeSetupStatus evaluate_setup_steps(const NativeSetup& setup, bool engine_ready,
                                       const std::map<std::uint8_t, ObservedInk>& latest_ink) {
    // Reading a stored document checks only its shape, so an empty queue name can arrive here; it
    // counts as not chosen.
    const bool queue_set = setup.queue && !setup.queue->empty();
    const bool nozzles_fire = setup.nozzle_check && setup.nozzle_check->all_channels_fire;
    const bool ready_for_media = engine_ready && queue_set && nozzles_fire;
    const bool media_marked = setup.media_test && setup.media_test->marked;
    std::vector<std::uint8_t> white_slots;
    std::vector<std::uint8_t> unproven;
    for (const SlotAssignment& a : setup.assignment) {
        if (a.role != InkRole::White && a.role != InkRole::White2) continue;
        white_slots.push_back(a.colorbyte);
        auto seen = latest_ink.find(a.colorbyte);
        // A slot is unproven when it was never observed or when its latest observation is anything
        // but White. With the default assignment and only 0x12 seen as White, unproven holds 0x11,
        // the White2 slot.
        if (seen == latest_ink.end() || seen->second != ObservedInk::White) unproven.push_back(a.colorbyte);
    }
    // The test on white_slots matters: without it, an assignment with no white slot would count as
    // proved, since nothing would be unproven.
    const bool white_proven = !white_slots.empty() && unproven.empty() && media_marked;
    const bool registration_aligned = setup.registration && setup.registration->aligned;

    NativeSetupStatus status;
    auto step = [&](SetupStepId id, StepState state, std::string detail) {
        status.steps.push_back({id, state, std::move(detail)});
    };
    using enum StepState;

    if (!setup.engine_id) {
        step(SetupStepId::Engine, Todo, "Choose this machine's Epson engine.");
    } else if (engine_ready) {
        step(SetupStepId::Engine, Done, "Documented print data is available for this engine.");
    } else {
        step(SetupStepId::Engine, Todo,
             "There is no documented print data for this engine, so nothing can be composed for it.");
    }

    if (queue_set) {
        step(SetupStepId::Queue, Done, fmt::format("Raw prints go to the \"{}\" print queue.", *setup.queue));
    } else {
        step(SetupStepId::Queue, Todo, "Choose the CUPS print queue this machine is connected through.");
    }

    if (!setup.nozzle_check) {
        step(SetupStepId::Nozzles, Todo, "Run a nozzle check and record that every channel fires.");
    } else if (nozzles_fire) {
        step(SetupStepId::Nozzles, Done, "A nozzle check showed every channel firing.");
    } else {
        step(SetupStepId::Nozzles, Todo,
             "The last nozzle check did NOT show every channel firing. Fix ink delivery first: every later "
             "test on this machine would be unreadable.");
    }

    // A marked test stays Done even if an earlier step is undone later. Should a new nozzle check
    // fail, this step remains Done while ready_for_media turns false and both unlock flags go off.
    if (setup.media_test && setup.media_test->marked) {
        step(SetupStepId::MarksMedia, Done,
             fmt::format(
                 "A test bar composed by Quorvex marked the media, with a {:.1f} mm starting bed feed.",
                 setup.media_test->initial_feed_mm));
    } else if (setup.media_test) {
        step(SetupStepId::MarksMedia, ready_for_media ? Todo : Blocked,
             fmt::format("The last test bar ({:.1f} mm starting feed) did not mark the media. Try another "
                         "starting feed.",
                         setup.media_test->initial_feed_mm));
    } else if (ready_for_media) {
        step(SetupStepId::MarksMedia, Todo,
             "Print one test bar composed by Quorvex and record whether it marks the media.");
    } else {
        step(SetupStepId::MarksMedia, Blocked, "Waiting for the engine, queue and nozzle steps.");
    }

    if (white_slots.empty()) {
        step(SetupStepId::WhiteSlots, media_marked ? Todo : Blocked, "No slot is assigned to white.");
    } else if (!media_marked) {
        // Observations already recorded do not help here: until a test bar has marked the media,
        // this step stays Blocked even if each white slot was seen as White.
        step(SetupStepId::WhiteSlots, Blocked,
             "Waiting for a Quorvex test bar to mark the media: until then a blank bar cannot be read.");
    } else if (!unproven.empty()) {
        step(SetupStepId::WhiteSlots, Todo,
             fmt::format("Print {} alone on dark media and record what comes out. A slot only carries white "
                         "once it has been SEEN to.",
                         format_slot_list(unproven)));
    } else {
        step(SetupStepId::WhiteSlots, Done,
             fmt::format("White is proved on {}: each was printed alone and seen to lay white.",
                         format_slot_list(white_slots)));
    }

    constexpr std::string_view waiting_for_white = "Waiting for the white slots to be proved.";
    if (!setup.registration) {
        if (white_proven) {
            step(SetupStepId::Registration, Todo,
                 "Print the registration target (colour pass, then white pass) and record whether they line "
                 "up.");
        } else {
            step(SetupStepId::Registration, Blocked, std::string(waiting_for_white));
        }
    } else if (setup.registration->aligned) {
        // An aligned record is kept but shown as Blocked while white is unproven, for instance
        // after a newer observation of a white slot reports another ink. It returns to Done once
        // that slot is seen as White again.
        if (white_proven) {
            // The plus flag always prints the sign, so the direction of the shift is visible: 1.5
            // becomes "+1.5" and -0.3 stays "-0.3".
            step(SetupStepId::Registration, Done,
                 fmt::format(
                     "White and colour passes line up (white shifted {:+.1f} mm across, {:+.1f} mm down).",
                     setup.registration->white_offset_x_mm, setup.registration->white_offset_y_mm));
        } else {
            step(SetupStepId::Registration, Blocked, std::string(waiting_for_white));
        }
    } else {
        step(SetupStepId::Registration, white_proven ? Todo : Blocked,
             "The last registration print did not line up. Enter the measured offset and print it again.");
    }

    // Colour needs no white slot and no registration; white needs everything colour needs plus
    // both of those. The flags come from the facts above, not from the step states.
    status.colour_unlocked = ready_for_media && media_marked;
    status.white_unlocked = ready_for_media && media_marked && white_proven && registration_aligned;
    return status;
}

Result<std::map<std::uint8_t, models::ChannelObservation>> latest_observations_by_colorbyte(
    Guarded<db::Connection>& db, std::string_view profile_id) {
    auto observations = db::load_channel_observations(db, profile_id);
    if (!observations) return fail(observations.error());
    std::map<std::uint8_t, models::ChannelObservation> latest;
    // try_emplace keeps the first row for a slot and ignores later ones, so the result is the
    // latest only if the rows arrive newest first. A change to the loader's order would silently
    // change which observation decides the white steps.
    for (auto& o : *observations) latest.try_emplace(o.colorbyte, std::move(o));
    return latest;
}

Result<NativeSetupStatus> compute_native_setup_status(Guarded<db::Connection>& db, const NativeSetup& setup) {
    auto latest = latest_observations_by_colorbyte(db, setup.profile_id);
    if (!latest) return fail(latest.error());
    std::map<std::uint8_t, ObservedInk> inks;
    for (const auto& [colorbyte, o] : *latest) inks.emplace(colorbyte, o.observed_ink);
    // The document is passed in rather than loaded, so its profile_id decides whose observations
    // are used. A missing engine id counts as having no print data.
    return evaluate_setup_steps(setup, engine_has_print_data(setup.engine_id), inks);
}

Result<NativeSetupView> native_setup_status(Guarded<db::Connection>& db, std::string_view profile_id) {
    // Must come before the load, which answers an unknown id with a default document instead of an
    // error.
    if (auto profile = db::get_printer_profile_row(db, profile_id); !profile) return fail(profile.error());
    auto setup = load_native_setup(db, profile_id);
    if (!setup) return fail(setup.error());
    auto status = compute_native_setup_status(db, *setup);
    if (!status) return fail(status.error());
    auto latest = latest_observations_by_colorbyte(db, profile_id);
    if (!latest) return fail(latest.error());

    NativeSetupView view;
    // The view follows the channel map rather than the assignment, so a slot the owner left out
    // still appears, with its role at the default. An assigned colour byte that is not in the map
    // gets no row.
    for (const protocol::ChannelSlot& slot : protocol::ZUZUR_CHANNEL_MAP) {
        SlotView s;
        s.colorbyte = slot.colorbyte;
        s.firmware_name = std::string(slot.firmware_name);
        for (const SlotAssignment& a : setup->assignment) {
            if (a.colorbyte == slot.colorbyte) {
                s.role = a.role;
                // The first matching entry wins; saves refuse repeated slots, but a stored text is
                // not checked for them when read.
                break;
            }
        }
        if (auto seen = latest->find(slot.colorbyte); seen != latest->end()) {
            s.latest_ink = seen->second.observed_ink;
            s.latest_at = seen->second.observed_at;
        }
        // Fixed to the two slots that DEFAULT_ASSIGNMENT gives to White and White2, whatever role
        // they have now.
        s.white_candidate = slot.colorbyte == 0x12 || slot.colorbyte == 0x11;
        view.slots.push_back(std::move(s));
    }
    for (const EngineEntry& e : ENGINE_LIBRARY) {
        view.engines.push_back(
            {std::string(e.id), std::string(e.name), engine_has_print_data(std::string(e.id))});
    }
    view.is_flatbed = profile_id == "zuzur-a3-l1800";
    // The moves come last because the slot loop above still reads setup->assignment.
    view.setup = std::move(*setup);
    view.status = std::move(*status);
    return view;
}

}  // namespace quorvex::native_print
