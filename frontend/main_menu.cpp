/*
 * Builds the menu tree as plain values: command() makes the leaves, makeSubmenu() wraps a list of
 * them under a titled parent, and makeMainMenu() assembles File, Edit and Window in that order.
 * Both helpers pass titles through localized(), so callers hand over the English text.
 */
#include "frontend/main_menu.h"

#include "frontend/localization.h"

namespace ravo {
namespace {

platform::MenuItem command(const char* title, const char* action, const char* key, bool shift = false) {
    platform::MenuItem item;
    item.title = localized(title);
    item.action = action;
    item.keyEquivalent = key;
    // Command is always in the mask and shift is added on request: Redo is Command-Shift-Z beside
    // Undo's Command-Z.
    item.keyEquivalentModifierMask =
        platform::ModifierFlag::command | (shift ? platform::ModifierFlag::shift : std::uint64_t{0});
    return item;
}

}  // namespace

platform::MenuItem makeSubmenu(const std::string& title, std::vector<platform::MenuItem> items) {
    platform::MenuItem parent;
    parent.title = localized(title);
    parent.submenu = std::make_shared<platform::Menu>();
    parent.submenu->title = parent.title;
    parent.submenu->items = std::move(items);
    return parent;
}

platform::Menu makeMainMenu(std::shared_ptr<platform::Menu>& windowsMenu) {
    platform::Menu menu;
    menu.items.push_back(makeSubmenu(localizable("File"), {command(localizable("Close"), "performClose:", "w")}));
    menu.items.push_back(makeSubmenu(localizable("Edit"),
                                     {command(localizable("Undo"), "undo:", "z"),
                                      command(localizable("Redo"), "redo:", "z", true), platform::MenuItem::separator(),
                                      command(localizable("Cut"), "cut:", "x"), command(localizable("Copy"), "copy:", "c"),
                                      command(localizable("Paste"), "paste:", "v"),
                                      command(localizable("Select All"), "selectAll:", "a")}));
    menu.items.push_back(
        makeSubmenu(localizable("Window"), {command(localizable("Minimize"), "performMiniaturize:", "m")}));
    // Window must stay the last item pushed, because back() picks the submenu that the caller then
    // shares with the menu.
    windowsMenu = menu.items.back().submenu;
    return menu;
}

}  // namespace ravo
