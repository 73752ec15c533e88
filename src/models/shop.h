/*
 * Defines plain value records with memberwise equality and, in the second half, the traits that
 * tie each member to its JSON key. The structs check nothing themselves: rules such as a trimmed
 * name are kept by the code that fills them. A record's shape therefore lives in two places, the
 * struct and its RecordTraits, and an enumeration's in its enumerators and its EnumTraits. The
 * codecs built from these traits are declared extern at the end and instantiated in shop.cpp.
 */
#pragma once
// The shop's own records: platens, printer profiles and substrates (which the database layer and
// the settings hash share), customers, orders and their lines, the maintenance log and saved
// designs, with the texts their enumerations are stored as and the order status rule.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "models/ink.h"
#include "models/settings.h"

namespace quorvex::models {

// The settings hash reads the id, the size and the four margins. Renaming a platen or editing its
// notes keeps existing hashes, while changing a margin gives new ones.
struct PlatenData {
    std::string id;
    std::string name;
    std::string category;  // free tag ("ADULT", "BROTHER_GT3")
    // A platen 400 wide with side margins of 10 and 15 has a printable width of 375.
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

    // Compares every member, the doubles exactly: widths of 400.0 and 400.0001 make two platens
    // unequal, and so does a differing note.
    bool operator==(const PlatenData&) const = default;
};

// The settings hash is handed the whole profile but reads only ink_system and channels, so the
// name, connection or bed size can change without touching it.
struct PrinterProfileData {
    std::string id;
    std::string name;
    std::string printer_type;
    std::string base_engine;
    std::string connection;
    // Since 0 stands for an unknown width, test for it before checking whether anything fits on
    // the bed.
    double bed_width_mm = 0.0;  // 0: not measured
    double bed_height_mm = 0.0;
    InkSystem ink_system = InkSystem::Custom;
    // Written into the hashed text, so editing a channel here changes the settings hash of the
    // jobs that use this profile.
    std::vector<InkChannel> channels;
    std::vector<PrintMode> supported_modes;
    std::string notes;
    bool builtin = false;

    bool operator==(const PrinterProfileData&) const = default;
};

// Enumerators count up from 0 in the same order as the texts in their EnumTraits below. Insert or
// move one here and the text list must change in the same way.
enum class SubstrateCategory : std::uint8_t { Garment, DtfFilm, UvMaterial };
enum class ColorClass : std::uint8_t { Light, Dark, Clear, Na };
enum class CostUnit : std::uint8_t { PerItem, PerSqm, PerSheet };

// A default-constructed substrate is a light garment for DTG, priced per item, with no underbase
// or pretreatment. It has no id or name until someone fills them in.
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
    // None and 0.0 are different values here and in cost_per_unit, and they compare unequal; test
    // for a value before doing arithmetic with either.
    std::optional<double> max_thickness_mm;
    std::optional<double> cost_per_unit;  // the operator's own price, no currency
    CostUnit cost_unit = CostUnit::PerItem;
    bool builtin = false;
    std::string notes;
    std::string created_at;
    std::string updated_at;

    bool operator==(const SubstrateData&) const = default;
};

// These three return a string of their own, holding the text listed in EnumTraits below:
// SubstrateCategory::DtfFilm gives "DTF_FILM".
std::string substrate_category_text(SubstrateCategory category);
std::string color_class_text(ColorClass color_class);
std::string cost_unit_text(CostUnit unit);

// A default-constructed customer has an empty name, so the trimming and the non-empty rule must be
// applied before the record is stored.
struct CustomerData {
    std::string id;
    std::string name;     // stored trimmed, never empty
    std::string contact;  // stored trimmed
    std::string notes;
    std::string created_at;
    std::string updated_at;

    bool operator==(const CustomerData&) const = default;
};

// The numeric order is not the rule for moving between statuses: Canceled comes after Delivered,
// yet is reached from New, InProgress or Ready. check_order_status_change decides.
enum class OrderStatus : std::uint8_t { New, InProgress, Ready, Delivered, Canceled };

struct OrderData {
    std::string id;
    std::string customer_id;
    // Assigning this member checks nothing; run check_order_status_change on the old and new
    // status first.
    OrderStatus status = OrderStatus::New;
    // Text of this fixed width sorts in calendar order when compared as plain strings. None means
    // the order has no due date.
    std::optional<std::string> due_date;  // a calendar day, "YYYY-MM-DD"
    std::string notes;
    std::string created_at;
    std::string updated_at;

    bool operator==(const OrderData&) const = default;
};

// One element of the order list.
struct OrderSummary {
    OrderData order;
    std::string customer_name;
    // A single line for 50 shirts counts as 1.
    std::int64_t item_count = 0;  // lines, not units
    // With one line of 10 at 4.50 and another of 3 with no price, the total is 45.0, item_count is
    // 2 and has_unpriced_items is true. The flag tells a partial total from a complete one.
    std::optional<double> total;  // quantity x unit price over the priced lines; none without any
    bool has_unpriced_items = false;

    bool operator==(const OrderSummary&) const = default;
};

struct OrderItemData {
    std::string id;
    std::string order_id;
    std::string description;  // stored trimmed, never empty
    std::int64_t quantity = 1;
    // A price of 0.0 is still a price, so keep none for a line whose price was not entered; a
    // total over priced lines treats the two differently.
    std::optional<double> unit_price;  // none: no price entered; the program never invents one
    // This and job_id are independent of each other: a line may carry both, one or neither.
    std::optional<std::string> substrate_id;
    std::optional<std::string> job_id;
    std::string created_at;

    bool operator==(const OrderItemData&) const = default;
};

// Nothing when an order may move from `from` to `to` (one step forward, to CANCELED before
// delivery, or staying put); otherwise InvalidInput "Cannot change order status from A to B — why".
Status check_order_status_change(OrderStatus from, OrderStatus to);

// ---- the maintenance log ---------------------------------------------------------------------

struct PhotoRect {
    // The members are unsigned 32-bit, so x + w can wrap: 4294967295 + 1 gives 0. Widen to 64 bits
    // before comparing an edge with the photo's size. The default box is empty.
    std::uint32_t x = 0, y = 0, w = 0, h = 0;  // pixels
    bool operator==(const PhotoRect&) const = default;
};

// One colour row of a nozzle-check photo to measure: the ink named as the front end names it
// (any text, echoed) and the box drawn around the row.
struct NozzleRowInput {
    std::string channel;
    PhotoRect rect;
    bool operator==(const NozzleRowInput&) const = default;
};

// Repeats the channel and rect members of NozzleRowInput, so a result can be read without the
// request beside it.
struct NozzleRowResult {
    std::string channel;
    PhotoRect rect;
    std::string status;
    std::uint32_t lines = 0;
    // Optional, so a row can be reported without a pitch; check for a value before using it.
    std::optional<double> pitch_px;
    std::uint32_t gaps = 0;
    std::uint32_t possible_missing = 0;
    bool operator==(const NozzleRowResult&) const = default;
};

struct NozzleAnalysis {
    std::string measured_at;
    std::string method;
    std::vector<NozzleRowResult> rows;
    bool operator==(const NozzleAnalysis&) const = default;
};

struct MaintenancePhoto {
    std::string id;
    std::string file;   // stored file name in the entry's photo folder
    std::string thumb;  // stored thumbnail file name
    std::string source;
    std::uint32_t width = 0, height = 0;  // pixels
    std::string sha256;
    std::string added_at;
    // None on a photo that carries no measurement, which differs from an analysis whose rows are
    // empty.
    std::optional<NozzleAnalysis> analysis;
    // Full paths, filled in for replies only and never stored.
    std::optional<std::string> file_path;
    std::optional<std::string> thumb_path;
    // The reply-only paths take part as well, so a photo with its paths filled in is unequal to
    // the same photo without them.
    bool operator==(const MaintenancePhoto&) const = default;
};

// The event types, in the order the unknown-type message lists them.
inline constexpr std::array<std::string_view, 10> maintenance_event_types{
    "NOZZLE_CHECK", "HEAD_CLEAN", "WHITE_INK_AGITATE", "WHITE_INK_CIRCULATE", "CAP_CLEAN",
    "WIPER_CLEAN",  "WASTE_INK",  "BED_CLEAN",         "INK_REPLACE",         "CUSTOM"};

// Records nest from here: an event owns its photos, a photo may own an analysis, and that owns its
// rows, each with a rect. Copying an event copies the whole tree.
struct MaintenanceEvent {
    std::string id;
    std::optional<std::string> printer_id;  // the front end's own printer id ("machine" in data_json)
    // A plain string, so the type itself accepts any text; membership in maintenance_event_types
    // has to be checked separately.
    std::string event_type;
    std::string notes;  // the `description` column
    // Named this way because operator is a C++ keyword; the JSON key is still "operator".
    std::optional<std::string> operator_name;
    std::string occurred_at;
    std::vector<MaintenancePhoto> photos;
    bool operator==(const MaintenanceEvent&) const = default;
};

// A design document of the front end, stored and returned exactly as sent.
struct SavedDesign {
    std::string id;
    std::string name;
    std::string doc_json;
    std::string created_at;
    std::string updated_at;
    // The document is compared as text, so {"a":1} and {"a": 1} count as different designs
    // although they mean the same JSON.
    bool operator==(const SavedDesign&) const = default;
};

}  // namespace quorvex::models

namespace quorvex::json {

// Specializations must be declared before anything instantiates the template for that type, which
// is why the enumeration texts come ahead of the record traits and the extern lines.
template <>
struct EnumTraits<models::SubstrateCategory> {
    // The array size is written out by hand. One text too many fails to compile, but one too few
    // leaves an empty string_view at the end without an error.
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
struct EnumTraits<models::OrderStatus> {
    // Index matches enumerator value: InProgress is 1 and so is "IN_PROGRESS".
    // check_order_status_change also puts these texts in its messages.
    static constexpr std::array<std::string_view, 5> names{"NEW", "IN_PROGRESS", "READY", "DELIVERED",
                                                           "CANCELED"};
};

// Each field pairs a JSON key with a pointer to member. A member added to the struct but not
// listed here still counts in equality yet is absent from the JSON.
template <>
struct RecordTraits<models::PlatenData> {
    using P = models::PlatenData;
    static constexpr std::string_view name = "PlatenData";
    static constexpr auto fields = std::make_tuple(
        field("id", &P::id), field("name", &P::name), field("category", &P::category),
        field("widthMm", &P::width_mm), field("heightMm", &P::height_mm),
        field("marginLeftMm", &P::margin_left_mm), field("marginTopMm", &P::margin_top_mm),
        field("marginRightMm", &P::margin_right_mm), field("marginBottomMm", &P::margin_bottom_mm),
        field("originXMm", &P::origin_x_mm), field("originYMm", &P::origin_y_mm), field("notes", &P::notes),
        field("builtin", &P::builtin));
};

// The settings hash writes the channels and ink system one by one instead of this record, so a key
// added here leaves the hashed text as it was.
template <>
struct RecordTraits<models::PrinterProfileData> {
    using P = models::PrinterProfileData;
    static constexpr std::string_view name = "PrinterProfileData";
    static constexpr auto fields =
        std::make_tuple(field("id", &P::id), field("name", &P::name), field("printerType", &P::printer_type),
                        field("baseEngine", &P::base_engine), field("connection", &P::connection),
                        field("bedWidthMm", &P::bed_width_mm), field("bedHeightMm", &P::bed_height_mm),
                        field("inkSystem", &P::ink_system), field("channels", &P::channels),
                        field("supportedModes", &P::supported_modes), field("notes", &P::notes),
                        field("builtin", &P::builtin));
};

template <>
struct RecordTraits<models::SubstrateData> {
    using S = models::SubstrateData;
    static constexpr std::string_view name = "SubstrateData";
    static constexpr auto fields = std::make_tuple(
        field("id", &S::id), field("name", &S::name), field("category", &S::category),
        field("printMode", &S::print_mode), field("colorClass", &S::color_class),
        field("whiteUnderbaseDefault", &S::white_underbase_default),
        field("pretreatRequired", &S::pretreat_required), field("pretreatNotes", &S::pretreat_notes),
        field("cureNotes", &S::cure_notes), field("maxThicknessMm", &S::max_thickness_mm),
        field("costPerUnit", &S::cost_per_unit), field("costUnit", &S::cost_unit),
        field("builtin", &S::builtin), field("notes", &S::notes), field("createdAt", &S::created_at),
        field("updatedAt", &S::updated_at));
};

template <>
struct RecordTraits<models::CustomerData> {
    using C = models::CustomerData;
    static constexpr std::string_view name = "CustomerData";
    static constexpr auto fields = std::make_tuple(
        field("id", &C::id), field("name", &C::name), field("contact", &C::contact),
        field("notes", &C::notes), field("createdAt", &C::created_at), field("updatedAt", &C::updated_at));
};

template <>
struct RecordTraits<models::OrderData> {
    using O = models::OrderData;
    static constexpr std::string_view name = "OrderData";
    static constexpr auto fields = std::make_tuple(
        field("id", &O::id), field("customerId", &O::customer_id), field("status", &O::status),
        field("dueDate", &O::due_date), field("notes", &O::notes), field("createdAt", &O::created_at),
        field("updatedAt", &O::updated_at));
};

// The order is a nested object under "order", so its id and status sit one level below
// customerName and total. The alias O means OrderSummary here and OrderData in the specialization
// above.
template <>
struct RecordTraits<models::OrderSummary> {
    using O = models::OrderSummary;
    static constexpr std::string_view name = "OrderSummary";
    static constexpr auto fields =
        std::make_tuple(field("order", &O::order), field("customerName", &O::customer_name),
                        field("itemCount", &O::item_count), field("total", &O::total),
                        field("hasUnpricedItems", &O::has_unpriced_items));
};

template <>
struct RecordTraits<models::OrderItemData> {
    using I = models::OrderItemData;
    static constexpr std::string_view name = "OrderItemData";
    static constexpr auto fields =
        std::make_tuple(field("id", &I::id), field("orderId", &I::order_id),
                        field("description", &I::description), field("quantity", &I::quantity),
                        field("unitPrice", &I::unit_price), field("substrateId", &I::substrate_id),
                        field("jobId", &I::job_id), field("createdAt", &I::created_at));
};

template <>
struct RecordTraits<models::PhotoRect> {
    using R = models::PhotoRect;
    static constexpr std::string_view name = "PhotoRect";
    static constexpr auto fields =
        std::make_tuple(field("x", &R::x), field("y", &R::y), field("w", &R::w), field("h", &R::h));
};

template <>
struct RecordTraits<models::NozzleRowInput> {
    using R = models::NozzleRowInput;
    static constexpr std::string_view name = "NozzleRowInput";
    static constexpr auto fields = std::make_tuple(field("channel", &R::channel), field("rect", &R::rect));
};

template <>
struct RecordTraits<models::NozzleRowResult> {
    using R = models::NozzleRowResult;
    static constexpr std::string_view name = "NozzleRowResult";
    static constexpr auto fields =
        std::make_tuple(field("channel", &R::channel), field("rect", &R::rect), field("status", &R::status),
                        field("lines", &R::lines), field("pitchPx", &R::pitch_px), field("gaps", &R::gaps),
                        field("possibleMissing", &R::possible_missing));
};

template <>
struct RecordTraits<models::NozzleAnalysis> {
    using A = models::NozzleAnalysis;
    static constexpr std::string_view name = "NozzleAnalysis";
    static constexpr auto fields = std::make_tuple(field("measuredAt", &A::measured_at),
                                                   field("method", &A::method), field("rows", &A::rows));
};

// Only the two paths carry omit_if_none, which leaves their keys out when they are empty. Paths
// still set when a photo is written end up in the text, so they must be none when it is stored.
template <>
struct RecordTraits<models::MaintenancePhoto> {
    using P = models::MaintenancePhoto;
    static constexpr std::string_view name = "MaintenancePhoto";
    static constexpr auto fields = std::make_tuple(
        field("id", &P::id), field("file", &P::file), field("thumb", &P::thumb), field("source", &P::source),
        field("width", &P::width), field("height", &P::height), field("sha256", &P::sha256),
        field("addedAt", &P::added_at), field("analysis", &P::analysis),
        field("filePath", &P::file_path, omit_if_none), field("thumbPath", &P::thumb_path, omit_if_none));
};

// Two keys differ from what the member names suggest: operator_name is written as "operator", and
// notes keeps that key here although its column is called description.
template <>
struct RecordTraits<models::MaintenanceEvent> {
    using E = models::MaintenanceEvent;
    static constexpr std::string_view name = "MaintenanceEvent";
    static constexpr auto fields = std::make_tuple(
        field("id", &E::id), field("printerId", &E::printer_id), field("eventType", &E::event_type),
        field("notes", &E::notes), field("operator", &E::operator_name), field("occurredAt", &E::occurred_at),
        field("photos", &E::photos));
};

// doc_json is a string member, so the design travels as text within a JSON string and not as a
// nested object.
template <>
struct RecordTraits<models::SavedDesign> {
    using D = models::SavedDesign;
    static constexpr std::string_view name = "SavedDesign";
    static constexpr auto fields =
        std::make_tuple(field("id", &D::id), field("name", &D::name), field("docJson", &D::doc_json),
                        field("createdAt", &D::created_at), field("updatedAt", &D::updated_at));
};

}  // namespace quorvex::json

// Their readers and writers are compiled once, in shop.cpp.
extern template struct quorvex::json::RecordCodec<quorvex::models::PlatenData>;
// An extern line stops other units from instantiating the codec themselves. It has to follow the
// matching RecordTraits above and come before the definition in shop.cpp, an order that including
// this header first provides.
extern template struct quorvex::json::RecordCodec<quorvex::models::PrinterProfileData>;
extern template struct quorvex::json::RecordCodec<quorvex::models::SubstrateData>;
extern template struct quorvex::json::RecordCodec<quorvex::models::CustomerData>;
extern template struct quorvex::json::RecordCodec<quorvex::models::OrderData>;
extern template struct quorvex::json::RecordCodec<quorvex::models::OrderSummary>;
extern template struct quorvex::json::RecordCodec<quorvex::models::OrderItemData>;
extern template struct quorvex::json::RecordCodec<quorvex::models::PhotoRect>;
extern template struct quorvex::json::RecordCodec<quorvex::models::NozzleRowResult>;
extern template struct quorvex::json::RecordCodec<quorvex::models::NozzleAnalysis>;
extern template struct quorvex::json::RecordCodec<quorvex::models::MaintenancePhoto>;
extern template struct quorvex::json::RecordCodec<quorvex::models::MaintenanceEvent>;
extern template struct quorvex::json::RecordCodec<quorvex::models::SavedDesign>;
