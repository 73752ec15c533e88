#pragma once
// The check a job passes before a byte of it is sent: does the program stay on the bed the
// controller reported? It follows X and Y line by line the way GRBL will execute them (absolute or
// relative, millimetres or inches) and refuses rather than guesses: no reported work area, an arc,
// a word that moves in machine coordinates or changes the work offset, or no motion at all.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "machine/registry.h"

namespace quorvex::machine {

// The G numbers a word set holds, as written after the G ("2" and "02" are both G2).
using GWordSet = std::array<std::string_view, 4>;
inline constexpr GWordSet arc_words{"2", "3", "02", "03"};
inline constexpr GWordSet motion_words{"0", "1", "00", "01"};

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
