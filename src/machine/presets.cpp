/*
 * Supplies a fixed table of GRBL presets and a search by id. One builder fills the shared values
 * and the common note, so the entries differ only in id, vendor, display name and an optional
 * extra note. Each call makes new objects, so a caller may change or move from what it gets
 * without affecting others.
 */
#include "machine/presets.h"

#include <algorithm>

namespace quorvex::machine {

// The pieces join into one text with no separator of their own, so each piece but the last needs
// its trailing blank.
const std::string_view preset_note =
    "NAME AND PROTOCOL FAMILY ONLY. This preset states no work area, no axis travel, no laser power, no feed "
    "rate and no head configuration, because none of those can be known before the controller answers. Work "
    "area comes from $130/$131 (both, or it stays unknown); firmware from $I; laser mode from $32; PWM range "
    "from $30/$31; homing and limits from $20/$21/$22. Optical power is reported by NO GRBL query and must "
    "be read off the laser module's own labelling. The vendor name here is the operator's declaration of "
    "what they own, never the controller's claim. USB serial (CH340-class) at a CANDIDATE baud, confirmed by "
    "a successful GRBL handshake at connect and not established by this preset. Vendors change controllers "
    "between models and revisions and some units ship non-GRBL firmware, so $I is the arbiter: an answer "
    "this app does not recognise is reported as unrecognised, never matched to the nearest preset.";

namespace {
constexpr std::string_view generic_note =
    "Pick this for any GRBL controller whose vendor is not listed. It is not a lesser option: because no "
    "preset in this library carries machine facts, this entry is exactly as informative as a named one — "
    "every real number still comes from the controller.";
}

GrblPreset make_grbl_preset(std::string id, std::string vendor, std::string display_name,
                            std::optional<std::string_view> own_note) {
    GrblPreset preset;
    preset.id = std::move(id);
    preset.vendor = std::move(vendor);
    preset.display_name = std::move(display_name);
    preset.expected_controller_family = "GRBL";
    preset.candidate_baud = 115200;
    // The work area and laser power stay unset on purpose: an absent value tells the reader that
    // it is unknown, where a zero would look like a fact.
    preset.notes = std::string(preset_note);
    if (own_note) {
        // The common note has no blank at its end, so one is added before the extra text.
        preset.notes += ' ';
        preset.notes += *own_note;
    }
    return preset;
}

// Only the generic entry passes a note of its own and an empty vendor.
std::vector<GrblPreset> grbl_preset_table() {
    return {
        make_grbl_preset("grbl-generic", "", "Generic GRBL controller", generic_note),
        make_grbl_preset("grbl-acmer", "ACMER", "ACMER (GRBL)"),
        make_grbl_preset("grbl-ortur", "Ortur", "Ortur (GRBL)"),
        make_grbl_preset("grbl-atomstack", "Atomstack", "Atomstack (GRBL)"),
        make_grbl_preset("grbl-sculpfun", "Sculpfun", "Sculpfun (GRBL)"),
        make_grbl_preset("grbl-neje", "NEJE", "NEJE (GRBL)"),
        make_grbl_preset("grbl-twotrees", "Two Trees", "Two Trees (GRBL)"),
    };
}

std::optional<GrblPreset> find_grbl_preset(std::string_view id) {
    for (auto& preset : grbl_preset_table()) {
        // Moving is fine because the table is a temporary that lives just as long as this loop.
        // The match is case-sensitive: "GRBL-ORTUR" finds nothing.
        if (preset.id == id) return std::move(preset);
    }
    return std::nullopt;
}

}  // namespace quorvex::machine
