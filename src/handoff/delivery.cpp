/*
 * Turns a job into a pair of files in a watched folder: the job's records become a manifest, the
 * staged artwork is read whole into memory, and both are placed under one stem. The folder check,
 * the reading and the manifest text come first; then a loop looks for a free stem, places the
 * manifest and after it the artwork. Losing a name at the rename starts the next round, while
 * another failure ends the delivery with a message. Deliveries running side by side share nothing
 * but the folder's names, where the refusing write decides.
 */
#include "handoff/delivery.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/digest.h"
#include "base/file_read.h"
#include "base/text.h"
#include "base/utf8.h"
#include "config/app_config.h"
#include "models/settings.h"

namespace quorvex::handoff {
namespace fs = std::filesystem;

namespace {

// The system's text for an errno value, as I/O errors show it.
std::string system_text(int err) {
    return AppError::io_errno(err).payload();
}

// ASCII ranges only, so the caller can narrow an accepted character to one byte without loss. A
// space, a slash or an accented letter is refused.
bool stem_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// lstat looks at the entry itself, not at a link's destination. A failure of any kind reads as
// absent; the write that refuses existing names has the last word.
bool entry_exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// JSON has no notation for NaN or infinity, so such a measurement becomes null in the manifest.
json::Value finite_or_null(double v) {
    return std::isfinite(v) ? json::Value(v) : json::Value(nullptr);
}

// Pixels over inches: 3000 px across 254 mm is 3000 * 25.4 / 254 = 300 dpi. A width that is zero,
// negative or not finite gives null, and a width so small that the quotient overflows is caught by
// finite_or_null.
json::Value effective_dpi(std::uint32_t width_px, double width_mm) {
    if (!std::isfinite(width_mm) || width_mm <= 0.0) return nullptr;
    return finite_or_null(static_cast<double>(width_px) * 25.4 / width_mm);
}

// Lists only what departs from a plain print. A job with both inks that is not for DTF gets an
// empty array; a colour-only DTF job gets two entries, the ink notice and the mirror notice.
json::Value requirements(const models::JobSettings& settings) {
    auto out = json::Value::array();
    switch (settings.ink_output) {
        case models::InkOutput::ColorOnly:
            out.push_back(
                "INK OUTPUT: COLOUR ONLY. Print this job with colour ink only — no white underbase or white "
                "layer.");
            break;
        case models::InkOutput::WhiteOnly:
            out.push_back(
                "INK OUTPUT: WHITE ONLY. Print this job with the white channel only — no colour ink. Your "
                "RIP's default (colour plus white) is NOT what was asked for.");
            break;
        case models::InkOutput::WhiteAndColor:
            break;
    }
    if (settings.mode == models::PrintMode::Dtf) {
        out.push_back(
            "MIRROR REQUIRED: this artwork is NOT pre-mirrored. DTF film is pressed face-down, so the print "
            "must be mirrored before it reaches the film. If your RIP mirrors DTF automatically, leave it to "
            "the RIP — mirroring twice prints readable-on-film and backwards on the garment.");
        // Depends on white being printed: colour-only output leaves this entry out even when the
        // underbase setting is on.
        if (settings.ink_output != models::InkOutput::ColorOnly && settings.underbase.enabled) {
            out.push_back(
                "INK ORDER: colour first, WHITE LAST. The film is flipped onto the garment, so the last ink "
                "printed ends up against the fabric. White printed first lands on the outside of the "
                "transfer — a pale smear over the artwork.");
        }
    }
    return out;
}

// A final name another delivery took between the free-name search and the rename.
bool name_taken(const WriteFailure& failure) {
    // Only EEXIST from the rename step means that the name was lost to someone else. The same
    // errno from another step is reported as a failure and not retried.
    return failure.step == WriteStep::Rename && failure.error == EEXIST;
}

AppError no_free_name(const std::string& stem) {
    return AppError::invalid_input(
        fmt::format("Could not find a free file name for \"{}\" after {} attempts — the folder appears to be "
                    "accumulating deliveries that nothing consumes. Check that the receiving software is "
                    "actually watching it.",
                    stem, max_name_attempts));
}

// The file is in place once renamed; a folder that could not be synced afterwards does not
// undo the delivery.
tl::expected<void, WriteFailure> place_delivered(const fs::path& folder, const std::string& final_name,
                                                 std::span<const std::uint8_t> bytes) {
    auto written = write_file_atomic(folder / final_name, bytes, OnExisting::Refuse);
    if (!written && written.error().step != WriteStep::SyncFolder) return tl::unexpected(written.error());
    return {};
}

AppError delivery_error(const fs::path& folder, const std::string& final_name, const WriteFailure& failure) {
    // This comparison relies on WriteStep listing its steps in the order they happen: a value
    // below Rename means the final name was never attempted. Reordering the enum would swap the
    // two messages.
    if (failure.step < WriteStep::Rename) {
        return AppError::invalid_input(fmt::format("Could not write into {}: {}. Nothing was delivered.",
                                                   folder.string(), system_text(failure.error)));
    }
    return AppError::invalid_input(
        fmt::format("Could not finalize {} in {}: {}. The partial file was removed.", final_name,
                    folder.string(), system_text(failure.error)));
}

}  // namespace

// Works in three passes: trim, map, strip the edges. "Tee #5 (red)." maps to "Tee__5__red_." and
// ends as "Tee__5__red"; runs of "_" inside are not collapsed. Different job names can give the
// same stem, which the search for a free name then tells apart by number.
std::string delivery_stem(std::string_view job_name) {
    const std::string_view trimmed = trim_unicode_whitespace(job_name);
    std::string mapped;
    for (std::size_t i = 0; i < trimmed.size();) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t len = utf8_decode_one(trimmed, i, cp, bad);
        // Bytes that do not decode become a single "_" for the whole stretch the decoder reports,
        // and the scan resumes behind it.
        if (len == 0) {
            mapped.push_back('_');
            i += bad;
            continue;
        }
        // The mapping goes by code point, so a letter of two or more bytes becomes one "_" and not
        // one per byte.
        mapped.push_back(stem_char(cp) ? static_cast<char>(cp) : '_');
        i += len;
    }
    // Dots at the edges go as well: a leading one would hide the file on this platform. Those
    // inside, as in "v1.2", stay.
    const auto edge = [](char c) { return c == '_' || c == '.'; };
    std::size_t begin = 0, end = mapped.size();
    while (begin < end && edge(mapped[begin])) ++begin;
    while (end > begin && edge(mapped[end - 1])) --end;
    if (begin == end) return "job";
    return mapped.substr(begin, end - begin);
}

std::string delivery_extension(const fs::path& staged) {
    const std::string name = staged.filename().native();  // the extension is a view into it
    const auto ext = path_extension(name);
    // Three cases share the fallback: no extension at all, a name that ends in a bare dot, and
    // bytes that are not UTF-8 and could not stand in the reply's text.
    if (!ext || ext->empty() || !is_valid_utf8(*ext)) return "bin";
    return ascii_lower(*ext);
}

Result<std::string> free_delivery_stem(const fs::path& folder, const std::string& stem,
                                       const std::string& extension) {
    // Counting starts at the bare stem and goes on with 2, so for "tee" the second candidate is
    // "tee-2"; there is no "tee-1".
    for (int n = 1; n <= max_name_attempts; ++n) {
        const std::string candidate = n == 1 ? stem : fmt::format("{}-{}", stem, n);
        // Both names must be free under the same candidate, because the receiving side pairs the
        // files by their stem. The answer is only a snapshot: the caller still has to claim the
        // names with a write that refuses existing ones.
        if (!entry_exists(folder / fmt::format("{}.{}", candidate, extension)) &&
            !entry_exists(folder / (candidate + ".manifest.json"))) {
            return candidate;
        }
    }
    return fail(no_free_name(stem));
}

// Built from the records alone, without looking at the folder or the artwork's bytes; size and
// digest of the artwork are those stored at import. A new member belongs at its place in key
// order.
json::Value delivery_manifest(const models::JobData& job, const models::ArtworkRecord& artwork) {
    const std::string product{config::product_name};
    json::Value m = json::Value::object();
    m["artwork"] = {{"fileName", artwork.file_name},
                    {"heightPx", artwork.height_px},
                    {"sha256", artwork.sha256},
                    {"widthPx", artwork.width_px}};
    m["colour"] =
        "No ICC transform was applied at export; the artwork is byte-identical to the imported original. "
        "Colour management is the receiving RIP's.";
    m["job"] = {{"id", job.id},
                {"inkOutput", models::ink_output_to_value(job.settings.ink_output)},
                {"media", models::print_media_to_value(job.settings.media)},
                {"mode", models::print_mode_to_value(job.settings.mode)},
                {"name", job.name},
                {"quantity", job.quantity}};
    m["kind"] = "SOURCE_HANDOFF";
    // Pixel width comes from the artwork and millimetres from the placement, so scaling the same
    // image up on the garment lowers the resolution reported here.
    m["print"] = {{"effectiveDpi", effective_dpi(artwork.width_px, job.placement.width_mm)},
                  {"heightMm", finite_or_null(job.placement.height_mm)},
                  {"rotationDeg", finite_or_null(job.placement.rotation_deg)},
                  {"widthMm", finite_or_null(job.placement.width_mm)}};
    m["requirements"] = requirements(job.settings);
    m["statement"] = "These files were DELIVERED to this folder by " + product +
                     ". Delivery proves nothing about what happens next — the software watching this folder "
                     "owns everything from here.";
    m["writtenBy"] = product + " " + std::string(config::version);
    return m;
}

std::string manifest_text(const json::Value& manifest) {
    return json::write_pretty(manifest);
}

Result<models::DeliveredFile> copy_file_hashed(const fs::path& folder, const std::string& final_name,
                                               std::span<const std::uint8_t> bytes) {
    if (auto placed = place_delivered(folder, final_name, bytes); !placed) {
        return fail(delivery_error(folder, final_name, placed.error()));
    }
    // Size and digest describe the bytes handed to the writer; the file is not read back.
    return models::DeliveredFile{final_name, bytes.size(), sha256_hex(bytes)};
}

Result<std::vector<models::DeliveredFile>> deliver_to_handoff_folder(std::string_view folder_path,
                                                                     const models::JobData& job,
                                                                     const models::ArtworkRecord& artwork,
                                                                     const fs::path& staged_artwork) {
    const fs::path folder{std::string(folder_path)};
    std::error_code ec;
    // A relative folder (saved before they were refused) would land in the working folder.
    if (!folder.is_absolute() || !fs::is_directory(folder, ec)) {
        return fail(AppError::invalid_input(
            fmt::format("\"{}\" is not a directory this machine can see. Nothing was delivered — this app "
                        "never creates a handoff folder itself, because delivering into a mistyped path that "
                        "nothing watches loses the job silently.",
                        folder_path)));
    }
    // Reading comes before the first write, so a staged file that cannot be read leaves the folder
    // untouched. The same buffer is later written and hashed.
    auto bytes = read_file_bytes(staged_artwork);
    if (!bytes) return fail(bytes.error());

    const std::string extension = delivery_extension(staged_artwork);
    const std::string base_stem = delivery_stem(job.name);
    // The manifest does not mention the delivered file names, so one text serves every round of
    // the loop whatever stem is chosen. `manifest_bytes` is a view into it, and `text` must
    // outlive the loop.
    const std::string text = manifest_text(delivery_manifest(job, artwork));
    const auto manifest_bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

    // The names are chosen by looking, then claimed by renames that never replace. A delivery
    // running at the same time into the same folder may claim a name first; the loser looks
    // again and takes the next free one, so neither overwrites the other.
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        auto stem = free_delivery_stem(folder, base_stem, extension);
        if (!stem) return fail(stem.error());
        const std::string manifest_name = *stem + ".manifest.json";
        const std::string art_name = *stem + "." + extension;
        // Two deliveries with the same stem but different extensions clash only on the manifest's
        // name. Claiming it first settles which of them owns the stem before any artwork appears.
        if (auto placed = place_delivered(folder, manifest_name, manifest_bytes); !placed) {
            if (name_taken(placed.error())) continue;
            return fail(delivery_error(folder, manifest_name, placed.error()));
        }
        if (auto placed = place_delivered(folder, art_name, *bytes); !placed) {
            // The manifest alone would announce a job that is not there.
            ::unlink((folder / manifest_name).c_str());
            // The manifest has been withdrawn by now, so the next round starts with neither file
            // of this delivery in place.
            if (name_taken(placed.error())) continue;
            return fail(delivery_error(folder, art_name, placed.error()));
        }
        return std::vector<models::DeliveredFile>{
            models::DeliveredFile{manifest_name, manifest_bytes.size(), sha256_hex(manifest_bytes)},
            models::DeliveredFile{art_name, bytes->size(), sha256_hex(*bytes)}};
    }
    // Reached when a free stem was found in each round but lost again before it could be claimed.
    return fail(no_free_name(base_stem));
}

}  // namespace quorvex::handoff
