#include "catalog/service.h"

#include "base/panic.h"

namespace quorvex::catalog {

profile_catalog::CatalogView load_profile_catalog() {
    auto builtin = profile_catalog::parse_catalog(profile_catalog::builtin_catalog_text());
    if (!builtin) panic("bundled profile catalog is valid: " + builtin.error());
    profile_catalog::CatalogView view;
    view.source = profile_catalog::CatalogSource::Bundled;
    view.catalog = std::move(*builtin);
    return view;
}

}  // namespace quorvex::catalog
