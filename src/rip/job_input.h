#pragma once
// The run's inputs as input preparation gathers them from the job records, mapped onto the
// parameters of the stages. The stages read most settings records as they are; only what has to be
// resolved first (files, the settings hash) or reduced (platen, texture source) is mapped.
#include <filesystem>
#include <optional>
#include <string>

#include "base/app_error.h"
#include "models/artwork.h"
#include "models/placement.h"
#include "models/rip_result.h"
#include "models/settings.h"
#include "models/shop.h"
#include "rip/pipeline.h"

namespace quorvex::rip {

// Owned by the run; filled by input preparation after its checks.
struct RipInputs {
    models::ArtworkRecord artwork;  // only its sha256 is read, for the settings hash
    models::JobSettings settings;
    models::PlatenData platen;
    models::PrinterProfileData printer_profile;
    models::Placement placement;
    double dpi = 0;
    std::filesystem::path staged_original;
    std::filesystem::path cache_folder;
    std::optional<std::filesystem::path> icc_profile_path;
    std::optional<std::string> icc_checksum;  // lower-case hex, for the settings hash only
    std::optional<std::filesystem::path> white_mask_path;
    std::optional<std::filesystem::path> texture_image_path;
};

// The stage parameters of the job, with its settings hash. The output resolution is checked
// first, as the run itself would (see check_output_dpi); the hash's error is returned. The
// result goes to run_rip_pipeline or, for the cache, run_rip_into_cache.
Result<RipRunInput> prepare_run_input(const RipInputs& inputs);

}  // namespace quorvex::rip
