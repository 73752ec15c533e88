/*
 * Turns a prepared job into an ordered list of ink passes and sends one chosen pass, or builds and
 * sends a calibration test stream. The plan gathers reasons that block sending and warnings that
 * do not; the pass sender rebuilds that plan on each call, so a pass index is judged against the
 * database as it stands then. It then reloads setup and job, pairs raster planes with ink roles,
 * composes a stream and hands it to the queue. The test sender skips the job plan and instead
 * checks the setup steps its particular test relies on.
 */
#include "native_print/native_job.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "db/lookups.h"
#include "db/rip_context.h"
#include "native_print/setup_status.h"
#include "rip/pack.h"

namespace quorvex::native_print {

namespace {

using models::InkRole;

// Bed parameters and the vertical placement warning both depend on an exact match with this id;
// under another profile neither applies.
constexpr std::string_view flatbed_profile_id = "zuzur-a3-l1800";
constexpr std::uint32_t max_extra_white_passes = 3;

// The composer's parameters for the engine, or none when it has no print data.
const protocol::ModelParams* model_for_engine(const std::optional<std::string>& engine_id) {
    // Null covers three cases: no engine chosen, an id the engine table lacks, and a listed engine
    // with no parameters here. Callers must test the result before dereferencing it.
    if (!engine_id) return nullptr;
    const EngineEntry* entry = engine_by_id(*engine_id);
    if (entry == nullptr) return nullptr;
    if (entry->id == "epson-l1800") return &protocol::model_122();
    if (entry->id == "epson-l800") return &protocol::model_97();
    return nullptr;
}

// Returns a reference into `status`, so the status must outlive it. The throw marks a broken
// invariant, a status evaluated without one of its steps, and not a condition the user can cause.
const SetupStep& step_of(const NativeSetupStatus& status, SetupStepId id) {
    for (const SetupStep& step : status.steps) {
        if (step.id == id) return step;
    }
    throw std::logic_error("every step is evaluated");
}

// Reuses the step's own detail text, so a refused test gives the same explanation as the setup
// status.
AppError step_refusal(const NativeSetupStatus& status, SetupStepId id) {
    return AppError::hardware_verification_required(step_of(status, id).detail);
}

// An empty result tells the composers that no bed applies; it is not an error.
std::optional<protocol::BedProfile> bed_for_profile(std::string_view profile_id) {
    if (profile_id != flatbed_profile_id) return std::nullopt;
    protocol::BedProfile bed = protocol::zuzur_bed_profile();
    bed.bed_origin_calibrated = true;
    return bed;
}

bool is_colour_role(InkRole role) {
    return role == InkRole::Cyan || role == InkRole::Magenta || role == InkRole::Yellow ||
           role == InkRole::Black;
}

bool has_role(const std::vector<InkRole>& channels, InkRole role) {
    return std::find(channels.begin(), channels.end(), role) != channels.end();
}

// The model limit is in points, 72 to the inch: a limit of 720 pt becomes 254 mm, so a 300 mm
// platen is cut to 254 and a 200 mm one stays 200. NaN stands for an unset width and must be
// caught first, because std::min with NaN as its first argument would return NaN.
double page_width_for(const models::PlatenData& platen, const protocol::ModelParams& model) {
    const double model_limit = model.max_paper_width_pt / 72.0 * 25.4;
    if (std::isnan(platen.width_mm)) return model_limit;
    return std::min(platen.width_mm, model_limit);
}

}  // namespace

// `number` counts from 1 and is used in the label only: count 3 and number 2 give "White 2 of 3".
// Every white pass of a plan carries the same roles.
NativePass build_white_pass(std::uint32_t count, const std::vector<InkRole>& white_roles,
                            std::uint32_t number) {
    return NativePass{count == 1 ? std::string("White") : fmt::format("White {} of {}", number, count),
                      white_roles, true};
}

// Reads in dependency order: the job row, its stored raster, then the hash of the job's present
// settings. The connection is only read from, and the first failure ends the load.
Result<NativeJobInput> load_native_job_input(Guarded<db::Connection>& db, const std::string& job_id) {
    auto job = db::get_job_row(db, job_id);
    if (!job) return fail(job.error());
    auto stored = db::get_job_raster_result(db, job_id);
    if (!stored) return fail(stored.error());
    if (!*stored) return fail(AppError::invalid_input(fmt::format("Prepare (RIP) \"{}\" first.", job->name)));
    auto hash = db::load_rip_job_context(db, *job);
    if (!hash) return fail(hash.error());
    // The raster keeps the settings hash it was made with. A different hash now means the stored
    // planes no longer show what the job asks for, so they must not be printed.
    if (*hash != (*stored)->settings_hash) {
        return fail(AppError::invalid_input(
            fmt::format("\"{}\" changed after it was prepared. Prepare it again.", job->name)));
    }
    // Job and raster are moved out here, so the messages above that use the job's name have to
    // come first. Channels are copied from the raster after it has reached its new place.
    NativeJobInput input{std::move(*job), std::move(**stored), {}};
    input.channels = input.raster.channels;
    return input;
}

// A job that cannot be loaded still yields a plan, with the load error as its first reason, so the
// caller can show it beside the unmet setup steps.
Result<NativeJobPlan> build_native_job_plan(Guarded<db::Connection>& db, const std::string& job_id,
                                            const std::string& profile_id, std::uint8_t extra_white_passes,
                                            bool one_pass) {
    auto setup = load_native_setup(db, profile_id);
    if (!setup) return fail(setup.error());
    auto status = compute_native_setup_status(db, *setup);
    if (!status) return fail(status.error());

    NativeJobPlan plan;
    auto input = load_native_job_input(db, job_id);
    std::vector<InkRole> channels;
    if (input) {
        channels = input->channels;
    } else {
        plan.reasons.push_back(input.error().message());
    }

    std::vector<InkRole> colour, white;
    // Walking a fixed role list rather than the raster's channels gives a stable order and drops
    // duplicates: channels White, Black, Cyan, Cyan give the colour list Cyan, Black.
    for (InkRole role : {InkRole::Cyan, InkRole::Magenta, InkRole::Yellow, InkRole::Black}) {
        if (has_role(channels, role)) colour.push_back(role);
    }
    for (InkRole role : {InkRole::White, InkRole::White2}) {
        if (has_role(channels, role)) white.push_back(role);
    }
    plan.has_white = !white.empty();

    // This branch also takes a job that failed to load: its channel list is empty, so the plan
    // shows a colour pass without roles, which the reason recorded above keeps from being sent.
    if (white.empty()) {
        plan.passes.push_back({"Colour", colour, false});
    } else if (colour.empty()) {
        plan.passes.push_back({"White", white, true});
    } else if (one_pass) {
        // Colour roles come first and white roles are appended, all in a single pass marked as
        // white. Extra white passes are ignored in this mode.
        std::vector<InkRole> roles = colour;
        roles.insert(roles.end(), white.begin(), white.end());
        plan.passes.push_back({"White and colour together", std::move(roles), true});
    } else {
        // The cap applies before the base pass is added: 0 extra gives 1 white pass, 2 give 3, and
        // 5 are cut to 3 and give 4. Colour is laid once, either before or after the whole run of
        // white.
        const std::uint32_t count = std::min<std::uint32_t>(extra_white_passes, max_extra_white_passes) + 1;
        const bool colour_first = input && input->job.settings.ink_order == models::InkOrder::ColorThenWhite;
        if (colour_first) plan.passes.push_back({"Colour", colour, false});
        for (std::uint32_t i = 1; i <= count; ++i) plan.passes.push_back(build_white_pass(count, white, i));
        if (!colour_first) plan.passes.push_back({"Colour", colour, false});
    }

    // Steps every job needs. Their order matters: reasons are appended in this order, and the pass
    // sender reports only the first one.
    std::vector<SetupStepId> required{SetupStepId::Engine, SetupStepId::Queue, SetupStepId::Nozzles,
                                      SetupStepId::MarksMedia};
    // A job without white can be printed before the white slots and the registration are settled.
    if (plan.has_white) {
        required.push_back(SetupStepId::WhiteSlots);
        required.push_back(SetupStepId::Registration);
    }
    for (SetupStepId id : required) {
        const SetupStep& step = step_of(*status, id);
        if (step.state != StepState::Done) plan.reasons.push_back(step.detail);
    }

    if (input) {
        const double dpi = input->raster.dpi;
        // The tolerance absorbs floating-point noise: 360.0000001 passes, while 720 adds a reason
        // and so blocks sending.
        if (std::abs(dpi - 360.0) > 1e-6) {
            plan.reasons.push_back(
                fmt::format("Prepared at {:.0f} dpi. Quorvex's own Epson path composes at 360 dpi only: set "
                            "Quality to Draft and prepare again.",
                            dpi));
        }
        const double origin_y = input->raster.origin_y_mm;
        // A warning and not a reason: the pass can still be sent, without the vertical placement.
        if (profile_id == flatbed_profile_id && std::abs(origin_y) > DBL_EPSILON) {
            plan.warnings.push_back(
                fmt::format("Your {:.1f} mm vertical placement is not sent: on this machine it would be bed "
                            "travel. Place the media {:.1f} mm further along instead.",
                            origin_y, origin_y));
        }
    }
    if (one_pass && plan.has_white) {
        plan.warnings.push_back(
            "One pass lays white and colour at the same moment, so they mix where they overlap.");
    }
    return plan;
}

Result<NativePrintReply> run_native_print_pass(Guarded<db::Connection>& db, const RawSendContext& send,
                                               const NativePassRequest& request) {
    if (!request.confirmed) return fail(AppError::invalid_input(std::string(not_confirmed_text)));
    // The plan is built again from the request instead of being accepted from the caller, so the
    // same extra passes and one-pass choice must be given for the index to mean the same pass.
    auto plan = build_native_job_plan(db, request.job_id, request.profile_id, request.extra_white_passes,
                                      request.one_pass);
    if (!plan) return fail(plan.error());
    if (!plan->reasons.empty()) return fail(AppError::hardware_verification_required(plan->reasons.front()));
    // The index counts from 0, so a plan of 3 passes accepts 0 to 2. `pass` below refers into
    // `plan`, which has to stay alive until the stream is sent.
    if (request.pass_index >= plan->passes.size()) {
        return fail(AppError::invalid_input("That pass is not in this job's plan."));
    }
    const NativePass& pass = plan->passes[request.pass_index];

    // The plan does not hand back the setup, so it is loaded again. Each optional part is tested
    // here before it is dereferenced, whatever the plan's step checks concluded.
    auto setup = load_native_setup(db, request.profile_id);
    if (!setup) return fail(setup.error());
    const protocol::ModelParams* model = model_for_engine(setup->engine_id);
    if (model == nullptr)
        return fail(AppError::hardware_verification_required("No print data for this engine."));
    if (!setup->queue) return fail(AppError::hardware_verification_required("No print queue chosen."));
    if (!setup->media_test || !setup->media_test->marked) {
        return fail(AppError::hardware_verification_required("No starting feed has marked media yet."));
    }
    const double feed = setup->media_test->initial_feed_mm;
    // Offsets stay zero unless the registration was recorded as aligned; values from an unaligned
    // attempt are not used.
    double offset_x = 0, offset_y = 0;
    if (setup->registration && setup->registration->aligned) {
        offset_x = setup->registration->white_offset_x_mm;
        offset_y = setup->registration->white_offset_y_mm;
    }

    auto input = load_native_job_input(db, request.job_id);
    if (!input) return fail(input.error());
    auto payload = rip::read_rip_payload(input->raster.payload_path);
    if (!payload) return fail(payload.error());
    auto platen = db::get_platen_row(db, input->job.platen_id);
    if (!platen) return fail(platen.error());

    PreparedJobPlanes prepared;
    // Channels and planes are matched by index. Taking the shorter length keeps both reads in
    // range: 5 channels with 4 planes give 4 pairs.
    const std::size_t pairs = std::min(payload->header.channels.size(), payload->planes.size());
    prepared.planes.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        prepared.planes.emplace_back(payload->header.channels[i], std::move(payload->planes[i]));
    }
    prepared.dpi = payload->header.dpi;
    // The horizontal position is the platen's left margin plus the raster's own origin: 10 mm and
    // 25 mm place the image at 35 mm.
    prepared.position_x_mm = platen->margin_left_mm + input->raster.origin_x_mm;
    prepared.page_width_mm = page_width_for(*platen, *model);
    prepared.width_px = payload->header.width_px;
    prepared.height_px = payload->header.height_px;
    payload->planes.clear();

    auto stream = compose_native_pass_stream(*model, std::move(prepared), setup->assignment,
                                             PassRoles{pass.roles, pass.is_white},
                                             bed_for_profile(request.profile_id), feed, offset_x, offset_y);
    if (!stream) return fail(AppError::invalid_input(std::move(stream.error())));
    // The queue name shows the pass counted from 1, so index 0 of 3 reads "(1 of 3)".
    const std::string name = fmt::format("{} — {} ({} of {})", input->job.name, pass.label,
                                         request.pass_index + 1, plan->passes.size());
    return send_native_stream(send, *setup->queue, name, *stream);
}

// Engine and queue are needed by all three tests; what else must be done depends on the test and
// is checked in its own branch.
Result<NativePrintReply> run_native_send_test(Guarded<db::Connection>& db, const RawSendContext& send,
                                              const std::string& profile_id, const NativeTestInput& test,
                                              bool confirmed) {
    if (!confirmed) return fail(AppError::invalid_input(std::string(not_confirmed_text)));
    auto setup = load_native_setup(db, profile_id);
    if (!setup) return fail(setup.error());
    auto status = compute_native_setup_status(db, *setup);
    if (!status) return fail(status.error());
    const protocol::ModelParams* model = model_for_engine(setup->engine_id);
    if (model == nullptr) return fail(step_refusal(*status, SetupStepId::Engine));
    if (!setup->queue) return fail(step_refusal(*status, SetupStepId::Queue));
    const auto bed = bed_for_profile(profile_id);
    const bool media_marked = setup->media_test && setup->media_test->marked;
    const double recorded_feed = setup->media_test ? setup->media_test->initial_feed_mm : 0.0;

    struct Built {
        Composed<protocol::Bytes> stream;
        std::string label;
    };
    // Two layers of failure come out of this visit: the outer result holds a refused precondition,
    // while the stream inside `Built` holds the composer's own error. Both must be checked before
    // the stream is used.
    auto built = std::visit(
        [&](const auto& t) -> Result<Built> {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, test_input::ChannelBar>) {
                // This bar is printed at the recorded feed, so a feed that has already marked
                // media must exist.
                if (!media_marked) return fail(step_refusal(*status, SetupStepId::MarksMedia));
                return Built{compose_test_bar_stream(*model, t.colorbyte, bed, recorded_feed),
                             fmt::format("channel bar {:#04x}", t.colorbyte)};
            } else if constexpr (std::is_same_v<T, test_input::MediaBar>) {
                // The media bar brings its own trial feed and therefore does not ask for marked
                // media, only for the nozzle step.
                if (step_of(*status, SetupStepId::Nozzles).state != StepState::Done) {
                    return fail(step_refusal(*status, SetupStepId::Nozzles));
                }
                return Built{compose_test_bar_stream(*model, t.colorbyte, bed, t.initial_feed_mm),
                             fmt::format("media test {:#04x} feed {:.1f}mm", t.colorbyte, t.initial_feed_mm)};
            } else {
                if (step_of(*status, SetupStepId::WhiteSlots).state != StepState::Done) {
                    return fail(step_refusal(*status, SetupStepId::WhiteSlots));
                }
                if (!media_marked) return fail(step_refusal(*status, SetupStepId::MarksMedia));
                // The requested slot must be assigned and hold cyan, magenta, yellow or black.
                // This is checked for the white pass too, although that pass does not print the
                // slot.
                const auto colour_slot = std::find_if(
                    setup->assignment.begin(), setup->assignment.end(),
                    [&](const SlotAssignment& slot) { return slot.colorbyte == t.colour_colorbyte; });
                if (colour_slot == setup->assignment.end() || !is_colour_role(colour_slot->role)) {
                    return fail(AppError::invalid_input("Pick a colour slot for the colour pass."));
                }
                std::vector<std::uint8_t> slots;
                double x = 0, y = 0;
                // The colour pass is the fixed reference at zero offset. The white pass uses every
                // slot assigned to either white role and is shifted by the offsets under trial in
                // the request, not by the stored registration.
                if (t.pass == 0) {
                    slots.push_back(t.colour_colorbyte);
                } else {
                    slots = colorbytes_for_role(setup->assignment, InkRole::White);
                    const auto second = colorbytes_for_role(setup->assignment, InkRole::White2);
                    slots.insert(slots.end(), second.begin(), second.end());
                    x = t.white_offset_x_mm;
                    y = t.white_offset_y_mm;
                }
                return Built{compose_registration_stream(*model, slots, bed, recorded_feed, x, y),
                             fmt::format("registration pass {}", t.pass == 0 ? "colour" : "white")};
            }
        },
        test);
    if (!built) return fail(built.error());
    if (!built->stream) return fail(AppError::invalid_input(std::move(built->stream.error())));
    return send_native_stream(send, *setup->queue, built->label, *built->stream);
}

}  // namespace quorvex::native_print
