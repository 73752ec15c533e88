#pragma once
// The check a job passes before a byte of it is sent: does the program stay on the bed the
// controller reported? It follows X and Y line by line the way GRBL will execute them (absolute or
// relative, millimetres or inches) and refuses rather than guesses: no reported work area, an arc,
// a word that moves in machine coordinates or changes the work offset, or no motion at all.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/record.h"
#include "machine/registry.h"

namespace quorvex::machine {

// The G numbers a word set holds, as written after the G ("2" and "02" are both G2).
using GWordSet = std::array<std::string_view, 4>;
inline constexpr GWordSet arc_words{"2", "3", "02", "03"};
inline constexpr GWordSet motion_words{"0", "1", "00", "01"};

// The line without its comments: "(" … ")" nest, ";" ends the line outside them.
std::string without_comments(std::string_view line);

// True when some G in `line` is directly followed by a run of digits equal to one of `set`
// (so G38.2, G21 and G001 are no motion words).
bool has_g_word(std::string_view line, const GWordSet& set);

// The number after the first `letter` in `line` (digits, signs and points), or none when there is
// no such letter or the run is not one decimal number.
std::optional<double> axis_word_value(std::string_view line, char letter);

// The problems that refuse the job: empty when it passes, else exactly one text (the check stops
// at the first problem). `lines` are the job's elements as sent, blank ones included.
std::vector<std::string> check_job_extent(std::span<const std::string> lines,
                                          const std::optional<WorkAreaMm>& work_area);

// The rectangle a frame traces, in mm of the controller's work coordinates: the lower-left corner
// and the size. Read from {xMm, yMm, wMm, hMm} or [x, y, w, h].
struct BoundsMm {
    double x_mm = 0;
    double y_mm = 0;
    double w_mm = 0;
    double h_mm = 0;
    bool operator==(const BoundsMm&) const = default;
};

// Setting $30 (the controller's spindle/laser PWM maximum) read as a number; none when absent or
// not a number.
std::optional<double> controller_pwm_max(const std::map<std::uint16_t, std::string>& settings);

// The frame's program: G21, G90, M5, a rapid to the corner, M4 S{power} when power > 0, the four
// sides at `feed`, M5, S0; numbers in fixed point with three decimals.
// A length in millimetres as a message shows it: rounded to three decimals, trailing zeros dropped
// (91.355, 91, 0.5), never a binary fraction's long tail.
std::string mm_text(double mm);

std::vector<std::string> build_frame_lines(const BoundsMm& bounds, double feed_mm_min, double power);

// `value` when finite; otherwise invalid input "{name} must be a finite number, got {value}.
// Nothing was sent.".
Result<double> ensure_finite(std::string_view name, double value);

// "$J=G91" with X, Y and Z for the non-zero offsets (-0 counts as zero) and always F, each in
// fixed point with three decimals.
std::string build_jog_line(double dx_mm, double dy_mm, double dz_mm, double feed_mm_min);

// While a job streams, a command that would send its own lines is refused before anything is
// sent: its lines would take one of the job's acknowledgements. Nothing for any other job state.
Status refuse_during_job(const MachineEntry& entry, std::string_view action);

}  // namespace quorvex::machine

namespace quorvex::json {

template <>
struct RecordTraits<machine::BoundsMm> {
    using T = machine::BoundsMm;
    static constexpr std::string_view name = "BoundsMm";
    static constexpr auto fields = std::make_tuple(field("xMm", &T::x_mm), field("yMm", &T::y_mm),
                                                   field("wMm", &T::w_mm), field("hMm", &T::h_mm));
};

}  // namespace quorvex::json
