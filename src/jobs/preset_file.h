#pragma once
// The preset file (".vraxpreset"): one preset as indented JSON with the keys of every object in
// byte order, `schemaVersion` 1 beside it, ending in one line feed. Reading checks the envelope
// and the record; what the receiving machine must hold is the importer's business.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "models/job.h"

namespace quorvex::jobs {

inline constexpr std::uint64_t PRESET_FILE_SCHEMA_VERSION = 1;

// The file's bytes for `preset`.
std::string preset_file_text(const models::PresetData& preset);

// Writes `text` to `path` (any path; no extension added) through a partial file beside it that
// is then renamed into place, so a failed write leaves an existing file as it was. A link is
// written through. Failures are I/O errors.
Status write_preset_file_text(std::string_view path, std::string_view text);

// Reads a preset file: the JSON, its `schemaVersion` and the `preset` record as stored in the
// file (name untrimmed, file id, times and lock flag as given). Refusals are InvalidInput with
// the texts the user sees; a file that cannot be read is an I/O error.
Result<models::PresetData> read_preset_file(std::string_view path);

// The short name of a print mode in messages: "Dtg", "Dtf", "UvFlatbed".
std::string_view printer_type_debug(models::PrintMode mode);

}  // namespace quorvex::jobs
