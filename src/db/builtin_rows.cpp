/*
 * Supplies the starter catalogue of printer profiles, platens and substrates and writes it to the
 * database. Small builders expand short argument lists into complete model structs, and one
 * function per kind collects them in a vector built anew at each call. seed_builtin_rows walks
 * those vectors in the order profiles, platens, substrates and binds each struct to its INSERT
 * statement, while the public row functions return the same vectors, so the listed and the seeded
 * rows share one source. Structs and SQL parameters are both filled by position, so the order of
 * the values has to follow the field and column order. The tables must exist before seeding
 * starts.
 */
#include "db/builtin_rows.h"

#include <array>
#include <vector>

#include "db/connection.h"
#include "models/ink.h"
#include "models/settings.h"
#include "models/shop.h"

namespace quorvex::db {

namespace {

using models::PlatenData;
using models::PrinterProfileData;
using models::SubstrateData;

// Sizes from inches are the double product, not a shortened decimal: the platen geometry is
// part of the settings hash, so 7 in must stay 177.79999999999998.
double in(double inches) {
    // in(10) gives 254 mm. The platens labelled in inches get their sizes through here, while
    // those labelled in millimetres are written as plain numbers.
    return inches * 25.4;
}

// Both built-in printers number their six channels as placeholders: nothing is verified until a
// channel-map calibration print runs on the user's machine.
std::vector<models::InkChannel> placeholder_channels() {
    using models::InkRole;
    // Built new at each call, so the two profiles own separate channel lists.
    std::vector<models::InkChannel> out;
    // The position in this array becomes the slot number: Cyan is slot 0, Black slot 3, White2
    // slot 5. Reordering the roles therefore renumbers the channels of both profiles. The size is
    // fixed at six, so dropping an entry without changing the size would leave a zero-valued role
    // at the end instead of a shorter list.
    const std::array<InkRole, 6> roles{InkRole::Cyan,  InkRole::Magenta, InkRole::Yellow,
                                       InkRole::Black, InkRole::White,   InkRole::White2};
    // The slot runs from 0 to 5, so narrowing it to eight bits loses nothing. Each channel starts
    // as Unverified, which is what the notes of both profiles tell the user.
    for (std::size_t slot = 0; slot < roles.size(); ++slot) {
        out.push_back({static_cast<std::uint8_t>(slot), roles[slot], models::MappingState::Unverified});
    }
    return out;
}

// Ends with the sentence that the USB-identity migration appends, so that it leaves this alone.
constexpr const char* zuzur_notes =
    "A STARTING PROFILE for the ZUZUR A3 UV19-L1800 product, not a record of your machine. Measure your bed "
    "and run the calibration prints before relying on it. DEVICE-REPORTED on one unit (2026-08-23): the "
    "mainboard enumerates as EPSON L800 over USB — an A4-width engine whose carriage jets at most ~216 mm "
    "wide. The listing's platform claim (267 x 420 mm) therefore exceeds the jettable width; true printable "
    "geometry must come from a bed measurement and the calibration print. The platform LOWERS AUTOMATICALLY "
    "at power-on — clear the bed before switching on. Vendor-claimed, still unverified: CMYK+2W layout "
    "(slots 0-5: C, M, Y, K, White, White2), no varnish channel; 2880 x 1440 dpi; print height 0-120 mm "
    "infrared-measured; white ink circulation; UV lamp 50-60 W; ~20 mL/m2; ships with AcroRIP White 9.03 "
    "(Windows-only). Channel mapping is UNVERIFIED until the channel-map calibration print runs on your "
    "printer. OBSERVED USB IDENTITY (2026-08-23): VID 0x04B8 PID 0x002A REV 0100, product string \"EPSON "
    "L800\", standard USB printer-class binding (Windows \"USB Printing Support\").";

// Adjacent literals join into one string, and the \n\n pairs are its paragraph breaks. The text
// describes values set elsewhere in this file: the 0 x 0 mm bed of the second profile, the four
// platen sizes of group B and the placeholder channel list. Changing any of those means changing
// the matching paragraph too.
constexpr const char* gt3_notes =
    "A STARTING PROFILE for the Brother GT-3 series, not a record of your machine. CONFIRMATION REQUIRED: "
    "confirm every figure against your machine's spec plate, the GT-3 service manual, or a measurement, and "
    "edit this profile before relying on it.\n\nMODEL IS NOT DEVICE-REPORTED. A GT-3 printer reports "
    "MDL:GT-3xx, which is generic to the GT-341 / GT-361 / GT-381 family (Brother's own model table, "
    "GT3.armm, lists exactly those three). This profile is set up for a GT-361; the spec plate says which "
    "one you have.\n\nUSB IDENTITY of the series, from one read-only enumeration (2026-08-29, nothing sent): "
    "USB VID 0x04F9 (Brother) PID 0x5002; product string \"Garment Printer\"; IEEE 1284 device id "
    "MFG:Brother;CMD:MAT;MDL:GT-3xx;CLS:PRINTER; printer class 0x07 subclass 0x01 protocol 0x02 "
    "(bidirectional); bulk OUT endpoint 0x02, bulk IN endpoint 0x86, 512-byte max packet. No bus speed or "
    "USB revision was recorded; USB 2.0 high speed is INFERRED from the 512-byte bulk max packet rather than "
    "reported.\n\nCOMMAND SET: the printer advertises exactly one, MAT, Brother's proprietary GT-series "
    "language. No public reference for it is known to this project, so THIS APP composes NOTHING for this "
    "printer itself: native printing is UNVERIFIED. That is missing KNOWLEDGE, not a missing capability — "
    "the machine prints under Brother's own driver, which this app can hand the job to.\n\nBED SIZE IS NOT "
    "SET (0 x 0 mm) because no source available to this project states it. Brother's GT-3 driver (its PPD "
    "\"Brother GT-3 CUPS.gz\", and the same four in its GT3.arpi, sizes in 1/100 inch) offers these PLATEN "
    "sizes for the GT-3 SERIES — they are platens, not a measured bed: 7x8 in (177.8 x 203.2 mm), 10x12 in "
    "(254.0 x 304.8 mm), 14x16 in (355.6 x 406.4 mm — the driver default), 16x18 in (406.4 x 457.2 mm). "
    "Check them against the platen fitted to your machine.\n\nCHANNELS — role set is VENDOR-DOCUMENTED, slot "
    "order is NOT. Brother's GTX Graphics Lab 5 states \"GT-361: Prints with 6 heads of CMYK + White\" "
    "(against \"GT-341: 4 heads of CMYK\" and \"GT-381: 8 heads of CMYK + White\"), which puts 4 colour "
    "heads and 2 white heads on a GT-361; Brother's GT-3 Maintenance tool corroborates. No source states "
    "which physical slot carries which colour, so the slot numbering is a placeholder and every channel is "
    "UNVERIFIED until a channel-map calibration print on your machine confirms it.\n\nALSO UNKNOWN: the "
    "installed ink (DTG_TEXTILE is the vendor's product class, not an inspection of the tanks); maximum "
    "media thickness and platen height; and whether the GT-3 Ethernet option is fitted. Every capability "
    "starts UNVERIFIED.";

// Fills both profiles by position, so a value's place decides which field it lands in, and two
// neighbours of the same type can be swapped without a compile error. Changed text or figures
// reach only databases that do not yet hold a row with that id, because seeding skips existing
// ids.
std::vector<PrinterProfileData> builtin_printer_profiles() {
    // The bed is 267 mm wide and 420 mm high, the same figures as the platen-full-bed entry. They
    // are the listing's claim, which the notes say is wider than the engine can jet. The closing
    // true marks the row as built in.
    PrinterProfileData zuzur{"zuzur-a3-l1800",
                             "ZUZUR A3 UV19-L1800",
                             "Converted flatbed inkjet (UV LED)",
                             "Epson L800 (device-reported; listing claimed L1800)",
                             "USB 2.0",
                             267.0,
                             420.0,
                             models::InkSystem::Uv,
                             placeholder_channels(),
                             {models::PrintMode::Dtg, models::PrintMode::Dtf, models::PrintMode::UvFlatbed},
                             zuzur_notes,
                             true};
    // The two zeros stand for a bed size that is not set, as the notes explain, so code reading
    // this profile cannot take them for a measured size. Only the Dtg mode is offered here,
    // against three modes for the first profile.
    PrinterProfileData gt3{"brother-gt-361",
                           "Brother GT-3xx (set up as GT-361) — bed size UNCONFIRMED",
                           "Purpose-built DTG garment printer (Brother GT-3 series)",
                           "Brother GT-3xx (device-reported MDL for the GT-3 series)",
                           "USB printer class, bidirectional (device-reported); USB 2.0 high speed INFERRED "
                           "from the 512-byte bulk max packet, not device-stated",
                           0.0,
                           0.0,
                           models::InkSystem::DtgTextile,
                           placeholder_channels(),
                           {models::PrintMode::Dtg},
                           gt3_notes,
                           true};
    // The order here is the order in which the profiles are inserted and listed.
    return {zuzur, gt3};
}

// States the 5 mm margins in words, so it has to change together with the margin chosen in
// platen().
constexpr const char* notes_group_a =
    "Built-in platen. 5 mm printable-area margins are conservative defaults; adjust after aligning the "
    "platen on the physical bed.";
// Promises a full-platen printable area, which holds because platen() gives group B zero margins,
// and speaks of exactly four platens, which matches the four group B entries in the list.
constexpr const char* notes_group_b =
    "Brother GT-3 driver platen. Size and a full-platen printable area are read from the vendor driver's own "
    "page-geometry record, not assumed. WHICH platen is physically fitted to the machine is NOT known to "
    "this app — confirm before printing. The driver offers exactly these four; larger GTX platens do not "
    "apply to a GT-3.";
// Repeats the 5 mm margin that group C shares with group A, so both texts depend on the same
// number in platen().
constexpr const char* notes_group_c =
    "Common platen size, offered for convenience. This app does NOT know which platens you actually own or "
    "whether this one fits your machine's bed — check both before printing. The 5 mm printable margins are a "
    "conservative default; adjust after aligning the platen on the bed.";

// The group letter picks the margins and the notes together, which keeps the text in step with the
// numbers. In group A, the 210 x 297 platen loses 5 mm on each side and leaves 200 x 287 mm
// printable; in group B, the 10 x 12 in platen keeps its full 254 x 304.8 mm.
PlatenData platen(const char* id, const char* name, const char* category, double width, double height,
                  char group) {
    // Groups A and C both get 5 mm; only 'B' gives zero.
    const double margin = group == 'B' ? 0.0 : 5.0;
    // Any letter other than 'A' or 'B' ends up with the group C text and 5 mm margins, so a
    // mistyped group is not reported.
    const char* notes = group == 'A' ? notes_group_a : group == 'B' ? notes_group_b : notes_group_c;
    // The single margin is repeated for left, top, right and bottom. The two zeros after it are
    // the platen origin in x and y, and the last value marks the row as built in.
    return PlatenData{id,     name,   category, width, height, margin, margin,
                      margin, margin, 0.0,      0.0,   notes,  true};
}

// Seven platens of group A, four of group B and thirteen of group C, in insertion order. The width
// comes before the height, so the cap platen is 130 mm wide and 80 mm high, with 120 x 70 mm left
// inside its margins.
std::vector<PlatenData> builtin_platens() {
    // Each id has to be unique in this list: a second entry with the same id would be skipped by
    // the insert without an error. Renaming an id makes seeding add a new row beside the old one
    // in databases that already have it.
    return {
        platen("platen-full-bed", "Full Bed 267 x 420", "FULL_BED", 267, 420, 'A'),
        platen("platen-a4", "A4 Platen 210 x 297", "ADULT", 210, 297, 'A'),
        platen("platen-youth", "Youth 254 x 305", "YOUTH", 254, 305, 'A'),
        platen("platen-hoodie", "Hoodie 260 x 380", "HOODIE", 260, 380, 'A'),
        platen("platen-sleeve", "Sleeve 80 x 350", "SLEEVE", 80, 350, 'A'),
        platen("platen-left-chest", "Left Chest 100 x 100", "POCKET", 100, 100, 'A'),
        platen("platen-bottle-zone", "Bottle Zone 150 x 330", "CUSTOM_ZUZUR", 150, 330, 'A'),
        platen("platen-gt3-7x8", "Brother GT-3 7 x 8", "BROTHER_GT3", in(7), in(8), 'B'),
        platen("platen-gt3-10x12", "Brother GT-3 10 x 12", "BROTHER_GT3", in(10), in(12), 'B'),
        platen("platen-gt3-14x16", "Brother GT-3 14 x 16", "BROTHER_GT3", in(14), in(16), 'B'),
        platen("platen-gt3-16x18", "Brother GT-3 16 x 18", "BROTHER_GT3", in(16), in(18), 'B'),
        platen("platen-adult-16x21", "Adult 16 x 21", "GARMENT", in(16), in(21), 'C'),
        platen("platen-adult-18x22", "Adult 18 x 22", "GARMENT", in(18), in(22), 'C'),
        platen("platen-adult-24x24", "Oversize 24 x 24", "GARMENT", in(24), in(24), 'C'),
        platen("platen-adult-12x14", "Adult 12 x 14", "GARMENT", in(12), in(14), 'C'),
        platen("platen-square-10x10", "Square 10 x 10", "GARMENT", in(10), in(10), 'C'),
        platen("platen-youth-6x8", "Youth 6 x 8", "GARMENT", in(6), in(8), 'C'),
        platen("platen-toddler-5x6", "Toddler 5 x 6", "GARMENT", in(5), in(6), 'C'),
        platen("platen-pocket-4x4", "Pocket / Sleeve 4 x 4", "GARMENT", in(4), in(4), 'C'),
        platen("platen-cap", "Cap / Hat 130 x 80", "GARMENT", 130, 80, 'C'),
        platen("platen-shoe", "Shoe 100 x 180", "GARMENT", 100, 180, 'C'),
        platen("platen-tote", "Tote Bag 350 x 400", "GARMENT", 350, 400, 'C'),
        platen("platen-a3", "A3 Sheet 297 x 420", "GARMENT", 297, 420, 'C'),
        platen("platen-a5", "A5 Sheet 148 x 210", "GARMENT", 148, 210, 'C'),
    };
}

// Starts with a space because it is appended straight after a note's full stop. The first cotton
// tee thus stores "Standard light-garment DTG stock. Industry-generic starting point" and so on.
constexpr const char* substrate_note_ending =
    " Industry-generic starting point — verify on your equipment and edit a copy.";
// The cure texts are shared: cure_1 by the six garments, cure_2 by the four transfer films and
// cure_3 by the six UV materials. An edit to one changes the seeded text of that whole group.
constexpr const char* cure_1 =
    "Common DTG cure starting point: heat press ~160 °C (320 °F) for 90–120 s, or conveyor dryer per your "
    "ink spec.";
constexpr const char* cure_2 =
    "Common DTF starting point: apply adhesive powder, melt/cure at ~110–120 °C for 2–3 min, then "
    "press-transfer per film spec.";
constexpr const char* cure_3 =
    "UV ink cures under the lamp during printing; verify adhesion with a cross-hatch/tape test before "
    "production.";
// The sixteen notes pair one to one with the substrates, in list order. They are written without
// the common closing sentence, which substrate() adds.
constexpr const char* note_1 = "Standard light-garment DTG stock.";
constexpr const char* note_2 = "Standard dark-garment DTG stock; white underbase typically required.";
constexpr const char* note_3 = "Cotton/poly blend, light colors.";
constexpr const char* note_4 = "Cotton/poly blend, dark colors; white underbase typically required.";
constexpr const char* note_5 = "DTG on polyester is challenging (dye migration, adhesion); test thoroughly.";
constexpr const char* note_6 = "Highest-risk DTG stock: dark polyester. White underbase typically required.";
constexpr const char* note_7 =
    "Matte PET transfer film, cut sheets. DTF always prints a white backing layer.";
constexpr const char* note_8 =
    "Glossy PET transfer film, cut sheets. DTF always prints a white backing layer.";
constexpr const char* note_9 =
    "Matte PET transfer film on a roll; cost tracked per m². DTF always prints a white backing layer.";
constexpr const char* note_10 =
    "Glossy PET transfer film on a roll; cost tracked per m². DTF always prints a white backing layer.";
constexpr const char* note_11 =
    "Clear acrylic sheet: a white underbase behind the artwork keeps colors opaque when viewed against the "
    "transparent material.";
constexpr const char* note_12 =
    "Opaque white acrylic sheet prints like a light surface — underbase usually unnecessary.";
constexpr const char* note_13 =
    "Light natural wood; dark or stained wood may need a white underbase instead.";
constexpr const char* note_14 =
    "Colored/dark anodized surfaces usually need a white underbase; silver or light anodize may not.";
constexpr const char* note_15 =
    "Transparent glass: white underbase keeps colors opaque; adhesion is the main risk.";
constexpr const char* note_16 =
    "Flexible material: heavily flexed areas can crack cured UV ink, and most finished leathers read dark "
    "(white underbase default).";
// Most pretreat texts serve one substrate, but pretreat_7 is used by all four films and pretreat_8
// by both acrylics, so their wording has to fit each of those rows.
constexpr const char* pretreat_1 =
    "Light 100% cotton commonly prints CMYK-only without pretreat; some inks still recommend a light "
    "pretreat for wash durability.";
constexpr const char* pretreat_2 =
    "Dark-garment pretreat is generally required for white-ink adhesion; apply evenly and heat-press dry "
    "before printing.";
constexpr const char* pretreat_3 =
    "Light blends commonly print CMYK-only without pretreat; expect a softer, slightly more muted result "
    "than 100% cotton.";
constexpr const char* pretreat_4 =
    "Dark blends generally need pretreat for white-ink adhesion; blends can fibrillate — a test print is "
    "strongly recommended.";
constexpr const char* pretreat_5 =
    "Polyester generally requires a poly-specific pretreat. CAUTION: dye migration is a known DTG-on-poly "
    "risk — cure at reduced temperature per your pretreat/ink spec.";
constexpr const char* pretreat_6 =
    "Poly-specific pretreat required. CAUTION: dark polyester carries a high dye-migration risk under white "
    "ink — low-cure pretreat/ink systems and a wash test are essential.";
constexpr const char* pretreat_7 =
    "No garment pretreat: DTF prints onto the film; the adhesive powder replaces pretreat.";
constexpr const char* pretreat_8 =
    "Clean with isopropyl alcohol; an adhesion promoter/primer improves durability on cast acrylic.";
constexpr const char* pretreat_9 =
    "Porous raw wood absorbs ink and mutes color; sealing/priming first gives a more consistent surface.";
constexpr const char* pretreat_10 = "Degrease with isopropyl alcohol before printing.";
constexpr const char* pretreat_11 =
    "Clean thoroughly; a glass adhesion primer is strongly recommended — unprimed UV ink on glass scratches "
    "off easily.";
constexpr const char* pretreat_12 = "Wipe clean; test on an offcut — finishes and coatings vary widely.";

// The two flags sit side by side, as do the three closing texts, so swapped arguments still
// compile. The order is underbase before pretreat, and pretreat notes before cure notes before the
// general note.
SubstrateData substrate(const char* id, const char* name, models::SubstrateCategory category,
                        models::PrintMode mode, models::ColorClass color_class, bool white_underbase,
                        bool pretreat, models::CostUnit unit, const char* pretreat_notes,
                        const char* cure_notes, const char* note) {
    // The two empty optionals are the maximum thickness and the cost per unit, so a built-in row
    // has a cost unit but no price until someone enters one. The note is wrapped in std::string
    // because two character pointers cannot be joined with +. Creation and update times are the
    // same fixed text in each row, so every database is seeded with identical values whatever the
    // time of its first start.
    return SubstrateData{id,
                         name,
                         category,
                         mode,
                         color_class,
                         white_underbase,
                         pretreat,
                         pretreat_notes,
                         cure_notes,
                         std::nullopt,
                         std::nullopt,
                         unit,
                         true,
                         std::string(note) + substrate_note_ending,
                         "2026-08-22T00:00:00+00:00",
                         "2026-08-22T00:00:00+00:00"};
}

// The underbase and pretreat flags are set row by row and not derived from the colour class. Light
// cotton has neither, dark cotton has both, and light polyester needs pretreat but no underbase.
std::vector<SubstrateData> builtin_substrates() {
    using models::ColorClass;
    using models::CostUnit;
    using models::PrintMode;
    using models::SubstrateCategory;
    // The films carry the class Na with the underbase on, because DTF prints a white backing
    // whatever the design. The cost unit follows how the stock is sold: garments per item, cut
    // film per sheet, and film rolls and UV materials per square metre.
    return {
        substrate("substrate-cotton-tee-light", "Cotton Tee — Light (100% cotton)",
                  SubstrateCategory::Garment, PrintMode::Dtg, ColorClass::Light, false, false,
                  CostUnit::PerItem, pretreat_1, cure_1, note_1),
        substrate("substrate-cotton-tee-dark", "Cotton Tee — Dark (100% cotton)", SubstrateCategory::Garment,
                  PrintMode::Dtg, ColorClass::Dark, true, true, CostUnit::PerItem, pretreat_2, cure_1,
                  note_2),
        substrate("substrate-blend-5050-light", "50/50 Blend Tee — Light", SubstrateCategory::Garment,
                  PrintMode::Dtg, ColorClass::Light, false, false, CostUnit::PerItem, pretreat_3, cure_1,
                  note_3),
        substrate("substrate-blend-5050-dark", "50/50 Blend Tee — Dark", SubstrateCategory::Garment,
                  PrintMode::Dtg, ColorClass::Dark, true, true, CostUnit::PerItem, pretreat_4, cure_1,
                  note_4),
        substrate("substrate-poly-performance-light", "Polyester Performance — Light",
                  SubstrateCategory::Garment, PrintMode::Dtg, ColorClass::Light, false, true,
                  CostUnit::PerItem, pretreat_5, cure_1, note_5),
        substrate("substrate-poly-performance-dark", "Polyester Performance — Dark",
                  SubstrateCategory::Garment, PrintMode::Dtg, ColorClass::Dark, true, true, CostUnit::PerItem,
                  pretreat_6, cure_1, note_6),
        substrate("substrate-dtf-film-matte-sheet", "DTF Film — Matte (sheet)", SubstrateCategory::DtfFilm,
                  PrintMode::Dtf, ColorClass::Na, true, false, CostUnit::PerSheet, pretreat_7, cure_2,
                  note_7),
        substrate("substrate-dtf-film-glossy-sheet", "DTF Film — Glossy (sheet)", SubstrateCategory::DtfFilm,
                  PrintMode::Dtf, ColorClass::Na, true, false, CostUnit::PerSheet, pretreat_7, cure_2,
                  note_8),
        substrate("substrate-dtf-film-matte-roll", "DTF Film — Matte (roll)", SubstrateCategory::DtfFilm,
                  PrintMode::Dtf, ColorClass::Na, true, false, CostUnit::PerSqm, pretreat_7, cure_2, note_9),
        substrate("substrate-dtf-film-glossy-roll", "DTF Film — Glossy (roll)", SubstrateCategory::DtfFilm,
                  PrintMode::Dtf, ColorClass::Na, true, false, CostUnit::PerSqm, pretreat_7, cure_2, note_10),
        substrate("substrate-uv-acrylic-clear", "Acrylic — Clear", SubstrateCategory::UvMaterial,
                  PrintMode::UvFlatbed, ColorClass::Clear, true, false, CostUnit::PerSqm, pretreat_8, cure_3,
                  note_11),
        substrate("substrate-uv-acrylic-white", "Acrylic — White", SubstrateCategory::UvMaterial,
                  PrintMode::UvFlatbed, ColorClass::Light, false, false, CostUnit::PerSqm, pretreat_8, cure_3,
                  note_12),
        substrate("substrate-uv-wood", "Wood — Raw/Sealed", SubstrateCategory::UvMaterial,
                  PrintMode::UvFlatbed, ColorClass::Light, false, false, CostUnit::PerSqm, pretreat_9, cure_3,
                  note_13),
        substrate("substrate-uv-anodized-aluminum", "Anodized Aluminum", SubstrateCategory::UvMaterial,
                  PrintMode::UvFlatbed, ColorClass::Dark, true, false, CostUnit::PerSqm, pretreat_10, cure_3,
                  note_14),
        substrate("substrate-uv-glass", "Glass", SubstrateCategory::UvMaterial, PrintMode::UvFlatbed,
                  ColorClass::Clear, true, false, CostUnit::PerSqm, pretreat_11, cure_3, note_15),
        substrate("substrate-uv-leather", "Leather", SubstrateCategory::UvMaterial, PrintMode::UvFlatbed,
                  ColorClass::Dark, true, false, CostUnit::PerSqm, pretreat_12, cure_3, note_16),
    };
}

// Booleans go into the tables as the integers 1 and 0.
std::int64_t flag(bool v) {
    return v ? 1 : 0;
}
// An absent value is stored as NULL and not as 0, which keeps an unknown cost apart from a cost of
// nothing.
SqlValue optional_real(const std::optional<double>& v) {
    return v ? SqlValue(*v) : SqlValue(nullptr);
}

// The numbered parameters follow the column list, and the values bound in seed_builtin_rows follow
// both, so a new column has to be added in all three places. In SQLite, OR IGNORE also skips a row
// that breaks a NOT NULL or CHECK constraint, so such a row would be missing without any error.
constexpr const char* insert_printer_profile =
    "INSERT OR IGNORE INTO printer_profiles (id, name, printer_type, base_engine, connection, bed_width_mm, "
    "bed_height_mm, ink_system, channels_json, supported_modes_json, notes, builtin) VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
// The margins run left, top, right, bottom. All four are REAL values of the same kind, so a
// swapped pair would be stored without complaint.
constexpr const char* insert_platen =
    "INSERT OR IGNORE INTO platens (id, name, category, width_mm, height_mm, margin_left_mm, margin_top_mm, "
    "margin_right_mm, margin_bottom_mm, origin_x_mm, origin_y_mm, notes, builtin) VALUES (?1, ?2, ?3, ?4, "
    "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
// Here the builtin flag comes before the notes, the reverse of the other two statements, and the
// bound values follow that order.
constexpr const char* insert_substrate =
    "INSERT OR IGNORE INTO substrates (id, name, category, print_mode, color_class, white_underbase_default, "
    "pretreat_required, pretreat_notes, cure_notes, max_thickness_mm, cost_per_unit, cost_unit, builtin, "
    "notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
    "?15, ?16)";

}  // namespace

// Gives other code access to the lists, whose builders are private to this file. The rows come
// from the code and not from the database, so a user's edits do not show in them.
std::vector<models::PrinterProfileData> builtin_printer_profile_rows() {
    return builtin_printer_profiles();
}
std::vector<models::PlatenData> builtin_platen_rows() {
    return builtin_platens();
}
std::vector<models::SubstrateData> builtin_substrate_rows() {
    return builtin_substrates();
}

// Each statement runs on its own, outside a transaction: rows inserted before a failure stay and
// the next start offers the rest. INSERT OR IGNORE never changes a row whose id exists, so a
// user's edit of a built-in row survives; corrections of old rows are migrations' business.
Status seed_builtin_rows(Connection& conn) {
    // The vector returned by the call lives until the loop ends, so the reference to each element
    // stays valid. Profiles go first, then platens, then substrates.
    for (const PrinterProfileData& p : builtin_printer_profiles()) {
        // Turning the channels into JSON can fail, and it happens before the insert, so a failure
        // here leaves no partly written profile.
        auto channels = models::channels_to_json(p.channels);
        if (!channels) return fail(channels.error());
        // Declared inside the loop so that each profile starts with an empty string for its modes.
        std::string modes;
        models::supported_modes_to_json(p.supported_modes, modes);
        // Twelve values for ?1 to ?12. Channels and modes each go into a single column as JSON
        // text. A profile whose id is already stored is ignored by the statement, which counts as
        // success, so later starts pass over it.
        auto done = conn.execute(
            insert_printer_profile,
            {p.id, p.name, p.printer_type, p.base_engine, p.connection, p.bed_width_mm, p.bed_height_mm,
             models::ink_system_text(p.ink_system), *channels, modes, p.notes, flag(p.builtin)});
        if (!done) return fail(done.error());
    }
    // Platens hold only text and numbers, so apart from the built-in flag their fields are bound
    // as they are.
    for (const PlatenData& p : builtin_platens()) {
        auto done =
            conn.execute(insert_platen, {p.id, p.name, p.category, p.width_mm, p.height_mm, p.margin_left_mm,
                                         p.margin_top_mm, p.margin_right_mm, p.margin_bottom_mm,
                                         p.origin_x_mm, p.origin_y_mm, p.notes, flag(p.builtin)});
        if (!done) return fail(done.error());
    }
    for (const SubstrateData& s : builtin_substrates()) {
        // The print mode is the one text conversion in this loop that can report an error, so it
        // is checked before the row is bound; the category, colour class and cost unit are
        // converted in place.
        auto mode = models::print_mode_text(s.print_mode);
        if (!mode) return fail(mode.error());
        // Sixteen values, with the notes after the built-in flag to match the statement. Thickness
        // and cost pass through optional_real and arrive as NULL for the built-in rows.
        auto done = conn.execute(
            insert_substrate,
            {s.id, s.name, models::substrate_category_text(s.category), *mode,
             models::color_class_text(s.color_class), flag(s.white_underbase_default),
             flag(s.pretreat_required), s.pretreat_notes, s.cure_notes, optional_real(s.max_thickness_mm),
             optional_real(s.cost_per_unit), models::cost_unit_text(s.cost_unit), flag(s.builtin), s.notes,
             s.created_at, s.updated_at});
        if (!done) return fail(done.error());
    }
    // Also reached when every id was already present and nothing was written.
    return {};
}

}  // namespace quorvex::db
