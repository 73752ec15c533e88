#pragma once
// A data directory with a real, migrated database, one picture imported into the artwork store
// and Debian's default CMYK profile in the ICC store: what the RIP's commands work on, and the
// RIP service on it.
#include <memory>

#include "models/artwork.h"
#include "models/icc_profile.h"
#include "rip/sampler.h"
#include "rip/service.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::rip::testing {

struct Library {
    explicit Library(const RgbaRaster& picture);

    quorvex::testing::TempDir dir;
    std::unique_ptr<state::AppCtx> ctx;
    std::unique_ptr<RipService> rip;
    models::ArtworkRecord artwork;
    models::IccProfileRecord icc;
};

}  // namespace quorvex::rip::testing
