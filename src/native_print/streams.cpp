/*
 * Composes candidate printer streams as bytes, writes them to a file the caller names and records
 * each build in the transport log. A build starts from a CandidateStreamKind: the two maintenance
 * kinds take ready streams from the protocol code, a test pattern draws one bar, and a ripped job
 * turns its stored raster into channel planes. The bar and the job go through the same composer
 * with the same options. Bytes travel with an info record whose warnings and command classes also
 * feed the listing of streams on offer. A job counts only while its raster is fresh, a test that
 * listing and composing share, so a job that is offered has passed the same checks a build
 * repeats.
 */
#include "native_print/streams.h"

#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/digest.h"
#include "base/real_text.h"
#include "db/job_repo.h"
#include "db/lookups.h"
#include "db/rip_context.h"
#include "native_print/atomic_file.h"
#include "native_print/setup.h"
#include "protocol/channel_map.h"
#include "protocol/remote.h"
#include "rip/pack.h"
#include "state/app_ctx.h"

namespace quorvex::native_print {

namespace {

using models::InkRole;
using protocol::Bytes;

// The 80 mm page width that compose_test_bar declares, in dots at 360 dpi: 80 / 25.4 × 360 =
// 1133.86, rounded to 1134. Change the two together, or the raster no longer matches its page.
constexpr std::uint32_t bar_sheet_width_px = 1134;
// 10 mm at 360 dpi is 141.73, so 142 rows and 142 dots make the bar square.
constexpr std::uint32_t bar_rows = 142;
constexpr std::uint32_t bar_dots = 142;
// The last left edge at which a whole bar still fits the sheet (1134 − 142).
constexpr std::uint32_t last_bar_start = 992;

// White rides the light slots (the ZUZUR white hypothesis); varnish and unassigned have no slot.
std::optional<Escp2Channel> channel_for_role(InkRole role) {
    // Each printable role gets a channel of its own, so a raster holding both White and White2
    // keeps two separate planes. There is no default label, which lets a compiler with switch
    // warnings on point out a role added later; the return after the switch covers a value outside
    // the enum.
    switch (role) {
        case InkRole::Cyan:
            return Escp2Channel::Cyan;
        case InkRole::Magenta:
            return Escp2Channel::Magenta;
        case InkRole::Yellow:
            return Escp2Channel::Yellow;
        case InkRole::Black:
            return Escp2Channel::Black;
        case InkRole::White:
            return Escp2Channel::LightCyan;
        case InkRole::White2:
            return Escp2Channel::LightMagenta;
        case InkRole::Varnish:
        case InkRole::Unassigned:
            return std::nullopt;
    }
    return std::nullopt;
}

// The options every candidate stream is composed with: the ZUZUR bed as stored (origin not
// calibrated), no initial feed, per-row MicroWeave, unidirectional, dot code 3.
protocol::JobOptions candidate_options() {
    // Shared by compose_test_bar and compose_ripped_job, so a change here alters both kinds of
    // stream. The layout must also agree with list_candidate_streams, which asks for the refusal
    // of the per-row MicroWeave layout in particular.
    protocol::JobOptions options;
    options.bed = protocol::zuzur_bed_profile();
    options.band_rows = 90;
    options.layout = protocol::RasterLayout::PerRowMicroweave;
    options.direction = 1;
    options.allow_initial_bed_feed = false;
    options.dot_code = 3;
    return options;
}

// The width of 4 counts the 0x prefix, so 5 becomes 0x05 and 18 becomes 0x12.
std::string hex_byte(std::uint8_t b) {
    return fmt::format("{:#04x}", b);
}

// The short name used in the transport and activity logs. The last branch takes whatever kind is
// left and reads its job_id, so a new kind without that member fails to compile here instead of
// being logged under a wrong label.
std::string stream_label(const CandidateStreamKind& kind) {
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, candidate_kind::HeadClean>) {
                return "HEAD_CLEAN";
            } else if constexpr (std::is_same_v<K, candidate_kind::NozzleCheck>) {
                return "NOZZLE_CHECK";
            } else if constexpr (std::is_same_v<K, candidate_kind::ChannelTestPattern>) {
                return fmt::format("CHANNEL_TEST_PATTERN {}", protocol::channel_display_name(k.channel));
            } else {
                return fmt::format("RIPPED_JOB {}", k.job_id);
            }
        },
        kind);
}

// The text for a dpi that resolution_for_dpi doesn't know, for example 1440. A dpi that is known
// but that the layout can't emit, such as 720, doesn't come here: its refusal comes from the
// protocol code.
std::string ripped_dpi_refusal(std::uint32_t dpi) {
    return fmt::format(
        "no square {}×{} dpi entry exists in the model resolution ladder. Note that being in the ladder is "
        "not enough: only Draft (360 dpi) can actually be composed today, because the default per-row "
        "MicroWeave layout emits only resolutions observed in the Windows capture, and that capture covers "
        "360×360 only. 1440-class modes additionally need the softweave pass, which is not implemented "
        "(sequential banding would misprint them badly, so they are refused rather than faked)",
        dpi, dpi);
}

// The whole-number dpi of a raster record, or the refusal of a fraction, a negative or NaN.
Result<std::uint32_t> integer_dpi(double dpi) {
    // Converting a double outside the range of uint32 is undefined behaviour, so the value is
    // clamped first and NaN is replaced by 0.
    const double clamped = std::isnan(dpi) ? 0.0 : std::clamp(dpi, 0.0, 4294967295.0);
    const auto whole = static_cast<std::uint32_t>(clamped);
    // Compares with the original value, not the clamped one, and that is what rejects bad input:
    // 359.5 gives 359, -1 gives 0 and NaN equals nothing, so all three differ and fail. 360.0
    // gives 360 and passes.
    if (static_cast<double>(whole) != dpi) {
        return fail(AppError::invalid_input(
            fmt::format("raster dpi {} is not an integer resolution", real_text(dpi))));
    }
    return whole;
}

// Returns null for a dpi without an entry, and callers must test for that. A name returned here is
// looked up with find_escp2_resolution and the result is dereferenced unchecked, so each name has
// to exist in that table.
const char* resolution_for_dpi(std::uint32_t dpi) {
    switch (dpi) {
        case 360:
            return "360sw";
        case 720:
            return "720sw";
        case 2880:
            return "2880x2880sw";
        default:
            return nullptr;
    }
}

}  // namespace

// ---- info records -------------------------------------------------------------------------------

CandidateStreamInfo head_clean_info() {
    // The first command class matters in these info records: build_candidate_stream_bytes takes
    // front() as the class of the built stream and logs it. The list must therefore never be
    // empty, and the class to be logged goes first.
    return {candidate_kind::HeadClean{},
            "Head clean (REMOTE1 CH)",
            "Complete head-clean job stream: ExitPacketMode, ESC @ ×2, REMOTE1{CH 00}, ESC @ ×2, "
            "REMOTE1{JE}. If accepted, the printer runs its pump cycle.",
            {CommandClass::Maintenance},
            "epson-escpr-api.c:3089-3110 (epsMakeMainteCmd EPS_MNT_CLEANING), transcribed in protocol/remote",
            {std::string(candidate_warning),
             "MAINTENANCE: a head clean runs the pump and consumes ink from every channel"}};
}

// Carries two classes with Maintenance first, so a build of this stream is logged as Maintenance
// although it also moves the carriage.
CandidateStreamInfo nozzle_check_info() {
    return {candidate_kind::NozzleCheck{},
            "Nozzle check (REMOTE1 NC, A3 pattern)",
            "Complete nozzle-check job stream: ExitPacketMode, ESC @ ×2, REMOTE1{JS, PP 01 FE, EX33, NC 10}, "
            "CR LF CR LF, REMOTE1{VI, LD}, FF, ESC @ ×2, REMOTE1{JE}. If accepted, the printer prints its "
            "check pattern.",
            {CommandClass::Maintenance, CommandClass::Motion},
            "epson-escpr-api.c:3045-3087 (epsMakeMainteCmd EPS_MNT_NOZZLE; NC param 0x10 per the A3 branch "
            ":3065-3067), transcribed in protocol/remote",
            {std::string(candidate_warning),
             "MAINTENANCE + MOTION: a nozzle check PRINTS a pattern — carriage motion plus ink use",
             "The stream ends with FF (form feed, 0x0C). On the flatbed conversion FF may command BED "
             "MOTION; flatbed feed semantics are an open hardware question (the analysis of the Epson "
             "ESC/P-R reference driver leaves what the end of a page does on a flatbed unsettled)",
             "The NC pattern byte 0x10 is the reference driver's A3-model value; which value the ZUZUR "
             "firmware expects is UNVERIFIED"}};
}

// Describes the bar for one channel without composing it, which lets the listing call it for each
// slot of the channel map at little cost. The slot supplies the firmware name and colorbyte shown
// in the title.
CandidateStreamInfo channel_test_pattern_info(Escp2Channel channel) {
    const protocol::ChannelSlot& slot = protocol::slot_for_channel(channel);
    std::string slot_text =
        fmt::format("{} slot (colorbyte {})", slot.firmware_name, hex_byte(slot.colorbyte));
    // white_hypothesis is a pointer that is set just for slots thought to carry white; null means
    // the title gets no such remark.
    if (slot.white_hypothesis != nullptr) {
        slot_text = fmt::format("{} — white candidate, UNPROVEN (see Channel map)", slot_text);
    }
    // These warnings speak of banding and an FF page end that the per-row bar does not contain:
    // they overstate the risk rather than understate it, so they stay as the reference wrote them.
    // A warning wrapped over a few lines is spelled std::string(...): one text, not neighbours that
    // lost a comma.
    return {
        candidate_kind::ChannelTestPattern{channel},
        fmt::format("Channel test bar — {}", slot_text),
        "One 10 mm bar addressed to exactly one ESC i colorbyte at 360×360 dpi (model 97 params, "
        "unidirectional, no paper-path verb). For the channel mapping wizard: print one bar at a time and "
        "record which fluid answers.",
        {CommandClass::Motion, CommandClass::SafePrint},
        "escp2-driver.c:643-801 job composition + stp_fold bit-ops.c:44-79 (1bpp -> 2bpp fold) + claria.xml "
        "channel pairs, transcribed in protocol/escp2 (candidate_alignment_free_test_pattern, MODEL_97 "
        "params)",
        {std::string(candidate_warning),
         std::string("MOTION + SAFE_PRINT candidate: printing means carriage motion, ink use, and an FF page "
                     "end whose flatbed bed-motion semantics are UNVERIFIED"),
         "Sequential banding without softweave — a transport-acceptance test only, not a print-quality test",
         "1bpp plane folded up to the model's 2-bit variable-dot raster (ESC i bits=2, every set bit at the "
         "largest drop code 3). This matches what the reference sends, but the plane has no tone "
         "information, so every dot is the largest drop — and the prior 1bpp send of this same pattern moved "
         "the head without laying ink, which is why the depth changed. Firmware acceptance of EITHER depth "
         "is still UNVERIFIED",
         std::string("The colorbyte selects a physical head slot; which INK answers it on the ZUZUR "
                     "conversion is unknown until a human records the printed result")}};
}

// Needs just the figures of the job and raster records, not the payload. Both compose_ripped_job
// and list_candidate_streams call it, so the listed entry and the built stream show the same title
// and warnings for the same records.
CandidateStreamInfo ripped_job_info(const std::string& job_name, const std::string& job_id,
                                    std::uint32_t width_px, std::uint32_t height_px, double dpi,
                                    double origin_y_mm) {
    // A warning wrapped over a few lines is spelled std::string(...), as above.
    std::vector<std::string> warnings{
        std::string(candidate_warning),
        std::string("MOTION + SAFE_PRINT candidate: a full print means sustained carriage motion and ink use "
                    "on every mapped channel. No FF is emitted, so the page is deliberately never committed "
                    "— FF moves the bed on this machine"),
        std::string(
            "360 dpi ONLY. The capture covers 360×360 and nothing else, so every higher quality mode "
            "(Production/HighQuality/FineDetail/Photo/Custom, all 720 dpi or above) FAILS to compose rather "
            "than guessing the ESC ( e dot-size code. Only Draft rasters reach the wire today"),
        std::string(
            "1bpp RIP planes folded up to the model's 2-bit variable-dot raster (ESC i bits=2, every set bit "
            "at "
            "the largest drop code 3). This matches what the reference sends, but our source has no tone "
            "information, so every dot is a full drop — and the first 1bpp stream sent to this board moved "
            "the "
            "head without laying ink, which is why the depth changed. Firmware acceptance is still "
            "UNVERIFIED"),
        std::string("White is addressed to the LightCyan/LightMagenta slots by HYPOTHESIS; the channel map "
                    "is unconfirmed until the mapping wizard's bars are printed and recorded"),
        std::string(
            "VERTICAL PLACEMENT IS NOT IN THIS STREAM. The feed axis is the bed, so a top offset would be "
            "commanded bed travel, not a position on a page — the 876-unit (~62 mm) initial feed in the "
            "known-good Windows stream drove the media out of the print zone when replayed here (the "
            "registration test of 2026-08-26). This job therefore commands NO initial feed and declares a "
            "page "
            "length just larger than the raster; the print starts wherever the bed is parked, and the job's "
            "Y "
            "placement has to be achieved by where the media sits. Horizontal placement is unaffected"),
    };
    // A placement of exactly zero loses nothing and gets no warning. Any real offset, up or down,
    // is dropped by compose_ripped_job, which sets image_top_mm to 0, so the user is told the
    // amount: 12.5 appears as 12.5 mm in all three places.
    if (std::fabs(origin_y_mm) > DBL_EPSILON) {
        warnings.push_back(
            fmt::format("THE {0:.1f} mm VERTICAL PLACEMENT YOU SET IS NOT IN THIS STREAM. It is shown in the "
                        "canvas and dropped when the job is composed, because on this machine a top offset "
                        "is bed travel rather than a position on a page. To place the print {0:.1f} mm "
                        "further down, move the MEDIA {0:.1f} mm on the platen. The horizontal offset you "
                        "set IS in the stream — the two axes are not symmetric here.",
                        origin_y_mm));
    }
    // Motion comes first, so a ripped job is logged under that class.
    return {candidate_kind::RippedJob{job_id},
            fmt::format("RIPped job \"{}\" ({}×{} px @ {:.0f} dpi)", job_name, width_px, height_px, dpi),
            "Full ESC/P2 job composed from this job's FRESH RIP raster (model 122 / L1800 width params) in "
            "the layout observed in the known-good Windows capture: MicroWeave ON, one row per ESC i, all "
            "channels interleaved per row, unidirectional, and no page or job terminator. White planes ride "
            "the LightCyan/LightMagenta slots per the ZUZUR white hypothesis.",
            {CommandClass::Motion, CommandClass::SafePrint},
            "the Windows driver's USB bulk-out traffic captured on 2026-08-26 (the known-good stream) + "
            "model_122.xml, transcribed in protocol/escp2 (compose_candidate_job, "
            "RasterLayout::PerRowMicroweave)",
            std::move(warnings)};
}

// ---- the test bar -------------------------------------------------------------------------------

double channel_bar_offset_mm(Escp2Channel channel) {
    // The six offsets are 5, 17, 29, 41, 53 and 65 mm, one step of 12 mm apart. With bars 10 mm
    // wide this leaves 2 mm between neighbours, so bars of different channels printed on one sheet
    // from the same start position don't overlap.
    switch (channel) {
        case Escp2Channel::Black:
            return 5;
        case Escp2Channel::Cyan:
            return 17;
        case Escp2Channel::Magenta:
            return 41;
        case Escp2Channel::Yellow:
            return 65;
        case Escp2Channel::LightCyan:
            return 29;
        case Escp2Channel::LightMagenta:
            return 53;
    }
    return 5;
}

// Draws a 1 bit per dot plane as wide as the sheet, blank but for the bar. The horizontal position
// lies in the dots themselves, which is why compose_test_bar passes a left offset of 0.
Bytes test_bar_plane(Escp2Channel channel) {
    // Millimetres to dots: Black at 5 mm gives 70.87, rounded to 71, and Yellow at 65 mm gives
    // 921, the largest start in use.
    const double exact = std::round(channel_bar_offset_mm(channel) / 25.4 * 360.0);
    const auto x = static_cast<std::uint32_t>(std::clamp(exact, 0.0, 4294967295.0));
    // The minimum limits the end, not the start, so no dot is written past the sheet. Black runs
    // from 71 up to but not including 213; Yellow ends at 1063, still inside 1134. An offset
    // beyond 992 would yield a narrower bar cut off at the sheet edge.
    const std::uint32_t end = std::min(x, last_bar_start) + bar_dots;
    // Rounds up to whole bytes: 1134 dots need 142 bytes, whose last two bits stay unused.
    const std::size_t row_bytes = (bar_sheet_width_px + 7) / 8;
    Bytes row(row_bytes, 0);
    // The leftmost dot is the highest bit of its byte. Dot 71 falls in byte 8 at position 7, so it
    // sets 0x01; dot 72 sets 0x80 in byte 9.
    for (std::uint32_t px = x; px < end; ++px) row[px / 8] |= static_cast<std::uint8_t>(0x80 >> (px % 8));
    Bytes plane;
    plane.reserve(row_bytes * bar_rows);
    // The rows are identical, so one is drawn and copied 142 times, giving 142 × 142 = 20164
    // bytes.
    for (std::uint32_t r = 0; r < bar_rows; ++r) plane.insert(plane.end(), row.begin(), row.end());
    return plane;
}

// Composes with the model 97 parameters, while ripped jobs use model 122. Any refusal by the
// composer comes back as invalid input with the packet error as its text.
Result<Bytes> compose_test_bar(Escp2Channel channel) {
    std::vector<protocol::ChannelPlane> planes;
    planes.push_back({channel, test_bar_plane(channel)});
    const protocol::JobGeometry geometry{80.0, 30.0, 0.0, 0.0, bar_sheet_width_px, bar_rows};
    auto job = protocol::compose_escp2_job(protocol::model_97(), *protocol::find_escp2_resolution("360sw"),
                                           geometry, std::move(planes), candidate_options());
    if (!job) return fail(AppError::invalid_input(protocol::display_d4_packet_error(job.error())));
    return std::move(*job);
}

// ---- the ripped job ------------------------------------------------------------------------------

Result<models::RipResult> load_fresh_job_raster(Guarded<db::Connection>& db, const models::JobData& job) {
    // Decides whether a job's stored raster may be used, and returns the record without reading
    // the payload. There are two levels of failure here: an error from the database, and a
    // successful read that found no raster.
    auto stored = db::get_job_raster_result(db, job.id);
    if (!stored) return fail(stored.error());
    if (!*stored) {
        return fail(
            AppError::invalid_input(fmt::format("RIP required: job \"{}\" has no raster yet", job.name)));
    }
    models::RipResult raster = std::move(**stored);
    auto hash = db::load_rip_job_context(db, job);
    if (!hash) return fail(hash.error());
    // The hash is worked out again from the job as it stands now and compared with the one saved
    // at RIP time. A difference means the raster shows older settings and must not be printed.
    if (*hash != raster.settings_hash) {
        return fail(AppError::invalid_input(
            fmt::format("RIP required: job \"{}\" was modified after its last RIP — re-RIP to rebuild the "
                        "raster before building a candidate stream",
                        job.name)));
    }
    auto dpi = integer_dpi(raster.dpi);
    if (!dpi) return fail(dpi.error());
    if (resolution_for_dpi(*dpi) == nullptr) return fail(AppError::invalid_input(ripped_dpi_refusal(*dpi)));
    // Refuses the whole raster if even one role has no slot. Dropping just that plane would print
    // the job with an ink missing.
    for (InkRole role : raster.channels) {
        if (!channel_for_role(role)) {
            return fail(AppError::invalid_input(fmt::format(
                "raster channel {} has no candidate ESC i colorbyte on models 97/122 — refusing to guess one",
                ink_role_display_name(role))));
        }
    }
    struct stat info {};
    // Tests only that the path can be reached, which keeps the check cheap enough to run for every
    // job in the listing. Reading the payload and comparing its size is left to
    // compose_ripped_job.
    if (::stat(raster.payload_path.c_str(), &info) != 0) {
        return fail(AppError::not_found(fmt::format(
            "raster payload {} is missing from the RIP cache — re-RIP the job", raster.payload_path)));
    }
    return raster;
}

// Turns a job id into stream bytes plus their description. The steps go from records to payload to
// geometry, and the first failure ends the work before anything is composed.
Result<std::pair<Bytes, CandidateStreamInfo>> compose_ripped_job(Guarded<db::Connection>& db,
                                                                 const std::string& job_id) {
    auto job = db::get_job_row(db, job_id);
    if (!job) return fail(job.error());
    auto raster = load_fresh_job_raster(db, *job);
    if (!raster) return fail(raster.error());
    // load_fresh_job_raster has already made these two checks but returns just the record, so the
    // resolution is derived again here. Keeping the null test means the lookup below never
    // receives a null name.
    auto dpi = integer_dpi(raster->dpi);
    if (!dpi) return fail(dpi.error());
    const char* name = resolution_for_dpi(*dpi);
    if (name == nullptr) return fail(AppError::invalid_input(ripped_dpi_refusal(*dpi)));
    const protocol::Escp2Resolution& resolution = *protocol::find_escp2_resolution(name);

    auto payload = rip::read_rip_payload(raster->payload_path);
    if (!payload) return fail(payload.error());
    // The geometry is taken from the payload header and the title from the raster record, so the
    // two must agree on size before either is used.
    if (payload->header.width_px != raster->width_px || payload->header.height_px != raster->height_px) {
        return fail(AppError::invalid_input(fmt::format(
            "raster payload is {}×{} px but the raster record says {}×{} — the RIP cache is inconsistent; "
            "re-RIP the job",
            payload->header.width_px, payload->header.height_px, raster->width_px, raster->height_px)));
    }
    std::vector<protocol::ChannelPlane> planes;
    // Roles and planes are matched by position. Taking the smaller count keeps the index inside
    // both lists.
    const std::size_t pairs = std::min(payload->header.channels.size(), payload->planes.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        const InkRole role = payload->header.channels[i];
        // The earlier check covered the channel list of the raster record; this list comes from
        // the payload file and is tested on its own.
        const auto channel = channel_for_role(role);
        if (!channel) {
            return fail(AppError::invalid_input(
                fmt::format("raster channel {} has no candidate ESC i colorbyte on models 97/122",
                            ink_role_display_name(role))));
        }
        // Moves the plane out to avoid copying a large buffer. From here on payload->planes holds
        // nothing usable, while the header is still read below.
        planes.push_back({*channel, std::move(payload->planes[i])});
    }

    auto platen = db::get_platen_row(db, job->platen_id);
    if (!platen) return fail(platen.error());
    protocol::JobGeometry geometry;
    geometry.page_width_mm = platen->width_mm;
    // The raster height in millimetres plus 2 mm, so the page is just longer than the image. 1440
    // rows at 360 dpi give 101.6 + 2 = 103.6 mm. The zero test avoids a division that would make
    // the length infinite.
    geometry.page_length_mm =
        resolution.vres == 0 ? 2.0
                             : payload->header.height_px / static_cast<double>(resolution.vres) * 25.4 + 2.0;
    // The raster origin counts from the platen's margin, not from its edge: a margin of 3 mm and
    // an origin of 20 mm place the image 23 mm from the left.
    geometry.image_left_mm = platen->margin_left_mm + raster->origin_x_mm;
    geometry.image_top_mm = 0.0;  // vertical placement is bed travel here: never in the stream
    geometry.width_px = payload->header.width_px;
    geometry.height_px = payload->header.height_px;

    auto bytes = protocol::compose_escp2_job(protocol::model_122(), resolution, geometry, std::move(planes),
                                             candidate_options());
    if (!bytes) return fail(AppError::invalid_input(protocol::display_d4_packet_error(bytes.error())));
    return std::pair{std::move(*bytes), ripped_job_info(job->name, job_id, raster->width_px,
                                                        raster->height_px, raster->dpi, raster->origin_y_mm)};
}

// ---- building and listing ------------------------------------------------------------------------

namespace {

// Pairs each kind's bytes with its info record, so the two can't come from different kinds. Only
// the ripped job uses the database.
Result<std::pair<Bytes, CandidateStreamInfo>> build_kind(Guarded<db::Connection>& db,
                                                         const CandidateStreamKind& kind) {
    using Built = std::pair<Bytes, CandidateStreamInfo>;
    return std::visit(
        [&](const auto& k) -> Result<Built> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, candidate_kind::HeadClean>) {
                return Built{protocol::head_clean_stream(), head_clean_info()};
            } else if constexpr (std::is_same_v<K, candidate_kind::NozzleCheck>) {
                return Built{protocol::nozzle_check_stream(), nozzle_check_info()};
            } else if constexpr (std::is_same_v<K, candidate_kind::ChannelTestPattern>) {
                auto bytes = compose_test_bar(k.channel);
                if (!bytes) return fail(bytes.error());
                return Built{std::move(*bytes), channel_test_pattern_info(k.channel)};
            } else {
                return compose_ripped_job(db, k.job_id);
            }
        },
        kind);
}

}  // namespace

// Builds one stream, writes it to target_path and logs the outcome. A failure goes to both the
// transport log and the activity log, a success to the transport log alone, and the caller gets
// the original error unchanged.
Result<BuiltStream> build_candidate_stream_bytes(Guarded<db::Connection>& db,
                                                 printer::TransportLog& transport_log,
                                                 const printer::AdapterManager& printers,
                                                 state::ActivityLog& activity_log,
                                                 const CandidateStreamKind& kind,
                                                 const std::string& target_path) {
    const std::string label = stream_label(kind);
    const std::string operation = fmt::format("candidate_stream_build {} -> {}", label, target_path);
    // The work sits in a lambda called on the spot, so that each early return lands in built and
    // passes through the logging below. A plain return from the function would skip the failure
    // record.
    auto built = [&]() -> Result<BuiltStream> {
        // A relative path would land wherever the process happens to run.
        if (!std::filesystem::path(target_path).is_absolute()) {
            return fail(AppError::invalid_input(
                fmt::format("\"{}\" is not an absolute path, so nothing was written.", target_path)));
        }
        auto stream = build_kind(db, kind);
        if (!stream) return fail(stream.error());
        auto& [bytes, info] = *stream;
        // Writing comes last, after the path check and the whole composition, so a refused stream
        // leaves a file already at target_path untouched.
        if (auto written = write_file_replacing(target_path, bytes); !written) return fail(written.error());
        // Size and hash are taken from the bytes in memory, not read back from the file.
        return BuiltStream{target_path, bytes.size(), sha256_hex(bytes), info.command_classes.front(),
                           std::move(info.warnings)};
    }();
    if (!built) {
        const std::string text = built.error().message();
        // A failed build is logged as ReadOnly whatever its kind, since it produced no stream with
        // a class of its own.
        printer::record_adapter_transport_event(
            transport_log, printers, operation, CommandClass::ReadOnly,
            fmt::format("ERROR (nothing written, nothing sent): {}", text), "FILE");
        state::push_activity_log(activity_log, fmt::format("build_candidate_stream {}: {}", label, text));
        return built;
    }
    printer::record_adapter_transport_event(
        transport_log, printers, operation, built->command_class,
        fmt::format("BUILT_NOT_SENT: {} bytes written to disk, sha256 {}; nothing was sent to any printer",
                    built->byte_count, built->sha256),
        "FILE");
    return built;
}

// Lists the two maintenance streams, then a bar for each slot of the channel map, then the jobs
// with a fresh raster. Nothing is composed or written, and no log entry is made.
Result<std::vector<CandidateStreamInfo>> list_candidate_streams(Guarded<db::Connection>& db) {
    std::vector<CandidateStreamInfo> list{head_clean_info(), nozzle_check_info()};
    for (const protocol::ChannelSlot& slot : protocol::ZUZUR_CHANNEL_MAP) {
        list.push_back(channel_test_pattern_info(slot.channel));
    }
    auto jobs = db::list_jobs(db);
    // Failing to read the job list fails the whole call, and the fixed entries gathered so far are
    // dropped with it. A problem with a single job below just leaves that job out.
    if (!jobs) return fail(jobs.error());
    for (const models::JobData& job : *jobs) {
        auto raster = load_fresh_job_raster(db, job);
        if (!raster) continue;  // not offered; building it would say why
        auto info = ripped_job_info(job.name, job.id, raster->width_px, raster->height_px, raster->dpi,
                                    raster->origin_y_mm);
        // A fresh raster has a resolution of the ladder; whether the layout composes it is the composer's
        // call.
        if (auto dpi = integer_dpi(raster->dpi)) {
            if (const char* name = resolution_for_dpi(*dpi)) {
                // A job at 720 dpi is still listed, together with whatever refusal the layout
                // reports, so the user can see why it won't build. The model must be the one
                // compose_ripped_job passes to the composer, or the listing and the build could
                // disagree.
                info.build_refusal = protocol::per_row_microweave_refusal(
                    protocol::model_122(), *protocol::find_escp2_resolution(name));
            }
        }
        list.push_back(std::move(info));
    }
    return list;
}

// Builds the bar for one channel through build_candidate_stream_bytes, so the path rule and the
// logging apply here too, then adds instructions for reading the print. Without a written file no
// guidance is returned.
Result<ChannelIdentityProbe> build_channel_identity_probe(Guarded<db::Connection>& db,
                                                          printer::TransportLog& transport_log,
                                                          const printer::AdapterManager& printers,
                                                          state::ActivityLog& activity_log,
                                                          Escp2Channel channel,
                                                          const std::string& target_path) {
    const protocol::ChannelSlot& slot = protocol::slot_for_channel(channel);
    auto built = build_candidate_stream_bytes(db, transport_log, printers, activity_log,
                                              candidate_kind::ChannelTestPattern{channel}, target_path);
    if (!built) return fail(built.error());
    std::vector<std::string> guidance{
        fmt::format("This file addresses ONE slot: colorbyte {}, which the firmware calls {}. Record the "
                    "result against that same colorbyte.",
                    hex_byte(slot.colorbyte), slot.firmware_name)};
    // Added for white candidates only, and placed second so that it follows the slot it speaks of
    // and precedes the general advice.
    if (slot.white_hypothesis != nullptr) {
        guidance.push_back(
            "This is one of the two WHITE CANDIDATE slots. A white bar here would be the first observation "
            "that identifies a white line. A different COLOUR disproves the hypothesis for this slot. "
            "NOTHING PRINTED settles neither way — the stream is still CANDIDATE, so a blank bar may be a "
            "refused or misregistered stream rather than an empty line. Record whichever you see.");
    }
    // Each text ends at its comma, and neighbouring literals without one join into a single
    // string. A lost comma would merge two pieces of advice without a compile error.
    for (const char* text : {
             "PRINT ON DARK MEDIA. A white bar on white media is invisible, and an invisible bar is not a "
             "negative result — it is no result.",
             "ONE COLORBYTE AT A TIME. This file addresses exactly one slot. Printing two and comparing them "
             "tells you nothing about either.",
             "LOOK AT THE BAR AND NAME THE FLUID: white, cyan, magenta, yellow, black, a clear/varnish film, "
             "or nothing at all. \"Nothing printed\" is a real, recordable result.",
             "RECORD IT in Channel map → Record observation, against this same colorbyte. Once recorded, the "
             "app shows the MEASURED ink for this slot instead of the hypothesis.",
             "This file was BUILT, NOT SENT. Nothing in this app has touched the printer. Sending it is a "
             "separate, deliberate act performed outside this app.",
             "The stream itself is still CANDIDATE: transcribed from GPL reference drivers, and no stream "
             "this app composed has yet been observed to MARK MEDIA. The board does render our streams "
             "(2026-08-26), so a blank bar may mean the ink landed off the media rather than that the line "
             "is empty — which is why \"nothing printed\" is recorded as its own outcome and not as \"empty "
             "line\".",
         }) {
        guidance.emplace_back(text);
    }
    // The colorbyte is returned both as a number and as text such as 0x12, from the same slot that
    // the guidance names, so the result can be recorded against the right one.
    return ChannelIdentityProbe{std::move(*built), slot.colorbyte, hex_byte(slot.colorbyte),
                                std::string(slot.firmware_name), std::move(guidance)};
}

}  // namespace quorvex::native_print
