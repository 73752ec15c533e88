// What the catalogue service's compatibility report reads, for tests that leave the report alone:
// an empty database of its own, no adapters and an activity log.
#pragma once

#include "catalog/compatibility.h"
#include "db/open.h"
#include "printer/manager.h"
#include "state/app_ctx.h"
#include "testing/temp_dir.h"

namespace quorvex::catalog::testing_support {

struct ReportSources {
    testing::TempDir dir;
    db::Database db{std::move(*db::open_database(dir.path() / "quorvex.db"))};
    printer::AdapterManager printers;
    state::ActivityLog log;
    CompatibilitySources sources() { return {db, printers, log}; }
};

}  // namespace quorvex::catalog::testing_support
