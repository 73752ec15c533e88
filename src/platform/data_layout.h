#pragma once
// Where each kind of file lives in the data directory. Every module asks this for a folder or
// file of the data directory; none spells a folder name itself. Pure path arithmetic: nothing is
// checked, created or read. Copyable, safe from any thread.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex::platform {

class DataLayout {
public:
    explicit DataLayout(std::filesystem::path root) : root_(std::move(root)) {}

    // The data directory itself.
    const std::filesystem::path& root() const { return root_; }

    // The managed artwork store: one folder per artwork, named by its id.
    std::filesystem::path artwork_store() const { return root_ / "artwork"; }
    // root/artwork/<id>, which holds "original.<ext>", "thumb.png" and sometimes "preview.png".
    // The id is taken as it is: callers validate it first.
    std::filesystem::path artwork_folder(std::string_view id) const {
        return artwork_store() / std::string(id);
    }
    // The stem of an artwork's original in its folder; its extension is the imported file's.
    static constexpr std::string_view original_stem = "original";
    // "original.<extension>".
    static std::string original_file_name(std::string_view extension) {
        return std::string(original_stem) + "." + std::string(extension);
    }

    // The RIP's results, one folder per settings hash.
    std::filesystem::path rip_cache() const { return root_ / "rip-cache"; }
    std::filesystem::path rip_cache_entry(std::string_view settings_hash) const {
        return rip_cache() / std::string(settings_hash);
    }
    // Deep preflight reports by their inputs' hash.
    std::filesystem::path preflight_cache() const { return root_ / "preflight-cache"; }
    // The ICC profile store.
    std::filesystem::path icc_store() const { return root_ / "icc"; }
    // Soft-proof pictures.
    std::filesystem::path soft_proofs() const { return root_ / "softproof"; }
    // The content-addressed picture stores: texture pictures and masks, painted white masks.
    std::filesystem::path texture_images() const { return root_ / "texture-images"; }
    std::filesystem::path brush_masks() const { return root_ / "brush-masks"; }
    // The AI tools' working folder, emptied at every start.
    std::filesystem::path ai_work() const { return root_ / "ai-work"; }
    // The STL preview pictures, "{key}-{size}.png" (`model::stl_preview_png_path`).
    std::filesystem::path stl_previews() const { return root_ / "stl-previews"; }
    // Page files of jobs printed through a print queue.
    std::filesystem::path page_work() const { return root_ / "system-print"; }
    // Native streams handed raw to a print queue, one ".prn" file per send; never deleted.
    std::filesystem::path native_print() const { return root_ / "native-print"; }
    // Photos of maintenance records, one folder per record.
    std::filesystem::path maintenance_photos() const { return root_ / "maintenance-photos"; }
    // Registration-target job files composed for the garment printers.
    std::filesystem::path mat_targets() const { return root_ / "mat-targets"; }
    // The CUPS command files handed to print queues; kept after each run.
    std::filesystem::path printer_commands() const { return root_ / "printer-commands"; }
    // One JSON document of identification fingerprints per device ("<device key>.json").
    std::filesystem::path fingerprints() const { return root_ / "fingerprints"; }
    // The owner's printer drafts, one JSON document per identified device ("<device key>.json").
    std::filesystem::path printer_drafts() const { return root_ / "printer-drafts"; }
    // Printer reports the owner kept as files, "report-<UTC time>.json".
    std::filesystem::path printer_reports() const { return root_ / "printer-reports"; }
    // The printer-model memory: which model each printer (by serial number) was said to be.
    std::filesystem::path printer_models() const { return root_ / "printer-models.json"; }
    // The OpenAI API key, mode 0600, kept here only on a desktop where no Secret Service answers.
    std::filesystem::path openai_key_file() const { return root_ / "openai-key"; }
    // The last verified device-profile catalogue update, kept for the next start: the catalogue
    // and its detached signature, always written and swapped in together as this one folder.
    std::filesystem::path profile_catalog() const { return root_ / "profile-catalog"; }
    static constexpr std::string_view profile_catalog_file = "catalog.json";
    static constexpr std::string_view profile_catalog_signature_file = "catalog.json.sig";
    // The panic log.
    std::filesystem::path panic_log() const { return root_ / "panic.log"; }
    // The append-only record of supervised 3D printer tests.
    std::filesystem::path supervised_log() const { return root_ / "printer3d-supervised-log.jsonl"; }

private:
    std::filesystem::path root_;
};

}  // namespace quorvex::platform
