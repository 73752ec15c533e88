#include "machine/capability.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace quorvex::machine {
namespace {

enum class Family { Grbl, GrblHal, Unrecognised, None };
enum class Flag { Enabled, Disabled, Unknown };

std::string_view trim_blank(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::string> stored_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto trimmed = trim_blank(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The setting's trimmed value as a decimal floating-point number ("inf" and "nan" included).
std::optional<double> setting_number(const std::map<std::uint16_t, std::string>& settings,
                                     std::uint16_t key) {
    const auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    std::string_view text = trim_blank(it->second);
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && (text.starts_with('+') || text.starts_with('-')))) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Flag flag_of(std::optional<double> value) {
    if (!value) return Flag::Unknown;
    return *value != 0 ? Flag::Enabled : Flag::Disabled;
}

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

CapabilityEntry setting_flag_entry(std::string function, Flag flag, CapabilityStatus reading,
                                   std::string unknown_detail) {
    if (flag == Flag::Unknown)
        return {std::move(function), CapabilityStatus::Unverified, std::move(unknown_detail)};
    return {
        std::move(function), reading,
        fmt::format("The controller reported this as {}.", flag == Flag::Enabled ? "enabled" : "disabled")};
}

}  // namespace

std::string report_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[512];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, end);
}

MachineCapabilityReport build_grbl_capability_report(const MachineEntry& entry,
                                                     const std::optional<GrblPreset>& preset) {
    // 1. Inputs.
    const auto banner = stored_text(entry.banner);
    const auto build = stored_text(entry.firmware);
    const auto options = stored_text(entry.options);
    const std::string reply = build ? *build : banner ? *banner : std::string();

    // 2. Settings.
    const auto& settings = entry.settings;
    const auto x_travel = setting_number(settings, 130);
    const auto y_travel = setting_number(settings, 131);
    const auto z_travel = setting_number(settings, 132);
    const auto laser_mode = setting_number(settings, 32);
    const auto s_max = setting_number(settings, 30);
    const auto s_min = setting_number(settings, 31);
    const auto homing = setting_number(settings, 22);
    const auto soft_limits = setting_number(settings, 20);
    const auto hard_limits = setting_number(settings, 21);
    const bool work_area = positive_finite(x_travel) && positive_finite(y_travel);

    std::vector<std::string> notes;

    // 3. Family and version.
    const std::string banner_lower = banner ? ascii_lower(*banner) : std::string();
    Family family = Family::Unrecognised;
    if (banner_lower.find("grblhal") != std::string::npos)
        family = Family::GrblHal;
    else if (banner_lower.find("grbl") != std::string::npos)
        family = Family::Grbl;
    else if (!banner && !build)
        family = Family::None;
    if (family == Family::Unrecognised && build) {
        notes.push_back(
            fmt::format("The $I build string {} does not itself name a firmware family — GRBL's $I reports a "
                        "build identity, "
                        "not a product name, so this string alone could have come from classic GRBL, from "
                        "grblHAL or from a "
                        "fork. GRBL bracket framing WAS observed, so the controller speaks GRBL's message "
                        "syntax. To establish "
                        "the family, capture the welcome banner (soft-reset the controller so it "
                        "re-announces itself) and "
                        "identify again. The family is reported as unrecognised rather than assumed.",
                        *build));
    }
    std::optional<std::string> version;
    if (family == Family::Grbl || family == Family::GrblHal) {
        if (build) {
            version = version_of(std::string_view(*build).substr(0, build->find(':')));
        } else {
            const auto banner_words = words(*banner);
            if (banner_words.size() >= 2 && ascii_lower(banner_words[0]) == "grbl")
                version = version_of(banner_words[1]);
        }
    }

    // 4. Simulation.
    const auto says_simulated = [](const std::optional<std::string>& text) {
        return text && ascii_lower(*text).find("simulat") != std::string::npos;
    };
    const bool simulation = entry.link_kind != LinkKind::Serial || says_simulated(build) ||
                            says_simulated(banner) || says_simulated(options);
    const CapabilityStatus reading = simulation ? CapabilityStatus::Emulated : CapabilityStatus::Detected;

    MachineCapabilityReport report;
    report.is_simulation = simulation;

    // 5. Source.
    if (simulation) {
        report.source =
            "SIMULATION — these answers came from a virtual controller. No physical machine responded, and "
            "nothing "
            "in this report describes real hardware.";
    } else {
        switch (family) {
            case Family::Grbl:
                report.source =
                    "Serial link to a controller whose banner identifies it as GRBL. Every DETECTED line "
                    "below is "
                    "something it reported in this session.";
                break;
            case Family::GrblHal:
                report.source =
                    "Serial link to a controller whose banner identifies it as grblHAL. Every DETECTED line "
                    "below is "
                    "something it reported in this session.";
                break;
            case Family::Unrecognised:
                report.source =
                    "Serial link to a controller that answered, but whose replies do NOT identify it as "
                    "GRBL. It may be "
                    "a different firmware entirely; nothing below establishes that GRBL commands are safe to "
                    "send.";
                break;
            case Family::None:
                report.source =
                    "Serial link opened, but NOTHING answered. This is not a GRBL controller as far as this "
                    "session can "
                    "tell — it may be a board speaking another protocol (a LIHUIYU/M2 Nano or Ruida board "
                    "answers "
                    "nothing here), the wrong port, or a wrong baud rate.";
                break;
        }
    }

    // 6. Entries.
    auto& rows = report.entries;
    const std::string id_function = "Controller identification ($I)";
    switch (family) {
        case Family::Grbl:
        case Family::GrblHal:
            rows.push_back(
                {id_function, reading,
                 fmt::format("Identified as {} from its own reply {}. Version: {}. This is the controller's "
                             "account of its firmware, not a model identification.",
                             family == Family::Grbl ? "GRBL" : "grblHAL", reply,
                             version.value_or("not stated"))});
            break;
        case Family::Unrecognised:
            if (build) {
                rows.push_back(
                    {id_function, CapabilityStatus::Unverified,
                     fmt::format(
                         "The controller answered {} in GRBL's bracket framing, so it speaks GRBL's "
                         "message syntax — but a $I build string never names a firmware family, so "
                         "which family this is (classic GRBL, grblHAL, a fork) is NOT established. "
                         "Soft-reset the controller to capture its welcome banner and identify again.",
                         reply)});
            } else {
                rows.push_back(
                    {id_function, CapabilityStatus::Unverified,
                     fmt::format("The controller answered {}, which this app does not recognise as GRBL, and "
                                 "no GRBL message framing was seen. It has NOT been matched to the nearest "
                                 "preset. Read the raw text: a Ruida, LIHUIYU/M2 Nano or Marlin controller "
                                 "cannot be driven by this app at all.",
                                 reply)});
            }
            break;
        case Family::None:
            rows.push_back({id_function, CapabilityStatus::Unverified,
                            "No identification text arrived. Send $I and capture the [VER:...] reply."});
            break;
    }
    if (!settings.empty()) {
        rows.push_back({"Configuration readback ($$)", reading,
                        fmt::format("{} setting lines were received and parsed.", settings.size())});
    } else {
        rows.push_back(
            {"Configuration readback ($$)", CapabilityStatus::Unverified,
             "No usable $$ dump. Travel, laser mode, PWM range, homing and limits are all unknown until "
             "one arrives."});
    }
    if (work_area) {
        rows.push_back(
            {"Work area from axis travel ($130/$131)", reading,
             fmt::format("$130 and $131 were both reported: {} x {} mm of AXIS TRAVEL. Travel is not the "
                         "same as usable material area — measure the machine before trusting it as one.",
                         report_number(*x_travel), report_number(*y_travel))});
    } else {
        rows.push_back(
            {"Work area from axis travel ($130/$131)", CapabilityStatus::Unverified,
             "Not established. A work area requires BOTH $130 and $131; it is never derived from one axis, "
             "from a preset or from a vendor name."});
    }
    const Flag laser = flag_of(laser_mode);
    if (laser != Flag::Unknown) {
        rows.push_back(
            {"Laser mode ($32)", reading,
             fmt::format("The controller reported laser mode {}.",
                         laser == Flag::Enabled ? "ENABLED ($32 non-zero)" : "DISABLED ($32 = 0)")});
    } else {
        rows.push_back(
            {"Laser mode ($32)", CapabilityStatus::Unverified,
             "$32 was not reported. Recorded as unknown, NOT as off — the two behave very differently "
             "during a job."});
    }
    if (positive_finite(s_max)) {
        const bool min_usable = s_min && std::isfinite(*s_min) && *s_min >= 0;
        rows.push_back(
            {"Laser power scale ($30/$31)", reading,
             fmt::format("The controller reported $30 = {} as the S value meaning full power ($31 = {}).",
                         report_number(*s_max), min_usable ? report_number(*s_min) : "not stated")});
    } else {
        rows.push_back(
            {"Laser power scale ($30/$31)", CapabilityStatus::Unverified,
             "$30 was not reported, so the S value that means full power is unknown and job power cannot "
             "be scaled correctly."});
    }
    rows.push_back(
        setting_flag_entry("Homing cycle ($22)", flag_of(homing), reading,
                           "$22 was not reported, so whether this controller can home is unknown. Without "
                           "homing, machine coordinates have no fixed reference between power cycles."));
    rows.push_back(setting_flag_entry("Soft limits ($20)", flag_of(soft_limits), reading,
                                      "$20 was not reported. Whether the controller will refuse a move past "
                                      "its travel limits is unknown."));
    rows.push_back(
        setting_flag_entry("Hard limits ($21)", flag_of(hard_limits), reading,
                           "$21 was not reported. Whether limit switches will halt the machine is unknown."));
    rows.push_back(
        {"Laser optical power (watts)", CapabilityStatus::Unverified,
         "No GRBL query reports optical power, so this app states none. Read it off the laser module's "
         "own labelling."});
    rows.push_back({"Machine make and model", CapabilityStatus::Unverified,
                    "GRBL reports a firmware build, never a model name. Any vendor shown in this app is the "
                    "operator's declaration of what they own."});
    rows.push_back(
        {"Engraving / cutting result on this machine", CapabilityStatus::Unverified,
         "Never tested by this app on this machine. Run a job on scrap and confirm the result by eye. This "
         "entry is why nothing in this report reads VERIFIED."});
    rows.push_back(
        {"Ruida (RDWorks / RDC-series) controllers", CapabilityStatus::Unsupported,
         "The controller in a large share of CO2 laser cutters. It speaks a proprietary binary protocol, "
         "not GRBL's ASCII line protocol. This app contains no encoder for it, so it cannot drive one — "
         "buying a USB cable will not change that."});
    rows.push_back(
        {"K40-class LIHUIYU / M2 Nano boards", CapabilityStatus::Unsupported,
         "The other common CO2 controller, also proprietary and binary. If your machine is a K40, nothing "
         "in this module will drive it, and no preset here should be read as implying otherwise."});
    rows.push_back(
        {"Marlin-based controllers", CapabilityStatus::Unsupported,
         "Marlin identifies itself with M115 and has no $$ settings dump or $I build query. Its replies "
         "are reported as an unrecognised firmware, never matched to the nearest GRBL preset."});
    rows.push_back(
        {"Closed / vendor-app-only controllers", CapabilityStatus::Unsupported,
         "Machines that only communicate with their manufacturer's own application over an undocumented "
         "link. Nothing can be established about them from here."});

    // 7. Open questions and notes.
    std::vector<std::pair<std::string, std::string>> questions = {
        {"Laser optical power (watts)",
         "No GRBL query reports optical power. Read it from the laser module's own labelling or the "
         "supplier's "
         "paperwork; it can never be inferred from firmware, and this app will not state one."},
        {"Machine make and model",
         "GRBL reports a firmware build, not a model name. The preset the operator picked is their "
         "declaration of "
         "what they own; nothing the controller says confirms it."},
        {"Usable material area",
         "$130/$131 are AXIS TRAVEL limits, which is not the same as the frame size or the area a workpiece "
         "can "
         "actually occupy (clamps, rails and the head's own body all take some of it). Measure the machine."},
        {"Focus height / focal length", "Not reported by GRBL. Set on the machine by the operator."},
        {"Air assist, rotary axis and other accessories",
         "Not reported by GRBL 1.1. Confirm physically at the machine."},
        {"Whether this machine engraves or cuts correctly",
         "Never tested by this app on this machine. Run a job on scrap material and confirm the result by "
         "eye. This "
         "is why no capability in this report can read VERIFIED."},
    };
    if (family == Family::Unrecognised) {
        questions.emplace_back(
            "Controller firmware family",
            build
                ? "A $I build string arrived in GRBL's bracket framing, but the build string does not name a "
                  "firmware family (GRBL's $I never does). Soft-reset the controller so it re-announces "
                  "itself, "
                  "capture the welcome banner line, and identify again. Until then the family is reported as "
                  "unrecognised rather than assumed to be GRBL."
                : "The controller answered with text this app does not recognise as GRBL, and no GRBL "
                  "message "
                  "framing was seen. It has NOT been matched to the nearest preset. Read the raw "
                  "identification "
                  "string; if the machine is Ruida, LIHUIYU/M2 Nano or Marlin based, this app cannot drive "
                  "it.");
    }
    if (settings.empty()) {
        questions.emplace_back(
            "Controller configuration ($$)",
            "The $$ dump arrived empty — no setting lines parsed. Re-send $$ and capture the raw "
            "reply; an empty configuration is a transport problem, not a machine with no settings.");
    }
    if (!work_area) {
        std::string text;
        if (x_travel && y_travel) {
            text =
                "Both $130 and $131 arrived but at least one was not a usable positive length, so no work "
                "area "
                "was derived. Check the controller's $$ configuration.";
        } else if (x_travel) {
            text =
                "$130 (X travel) was reported but $131 (Y travel) was not. A work area is NOT derived from "
                "one "
                "axis. Send $$ again and capture $131.";
        } else if (y_travel) {
            text =
                "$131 (Y travel) was reported but $130 (X travel) was not. A work area is NOT derived from "
                "one "
                "axis. Send $$ again and capture $130.";
        } else {
            text =
                "Neither $130 (X travel) nor $131 (Y travel) was reported. Send $$ and capture both; the app "
                "will "
                "not assume an envelope.";
        }
        questions.emplace_back("Work area (X/Y travel)", std::move(text));
    }
    if (!z_travel) {
        questions.emplace_back(
            "Z axis travel ($132)",
            "$132 was not reported. Many laser builds have no controlled Z at all, but its absence "
            "from $$ does not prove that — confirm at the machine before commanding any Z motion.");
    }
    if (!laser_mode) {
        questions.emplace_back("Laser mode ($32)",
                               "$32 was not reported, so it is unknown whether the controller is in laser "
                               "mode. This is recorded as "
                               "unknown and NOT as off: with $32=0 a GRBL controller pauses motion for every "
                               "power change, which "
                               "changes how a job behaves. Send $$ and read $32.");
    }
    if (!s_max) {
        questions.emplace_back(
            "Laser PWM range ($30/$31)",
            "$30 was not reported, so the S value that means full power is unknown and job power "
            "cannot be scaled correctly. Send $$ and read $30/$31.");
    }
    if (!homing) {
        questions.emplace_back(
            "Homing cycle ($22)",
            "$22 was not reported, so it is unknown whether this controller can home. Without "
            "homing, machine coordinates have no fixed reference between power cycles.");
    }
    if (x_travel && y_travel && !work_area) {
        notes.push_back(
            fmt::format("The controller reported $130={} and $131={}. A work area is not derived from a "
                        "non-positive or non-finite travel, so it stays unknown. Check the controller's "
                        "$$ configuration.",
                        report_number(*x_travel), report_number(*y_travel)));
    }

    // 8. Evidence needed, each text once.
    auto& evidence = report.evidence_needed;
    const auto add = [&](std::string text) {
        if (std::find(evidence.begin(), evidence.end(), text) == evidence.end())
            evidence.push_back(std::move(text));
    };
    for (const auto& row : rows) {
        if (row.status == CapabilityStatus::Unverified) add(fmt::format("{}: {}", row.function, row.detail));
    }
    for (const auto& [label, text] : questions) add(fmt::format("{}: {}", label, text));
    for (auto& note : notes) add(std::move(note));

    // 9. The operator's declaration.
    if (preset) {
        report.declared_preset =
            fmt::format("{} (operator's declaration — this preset supplied NO value in this report)",
                        preset->display_name);
    }
    return report;
}

}  // namespace quorvex::machine
