/*
 * Turns what a controller has said about itself into a capability report, without sending
 * anything. The entry's texts and settings are first condensed into one ReportFacts, and the later
 * steps read those facts instead of the entry. From them come the source text, then the rows, then
 * the list of evidence still needed, which is built from the finished rows as well as from two
 * tables of conditional questions and notes. The rule throughout is that a missing value is shown
 * as unknown and not as off or zero, and that answers from a simulation are marked as emulated.
 */
#include "machine/capability.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace quorvex::machine {
namespace {

// None means that neither a banner nor a build string is stored; Unrecognised means that there is
// text but the banner does not name GRBL. The two lead to different advice, so they must stay
// apart.
enum class Family { Grbl, GrblHal, Unrecognised, None };
// Unknown is a value of its own so that a setting that was not reported is never shown as
// disabled.
enum class Flag { Enabled, Disabled, Unknown };

// Returns a view into the caller's text, which must outlive the result. The set of blanks is
// spelled out, so the outcome does not depend on the locale.
std::string_view trim_blank(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Text made up of blanks counts as absent. Without this, a banner of two spaces would pass for an
// answer and move the family from None to Unrecognised.
std::optional<std::string> stored_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto trimmed = trim_blank(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The setting's trimmed value as a decimal floating-point number ("inf" and "nan" included).
std::optional<double> setting_number(const std::map<std::uint16_t, std::string>& settings,
                                     std::uint16_t key) {
    // A setting that is missing and one that cannot be read as a number give the same empty
    // result, so later steps cannot tell them apart.
    const auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    std::string_view text = trim_blank(it->second);
    // std::from_chars does not accept a leading "+", so one is removed by hand: "+400" reads as
    // 400.
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    // Once a plus has been removed, a second sign is refused. Otherwise "+-5" would be read as -5.
    if (text.empty() || (plus && (text.starts_with('+') || text.starts_with('-')))) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "200mm" stops at "m" and gives nothing, and a value too
    // large for a double gives nothing either.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Any non-zero number counts as enabled, not just 1; an absent value stays Unknown.
Flag flag_of(std::optional<double> value) {
    if (!value) return Flag::Unknown;
    return *value != 0 ? Flag::Enabled : Flag::Disabled;
}

// Needed because setting_number lets "inf", "nan", zero and negative numbers through. None of
// these can serve as a length or as a full-power value.
bool positive_finite(std::optional<double> value) {
    return value && std::isfinite(*value) && *value > 0;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    while (true) {
        text = trim_blank(text);
        if (text.empty()) return out;
        const auto end = text.find_first_of(" \t\r\n\f\v");
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end);
    }
}

// "1.1h.20190825" gives "1.1h": a trailing "." and eight digits is a build date.
std::optional<std::string> version_of(std::string_view text) {
    text = trim_blank(text);
    if (text.empty()) return std::nullopt;
    // Searches from the end, since the version has a dot of its own. In "1.1h.20190825" the last
    // dot is followed by eight digits and the text is cut there; in "1.1f" it is followed by "1f",
    // so the text is kept whole.
    const auto dot = text.rfind('.');
    if (dot != std::string_view::npos) {
        const auto tail = text.substr(dot + 1);
        if (tail.size() == 8 &&
            std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::string(text.substr(0, dot));
        }
    }
    return std::string(text);
}

// `reading` is used only for a reported flag; an unknown one is Unverified whatever the source,
// with the caller's text saying what remains open.
CapabilityEntry setting_flag_entry(std::string function, Flag flag, CapabilityStatus reading,
                                   std::string unknown_detail) {
    if (flag == Flag::Unknown)
        return {std::move(function), CapabilityStatus::Unverified, std::move(unknown_detail)};
    return {
        std::move(function), reading,
        fmt::format("The controller reported this as {}.", flag == Flag::Enabled ? "enabled" : "disabled")};
}

}  // namespace

// Writes the shortest digits that read back as the same number, without an exponent: 400 gives
// "400" and 0.1 gives "0.1". Non-finite values are spelled out first, so their text does not
// depend on the library.
std::string report_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation can be long: the largest double has 309 digits before the point, and the
    // smallest ones need over 300 places after it. Both fit here.
    char buffer[512];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, end);
}

namespace {

// What the report is made from: the controller's own texts and settings, and what they tell.
struct ReportFacts {
    std::optional<std::string> banner;
    std::optional<std::string> build;
    std::optional<std::string> options;
    std::string reply;  // the build string, else the banner
    // Counts the stored settings whether or not their values read as numbers, so it can be above
    // zero while the fields below are empty.
    std::size_t settings = 0;
    // Empty when not reported or not numeric. A value that is present may still be zero, negative
    // or non-finite, so check it before using it as a length or scale.
    std::optional<double> x_travel, y_travel, z_travel, laser_mode, s_max, s_min, homing, soft_limits,
        hard_limits;
    // True only when both X and Y travel are positive and finite, so both may be dereferenced once
    // this is set.
    bool work_area = false;
    Family family = Family::Unrecognised;
    std::optional<std::string> version;
    // Decides `reading` below and overrides the family when the source is described.
    bool simulation = false;
    CapabilityStatus reading = CapabilityStatus::Detected;  // how a reported value is shown
};

// The family from the banner; the version from the build string, else the banner's second word.
void identify(ReportFacts& facts) {
    const auto& banner = facts.banner;
    const auto& build = facts.build;
    // Compared in lower case, so "Grbl" and "GRBL" are alike. "grblhal" has to be tested first
    // because it contains "grbl"; in the other order a grblHAL banner would be taken for plain
    // GRBL.
    const std::string banner_lower = banner ? ascii_lower(*banner) : std::string();
    Family& family = facts.family;
    if (banner_lower.find("grblhal") != std::string::npos)
        family = Family::GrblHal;
    else if (banner_lower.find("grbl") != std::string::npos)
        family = Family::Grbl;
    else if (!banner && !build)
        family = Family::None;
    // These two families are set only from a banner, so `banner` holds a value in this block. A
    // build string alone leaves the family Unrecognised and the version empty.
    if (family == Family::Grbl || family == Family::GrblHal) {
        if (build) {
            // Takes what stands before the first colon: "1.1h.20190825:" becomes "1.1h.20190825"
            // and then "1.1h". Without a colon, find gives npos and the whole string is used.
            facts.version = version_of(std::string_view(*build).substr(0, build->find(':')));
        } else {
            const auto banner_words = words(*banner);
            // The second word is taken as a version only when the first is exactly "grbl" in any
            // case; otherwise the version stays empty and is shown as "not stated".
            if (banner_words.size() >= 2 && ascii_lower(banner_words[0]) == "grbl")
                facts.version = version_of(banner_words[1]);
        }
    }
}

// Gathers everything the report needs from the entry in one pass. The order matters: identify
// needs the trimmed banner and build string, and `reading` needs the simulation flag.
ReportFacts read_facts(const MachineEntry& entry) {
    ReportFacts facts;
    facts.banner = stored_text(entry.banner);
    facts.build = stored_text(entry.firmware);
    facts.options = stored_text(entry.options);
    facts.reply = facts.build ? *facts.build : facts.banner ? *facts.banner : std::string();
    const auto& settings = entry.settings;
    facts.settings = settings.size();
    facts.x_travel = setting_number(settings, 130);
    facts.y_travel = setting_number(settings, 131);
    facts.z_travel = setting_number(settings, 132);
    facts.laser_mode = setting_number(settings, 32);
    facts.s_max = setting_number(settings, 30);
    facts.s_min = setting_number(settings, 31);
    facts.homing = setting_number(settings, 22);
    facts.soft_limits = setting_number(settings, 20);
    facts.hard_limits = setting_number(settings, 21);
    // One usable axis is not enough: $130 of 400 with $131 missing or 0 leaves this false.
    facts.work_area = positive_finite(facts.x_travel) && positive_finite(facts.y_travel);
    identify(facts);
    const auto says_simulated = [](const std::optional<std::string>& text) {
        return text && ascii_lower(*text).find("simulat") != std::string::npos;
    };
    // A link that is not serial counts as simulated whatever it says. On a serial link the texts
    // can still give a simulation away: "simulat" matches "simulator", "Simulated" and
    // "simulation" alike.
    facts.simulation = entry.link_kind != LinkKind::Serial || says_simulated(facts.build) ||
                       says_simulated(facts.banner) || says_simulated(facts.options);
    facts.reading = facts.simulation ? CapabilityStatus::Emulated : CapabilityStatus::Detected;
    return facts;
}

// Where the answers came from.
std::string source_text(const ReportFacts& facts) {
    // Tested before the family, since a simulated controller may send a genuine-looking GRBL
    // banner and must not be described as a serial link to a real one.
    if (facts.simulation) {
        return "SIMULATION — these answers came from a virtual controller. No physical machine responded, "
               "and nothing in this report describes real hardware.";
    }
    switch (facts.family) {
        case Family::Grbl:
            return "Serial link to a controller whose banner identifies it as GRBL. Every DETECTED line "
                   "below is something it reported in this session.";
        case Family::GrblHal:
            return "Serial link to a controller whose banner identifies it as grblHAL. Every DETECTED line "
                   "below is something it reported in this session.";
        case Family::Unrecognised:
            return "Serial link to a controller that answered, but whose replies do NOT identify it as GRBL. "
                   "It may be a different firmware entirely; nothing below establishes that GRBL commands "
                   "are safe to send.";
        case Family::None:
            // Leaves the switch for the text below, which covers the case where nothing answered.
            break;
    }
    return "Serial link opened, but NOTHING answered. This is not a GRBL controller as far as this session "
           "can tell — it may be a board speaking another protocol (a LIHUIYU/M2 Nano or Ruida board answers "
           "nothing here), the wrong port, or a wrong baud rate.";
}

// The row is a reading only when the banner named the family. Otherwise it is Unverified, even in
// a simulation, and so also appears among the evidence needed.
CapabilityEntry identification_row(const ReportFacts& facts) {
    const std::string id_function = "Controller identification ($I)";
    switch (facts.family) {
        case Family::Grbl:
        case Family::GrblHal:
            return {id_function, facts.reading,
                    fmt::format("Identified as {} from its own reply {}. Version: {}. This is the "
                                "controller's account of its firmware, not a model identification.",
                                facts.family == Family::Grbl ? "GRBL" : "grblHAL", facts.reply,
                                facts.version.value_or("not stated"))};
        case Family::Unrecognised:
            // With a build string the advice is to capture the banner, since the message syntax is
            // already GRBL's. With only an unfamiliar banner, the row warns that the controller
            // may be of a kind this app cannot drive.
            if (facts.build) {
                return {
                    id_function, CapabilityStatus::Unverified,
                    fmt::format("The controller answered {} in GRBL's bracket framing, so it speaks GRBL's "
                                "message syntax — but a $I build string never names a firmware family, so "
                                "which family this is (classic GRBL, grblHAL, a fork) is NOT established. "
                                "Soft-reset the controller to capture its welcome banner and identify again.",
                                facts.reply)};
            }
            return {id_function, CapabilityStatus::Unverified,
                    fmt::format("The controller answered {}, which this app does not recognise as GRBL, and "
                                "no GRBL message framing was seen. It has NOT been matched to the nearest "
                                "preset. Read the raw text: a Ruida, LIHUIYU/M2 Nano or Marlin controller "
                                "cannot be driven by this app at all.",
                                facts.reply)};
        case Family::None:
            break;
    }
    return {id_function, CapabilityStatus::Unverified,
            "No identification text arrived. Send $I and capture the [VER:...] reply."};
}

// The rows read from the $$ settings: each the reported value, or what is unknown without it.
void setting_rows(const ReportFacts& facts, std::vector<CapabilityEntry>& rows) {
    const CapabilityStatus reading = facts.reading;
    if (facts.settings > 0) {
        rows.push_back({"Configuration readback ($$)", reading,
                        fmt::format("{} setting lines were received and parsed.", facts.settings)});
    } else {
        rows.push_back({"Configuration readback ($$)", CapabilityStatus::Unverified,
                        "No usable $$ dump. Travel, laser mode, PWM range, homing and limits are all unknown "
                        "until one arrives."});
    }
    // Both travels are dereferenced in this branch, which relies on work_area being true only when
    // both are present. Travels of 400 and 300 read "400 x 300 mm of AXIS TRAVEL".
    if (facts.work_area) {
        rows.push_back(
            {"Work area from axis travel ($130/$131)", reading,
             fmt::format("$130 and $131 were both reported: {} x {} mm of AXIS TRAVEL. Travel is not the "
                         "same as usable material area — measure the machine before trusting it as one.",
                         report_number(*facts.x_travel), report_number(*facts.y_travel))});
    } else {
        rows.push_back({"Work area from axis travel ($130/$131)", CapabilityStatus::Unverified,
                        "Not established. A work area requires BOTH $130 and $131; it is never derived from "
                        "one axis, from a preset or from a vendor name."});
    }
    // Does not use setting_flag_entry, because its detail also shows how $32 was read.
    const Flag laser = flag_of(facts.laser_mode);
    if (laser != Flag::Unknown) {
        rows.push_back(
            {"Laser mode ($32)", reading,
             fmt::format("The controller reported laser mode {}.",
                         laser == Flag::Enabled ? "ENABLED ($32 non-zero)" : "DISABLED ($32 = 0)")});
    } else {
        rows.push_back({"Laser mode ($32)", CapabilityStatus::Unverified,
                        "$32 was not reported. Recorded as unknown, NOT as off — the two behave very "
                        "differently during a job."});
    }
    if (positive_finite(facts.s_max)) {
        const auto& s_min = facts.s_min;
        // $31 does not decide whether the row is a reading; it only fills in the text. With $30 of
        // 1000 and $31 of 0 the row ends in "($31 = 0)", while a missing, negative or non-finite
        // $31 gives "not stated".
        const bool min_usable = s_min && std::isfinite(*s_min) && *s_min >= 0;
        rows.push_back(
            {"Laser power scale ($30/$31)", reading,
             fmt::format("The controller reported $30 = {} as the S value meaning full power ($31 = {}).",
                         report_number(*facts.s_max), min_usable ? report_number(*s_min) : "not stated")});
    } else {
        rows.push_back({"Laser power scale ($30/$31)", CapabilityStatus::Unverified,
                        "$30 was not reported, so the S value that means full power is unknown and job power "
                        "cannot be scaled correctly."});
    }
    rows.push_back(
        setting_flag_entry("Homing cycle ($22)", flag_of(facts.homing), reading,
                           "$22 was not reported, so whether this controller can home is unknown. Without "
                           "homing, machine coordinates have no fixed reference between power cycles."));
    rows.push_back(setting_flag_entry("Soft limits ($20)", flag_of(facts.soft_limits), reading,
                                      "$20 was not reported. Whether the controller will refuse a move past "
                                      "its travel limits is unknown."));
    rows.push_back(
        setting_flag_entry("Hard limits ($21)", flag_of(facts.hard_limits), reading,
                           "$21 was not reported. Whether limit switches will halt the machine is unknown."));
}

// Holds views of string literals, so the table can be constexpr; the text is copied into strings
// when the report is built.
struct FixedRow {
    std::string_view function;
    // Also decides whether the row is repeated as evidence: the Unverified ones are, the
    // Unsupported ones are not, as no measurement would change them.
    CapabilityStatus status;
    std::string_view detail;
};

// The rows that no reply can change, after the settings' rows.
constexpr FixedRow fixed_rows[] = {
    {"Laser optical power (watts)", CapabilityStatus::Unverified,
     "No GRBL query reports optical power, so this app states none. Read it off the laser module's own "
     "labelling."},
    {"Machine make and model", CapabilityStatus::Unverified,
     "GRBL reports a firmware build, never a model name. Any vendor shown in this app is the operator's "
     "declaration of what they own."},
    {"Engraving / cutting result on this machine", CapabilityStatus::Unverified,
     "Never tested by this app on this machine. Run a job on scrap and confirm the result by eye. This entry "
     "is why nothing in this report reads VERIFIED."},
    {"Ruida (RDWorks / RDC-series) controllers", CapabilityStatus::Unsupported,
     "The controller in a large share of CO2 laser cutters. It speaks a proprietary binary protocol, not "
     "GRBL's ASCII line protocol. This app contains no encoder for it, so it cannot drive one — buying a USB "
     "cable will not change that."},
    {"K40-class LIHUIYU / M2 Nano boards", CapabilityStatus::Unsupported,
     "The other common CO2 controller, also proprietary and binary. If your machine is a K40, nothing in "
     "this module will drive it, and no preset here should be read as implying otherwise."},
    {"Marlin-based controllers", CapabilityStatus::Unsupported,
     "Marlin identifies itself with M115 and has no $$ settings dump or $I build query. Its replies are "
     "reported as an unrecognised firmware, never matched to the nearest GRBL preset."},
    {"Closed / vendor-app-only controllers", CapabilityStatus::Unsupported,
     "Machines that only communicate with their manufacturer's own application over an undocumented link. "
     "Nothing can be established about them from here."},
};

// An open question: asked when `asked` holds of the facts, in table order.
struct OpenQuestion {
    // A plain function pointer, so entries can be lambdas without captures and the table can still
    // be constexpr. The condition may look only at the facts passed in.
    bool (*asked)(const ReportFacts&);
    std::string_view label;
    std::string_view text;
};

// The condition for questions that no controller reply can settle.
constexpr bool always(const ReportFacts&) {
    return true;
}

// Conditions that share a label exclude each other. The two firmware questions differ in whether a
// build string is present, and the four on the work area cover each mix of present and absent X
// and Y travel, so exactly one of them is asked when no work area was derived. With $130 of 400
// and $131 of 0 it is the one saying that both arrived. Keep this when adding or changing a
// condition.
constexpr OpenQuestion open_questions[] = {
    {always, "Laser optical power (watts)",
     "No GRBL query reports optical power. Read it from the laser module's own labelling or the supplier's "
     "paperwork; it can never be inferred from firmware, and this app will not state one."},
    {always, "Machine make and model",
     "GRBL reports a firmware build, not a model name. The preset the operator picked is their declaration "
     "of what they own; nothing the controller says confirms it."},
    {always, "Usable material area",
     "$130/$131 are AXIS TRAVEL limits, which is not the same as the frame size or the area a workpiece can "
     "actually occupy (clamps, rails and the head's own body all take some of it). Measure the machine."},
    {always, "Focus height / focal length", "Not reported by GRBL. Set on the machine by the operator."},
    {always, "Air assist, rotary axis and other accessories",
     "Not reported by GRBL 1.1. Confirm physically at the machine."},
    {always, "Whether this machine engraves or cuts correctly",
     "Never tested by this app on this machine. Run a job on scrap material and confirm the result by eye. "
     "This is why no capability in this report can read VERIFIED."},
    {[](const ReportFacts& f) { return f.family == Family::Unrecognised && f.build.has_value(); },
     "Controller firmware family",
     "A $I build string arrived in GRBL's bracket framing, but the build string does not name a firmware "
     "family (GRBL's $I never does). Soft-reset the controller so it re-announces itself, capture the "
     "welcome banner line, and identify again. Until then the family is reported as unrecognised rather than "
     "assumed to be GRBL."},
    {[](const ReportFacts& f) { return f.family == Family::Unrecognised && !f.build; },
     "Controller firmware family",
     "The controller answered with text this app does not recognise as GRBL, and no GRBL message framing was "
     "seen. It has NOT been matched to the nearest preset. Read the raw identification string; if the "
     "machine is Ruida, LIHUIYU/M2 Nano or Marlin based, this app cannot drive it."},
    {[](const ReportFacts& f) { return f.settings == 0; }, "Controller configuration ($$)",
     "The $$ dump arrived empty — no setting lines parsed. Re-send $$ and capture the raw reply; an empty "
     "configuration is a transport problem, not a machine with no settings."},
    {[](const ReportFacts& f) { return !f.work_area && f.x_travel && f.y_travel; }, "Work area (X/Y travel)",
     "Both $130 and $131 arrived but at least one was not a usable positive length, so no work area was "
     "derived. Check the controller's $$ configuration."},
    {[](const ReportFacts& f) { return !f.work_area && f.x_travel && !f.y_travel; }, "Work area (X/Y travel)",
     "$130 (X travel) was reported but $131 (Y travel) was not. A work area is NOT derived from one axis. "
     "Send $$ again and capture $131."},
    {[](const ReportFacts& f) { return !f.work_area && !f.x_travel && f.y_travel; }, "Work area (X/Y travel)",
     "$131 (Y travel) was reported but $130 (X travel) was not. A work area is NOT derived from one axis. "
     "Send $$ again and capture $130."},
    {[](const ReportFacts& f) { return !f.work_area && !f.x_travel && !f.y_travel; },
     "Work area (X/Y travel)",
     "Neither $130 (X travel) nor $131 (Y travel) was reported. Send $$ and capture both; the app will not "
     "assume an envelope."},
    {[](const ReportFacts& f) { return !f.z_travel; }, "Z axis travel ($132)",
     "$132 was not reported. Many laser builds have no controlled Z at all, but its absence from $$ does not "
     "prove that — confirm at the machine before commanding any Z motion."},
    {[](const ReportFacts& f) { return !f.laser_mode; }, "Laser mode ($32)",
     "$32 was not reported, so it is unknown whether the controller is in laser mode. This is recorded as "
     "unknown and NOT as off: with $32=0 a GRBL controller pauses motion for every power change, which "
     "changes how a job behaves. Send $$ and read $32."},
    {[](const ReportFacts& f) { return !f.s_max; }, "Laser PWM range ($30/$31)",
     "$30 was not reported, so the S value that means full power is unknown and job power cannot be scaled "
     "correctly. Send $$ and read $30/$31."},
    {[](const ReportFacts& f) { return !f.homing; }, "Homing cycle ($22)",
     "$22 was not reported, so it is unknown whether this controller can home. Without homing, machine "
     "coordinates have no fixed reference between power cycles."},
};

// A note after the open questions: written when `written` holds of the facts, in table order.
struct Note {
    bool (*written)(const ReportFacts&);
    // Called only after `written` has returned true for the same facts. The texts dereference
    // optional values on that promise, so a condition must cover whatever its text uses.
    std::string (*text)(const ReportFacts&);
};

// These are texts that quote reported values, which the fixed wording of the question table cannot
// do.
const Note notes[] = {
    {[](const ReportFacts& f) { return f.family == Family::Unrecognised && f.build.has_value(); },
     [](const ReportFacts& f) {
         return fmt::format(
             "The $I build string {} does not itself name a firmware family — GRBL's $I reports a build "
             "identity, not a product name, so this string alone could have come from classic GRBL, from "
             "grblHAL or from a fork. GRBL bracket framing WAS observed, so the controller speaks GRBL's "
             "message syntax. To establish the family, capture the welcome banner (soft-reset the controller "
             "so it re-announces itself) and identify again. The family is reported as unrecognised rather "
             "than assumed.",
             *f.build);
     }},
    {[](const ReportFacts& f) { return f.x_travel && f.y_travel && !f.work_area; },
     [](const ReportFacts& f) {
         // With $130 of 400 and $131 of -1 the note begins "The controller reported $130=400 and
         // $131=-1", so the operator sees which travel was unusable.
         return fmt::format(
             "The controller reported $130={} and $131={}. A work area is not derived from a non-positive or "
             "non-finite travel, so it stays unknown. Check the controller's $$ configuration.",
             report_number(*f.x_travel), report_number(*f.y_travel));
     }},
};

// Every unverified row, open question and note as one line each, each text once.
std::vector<std::string> evidence_needed(const ReportFacts& facts, const std::vector<CapabilityEntry>& rows) {
    std::vector<std::string> evidence;
    // Compares the complete line, label included, and keeps the first occurrence. A row and a
    // question on the same subject but in different words therefore both stay.
    const auto add = [&](std::string text) {
        if (std::find(evidence.begin(), evidence.end(), text) == evidence.end())
            evidence.push_back(std::move(text));
    };
    for (const auto& row : rows) {
        // Emulated and detected rows already hold a reading and ask for nothing more.
        if (row.status == CapabilityStatus::Unverified) add(fmt::format("{}: {}", row.function, row.detail));
    }
    for (const OpenQuestion& question : open_questions)
        if (question.asked(facts)) add(fmt::format("{}: {}", question.label, question.text));
    // The condition must be tested first, since the text may read a value that is absent
    // otherwise.
    for (const Note& note : notes)
        if (note.written(facts)) add(note.text(facts));
    return evidence;
}

}  // namespace

// Reads the entry without changing it. The preset does not reach read_facts or the rows, so an
// operator's choice can never appear as something the controller reported.
MachineCapabilityReport build_grbl_capability_report(const MachineEntry& entry,
                                                     const std::optional<GrblPreset>& preset) {
    const ReportFacts facts = read_facts(entry);
    MachineCapabilityReport report;
    report.is_simulation = facts.simulation;
    report.source = source_text(facts);
    // A reference into the report, so the rows built below are already in place when the report is
    // returned.
    auto& rows = report.entries;
    rows.push_back(identification_row(facts));
    setting_rows(facts, rows);
    for (const FixedRow& row : fixed_rows)
        rows.push_back({std::string(row.function), row.status, std::string(row.detail)});
    // Must come after the last row has been added, because it turns the unverified rows into
    // evidence lines; a row added later would be missing there.
    report.evidence_needed = evidence_needed(facts, rows);
    // The operator's declaration.
    if (preset) {
        // Labelled as a declaration in the text itself, so it can't be mistaken for a reading
        // wherever it is shown. Without a preset the field is left as it was constructed.
        report.declared_preset =
            fmt::format("{} (operator's declaration — this preset supplied NO value in this report)",
                        preset->display_name);
    }
    return report;
}

}  // namespace quorvex::machine
