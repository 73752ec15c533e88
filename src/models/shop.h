#pragma once
// The shop records that the database layer and the settings hash share: platens, printer profiles
// and substrates, with the texts their enumerations are stored as.
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "models/ink.h"
#include "models/settings.h"

namespace quorvex::models {

struct PlatenData {
    std::string id;
    std::string name;
    std::string category;  // free tag ("ADULT", "BROTHER_GT3")
    double width_mm = 0.0;
    double height_mm = 0.0;
    double margin_left_mm = 0.0;  // the printable area is the platen less its margins
    double margin_top_mm = 0.0;
    double margin_right_mm = 0.0;
    double margin_bottom_mm = 0.0;
    double origin_x_mm = 0.0;  // on the bed; not part of the settings hash
    double origin_y_mm = 0.0;
    std::string notes;
    bool builtin = false;

    bool operator==(const PlatenData&) const = default;
};

struct PrinterProfileData {
    std::string id;
    std::string name;
    std::string printer_type;
    std::string base_engine;
    std::string connection;
    double bed_width_mm = 0.0;  // 0: not measured
    double bed_height_mm = 0.0;
    InkSystem ink_system = InkSystem::Custom;
    std::vector<InkChannel> channels;
    std::vector<PrintMode> supported_modes;
    std::string notes;
    bool builtin = false;

    bool operator==(const PrinterProfileData&) const = default;
};

enum class SubstrateCategory : std::uint8_t { Garment, DtfFilm, UvMaterial };
enum class ColorClass : std::uint8_t { Light, Dark, Clear, Na };
enum class CostUnit : std::uint8_t { PerItem, PerSqm, PerSheet };

struct SubstrateData {
    std::string id;
    std::string name;
    SubstrateCategory category = SubstrateCategory::Garment;
    PrintMode print_mode = PrintMode::Dtg;
    ColorClass color_class = ColorClass::Light;
    bool white_underbase_default = false;
    bool pretreat_required = false;
    std::string pretreat_notes;
    std::string cure_notes;
    std::optional<double> max_thickness_mm;
    std::optional<double> cost_per_unit;  // the operator's own price, no currency
    CostUnit cost_unit = CostUnit::PerItem;
    bool builtin = false;
    std::string notes;
    std::string created_at;
    std::string updated_at;

    bool operator==(const SubstrateData&) const = default;
};

std::string substrate_category_text(SubstrateCategory category);
std::string color_class_text(ColorClass color_class);
std::string cost_unit_text(CostUnit unit);

}  // namespace quorvex::models

namespace quorvex::json {

template <>
struct EnumTraits<models::SubstrateCategory> {
    static constexpr std::array<std::string_view, 3> names{"GARMENT", "DTF_FILM", "UV_MATERIAL"};
};
template <>
struct EnumTraits<models::ColorClass> {
    static constexpr std::array<std::string_view, 4> names{"LIGHT", "DARK", "CLEAR", "NA"};
};
template <>
struct EnumTraits<models::CostUnit> {
    static constexpr std::array<std::string_view, 3> names{"PER_ITEM", "PER_SQM", "PER_SHEET"};
};

template <>
struct RecordTraits<models::PlatenData> {
    using P = models::PlatenData;
    static constexpr std::string_view name = "PlatenData";
    static constexpr auto fields = std::make_tuple(
        field("id", &P::id), field("name", &P::name), field("category", &P::category),
        field("widthMm", &P::width_mm), field("heightMm", &P::height_mm), field("marginLeftMm", &P::margin_left_mm),
        field("marginTopMm", &P::margin_top_mm), field("marginRightMm", &P::margin_right_mm),
        field("marginBottomMm", &P::margin_bottom_mm), field("originXMm", &P::origin_x_mm),
        field("originYMm", &P::origin_y_mm), field("notes", &P::notes), field("builtin", &P::builtin));
};

template <>
struct RecordTraits<models::PrinterProfileData> {
    using P = models::PrinterProfileData;
    static constexpr std::string_view name = "PrinterProfileData";
    static constexpr auto fields = std::make_tuple(
        field("id", &P::id), field("name", &P::name), field("printerType", &P::printer_type),
        field("baseEngine", &P::base_engine), field("connection", &P::connection),
        field("bedWidthMm", &P::bed_width_mm), field("bedHeightMm", &P::bed_height_mm),
        field("inkSystem", &P::ink_system), field("channels", &P::channels),
        field("supportedModes", &P::supported_modes), field("notes", &P::notes), field("builtin", &P::builtin));
};

template <>
struct RecordTraits<models::SubstrateData> {
    using S = models::SubstrateData;
    static constexpr std::string_view name = "SubstrateData";
    static constexpr auto fields = std::make_tuple(
        field("id", &S::id), field("name", &S::name), field("category", &S::category),
        field("printMode", &S::print_mode), field("colorClass", &S::color_class),
        field("whiteUnderbaseDefault", &S::white_underbase_default), field("pretreatRequired", &S::pretreat_required),
        field("pretreatNotes", &S::pretreat_notes), field("cureNotes", &S::cure_notes),
        field("maxThicknessMm", &S::max_thickness_mm), field("costPerUnit", &S::cost_per_unit),
        field("costUnit", &S::cost_unit), field("builtin", &S::builtin), field("notes", &S::notes),
        field("createdAt", &S::created_at), field("updatedAt", &S::updated_at));
};

}  // namespace quorvex::json
