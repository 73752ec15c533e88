/*
 * Connects the job settings types to the JSON layer and maps print quality to resolution. The
 * readers only choose the target type; which members may be missing or are left out is decided by
 * the field flags in settings.h, so a change to the format belongs there. The writers at the end
 * build on the same name tables, which keeps the written and the read spellings alike.
 */
#include "models/settings.h"

namespace quorvex::models {

// Differs from the next function only in the parsed form it accepts: json::Node here, json::Value
// there.
json::ReadResult<JobSettings> job_settings_from_value(const json::Node& value) {
    return json::from_node<JobSettings>(value);
}

json::ReadResult<JobSettings> job_settings_from_value_map(const json::Value& value) {
    return json::from_value<JobSettings>(value);
}

json::ReadResult<UnderbaseSettings> underbase_settings_from_argument(const json::Node& value) {
    return json::from_node<UnderbaseSettings>(value);
}

json::ReadResult<ColorSettings> color_settings_from_argument(const json::Node& value) {
    return json::from_node<ColorSettings>(value);
}

json::ReadResult<InkOrder> ink_order_from_argument(const json::Node& value) {
    return json::from_node<InkOrder>(value);
}

json::ReadResult<InkOutput> ink_output_from_argument(const json::Node& value) {
    return json::from_node<InkOutput>(value);
}

// Callers have two levels to check: the read result tells whether the value could be read, the
// optional inside it whether there are any settings.
json::ReadResult<std::optional<ScreeningSettings>> screening_settings_from_argument(const json::Node& value) {
    return json::from_node<std::optional<ScreeningSettings>>(value);
}

json::ReadResult<std::optional<BrushMaskRef>> brush_mask_ref_from_argument(const json::Node& value) {
    return json::from_node<std::optional<BrushMaskRef>>(value);
}

json::ReadResult<std::optional<TextureSettings>> texture_settings_from_argument(const json::Node& value) {
    return json::from_node<std::optional<TextureSettings>>(value);
}

json::ReadResult<std::optional<PrintMedia>> print_media_from_value(const json::Node& value) {
    return json::from_node<std::optional<PrintMedia>>(value);
}

json::ReadResult<PrintMode> print_mode_from_value(const json::Node& value) {
    return json::from_node<PrintMode>(value);
}

// Takes the bare name from the table in settings.h, such as FINE_DETAIL, rather than a parsed JSON
// value.
json::ReadResult<PrintQuality> print_quality_from_name(std::string_view name) {
    return json::enum_from_name<PrintQuality>(name);
}

json::ReadResult<UnderbaseSource> underbase_source_from_name(std::string_view name) {
    return json::enum_from_name<UnderbaseSource>(name);
}

json::ReadResult<RenderingIntent> rendering_intent_from_name(std::string_view name) {
    return json::enum_from_name<RenderingIntent>(name);
}

json::ReadResult<MediaKind> media_kind_from_name(std::string_view name) {
    return json::enum_from_name<MediaKind>(name);
}

json::ReadResult<ScreeningMethod> screening_method_from_name(std::string_view name) {
    return json::enum_from_name<ScreeningMethod>(name);
}

// Custom has no resolution of its own and shares Production's. Ten inches of artwork are 3600 dots
// at Draft, 7200 at Production and 14400 at Photo.
double output_dpi(PrintQuality quality) {
    switch (quality) {
        case PrintQuality::Draft:
            return 360.0;
        case PrintQuality::Production:
        case PrintQuality::Custom:
            return 720.0;
        case PrintQuality::HighQuality:
        case PrintQuality::FineDetail:
        case PrintQuality::Photo:
            return 1440.0;
    }
    // Reached only by a value outside the enumeration, which gets the Production resolution.
    return 720.0;
}

json::Value print_mode_to_value(PrintMode mode) {
    return json::Value(std::string(json::enum_name(mode)));
}

json::Value ink_output_to_value(InkOutput output) {
    return json::Value(std::string(json::enum_name(output)));
}

json::Value print_media_to_value(const std::optional<PrintMedia>& media) {
    // None must be handled before the dereference below, which is undefined on an empty optional.
    if (!media) return json::Value(nullptr);
    return json::to_value(*media);
}

// Goes through print_mode_to_value so that the column text and the exported value share one
// spelling. The type check comes before the string is taken out, so a value of another type
// becomes an error that quotes it.
Result<std::string> print_mode_text(PrintMode mode) {
    const json::Value value = print_mode_to_value(mode);
    if (!value.is_string()) {
        return fail(AppError::message("expected string enum tag, got: " + json::write(value)));
    }
    return value.get<std::string>();
}

// Text already in the string stays in front: with an empty one, Dtg and UvFlatbed give
// ["DTG","UV_FLATBED"].
void supported_modes_to_json(const std::vector<PrintMode>& modes, std::string& out) {
    out += json::to_text(modes);
}

json::ReadResult<std::vector<PrintMode>> print_modes_from_json(std::string_view text) {
    return json::from_text<std::vector<PrintMode>>(text);
}

}  // namespace quorvex::models

// One line for each extern template declaration in settings.h. TextureSource has none because it
// is a variant described by TaggedTraits; only its three alternatives are records.
template struct quorvex::json::RecordCodec<quorvex::models::UnderbaseSettings>;
template struct quorvex::json::RecordCodec<quorvex::models::ColorSettings>;
template struct quorvex::json::RecordCodec<quorvex::models::PrintMedia>;
template struct quorvex::json::RecordCodec<quorvex::models::ScreeningSettings>;
template struct quorvex::json::RecordCodec<quorvex::models::BrushMaskRef>;
template struct quorvex::json::RecordCodec<quorvex::models::texture_source::ArtworkLuminance>;
template struct quorvex::json::RecordCodec<quorvex::models::texture_source::Image>;
template struct quorvex::json::RecordCodec<quorvex::models::texture_source::BrushMask>;
template struct quorvex::json::RecordCodec<quorvex::models::TextureSettings>;
template struct quorvex::json::RecordCodec<quorvex::models::JobSettings>;
