#pragma once
// The two content-addressed picture stores of the data directory: "texture-images" (texture
// pictures and painted texture masks) and "brush-masks" (painted white masks). Files are PNGs
// named by the lower-case hex SHA-256 of their bytes + ".png", written through
// write_export_atomic. No lock: equal content always lands under the same name.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.h"
#include "base/time.h"
#include "models/artwork.h"
#include "models/job.h"
#include "models/settings.h"
#include "platform/data_layout.h"

namespace quorvex::artwork {

inline constexpr std::uint64_t texture_image_limit = 209'715'200;  // 200 MB
inline constexpr std::uint32_t texture_max_side = 8192;
inline constexpr std::uint64_t texture_export_limit = 2'147'483'647;
inline constexpr std::uint64_t brush_mask_limit = 41'943'040;  // 40 MB
inline constexpr std::uint32_t brush_mask_max_side = 4096;

// <texture images>/<lower-cased ref>.png; InvalidInput unless ref is 64 hex digits.
Result<std::filesystem::path> texture_images_path(const platform::DataLayout& layout, std::string_view ref);
// <brush masks>/<lower-cased sha256>.png; InvalidInput unless 64 hex digits.
Result<std::filesystem::path> brush_masks_path(const platform::DataLayout& layout, std::string_view sha256);

// Stores a picture (PNG kept byte for byte, other formats re-encoded as 8-bit RGBA PNG) and
// returns its SHA-256. A stored file whose content no longer matches its name is replaced.
Result<std::string> store_texture_image(const platform::DataLayout& layout,
                                        std::span<const std::uint8_t> bytes);

// The commands' work. Each runs on the caller's (blocking) thread.
Result<std::string> import_texture_image(const platform::DataLayout& layout, std::string_view path);
Result<std::string> save_texture_mask(const platform::DataLayout& layout, std::span<const std::uint8_t> png);
Result<std::vector<std::uint8_t>> read_texture_image(const platform::DataLayout& layout,
                                                     std::string_view ref);
// Copies the RIP cache entry <hash>'s texture.png to `path` and texture.json beside it; the picture's size.
Result<std::uint64_t> export_texture_file(const platform::DataLayout& layout, std::string_view settings_hash,
                                          std::string_view path);

Result<std::vector<std::uint8_t>> read_brush_mask(const platform::DataLayout& layout,
                                                  std::string_view sha256);
// Checks a painted white mask against the artwork it was painted on and stores it.
Result<models::BrushMaskRef> save_brush_mask(const platform::DataLayout& layout,
                                             const models::ArtworkRecord& artwork,
                                             std::span<const std::uint8_t> png);

// The lower-cased picture names that settings refer to: the white mask and an IMAGE or
// BRUSH_MASK texture source.
void add_referenced_images(const models::JobSettings& settings, std::set<std::string>& names);

// Removes from "brush-masks" and "texture-images" every "*.png" whose stem (lower-cased) is not
// in `referenced` and whose modification time is at least a day before `now`. Failures to remove
// are logged; nothing is reported.
void collect_unreferenced_images(const platform::DataLayout& layout, const std::set<std::string>& referenced,
                                 SystemTime now);
// The start-up clean-up: the names referenced by jobs, presets and print-history snapshots (so a
// reprint keeps its white mask and texture), against the current time.
void collect_unreferenced_images(const platform::DataLayout& layout, std::span<const models::JobData> jobs,
                                 std::span<const models::PresetData> presets,
                                 std::span<const models::JobData> history_snapshots);

}  // namespace quorvex::artwork
