/*
 * Gives the shop tests a service running on a database, and builders that return filled records by
 * value. A test takes a record, changes the fields it cares about and passes it to the service.
 * The builders themselves store nothing.
 */
#pragma once
// A real migrated database with its built-in rows and the shop's service on it, and small
// records to save into it.
#include <string>

#include "db_records/records_db.h"
#include "models/shop.h"
#include "shop/service.h"

namespace quorvex::db::testing {

// Maintenance photos resolve under "/data".
struct ShopDb : RecordsDb {
    // db belongs to the base struct, which is constructed before this member and destroyed after
    // it, so the service can use it for its whole life.
    shop::ShopService shop{db, platform::DataLayout("/data")};
};

inline models::PlatenData platen(std::string id, std::string name) {
    // The values are positional and must keep the field order of PlatenData: size, four margins,
    // origin, notes, builtin.
    return {std::move(id), std::move(name), "ADULT", 380, 450, 10, 10, 10, 10, 0, 0, "", false};
}

inline models::PrinterProfileData printer_profile(std::string id, std::string name) {
    models::PrinterProfileData p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.printer_type = "Converted flatbed inkjet";
    p.base_engine = "Epson L1800";
    p.connection = "USB 2.0";
    p.bed_width_mm = 297;
    p.bed_height_mm = 420;
    p.ink_system = models::InkSystem::Uv;
    // Slots 0 and 5 leave a gap, so a slot number differs from its index in the list.
    p.channels = {{0, models::InkRole::Cyan, models::MappingState::Supported},
                  {5, models::InkRole::White, models::MappingState::Unverified}};
    p.supported_modes = {models::PrintMode::UvFlatbed, models::PrintMode::Dtf};
    return p;
}

inline models::SubstrateData substrate(std::string id, std::string name) {
    models::SubstrateData s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.category = models::SubstrateCategory::UvMaterial;
    s.print_mode = models::PrintMode::UvFlatbed;
    s.color_class = models::ColorClass::Clear;
    s.cost_unit = models::CostUnit::PerSheet;
    return s;
}

}  // namespace quorvex::db::testing
