#pragma once
// The native menu as data: six submenus of program items (an identifier the front end receives
// in the "menu" event) and the platform's standard items. The shells turn it into widgets.
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::lib {

enum class StandardItem {
    About,
    Services,
    Hide,
    HideOthers,
    ShowAll,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Minimize,
    CloseWindow
};

struct MenuItem {
    enum class Kind { Program, Standard, Separator };
    Kind kind = Kind::Program;
    std::string_view label;        // program items; standard items use the platform's label
    std::string_view id;           // program items
    std::string_view accelerator;  // "CmdOrCtrl+Q" notation; empty for none
    StandardItem standard = StandardItem::About;
};

struct Submenu {
    std::string_view title;
    std::vector<MenuItem> items;
};

// The menu bar in order. On Linux the macOS-only standard items (services, hide, hide others,
// show all) and the separators that only framed them are left out.
std::vector<Submenu> application_menu(bool macos_items = false);

// "CmdOrCtrl+," -> "<Primary>comma": the accelerator in GTK's notation; empty when unknown.
std::string gtk_accelerator(std::string_view accelerator);

}  // namespace quorvex::lib
