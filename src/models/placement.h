#pragma once
// Where the artwork lies on the platen or sheet: its box in millimetres before rotation, the
// rotation about the box's centre in degrees and a left-right mirror. No defaults and no range
// rules: the RIP decides what it can print.
#include <string>

#include "base/app_error.h"
#include "base/record.h"

namespace quorvex::models {

// Multiplies a rotation in degrees into radians: π/180 as the nearest double.
inline constexpr double radians_per_degree = 0.017453292519943295;

struct Placement {
    double x_mm = 0.0;
    double y_mm = 0.0;
    double width_mm = 0.0;
    double height_mm = 0.0;
    double rotation_deg = 0.0;
    bool mirrored = false;

    bool operator==(const Placement&) const = default;
};

// Reads a placement from an already parsed value (command arguments, files): the later of a
// repeated key wins and errors carry no position.
json::ReadResult<Placement> placement_from_value(const json::Node& value);
json::ReadResult<Placement> placement_from_value_map(const json::Value& value);

}  // namespace quorvex::models

template <>
struct quorvex::json::RecordTraits<quorvex::models::Placement> {
    using P = quorvex::models::Placement;
    static constexpr std::string_view name = "Placement";
    static constexpr auto fields =
        std::make_tuple(field("xMm", &P::x_mm), field("yMm", &P::y_mm), field("widthMm", &P::width_mm),
                        field("heightMm", &P::height_mm), field("rotationDeg", &P::rotation_deg),
                        field("mirrored", &P::mirrored));
};

// Their readers and writers are compiled once, in placement.cpp.
extern template struct quorvex::json::RecordCodec<quorvex::models::Placement>;
