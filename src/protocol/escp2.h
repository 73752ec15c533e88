#pragma once
// The ESC/P2 byte language of the Epson L800/L1800-class board in the ZUZUR A3 flatbed, as this
// program writes it: job framing, remote-mode commands, setup and raster commands, two-bit
// folding and the ESC i run-length compression, and the job composer built from them.
//
// Every builder returns a fresh byte vector; multi-byte parameters are little-endian. Units: after
// ESC ( U the page-management and vertical units are 1/vres inch and the horizontal unit 1/hres
// inch. Everything here is a pure function: no files, no devices, no state; safe on any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/record.h"
#include "protocol/d4.h"

namespace quorvex::protocol {

using Bytes = std::vector<std::uint8_t>;
// A refusal of a builder: the message the composer passes on.
template <typename T>
using Refusable = tl::expected<T, std::string>;

// The six raster channels (head slots) and the colour byte ESC i carries for each.
enum class Escp2Channel : std::uint8_t { Black, Cyan, Magenta, Yellow, LightCyan, LightMagenta };
inline constexpr std::array<Escp2Channel, 6> all_escp2_channels{
    Escp2Channel::Black,  Escp2Channel::Cyan,      Escp2Channel::Magenta,
    Escp2Channel::Yellow, Escp2Channel::LightCyan, Escp2Channel::LightMagenta};
// "Black", "Cyan", "Magenta", "Yellow", "LightCyan", "LightMagenta".
std::string_view channel_display_name(Escp2Channel channel);
// 0x00, 0x02, 0x01, 0x04, 0x12, 0x11.
std::uint8_t channel_colorbyte(Escp2Channel channel);

// ---- framing and remote mode ------------------------------------------------------------------

inline constexpr std::uint8_t esc = 0x1B;
// 00 00 00 1B 01 "@EJL 1284.4" LF "@EJL" + five spaces + LF: leaves IEEE 1284.4 packet mode.
Bytes exit_packet_mode();
Bytes esc_init();           // ESC @
Bytes enter_remote_mode();  // ESC ( R 08 00 00 "REMOTE1"
Bytes exit_remote_mode();   // ESC 00 00 00
// Two ASCII letters, count = data length + 1 (16 bits), one 00 byte, the data. Valid only
// between enter and exit remote mode.
Bytes remote_command(std::string_view code, std::span<const std::uint8_t> data = {});
// LD, the one remote command written with a count of 0: 4C 44 00 00.
Bytes remote_ld();

struct JobClock {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
Bytes remote_js();                                      // job start, three zero data bytes
Bytes remote_ti(const std::optional<JobClock>& clock);  // year high byte first; all zero without a clock
Bytes remote_pm();
Bytes remote_ir();  // data byte 03, as seen at job start
Bytes remote_pp(std::uint16_t paper_path);
// The 16-bit two's complement of `borderless_left_margin` (80 gives B0 FF).
Bytes remote_fp(std::uint16_t borderless_left_margin);

// ---- setup, positioning and raster commands ---------------------------------------------------

Bytes graphics_mode();                  // ESC ( G 01
Bytes print_direction(std::uint8_t n);  // ESC U n
Bytes microweave(std::uint8_t n);       // ESC ( i n
Bytes head_speed();                     // ESC ( s 02
Bytes select_dot_size(std::uint8_t d);  // ESC ( e 00 d
Bytes page_length(std::uint32_t units);
Bytes page_format(std::uint32_t top, std::uint32_t bottom);
Bytes paper_dimension(std::uint32_t width, std::uint32_t length);
Bytes color_mode();  // ESC ( K 00 02
Bytes vertical_feed(std::uint32_t units);
Bytes horizontal_position(std::uint32_t units);
// ESC i c 01 bpp bytes rows: run-length compressed rows follow.
Bytes raster_header(std::uint8_t colorbyte, std::uint8_t bpp, std::uint16_t bytes_per_row,
                    std::uint16_t rows);

// Millimetres to device units at `dpi`, rounded half away from zero. Refuses NaN, infinities,
// negative lengths (−0.0 is 0) and results above 32 bits.
Refusable<std::uint32_t> mm_to_units(double mm, double dpi);

// ESC ( U P V H base for the banded layout (base = `unit_scale`) and the per-row layout
// (base = `observed_unit_base`); refuses divisors that are 0, do not divide the base or exceed a byte.
Refusable<Bytes> unit_setup_from_model(std::uint16_t unit_scale, std::uint32_t hres, std::uint32_t vres);
Refusable<Bytes> unit_setup_observed(std::uint16_t observed_unit_base, std::uint32_t hres,
                                     std::uint32_t vres);
// ESC ( D r v h: per-row form v = r / vres, h = r / hres.
Refusable<Bytes> printhead_resolution_direct(std::uint16_t resolution_scale, std::uint32_t hres,
                                             std::uint32_t vres);
// Banded form: v = nozzle_separation × r / base_separation, h = r / base_res. `base_separation`
// must not be 0.
Refusable<Bytes> printhead_resolution_banded(std::uint16_t resolution_scale, std::uint32_t nozzle_separation,
                                             std::uint32_t base_separation, std::uint32_t base_res);

// Each source byte becomes two: its high nibble, then its low nibble, pixels most significant bit
// first, a set pixel j contributing `dot_code` << (6 − 2j). The code is not masked: callers pass a
// two-bit code (3, the largest drop).
Bytes fold_to_2bpp(std::span<const std::uint8_t> row, std::uint8_t dot_code);
// The same into `out`, which must hold 2 × row.size() bytes.
void fold_to_2bpp_into(std::span<const std::uint8_t> row, std::uint8_t dot_code, std::span<std::uint8_t> out);

// The ESC i compression 1 of one row, byte for byte as the board's reference encoder writes it.
Bytes packbits_encode(std::span<const std::uint8_t> row);
// Appends the encoding to `out`.
void packbits_append(std::span<const std::uint8_t> row, Bytes& out);

// ---- the job composer -------------------------------------------------------------------------

struct Escp2Resolution {
    std::string_view name;
    std::uint32_t hres = 0;
    std::uint32_t vres = 0;
    std::uint32_t base_res = 0;
    std::uint8_t dot_size = 0;                      // the model XML's ESC ( e code
    std::optional<std::uint8_t> observed_dot_size;  // the code in the captured Windows stream
    std::uint8_t escp2_bits = 2;
};

// The eleven resolutions both built-in models offer.
std::span<const Escp2Resolution> escp2_resolutions();
// The entry named `name` ("360sw"), or none.
const Escp2Resolution* find_escp2_resolution(std::string_view name);

struct ModelParams {
    std::string_view name;
    std::uint16_t unit_scale = 5760;
    std::uint16_t observed_unit_base = 1440;
    std::uint32_t max_paper_width_pt = 0;
    std::uint16_t borderless_left_margin = 80;
    std::uint32_t nozzle_separation = 4;
    std::uint32_t base_separation = 360;
    std::uint16_t resolution_scale = 14400;
};
// 29 bytes: exit packet mode, then ESC @ (the same for both models).
Bytes model_preamble();
Bytes banded_setup_block();    // SN
Bytes banded_trailer_block();  // JE
Bytes borderless_block();      // US 00 02

// "model 122 (L1800, A3+ listing claim)": 936 pt (330.2 mm) wide.
const ModelParams& model_122();
// "model 97 (P50/T60, L800 engine twin)": 612 pt (215.9 mm) wide.
const ModelParams& model_97();

struct JobGeometry {
    double page_width_mm = 0;
    double page_length_mm = 0;
    double image_left_mm = 0;
    double image_top_mm = 0;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
};

// One channel's one-bit plane: height rows of ceil(width / 8) bytes, most significant bit the
// leftmost pixel, 1 = ink; the bits past the width in each row's last byte must be 0.
struct ChannelPlane {
    Escp2Channel channel = Escp2Channel::Black;
    Bytes bytes;
};

// "CONFIRMED", "VENDOR-CLAIMED (unverified)", "INFERENCE (unverified)", "UNVERIFIED".
enum class EvidenceGrade : std::uint8_t { Confirmed, VendorClaimed, Inference, Unverified };
std::string_view evidence_grade_label(EvidenceGrade grade);

// What is known of a flatbed whose feed axis moves the bed.
struct BedProfile {
    std::string_view name;
    std::string_view evidence;  // what showed the feed axis moves the bed, in words
    double usable_bed_travel_mm = 0;
    EvidenceGrade travel_grade = EvidenceGrade::Unverified;
    bool feed_axis_is_bed = false;
    bool bed_origin_calibrated = false;
};
// The ZUZUR A3 conversion as stored: 330 mm of travel, vendor-claimed, origin not calibrated.
BedProfile zuzur_bed_profile();

enum class RasterLayout : std::uint8_t { PerRowMicroweave, Banded };

struct JobOptions {
    std::optional<BedProfile> bed;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> margins;  // top, bottom in page units
    std::optional<JobClock> clock;
    std::uint16_t band_rows = 90;
    RasterLayout layout = RasterLayout::PerRowMicroweave;
    std::optional<std::uint16_t> paper_path;
    bool borderless = false;
    std::uint8_t direction = 1;
    bool force_one_bit = false;
    bool allow_initial_bed_feed = false;
    std::uint8_t dot_code = 3;
};

// Why the per-row MicroWeave layout refuses to compose at `resolution` for `model` (the
// composer's own words, before any raster is looked at), or none when it composes.
std::optional<std::string> per_row_microweave_refusal(const ModelParams& model,
                                                      const Escp2Resolution& resolution);

// One complete ESC/P2 job from the planes, or the refusal (the Malformed variant carrying the
// reason); nothing is returned for a refused job. The planes are taken by value: move them in.
tl::expected<Bytes, D4PacketError> compose_escp2_job(const ModelParams& model,
                                                     const Escp2Resolution& resolution,
                                                     const JobGeometry& geometry,
                                                     std::vector<ChannelPlane> planes,
                                                     const JobOptions& options);

}  // namespace quorvex::protocol

template <>
struct quorvex::json::EnumTraits<quorvex::protocol::Escp2Channel> {
    static constexpr std::array<std::string_view, 6> names{"BLACK",  "CYAN",       "MAGENTA",
                                                           "YELLOW", "LIGHT_CYAN", "LIGHT_MAGENTA"};
};
