// The SQL of every migration, one batch each, in the order they must run. A migration that has
// shipped is never edited: databases in the field carry its ledger row and will not run it again.
#include "db/migrations.h"

namespace quorvex::db {
namespace {

// The base tables that later batches build on. This text is not the present schema: print_history
// and artwork gain columns further down, and those must be looked up there. Times are TEXT and
// sort as text, so writers have to keep one format. The builtin flag matters beyond display, since
// later updates touch only rows where it is 1. Nothing makes queue_position unique, so two jobs
// can hold the same position. The plain CREATE statements fail on a database that already has
// these tables, which means the batch must run exactly once.
constexpr std::string_view m0001_initial = R"sql(
CREATE TABLE printer_profiles (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    printer_type TEXT NOT NULL,
    base_engine TEXT NOT NULL,
    connection TEXT NOT NULL,
    bed_width_mm REAL NOT NULL,
    bed_height_mm REAL NOT NULL,
    ink_system TEXT NOT NULL,
    channels_json TEXT NOT NULL,
    supported_modes_json TEXT NOT NULL,
    notes TEXT NOT NULL DEFAULT '',
    builtin INTEGER NOT NULL DEFAULT 0
);

-- Kept only because maintenance_events.printer_id references it; nothing writes it.
CREATE TABLE printers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    adapter_id TEXT,
    profile_id TEXT REFERENCES printer_profiles(id),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE platens (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    width_mm REAL NOT NULL,
    height_mm REAL NOT NULL,
    margin_left_mm REAL NOT NULL DEFAULT 0,
    margin_top_mm REAL NOT NULL DEFAULT 0,
    margin_right_mm REAL NOT NULL DEFAULT 0,
    margin_bottom_mm REAL NOT NULL DEFAULT 0,
    origin_x_mm REAL NOT NULL DEFAULT 0,
    origin_y_mm REAL NOT NULL DEFAULT 0,
    notes TEXT NOT NULL DEFAULT '',
    builtin INTEGER NOT NULL DEFAULT 0
);

-- Artwork pixels never enter the database: paths and a content hash only.
CREATE TABLE artwork (
    id TEXT PRIMARY KEY,
    file_name TEXT NOT NULL,
    source_path TEXT NOT NULL,
    format TEXT NOT NULL,
    width_px INTEGER NOT NULL,
    height_px INTEGER NOT NULL,
    dpi_x REAL NOT NULL,
    dpi_y REAL NOT NULL,
    dpi_assumed INTEGER NOT NULL,
    has_alpha INTEGER NOT NULL,
    file_size_bytes INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    thumb_path TEXT,
    preview_path TEXT,
    imported_at TEXT NOT NULL
);
CREATE INDEX idx_artwork_sha256 ON artwork(sha256);
CREATE INDEX idx_artwork_imported_at ON artwork(imported_at);

-- No ON DELETE: artwork, platens and profiles in use by a job cannot be deleted.
CREATE TABLE jobs (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    artwork_id TEXT NOT NULL REFERENCES artwork(id),
    platen_id TEXT NOT NULL REFERENCES platens(id),
    printer_profile_id TEXT NOT NULL REFERENCES printer_profiles(id),
    placement_json TEXT NOT NULL,
    settings_json TEXT NOT NULL,
    status TEXT NOT NULL,
    quantity INTEGER NOT NULL,
    completed_quantity INTEGER NOT NULL DEFAULT 0,
    queue_position INTEGER NOT NULL,
    error_message TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_jobs_queue_position ON jobs(queue_position);

-- Snapshots that outlive their job: no foreign key on job_id.
CREATE TABLE print_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    job_id TEXT NOT NULL,
    job_json TEXT NOT NULL,
    recorded_at TEXT NOT NULL
);
CREATE INDEX idx_print_history_recorded_at ON print_history(recorded_at);

CREATE TABLE maintenance_events (
    id TEXT PRIMARY KEY,
    printer_id TEXT REFERENCES printers(id),
    event_type TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    data_json TEXT,
    occurred_at TEXT NOT NULL
);

CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
)sql";

// Vendor-claimed values of the ZUZUR A3 UV19-L1800 (267 x 420 mm platform). Only built-in rows
// change; a user's copy (builtin 0) keeps what the user saved.
constexpr std::string_view m0002_zuzur_uv19_vendor_specs = R"sql(
UPDATE printer_profiles
SET name = 'ZUZUR A3 UV19-L1800',
    printer_type = 'A3 converted flatbed inkjet (UV LED)',
    connection = 'USB 2.0',
    bed_width_mm = 267.0,
    bed_height_mm = 420.0,
    ink_system = 'UV'
WHERE id = 'zuzur-a3-l1800' AND builtin = 1;

UPDATE platens
SET name = 'Full Bed 267 x 420', width_mm = 267.0, height_mm = 420.0
WHERE id = 'platen-full-bed' AND builtin = 1;

UPDATE platens
SET name = 'Hoodie 260 x 380', width_mm = 260.0
WHERE id = 'platen-hoodie' AND builtin = 1;

-- Wider than the bed; kept while any job still uses it so no job is silently invalidated.
DELETE FROM platens
WHERE id = 'platen-a3' AND builtin = 1
AND NOT EXISTS (SELECT 1 FROM jobs WHERE jobs.platen_id = 'platen-a3');
)sql";

// With job_id as the primary key, a job has at most one raster, and a new result has to replace
// the old row. The row goes with its job through the cascade, which SQLite performs only on
// connections that have foreign keys switched on. The hash index is not unique, because jobs with
// equal settings may share a hash: two jobs with hash "ab" give two rows here, while
// list_raster_settings_hashes returns "ab" once.
constexpr std::string_view m0003_job_rasters = R"sql(
CREATE TABLE IF NOT EXISTS job_rasters (
    job_id TEXT PRIMARY KEY REFERENCES jobs(id) ON DELETE CASCADE,
    settings_hash TEXT NOT NULL,
    result_json TEXT NOT NULL,
    ripped_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_job_rasters_hash ON job_rasters(settings_hash);
)sql";

// Like jobs, presets reference their profile and platen without an ON DELETE rule, so a preset
// blocks the deletion of either one. The platen clean-up in 0002 looks only at jobs, which is
// enough because it runs before this table exists. The name index ignores ASCII case but is not
// unique: "Shirt" and "shirt" sort together and may both be stored. The locked flag has no CHECK,
// so keeping it to 0 or 1 is left to the writer.
constexpr std::string_view m0004_presets = R"sql(
CREATE TABLE presets (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    print_mode TEXT NOT NULL,
    printer_profile_id TEXT NOT NULL REFERENCES printer_profiles(id),
    platen_id TEXT NOT NULL REFERENCES platens(id),
    placement_json TEXT NOT NULL,
    settings_json TEXT NOT NULL,
    locked INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_presets_name ON presets(name COLLATE NOCASE);
)sql";

// NULL for older rows: no fingerprint was recorded, and none is made up.
constexpr std::string_view m0005_history_hash = R"sql(
ALTER TABLE print_history ADD COLUMN settings_hash TEXT;
)sql";

// The unique index on sha256 lets each file content in once: a second row with the same hash is
// refused even under another id and name, so an import has to expect that failure or look the hash
// up first. The table holds a path and not the profile's bytes. What a profile is linked to sits
// in icc_profile_links, created by the additive list; lookups reach it with a LEFT JOIN, so a
// profile without a link row is still found, with NULL link columns.
constexpr std::string_view m0006_icc_profiles = R"sql(
CREATE TABLE icc_profiles (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    file_name TEXT NOT NULL,
    file_path TEXT NOT NULL,
    color_space TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    imported_at TEXT NOT NULL
);
CREATE UNIQUE INDEX idx_icc_profiles_sha256 ON icc_profiles(sha256);
CREATE INDEX idx_icc_profiles_name ON icc_profiles(name COLLATE NOCASE);
)sql";

// The column is nullable because SQLite refuses to add a NOT NULL column without a default, and
// earlier rows then read as NULL. It is plain text with no reference to artwork, so a history row
// neither blocks the deletion of an artwork nor changes with it. SQLite's ADD COLUMN has no IF NOT
// EXISTS form, so a second run would stop on a duplicate column; the ledger row is what prevents
// that.
constexpr std::string_view m0007_history_artwork_sha = R"sql(
ALTER TABLE print_history ADD COLUMN artwork_sha256 TEXT;
)sql";

// The unit's mainboard enumerates as an EPSON L800, not the L1800 of the listing.
constexpr std::string_view m0008_device_reported_engine = R"sql(
UPDATE printer_profiles
SET printer_type = 'Converted flatbed inkjet (UV LED)',
    base_engine = 'Epson L800 (device-reported; listing claimed L1800)'
WHERE id = 'zuzur-a3-l1800' AND builtin = 1;
)sql";

// Appended once: notes that already carry the identity are left alone.
constexpr std::string_view m0009_usb_identity_note = R"sql(
UPDATE printer_profiles
SET notes = notes || ' OBSERVED USB IDENTITY (2026-08-23): VID 0x04B8 PID 0x002A REV 0100, product string "EPSON L800", standard USB printer-class binding (Windows "USB Printing Support").'
WHERE id = 'zuzur-a3-l1800' AND builtin = 1
AND notes NOT LIKE '%PID 0x002A%';
)sql";

// SQLite cannot alter a CHECK in place, so a new category, mode or cost unit needs a later
// migration that builds a new table and copies the rows. Each CHECK looks at one column only:
// GARMENT together with UV_FLATBED passes, and rules across columns belong to the code that
// writes. A NULL max_thickness_mm or cost_per_unit means no value and differs from 0, while
// cost_unit is required even without a cost. Deleting a substrate leaves its order items in place,
// because order_items sets its reference to NULL.
constexpr std::string_view m0010_substrates = R"sql(
CREATE TABLE substrates (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL CHECK (category IN ('GARMENT', 'DTF_FILM', 'UV_MATERIAL')),
    print_mode TEXT NOT NULL CHECK (print_mode IN ('DTG', 'DTF', 'UV_FLATBED')),
    color_class TEXT NOT NULL CHECK (color_class IN ('LIGHT', 'DARK', 'CLEAR', 'NA')),
    white_underbase_default INTEGER NOT NULL DEFAULT 0,
    pretreat_required INTEGER NOT NULL DEFAULT 0,
    pretreat_notes TEXT NOT NULL DEFAULT '',
    cure_notes TEXT NOT NULL DEFAULT '',
    max_thickness_mm REAL,
    cost_per_unit REAL,
    cost_unit TEXT NOT NULL CHECK (cost_unit IN ('PER_ITEM', 'PER_SQM', 'PER_SHEET')),
    builtin INTEGER NOT NULL DEFAULT 0,
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_substrates_category ON substrates(category);
CREATE INDEX idx_substrates_name ON substrates(name COLLATE NOCASE);
)sql";

// RESTRICT on the customer: deleting a customer never takes their order history with it.
constexpr std::string_view m0011_orders = R"sql(
CREATE TABLE customers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    contact TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_customers_name ON customers(name COLLATE NOCASE);

CREATE TABLE orders (
    id TEXT PRIMARY KEY,
    customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE RESTRICT,
    status TEXT NOT NULL CHECK (status IN ('NEW', 'IN_PROGRESS', 'READY', 'DELIVERED', 'CANCELED')),
    due_date TEXT,
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_orders_customer_id ON orders(customer_id);
CREATE INDEX idx_orders_status ON orders(status);
CREATE INDEX idx_orders_due_date ON orders(due_date);

CREATE TABLE order_items (
    id TEXT PRIMARY KEY,
    order_id TEXT NOT NULL REFERENCES orders(id) ON DELETE CASCADE,
    description TEXT NOT NULL,
    quantity INTEGER NOT NULL CHECK (quantity > 0),
    unit_price REAL,
    substrate_id TEXT REFERENCES substrates(id) ON DELETE SET NULL,
    job_id TEXT REFERENCES jobs(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX idx_order_items_order_id ON order_items(order_id);
)sql";

// Append-only evidence of read-only probes; failed runs are rows too.
constexpr std::string_view m0012_probe_evidence = R"sql(
CREATE TABLE probe_runs (
    id TEXT PRIMARY KEY,
    ran_at TEXT NOT NULL,
    succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1)),
    device_id_raw TEXT,
    mdl TEXT,
    cmd TEXT,
    enter_validation TEXT,
    ctrl_socket_id INTEGER,
    granted_send_packet INTEGER,
    granted_recv_packet INTEGER,
    granted_credit INTEGER,
    granted_send_credit INTEGER,
    printer_state TEXT,
    status_json TEXT,
    transcript_json TEXT,
    tx_bytes INTEGER NOT NULL,
    rx_bytes INTEGER NOT NULL,
    failure TEXT
);
CREATE INDEX idx_probe_runs_ran_at ON probe_runs(ran_at DESC);
)sql";

// Append-only: a newer observation supersedes an older one, which stays.
constexpr std::string_view m0013_channel_observations = R"sql(
CREATE TABLE channel_observations (
    id TEXT PRIMARY KEY,
    colorbyte INTEGER NOT NULL,
    observed_ink TEXT NOT NULL,
    observed_other TEXT,
    media TEXT NOT NULL,
    stream_sha256 TEXT,
    notes TEXT,
    operator TEXT,
    observed_at TEXT NOT NULL
);
CREATE INDEX idx_channel_observations_slot ON channel_observations(colorbyte, observed_at DESC);
)sql";

// Deliveries carry no foreign keys: they are evidence of what left, outliving job and folder.
constexpr std::string_view m0014_handoff = R"sql(
CREATE TABLE IF NOT EXISTS handoff_folders (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    path TEXT NOT NULL,
    note TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS handoff_deliveries (
    id TEXT PRIMARY KEY,
    job_id TEXT NOT NULL,
    job_name TEXT NOT NULL,
    folder_id TEXT NOT NULL,
    folder_path TEXT NOT NULL,
    files_json TEXT NOT NULL,
    bytes_total INTEGER NOT NULL,
    delivered_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_handoff_deliveries_time ON handoff_deliveries (delivered_at DESC);
)sql";

// NULL means "not measured"; the migration opens no artwork file.
constexpr std::string_view m0015_artwork_pure_white = R"sql(
ALTER TABLE artwork ADD COLUMN pw_non_transparent_px INTEGER;
ALTER TABLE artwork ADD COLUMN pw_pure_white_px INTEGER;
ALTER TABLE artwork ADD COLUMN pw_near_white_px INTEGER;
ALTER TABLE artwork ADD COLUMN pw_near_white_min INTEGER;
)sql";

// SQLite adds one column per ALTER TABLE, hence two statements. They have to take effect together:
// if only the first were kept, a repeat of the batch would fail on the column that already exists.
// Both columns are nullable and independent, so the storage accepts a queue without a spooler job
// id, and rows from before this batch have neither.
constexpr std::string_view m0016_history_system_print = R"sql(
ALTER TABLE print_history ADD COLUMN system_print_queue TEXT;
ALTER TABLE print_history ADD COLUMN spooler_job_id TEXT;
)sql";

// The whole design is one TEXT document, and the table does not check that it is JSON, so readers
// must handle one that fails to parse. The index serves listings by latest change, but it compares
// text: '9' would sort after '10', so updated_at needs a fixed-width format. IF NOT EXISTS leaves
// an existing designs table as it is, even if its columns differ.
constexpr std::string_view m0017_designs = R"sql(
CREATE TABLE IF NOT EXISTS designs (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    doc_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS designs_updated_idx ON designs(updated_at DESC);
)sql";

// The CHECK lists repeat the command boundary's names so a damaged row is refused on write.
constexpr std::string_view m0018_craft = R"sql(
CREATE TABLE IF NOT EXISTS craft_materials (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL CHECK (category IN (
        'PERMANENT_VINYL', 'REMOVABLE_VINYL', 'HTV', 'GLITTER_HTV', 'FLOCK', 'PRINTABLE_VINYL',
        'STICKER_PAPER', 'CARDSTOCK', 'PAPER', 'FABRIC', 'FELT', 'FAUX_LEATHER', 'LEATHER',
        'ACETATE', 'STENCIL', 'SPECIALTY')),
    manufacturer TEXT NOT NULL DEFAULT '',
    product_line TEXT NOT NULL DEFAULT '',
    color_hex TEXT,
    color_name TEXT NOT NULL DEFAULT '',
    finish TEXT NOT NULL DEFAULT '',
    width_mm REAL CHECK (width_mm IS NULL OR width_mm >= 0),
    remaining_length_mm REAL CHECK (remaining_length_mm IS NULL OR remaining_length_mm >= 0),
    sheet_length_mm REAL CHECK (sheet_length_mm IS NULL OR sheet_length_mm >= 0),
    thickness_mm REAL CHECK (thickness_mm IS NULL OR thickness_mm >= 0),
    notes TEXT NOT NULL DEFAULT '',
    settings_notes TEXT NOT NULL DEFAULT '',
    tool_ids TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS craft_projects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN (
        'VINYL_DECAL', 'HTV_SHIRT', 'STICKER', 'CARD', 'PAPER_CRAFT', 'SIGN', 'LABEL', 'CUSTOM')),
    doc_json TEXT NOT NULL,
    meta_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS craft_projects_updated_idx ON craft_projects(updated_at DESC);

-- AUTOINCREMENT so that a version identifier held by the front end never names another snapshot.
CREATE TABLE IF NOT EXISTS craft_project_versions (
    version_id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id TEXT NOT NULL REFERENCES craft_projects(id) ON DELETE CASCADE,
    saved_at TEXT NOT NULL,
    name TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN (
        'VINYL_DECAL', 'HTV_SHIRT', 'STICKER', 'CARD', 'PAPER_CRAFT', 'SIGN', 'LABEL', 'CUSTOM')),
    doc_json TEXT NOT NULL,
    meta_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS craft_project_versions_project_idx
    ON craft_project_versions(project_id, version_id DESC);

CREATE TABLE IF NOT EXISTS owned_machines (
    id TEXT PRIMARY KEY,
    profile_id TEXT NOT NULL,
    nickname TEXT NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1)),
    notes TEXT NOT NULL DEFAULT '',
    favorite_material_ids TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
-- The storage itself allows at most one default machine.
CREATE UNIQUE INDEX IF NOT EXISTS owned_machines_single_default_idx
    ON owned_machines(is_default) WHERE is_default = 1;
)sql";

// Every observation made before the column existed was made on that printer.
constexpr std::string_view m0019_channel_observation_printer = R"sql(
ALTER TABLE channel_observations ADD COLUMN printer_profile_id TEXT NOT NULL DEFAULT 'zuzur-a3-l1800';
CREATE INDEX IF NOT EXISTS idx_channel_observations_profile
    ON channel_observations (printer_profile_id, colorbyte, observed_at DESC);
)sql";

// Not a foreign key: deleting the artwork must neither delete nor block the preset.
constexpr std::string_view m0020_preset_artwork = R"sql(
ALTER TABLE presets ADD COLUMN artwork_id TEXT;
)sql";

// Position sets the run order, and later batches depend on earlier ones: 0008 overwrites the
// printer_type that 0002 set, 0011 references the substrates of 0010, 0019 alters the table of
// 0013 and 0020 that of 0004. New entries therefore go at the end. The array size must grow with
// them: an entry too many does not compile, but a size too large compiles and leaves an empty
// migration at the end. Updates of built-in rows match nothing, and still succeed, where the row
// is absent or is a user's copy.
constexpr std::array<Migration, 20> core{{
    {"0001_initial", m0001_initial},
    {"0002_zuzur_uv19_vendor_specs", m0002_zuzur_uv19_vendor_specs},
    {"0003_job_rasters", m0003_job_rasters},
    {"0004_presets", m0004_presets},
    {"0005_history_hash", m0005_history_hash},
    {"0006_icc_profiles", m0006_icc_profiles},
    {"0007_history_artwork_sha", m0007_history_artwork_sha},
    {"0008_device_reported_engine", m0008_device_reported_engine},
    {"0009_usb_identity_note", m0009_usb_identity_note},
    {"0010_substrates", m0010_substrates},
    {"0011_orders", m0011_orders},
    {"0012_probe_evidence", m0012_probe_evidence},
    {"0013_channel_observations", m0013_channel_observations},
    {"0014_handoff", m0014_handoff},
    {"0015_artwork_pure_white", m0015_artwork_pure_white},
    {"0016_history_system_print", m0016_history_system_print},
    {"0017_designs", m0017_designs},
    {"0018_craft", m0018_craft},
    {"0019_channel_observation_printer", m0019_channel_observation_printer},
    {"0020_preset_artwork", m0020_preset_artwork},
}};

}  // namespace

// IF NOT EXISTS: the undo of the retired core 0021 may have created it before this runs.
const std::string_view a0001_icc_profile_links_sql = R"sql(
CREATE TABLE IF NOT EXISTS icc_profile_links (
    icc_profile_id TEXT PRIMARY KEY REFERENCES icc_profiles(id) ON DELETE CASCADE,
    printer_profile_id TEXT,
    ink_set TEXT,
    substrate_id TEXT
);
)sql";

namespace {

// IF NOT EXISTS: a database that has the table without the ledger's row must still start.
constexpr std::string_view a0002_laser_jobs = R"sql(
CREATE TABLE IF NOT EXISTS laser_jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    machine_id TEXT NOT NULL,
    started_at TEXT NOT NULL,
    line_count INTEGER NOT NULL,
    is_simulation INTEGER NOT NULL,
    on_garment INTEGER NOT NULL,
    garment_fabric_json TEXT,
    layers_json TEXT NOT NULL
);
)sql";

// The printer a watched print ran on. Additive: an older release reads its columns by name and
// never sees these, so it may keep using the database. Earlier rows keep NULL: their printer was
// not recorded, and nothing here may guess it.
constexpr std::string_view a0003_history_printer = R"sql(
ALTER TABLE print_history ADD COLUMN printer_adapter_id TEXT;
ALTER TABLE print_history ADD COLUMN printer_name TEXT;
ALTER TABLE print_history ADD COLUMN printer_simulated INTEGER NOT NULL DEFAULT 0 CHECK (printer_simulated IN (0, 1));
)sql";

// The EXIF orientation an artwork's import turned its picture by. Additive: an older release
// reads its columns by name and never sees it. Earlier rows keep NULL: their pictures were read
// with their rows as stored, and must go on printing so.
constexpr std::string_view a0004_artwork_orientation = R"sql(
ALTER TABLE artwork ADD COLUMN orientation INTEGER CHECK (orientation BETWEEN 1 AND 8);
)sql";

// These build on core tables: a0001 references icc_profiles from 0006, while a0003 and a0004 alter
// print_history and artwork from 0001, so the core list has to be applied first. In a0003
// printer_simulated is NOT NULL and needs its default, so earlier rows read 0 there beside a NULL
// printer name. The CHECK in a0004 lets NULL pass, since only a false result is refused. The array
// is const and not constexpr because the links SQL it reads is itself only const; code running
// during another file's static initialisation should not rely on it.
const std::array<Migration, 4> additive{{
    {"a0001_icc_profile_links", a0001_icc_profile_links_sql},
    {"a0002_laser_jobs", a0002_laser_jobs},
    {"a0003_history_printer", a0003_history_printer},
    {"a0004_artwork_orientation", a0004_artwork_orientation},
}};

}  // namespace

// The span points at the static array and owns nothing, so it stays valid for the life of the
// program. Its order is the order to apply; sorting or filtering it would break the dependencies
// between batches.
std::span<const Migration> core_migrations() {
    return core;
}
// A separate list, whose names begin with "a" and so cannot collide with the numbered core names.
// Reads may depend on both lists: the ICC profile lookup joins icc_profile_links, so it fails on a
// database where only the core migrations have run and the table does not exist yet.
std::span<const Migration> additive_migrations() {
    return additive;
}

}  // namespace quorvex::db
