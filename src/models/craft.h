#pragma once
// The craft workspace's records of the shop's shelf and machines: a craft material (a roll or pack
// the owner has, with the owner's cut settings in words) and an owned cutting machine (a statement
// by the owner; nothing here connects to one). Other records point at materials by id only: no
// foreign keys, since the tool and machine catalogues live in the front end.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace quorvex::models {

enum class CraftMaterialCategory : std::uint8_t {
    PermanentVinyl,
    RemovableVinyl,
    Htv,
    GlitterHtv,
    Flock,
    PrintableVinyl,
    StickerPaper,
    Cardstock,
    Paper,
    Fabric,
    Felt,
    FauxLeather,
    Leather,
    Acetate,
    Stencil,
    Specialty,
};

// Lengths in millimetres. An absent measurement was never taken, which is not 0: a roll with 0 mm
// remaining is used up, one without a remaining length is simply not tracked.
struct CraftMaterial {
    std::string id;  // lower-case UUID; empty on input for a new material
    std::string name;
    CraftMaterialCategory category = CraftMaterialCategory::PermanentVinyl;
    std::string manufacturer;
    std::string product_line;
    std::optional<std::string> color_hex;  // "#rrggbb" in lower case; none when no swatch was set
    std::string color_name;
    std::string finish;
    std::optional<double> width_mm;
    std::optional<double> remaining_length_mm;
    std::optional<double> sheet_length_mm;
    std::optional<double> thickness_mm;
    std::string notes;
    std::string settings_notes;
    std::vector<std::string> tool_ids;  // ids of the front end's tool catalogue, no repeats
    std::string created_at;             // set by the back end; what a save sends is ignored
    std::string updated_at;

    bool operator==(const CraftMaterial&) const = default;
};

struct OwnedMachine {
    std::string id;          // lower-case UUID; empty on input for a new machine
    std::string profile_id;  // a machine profile of the front end's catalogue, never looked up here
    std::string nickname;
    bool is_default = false;  // at most one machine is; the one new projects start on
    std::string notes;
    std::vector<std::string> favorite_material_ids;  // craft material ids, no repeats, in the owner's order
    std::string created_at;
    std::string updated_at;

    bool operator==(const OwnedMachine&) const = default;
};

}  // namespace quorvex::models

namespace quorvex::json {

template <>
struct EnumTraits<models::CraftMaterialCategory> {
    static constexpr std::array<std::string_view, 16> names{
        "PERMANENT_VINYL", "REMOVABLE_VINYL", "HTV",     "GLITTER_HTV", "FLOCK", "PRINTABLE_VINYL",
        "STICKER_PAPER",   "CARDSTOCK",       "PAPER",   "FABRIC",      "FELT",  "FAUX_LEATHER",
        "LEATHER",         "ACETATE",         "STENCIL", "SPECIALTY"};
};

template <>
struct RecordTraits<models::CraftMaterial> {
    using M = models::CraftMaterial;
    static constexpr std::string_view name = "CraftMaterial";
    static constexpr auto fields = std::make_tuple(
        field("id", &M::id, default_if_missing), field("name", &M::name), field("category", &M::category),
        field("manufacturer", &M::manufacturer), field("productLine", &M::product_line),
        field("colorHex", &M::color_hex), field("colorName", &M::color_name), field("finish", &M::finish),
        field("widthMm", &M::width_mm), field("remainingLengthMm", &M::remaining_length_mm),
        field("sheetLengthMm", &M::sheet_length_mm), field("thicknessMm", &M::thickness_mm),
        field("notes", &M::notes), field("settingsNotes", &M::settings_notes), field("toolIds", &M::tool_ids),
        field("createdAt", &M::created_at, default_if_missing),
        field("updatedAt", &M::updated_at, default_if_missing));
};

template <>
struct RecordTraits<models::OwnedMachine> {
    using M = models::OwnedMachine;
    static constexpr std::string_view name = "OwnedMachine";
    static constexpr auto fields =
        std::make_tuple(field("id", &M::id, default_if_missing), field("profileId", &M::profile_id),
                        field("nickname", &M::nickname), field("isDefault", &M::is_default),
                        field("notes", &M::notes), field("favoriteMaterialIds", &M::favorite_material_ids),
                        field("createdAt", &M::created_at, default_if_missing),
                        field("updatedAt", &M::updated_at, default_if_missing));
};

}  // namespace quorvex::json
