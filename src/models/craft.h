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

// What a craft project is for; the front end offers each kind its own starting artboard.
enum class CraftProjectKind : std::uint8_t {
    VinylDecal,
    HtvShirt,
    Sticker,
    Card,
    PaperCraft,
    Sign,
    Label,
    Custom,
};

// A project of the craft workspace. Its two JSON texts belong to the front end: the back end only
// checks that each is one JSON object within the size limit and stores and returns them byte for
// byte. A version read back has this form too, its `updated_at` being the snapshot's time.
struct StoredCraftProject {
    std::string id;  // lower-case UUID; empty on input for a new project
    std::string name;
    CraftProjectKind kind = CraftProjectKind::Custom;
    std::string doc_json;    // what is drawn on the artboard
    std::string meta_json;   // the craft settings around it
    std::string created_at;  // set by the back end; what a save sends is ignored
    std::string updated_at;

    bool operator==(const StoredCraftProject&) const = default;
};

// One row of the project list: no JSON texts, so the list stays cheap with large documents.
struct CraftProjectSummary {
    std::string id;
    std::string name;
    CraftProjectKind kind = CraftProjectKind::Custom;
    std::string updated_at;

    bool operator==(const CraftProjectSummary&) const = default;
};

// One saved snapshot of a project's history; the highest id is the newest.
struct CraftProjectVersionSummary {
    std::int64_t version_id = 0;
    std::string saved_at;
    std::string name;  // the project's name at that save

    bool operator==(const CraftProjectVersionSummary&) const = default;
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

template <>
struct EnumTraits<models::CraftProjectKind> {
    static constexpr std::array<std::string_view, 8> names{"VINYL_DECAL", "HTV_SHIRT", "STICKER", "CARD",
                                                           "PAPER_CRAFT", "SIGN",      "LABEL",   "CUSTOM"};
};

template <>
struct RecordTraits<models::StoredCraftProject> {
    using M = models::StoredCraftProject;
    static constexpr std::string_view name = "StoredCraftProject";
    static constexpr auto fields = std::make_tuple(
        field("id", &M::id, default_if_missing), field("name", &M::name), field("kind", &M::kind),
        field("docJson", &M::doc_json), field("metaJson", &M::meta_json),
        field("createdAt", &M::created_at, default_if_missing),
        field("updatedAt", &M::updated_at, default_if_missing));
};

template <>
struct RecordTraits<models::CraftProjectSummary> {
    using M = models::CraftProjectSummary;
    static constexpr std::string_view name = "CraftProjectSummary";
    static constexpr auto fields =
        std::make_tuple(field("id", &M::id), field("name", &M::name), field("kind", &M::kind),
                        field("updatedAt", &M::updated_at));
};

template <>
struct RecordTraits<models::CraftProjectVersionSummary> {
    using M = models::CraftProjectVersionSummary;
    static constexpr std::string_view name = "CraftProjectVersionSummary";
    static constexpr auto fields = std::make_tuple(field("versionId", &M::version_id),
                                                   field("savedAt", &M::saved_at), field("name", &M::name));
};

}  // namespace quorvex::json
