/*
 * Checks the application menu as plain data, without a window. One test flattens the submenus into
 * rows and compares them, order included, with a full expected list, both with and without the
 * macOS items. Another walks the unflattened menus to check titles, standard items and separators
 * for Linux. The last one covers the translation of accelerators into GTK notation, which works on
 * strings alone.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lib/menu.h"

namespace quorvex::lib {
namespace {

// One row per program item: submenu, label, identifier, accelerator.
struct Row {
    std::string menu, label, id, accel;
    // The defaulted comparison covers all four strings, so whole vectors of rows can be compared
    // and one changed label, identifier or shortcut fails the test.
    bool operator==(const Row&) const = default;
};

// Walks submenus and items in their given order and drops separators and standard items. The
// position of a row therefore reflects the menu order, while the place of a separator is invisible
// here and is checked by the next test.
std::vector<Row> program_rows(const std::vector<Submenu>& menus) {
    std::vector<Row> rows;
    for (const auto& m : menus) {
        for (const auto& item : m.items) {
            if (item.kind == MenuItem::Kind::Program) {
                rows.push_back({std::string(m.title), std::string(item.label), std::string(item.id),
                                std::string(item.accelerator)});
            }
        }
    }
    return rows;
}

TEST(Menu, ProgramItemsInOrderWithTheirIdentifiersAndShortcuts) {
    const std::string app = "Quorvex Redozu Vizera";
    // An empty last field means that the item has no shortcut. The escaped bytes at the end of
    // some labels are the UTF-8 form of the ellipsis character, so three dots in a label would not
    // match.
    const std::vector<Row> expected{
        {app, "Settings\xe2\x80\xa6", "settings.open", "CmdOrCtrl+,"},
        {app, "Check for Updates\xe2\x80\xa6", "settings.updates", ""},
        {app, "Quit Quorvex Redozu Vizera", "app.quit", "CmdOrCtrl+Q"},
        {"File", "Import Artwork\xe2\x80\xa6", "file.import", ""},
        {"File", "Open Design\xe2\x80\xa6", "design.open", ""},
        {"File", "Save Design", "design.save", ""},
        {"File", "Open Job\xe2\x80\xa6", "project.open", ""},
        {"File", "Save Job As\xe2\x80\xa6", "project.save", ""},
        {"File", "Export Diagnostics\xe2\x80\xa6", "diagnostics.export", ""},
        {"View", "Shop Overview", "workspace.overview", ""},
        {"View", "Redozu Vizera", "workspace.design", ""},
        {"View", "Print Lab", "workspace.prepare", ""},
        {"View", "Platen Camera", "workspace.camera", ""},
        {"View", "AI Studio", "workspace.ai", ""},
        {"View", "DTG Studio", "workspace.dtg", ""},
        {"View", "DTF Studio", "workspace.dtf", ""},
        {"View", "UV Studio", "workspace.uv", ""},
        {"View", "Sublimation Studio", "workspace.sublimation", ""},
        {"View", "Cut Studio", "workspace.cut", ""},
        {"View", "Laser Studio", "workspace.laser", ""},
        {"View", "3D Workspace", "workspace.3d", ""},
        {"View", "Embroidery", "workspace.stitch", ""},
        {"View", "Production Center", "workspace.operate", ""},
        {"View", "Zoom In", "view.zoomIn", "CmdOrCtrl+="},
        {"View", "Zoom Out", "view.zoomOut", "CmdOrCtrl+-"},
        {"View", "Actual Size", "view.zoomReset", "CmdOrCtrl+0"},
        {"View", "Millimetres", "unit.mm", ""},
        {"View", "Centimetres", "unit.cm", ""},
        {"View", "Inches", "unit.in", ""},
        {"View", "Simple", "mode.SIMPLE", ""},
        {"View", "Pro", "mode.PRO", ""},
        {"View", "Technician", "mode.TECHNICIAN", ""},
        {"Machine", "Add a Machine\xe2\x80\xa6", "machine.add", ""},
        {"Machine", "Choose Workspace\xe2\x80\xa6", "machine.workspace", ""},
    };
    // The call without an argument must give the same program rows as the call with true, so the
    // identifiers the front end receives do not depend on the platform.
    EXPECT_EQ(program_rows(application_menu()), expected);
    EXPECT_EQ(program_rows(application_menu(true)), expected) << "the macOS items are standard ones";
}

// Uses the default argument, which leaves out the macOS items. Titles are compared in order, so a
// moved submenu fails as well as a missing one.
TEST(Menu, SixSubmenusAndNoMacOnlyItemsOnLinux) {
    const auto menus = application_menu();
    std::vector<std::string> titles;
    for (const auto& m : menus) titles.emplace_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Quorvex Redozu Vizera", "File", "Edit", "View", "Machine",
                                                "Window"}));
    for (const auto& m : menus) {
        for (std::size_t i = 0; i < m.items.size(); ++i) {
            const auto& item = m.items[i];
            if (item.kind == MenuItem::Kind::Standard) {
                // Only Standard items are looked at, because the standard field is meaningful for
                // that kind. A count of 0 says that the item is none of the four listed.
                EXPECT_TRUE(std::set<StandardItem>({StandardItem::Services, StandardItem::Hide,
                                                    StandardItem::HideOthers, StandardItem::ShowAll})
                                .count(item.standard) == 0);
            }
            // No separator starts, ends or doubles up once the macOS items are gone.
            if (item.kind == MenuItem::Kind::Separator) {
                // A separator at index 0 would open the submenu, and one at the last index would
                // close it; in a submenu of five items the permitted indexes are 1 to 3.
                EXPECT_GT(i, 0u);
                EXPECT_LT(i + 1, m.items.size());
                EXPECT_NE(m.items[i + 1].kind, MenuItem::Kind::Separator);
            }
        }
    }
}

// Letters become lower case and punctuation becomes a key name, so "CmdOrCtrl+," gives
// "<Primary>comma", while the digit 0 stays as it is. Input outside the supported form, such as
// another modifier or the key F12, gives an empty string instead of a partial accelerator.
TEST(Menu, AcceleratorsInGtkNotation) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"CmdOrCtrl+Q", "<Primary>q"}, Case{"CmdOrCtrl+,", "<Primary>comma"},
                          Case{"CmdOrCtrl+=", "<Primary>equal"}, Case{"CmdOrCtrl+-", "<Primary>minus"},
                          Case{"CmdOrCtrl+0", "<Primary>0"}, Case{"Alt+Q", ""}, Case{"CmdOrCtrl+F12", ""}}) {
        EXPECT_EQ(gtk_accelerator(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace quorvex::lib
