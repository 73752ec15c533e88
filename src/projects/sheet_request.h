#pragma once
// What the sheet commands are given and answer: a laid-out sheet (`GangSheetRequest` with its
// placed `GangSheetItem`s and, for a sheet combined onto a platen, its `CombineTarget`) and the
// reply `SheetResult`. Lengths are millimetres on the sheet, the resolution dots per inch.
//
// Read as command arguments by the record reader: objects or arrays of the members in declared
// order, unknown keys skipped, a key given twice refused, the first missing member reported;
// enumerations as "NAME" or {"NAME": null}.
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "models/artwork.h"
#include "models/job.h"
#include "models/settings.h"

namespace quorvex::projects {

// One placed artwork; the footprint is measured on the sheet after the turn.
struct GangSheetItem {
    std::string artwork_id;
    double x_mm = 0.0;  // left edge, from the sheet's left edge
    double y_mm = 0.0;  // top edge, from the sheet's top edge
    double width_mm = 0.0;
    double height_mm = 0.0;
    double rotation_deg = 0.0;  // 0, or 90 for a quarter turn clockwise

    bool operator==(const GangSheetItem&) const = default;
};

// The platen and job settings a combined (DTG, UV) sheet is printed with.
struct CombineTarget {
    std::string platen_id;
    models::JobSettings settings;

    bool operator==(const CombineTarget&) const = default;
};

struct GangSheetRequest {
    std::string name;  // the job's name, kept as given
    double sheet_width_mm = 0.0;
    double sheet_height_mm = 0.0;      // the length along a roll
    double dpi = 0.0;                  // of the composite
    std::vector<GangSheetItem> items;  // drawn in this order, later over earlier
    std::string printer_profile_id;
    models::PrintQuality quality = models::PrintQuality::Production;
    std::optional<CombineTarget> target;      // none: a DTF film sheet
    std::optional<models::PrintMedia> media;  // the film's; not used for a combined sheet

    bool operator==(const GangSheetRequest&) const = default;
};

// The sheet's artwork (new, or an identical earlier one), its new job, and the share of the
// sheet the items' footprints cover (overlaps counted twice, capped at 1).
struct SheetResult {
    models::ArtworkRecord artwork;
    models::JobData job;
    double utilization = 0.0;

    bool operator==(const SheetResult&) const = default;
};

}  // namespace quorvex::projects

namespace quorvex::json {

template <>
struct RecordTraits<projects::GangSheetItem> {
    using I = projects::GangSheetItem;
    static constexpr std::string_view name = "GangSheetItem";
    static constexpr auto fields =
        std::make_tuple(field("artworkId", &I::artwork_id), field("xMm", &I::x_mm), field("yMm", &I::y_mm),
                        field("widthMm", &I::width_mm), field("heightMm", &I::height_mm),
                        field("rotationDeg", &I::rotation_deg));
};

template <>
struct RecordTraits<projects::CombineTarget> {
    using T = projects::CombineTarget;
    static constexpr std::string_view name = "CombineTarget";
    static constexpr auto fields =
        std::make_tuple(field("platenId", &T::platen_id), field("settings", &T::settings));
};

template <>
struct RecordTraits<projects::GangSheetRequest> {
    using R = projects::GangSheetRequest;
    static constexpr std::string_view name = "GangSheetRequest";
    // Only the last two may be left off the end of the array form.
    static constexpr unsigned trailing = default_if_missing | omit_if_none;
    static constexpr auto fields = std::make_tuple(
        field("name", &R::name), field("sheetWidthMm", &R::sheet_width_mm),
        field("sheetHeightMm", &R::sheet_height_mm), field("dpi", &R::dpi), field("items", &R::items),
        field("printerProfileId", &R::printer_profile_id), field("quality", &R::quality),
        field("target", &R::target, trailing), field("media", &R::media, trailing));
};

template <>
struct RecordTraits<projects::SheetResult> {
    using S = projects::SheetResult;
    static constexpr std::string_view name = "SheetResult";
    static constexpr auto fields = std::make_tuple(field("artwork", &S::artwork), field("job", &S::job),
                                                   field("utilization", &S::utilization));
};

}  // namespace quorvex::json
