/*
 * Describes the application's menu bar as plain data and translates its shortcuts into GTK's
 * notation. Each entry is a program item with a string id, a standard item named by an enum value,
 * or a separator, and small helpers build the three kinds. Nothing here shows a menu or handles a
 * choice. Shortcuts are written once in the "CmdOrCtrl+" form, which `gtk_accelerator` converts.
 */
#include "lib/menu.h"

#include <cctype>

#include "base/text.h"
#include "config/app_config.h"

namespace quorvex::lib {
namespace {

MenuItem item(std::string_view label, std::string_view id, std::string_view accelerator = {}) {
    // `StandardItem::About` only fills the last field; `Kind::Program` marks the entry as one
    // known by its id. Without an accelerator the field stays empty.
    return {MenuItem::Kind::Program, label, id, accelerator, StandardItem::About};
}
MenuItem standard(StandardItem which) {
    return {MenuItem::Kind::Standard, {}, {}, {}, which};
}
MenuItem separator() {
    // Here too About is a filler, so `kind` must be checked before the standard item is read.
    return {MenuItem::Kind::Separator, {}, {}, {}, StandardItem::About};
}

}  // namespace

std::vector<Submenu> application_menu(bool macos_items) {
    // The escapes in the labels are the UTF-8 bytes of the ellipsis. Each ends its literal, as a
    // following letter from a to f or a digit would be read as part of the last hex escape.
    std::vector<MenuItem> app{
        standard(StandardItem::About),
        separator(),
        item("Settings\xe2\x80\xa6", "settings.open", "CmdOrCtrl+,"),
        item("Check for Updates\xe2\x80\xa6", "settings.updates"),
        separator(),
    };
    // Inserted after the closing separator and ending with one of its own, so Quit stands apart
    // either way. The menu has 6 entries without this block and 12 with it.
    if (macos_items) {
        app.insert(app.end(),
                   {standard(StandardItem::Services), separator(), standard(StandardItem::Hide),
                    standard(StandardItem::HideOthers), standard(StandardItem::ShowAll), separator()});
    }
    app.push_back(item("Quit Quorvex Redozu Vizera", "app.quit", "CmdOrCtrl+Q"));

    return {
        {config::product_name, app},
        {"File",
         {item("Import Artwork\xe2\x80\xa6", "file.import"), separator(),
          item("Open Design\xe2\x80\xa6", "design.open"), item("Save Design", "design.save"), separator(),
          item("Open Job\xe2\x80\xa6", "project.open"), item("Save Job As\xe2\x80\xa6", "project.save"),
          separator(), item("Export Diagnostics\xe2\x80\xa6", "diagnostics.export"), separator(),
          standard(StandardItem::CloseWindow)}},
        {"Edit",
         {standard(StandardItem::Undo), standard(StandardItem::Redo), separator(),
          standard(StandardItem::Cut), standard(StandardItem::Copy), standard(StandardItem::Paste),
          standard(StandardItem::SelectAll)}},
        {"View",
         {item("Shop Overview", "workspace.overview"),
          item("Redozu Vizera", "workspace.design"),
          item("Print Lab", "workspace.prepare"),
          item("Platen Camera", "workspace.camera"),
          item("AI Studio", "workspace.ai"),
          item("DTG Studio", "workspace.dtg"),
          item("DTF Studio", "workspace.dtf"),
          item("UV Studio", "workspace.uv"),
          item("Sublimation Studio", "workspace.sublimation"),
          item("Cut Studio", "workspace.cut"),
          item("Laser Studio", "workspace.laser"),
          item("3D Workspace", "workspace.3d"),
          item("Embroidery", "workspace.stitch"),
          item("Production Center", "workspace.operate"),
          separator(),
          item("Zoom In", "view.zoomIn", "CmdOrCtrl+="),
          item("Zoom Out", "view.zoomOut", "CmdOrCtrl+-"),
          item("Actual Size", "view.zoomReset", "CmdOrCtrl+0"),
          separator(),
          item("Millimetres", "unit.mm"),
          item("Centimetres", "unit.cm"),
          item("Inches", "unit.in"),
          separator(),
          item("Simple", "mode.SIMPLE"),
          item("Pro", "mode.PRO"),
          item("Technician", "mode.TECHNICIAN")}},
        {"Machine",
         {item("Add a Machine\xe2\x80\xa6", "machine.add"),
          item("Choose Workspace\xe2\x80\xa6", "machine.workspace")}},
        {"Window", {standard(StandardItem::Minimize), separator(), standard(StandardItem::CloseWindow)}},
    };
}

std::string gtk_accelerator(std::string_view accelerator) {
    constexpr std::string_view prefix = "CmdOrCtrl+";
    // `substr` shortens its count for a short text, so an empty accelerator fails the comparison
    // instead of throwing. It gives an empty result, as does any other prefix.
    if (accelerator.substr(0, prefix.size()) != prefix) return {};
    std::string_view key = accelerator.substr(prefix.size());
    std::string name;
    // GTK knows punctuation keys by name, so "CmdOrCtrl+," becomes "<Primary>comma".
    if (key == ",") {
        name = "comma";
    } else if (key == "=") {
        name = "equal";
    } else if (key == "-") {
        // The cast matters because `isalnum` is undefined for negative values, which a plain
        // `char` may hold. "CmdOrCtrl+Q" becomes "<Primary>q", while "CmdOrCtrl+Shift+S" leaves a
        // key of seven characters and gives an empty result.
        name = "minus";
    } else if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        name = ascii_lower(key);
    } else {
        return {};
    }
    return "<Primary>" + name;
}

}  // namespace quorvex::lib
