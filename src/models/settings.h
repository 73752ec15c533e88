#pragma once
// The print settings of one job, `JobSettings`, with its nested records: the white underbase,
// colour management, the media, screening, brush-mask and raised-texture settings. They travel
// in the `settings_json` columns, in command arguments, presets, project files and print history,
// and their compact JSON text is hashed into the settings hash: member order, omissions and the
// number form are part of the RIP cache key. The records check no ranges; the RIP does.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"

namespace quorvex::models {

enum class PrintMode : std::uint8_t { Dtg, Dtf, UvFlatbed };
enum class PrintQuality : std::uint8_t { Draft, Production, HighQuality, FineDetail, Photo, Custom };
enum class InkOrder : std::uint8_t { WhiteThenColor, ColorThenWhite };
enum class InkOutput : std::uint8_t { WhiteAndColor, ColorOnly, WhiteOnly };
// What the white follows: the artwork's transparency, or its luminance (light art on dark garments).
enum class UnderbaseSource : std::uint8_t { Transparency, Luminance };
// Values are the ICC intent numbers.
enum class RenderingIntent : std::uint8_t {
    Perceptual,
    RelativeColorimetric,
    Saturation,
    AbsoluteColorimetric
};
enum class MediaKind : std::uint8_t { RollFilm, SheetFilm, FlatObject, Cylinder };
enum class ScreeningMethod : std::uint8_t { Auto, ErrorDiffusion, Ordered, Am };
enum class DotShape : std::uint8_t { Round, Elliptical };

// How the RIP builds the white plane. Percentages are of full white, distances millimetres.
struct UnderbaseSettings {
    bool enabled = true;
    double density = 100.0;
    double max_white = 100.0;
    double min_white = 0.0;
    double choke_mm = 0.0;
    double spread_mm = 0.0;
    double gamma = 1.0;
    std::uint8_t threshold = 0;  // alpha below it gets no white of its own
    bool highlight_white = false;
    bool black_knockout = false;
    double transparency_compensation = 0.0;
    UnderbaseSource source = UnderbaseSource::Transparency;  // written only when LUMINANCE

    bool operator==(const UnderbaseSettings&) const = default;
};

// One tone-curve point (input, output) in percent, written as [input, output].
using CurvePoint = std::array<double, 2>;

// CMYK separation: optional ICC profile (none: the built-in, uncalibrated separation), ink limits
// in percent of one ink at full coverage, brightness/contrast changes and an ink tone curve.
struct ColorSettings {
    std::optional<std::string> cmyk_icc_id;
    RenderingIntent rendering_intent = RenderingIntent::Perceptual;
    double total_ink_limit = 320.0;
    double channel_limit_c = 100.0;
    double channel_limit_m = 100.0;
    double channel_limit_y = 100.0;
    double channel_limit_k = 100.0;
    double brightness = 0.0;             // written only when not zero
    double contrast = 0.0;               // written only when not zero
    std::vector<CurvePoint> tone_curve;  // empty: a straight curve; written only when not empty

    bool operator==(const ColorSettings&) const = default;
};

// What the job is printed on; sizes in millimetres, the seam in degrees.
struct PrintMedia {
    MediaKind kind = MediaKind::FlatObject;
    std::optional<double> roll_width_mm;
    std::optional<double> roll_length_mm;
    std::optional<double> diameter_mm;
    std::optional<double> printable_height_mm;
    double seam_deg = 0.0;

    bool operator==(const PrintMedia&) const = default;
};

struct ScreeningSettings {
    ScreeningMethod method = ScreeningMethod::Auto;
    double lpi = 0.0;        // AM screen ruling, lines per inch
    double angle_deg = 0.0;  // AM screen angle
    DotShape dot_shape = DotShape::Round;
    double soft_feel_pct = 0.0;

    bool operator==(const ScreeningSettings&) const = default;
};

// A painted white mask in the brush-mask store, and the artwork it was painted on.
struct BrushMaskRef {
    std::string sha256;
    std::string artwork_sha256;

    bool operator==(const BrushMaskRef&) const = default;
};

// Where a raised texture's height map comes from, tagged by "kind" in JSON.
namespace texture_source {
struct ArtworkLuminance {
    bool operator==(const ArtworkLuminance&) const = default;
};
struct Image {  // a grayscale picture of the texture-image store
    std::string sha256;
    bool operator==(const Image&) const = default;
};
struct BrushMask {  // a mask painted in the front end, kept in the texture-image store
    std::string sha256;
    bool operator==(const BrushMask&) const = default;
};
}  // namespace texture_source
using TextureSource =
    std::variant<texture_source::ArtworkLuminance, texture_source::Image, texture_source::BrushMask>;

struct TextureSettings {
    TextureSource source;
    std::uint8_t levels = 1;  // number of height levels
    bool invert = false;
    std::uint8_t threshold = 0;

    bool operator==(const TextureSettings&) const = default;
};

struct JobSettings {
    PrintMode mode = PrintMode::Dtg;
    PrintQuality quality = PrintQuality::Production;
    UnderbaseSettings underbase;
    InkOrder ink_order = InkOrder::WhiteThenColor;
    ColorSettings color;
    double ink_density = 100.0;  // percent of nominal
    std::optional<std::string> garment_type;
    std::optional<std::string> garment_color;
    std::optional<std::string> garment_size;
    std::optional<std::string> substrate;  // the substrate's name as chosen or typed
    std::optional<double> object_height_mm;
    std::optional<std::string> substrate_id;          // a `substrates` row; not checked here
    InkOutput ink_output = InkOutput::WhiteAndColor;  // written only when not WHITE_AND_COLOR
    std::optional<PrintMedia> media;
    std::optional<ScreeningSettings> screening;
    std::optional<BrushMaskRef> brush_mask;
    std::optional<TextureSettings> texture;

    bool operator==(const JobSettings&) const = default;
};

// ---- readers of parsed values (command arguments, files) -------------------------------------
// Each leaves the value as it is; the later of a repeated key wins and errors carry no position.

json::ReadResult<JobSettings> job_settings_from_value(const json::Node& value);
json::ReadResult<JobSettings> job_settings_from_value_map(const json::Value& value);
json::ReadResult<UnderbaseSettings> underbase_settings_from_argument(const json::Node& value);
json::ReadResult<ColorSettings> color_settings_from_argument(const json::Node& value);
json::ReadResult<InkOrder> ink_order_from_argument(const json::Node& value);
json::ReadResult<InkOutput> ink_output_from_argument(const json::Node& value);
// null gives none.
json::ReadResult<std::optional<ScreeningSettings>> screening_settings_from_argument(const json::Node& value);
json::ReadResult<std::optional<BrushMaskRef>> brush_mask_ref_from_argument(const json::Node& value);
json::ReadResult<std::optional<TextureSettings>> texture_settings_from_argument(const json::Node& value);
json::ReadResult<std::optional<PrintMedia>> print_media_from_value(const json::Node& value);
json::ReadResult<PrintMode> print_mode_from_value(const json::Node& value);

// ---- names ------------------------------------------------------------------------------------

json::ReadResult<PrintQuality> print_quality_from_name(std::string_view name);
json::ReadResult<UnderbaseSource> underbase_source_from_name(std::string_view name);
json::ReadResult<RenderingIntent> rendering_intent_from_name(std::string_view name);
json::ReadResult<MediaKind> media_kind_from_name(std::string_view name);
json::ReadResult<ScreeningMethod> screening_method_from_name(std::string_view name);

// Output resolution of a print quality in dots per inch, shared by the RIP and the job context.
double output_dpi(PrintQuality quality);

// ---- writers ------------------------------------------------------------------------------------

// The JSON values of the preset export and hand-off: "DTG", "WHITE_AND_COLOR", the media object
// (null when none; as a value its members come in byte order of their keys).
json::Value print_mode_to_value(PrintMode mode);
json::Value ink_output_to_value(InkOutput output);
json::Value print_media_to_value(const std::optional<PrintMedia>& media);
// The stored text of a print mode ("UV_FLATBED"), as in the `print_mode` columns.
Result<std::string> print_mode_text(PrintMode mode);
// The `print_mode` list column: a compact JSON array of names, appended to `out`.
void supported_modes_to_json(const std::vector<PrintMode>& modes, std::string& out);
json::ReadResult<std::vector<PrintMode>> print_modes_from_json(std::string_view text);

}  // namespace quorvex::models

namespace quorvex::json {

template <>
struct EnumTraits<models::PrintMode> {
    static constexpr std::array<std::string_view, 3> names{"DTG", "DTF", "UV_FLATBED"};
};
template <>
struct EnumTraits<models::PrintQuality> {
    static constexpr std::array<std::string_view, 6> names{"DRAFT",       "PRODUCTION", "HIGH_QUALITY",
                                                           "FINE_DETAIL", "PHOTO",      "CUSTOM"};
};
template <>
struct EnumTraits<models::InkOrder> {
    static constexpr std::array<std::string_view, 2> names{"WHITE_THEN_COLOR", "COLOR_THEN_WHITE"};
};
template <>
struct EnumTraits<models::InkOutput> {
    static constexpr std::array<std::string_view, 3> names{"WHITE_AND_COLOR", "COLOR_ONLY", "WHITE_ONLY"};
};
template <>
struct EnumTraits<models::UnderbaseSource> {
    static constexpr std::array<std::string_view, 2> names{"TRANSPARENCY", "LUMINANCE"};
};
template <>
struct EnumTraits<models::RenderingIntent> {
    static constexpr std::array<std::string_view, 4> names{"PERCEPTUAL", "RELATIVE_COLORIMETRIC",
                                                           "SATURATION", "ABSOLUTE_COLORIMETRIC"};
};
template <>
struct EnumTraits<models::MediaKind> {
    static constexpr std::array<std::string_view, 4> names{"ROLL_FILM", "SHEET_FILM", "FLAT_OBJECT",
                                                           "CYLINDER"};
};
template <>
struct EnumTraits<models::ScreeningMethod> {
    static constexpr std::array<std::string_view, 4> names{"AUTO", "ERROR_DIFFUSION", "ORDERED", "AM"};
};
template <>
struct EnumTraits<models::DotShape> {
    static constexpr std::array<std::string_view, 2> names{"ROUND", "ELLIPTICAL"};
};

template <>
struct RecordTraits<models::UnderbaseSettings> {
    using U = models::UnderbaseSettings;
    static constexpr std::string_view name = "UnderbaseSettings";
    static constexpr auto fields = std::make_tuple(
        field("enabled", &U::enabled), field("density", &U::density), field("maxWhite", &U::max_white),
        field("minWhite", &U::min_white), field("chokeMm", &U::choke_mm), field("spreadMm", &U::spread_mm),
        field("gamma", &U::gamma), field("threshold", &U::threshold),
        field("highlightWhite", &U::highlight_white), field("blackKnockout", &U::black_knockout),
        field("transparencyCompensation", &U::transparency_compensation),
        field("source", &U::source, default_if_missing | omit_if_default));
};

template <>
struct RecordTraits<models::ColorSettings> {
    using C = models::ColorSettings;
    static constexpr std::string_view name = "ColorSettings";
    static constexpr unsigned opt = default_if_missing;
    static constexpr auto fields = std::make_tuple(
        field("cmykIccId", &C::cmyk_icc_id, opt), field("renderingIntent", &C::rendering_intent, opt),
        field("totalInkLimit", &C::total_ink_limit, opt), field("channelLimitC", &C::channel_limit_c, opt),
        field("channelLimitM", &C::channel_limit_m, opt), field("channelLimitY", &C::channel_limit_y, opt),
        field("channelLimitK", &C::channel_limit_k, opt),
        field("brightness", &C::brightness, opt | omit_if_default),
        field("contrast", &C::contrast, opt | omit_if_default),
        field("toneCurve", &C::tone_curve, opt | omit_if_empty));
};

template <>
struct RecordTraits<models::PrintMedia> {
    using M = models::PrintMedia;
    static constexpr std::string_view name = "PrintMedia";
    static constexpr auto fields =
        std::make_tuple(field("kind", &M::kind), field("rollWidthMm", &M::roll_width_mm, default_if_missing),
                        field("rollLengthMm", &M::roll_length_mm, default_if_missing),
                        field("diameterMm", &M::diameter_mm, default_if_missing),
                        field("printableHeightMm", &M::printable_height_mm, default_if_missing),
                        field("seamDeg", &M::seam_deg, default_if_missing));
};

template <>
struct RecordTraits<models::ScreeningSettings> {
    using S = models::ScreeningSettings;
    static constexpr std::string_view name = "ScreeningSettings";
    static constexpr auto fields =
        std::make_tuple(field("method", &S::method), field("lpi", &S::lpi), field("angleDeg", &S::angle_deg),
                        field("dotShape", &S::dot_shape), field("softFeelPct", &S::soft_feel_pct));
};

template <>
struct RecordTraits<models::BrushMaskRef> {
    using B = models::BrushMaskRef;
    static constexpr std::string_view name = "BrushMaskRef";
    static constexpr auto fields =
        std::make_tuple(field("sha256", &B::sha256), field("artworkSha256", &B::artwork_sha256));
};

template <>
struct RecordTraits<models::texture_source::ArtworkLuminance> {
    static constexpr std::string_view name = "variant TextureSource::ArtworkLuminance";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct RecordTraits<models::texture_source::Image> {
    static constexpr std::string_view name = "variant TextureSource::Image";
    static constexpr auto fields = std::make_tuple(field("sha256", &models::texture_source::Image::sha256));
};
template <>
struct RecordTraits<models::texture_source::BrushMask> {
    static constexpr std::string_view name = "variant TextureSource::BrushMask";
    static constexpr auto fields =
        std::make_tuple(field("sha256", &models::texture_source::BrushMask::sha256));
};
template <>
struct TaggedTraits<models::TextureSource> {
    static constexpr std::string_view name = "TextureSource";
    static constexpr std::string_view tag = "kind";
    static constexpr std::array<std::string_view, 3> names{"ARTWORK_LUMINANCE", "IMAGE", "BRUSH_MASK"};
};

template <>
struct RecordTraits<models::TextureSettings> {
    using T = models::TextureSettings;
    static constexpr std::string_view name = "TextureSettings";
    static constexpr auto fields = std::make_tuple(field("source", &T::source), field("levels", &T::levels),
                                                   field("invert", &T::invert, default_if_missing),
                                                   field("threshold", &T::threshold, default_if_missing));
};

template <>
struct RecordTraits<models::JobSettings> {
    using J = models::JobSettings;
    static constexpr std::string_view name = "JobSettings";
    static constexpr unsigned extra = default_if_missing | omit_if_none;
    static constexpr auto fields = std::make_tuple(
        field("mode", &J::mode), field("quality", &J::quality), field("underbase", &J::underbase),
        field("inkOrder", &J::ink_order, default_if_missing), field("color", &J::color, default_if_missing),
        field("inkDensity", &J::ink_density), field("garmentType", &J::garment_type),
        field("garmentColor", &J::garment_color), field("garmentSize", &J::garment_size),
        field("substrate", &J::substrate), field("objectHeightMm", &J::object_height_mm),
        field("substrateId", &J::substrate_id, default_if_missing),
        field("inkOutput", &J::ink_output, default_if_missing | omit_if_default),
        field("media", &J::media, extra), field("screening", &J::screening, extra),
        field("brushMask", &J::brush_mask, extra), field("texture", &J::texture, extra));
};

}  // namespace quorvex::json

// Their readers and writers are compiled once, in settings.cpp.
extern template struct quorvex::json::RecordCodec<quorvex::models::UnderbaseSettings>;
extern template struct quorvex::json::RecordCodec<quorvex::models::ColorSettings>;
extern template struct quorvex::json::RecordCodec<quorvex::models::PrintMedia>;
extern template struct quorvex::json::RecordCodec<quorvex::models::ScreeningSettings>;
extern template struct quorvex::json::RecordCodec<quorvex::models::BrushMaskRef>;
extern template struct quorvex::json::RecordCodec<quorvex::models::texture_source::ArtworkLuminance>;
extern template struct quorvex::json::RecordCodec<quorvex::models::texture_source::Image>;
extern template struct quorvex::json::RecordCodec<quorvex::models::texture_source::BrushMask>;
extern template struct quorvex::json::RecordCodec<quorvex::models::TextureSettings>;
extern template struct quorvex::json::RecordCodec<quorvex::models::JobSettings>;
