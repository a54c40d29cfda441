#pragma once
// The application's main menu: the standard editing and window commands for
// the program's own windows. Items have no target; each action goes to the
// key window's first responder.

#include <memory>
#include <string>
#include <vector>

#include "platform/input_method/input_method.h"

namespace ravo {

// The top-level item `title` whose submenu (of the same title) holds `items`.
platform::MenuItem makeSubmenu(const std::string& title, std::vector<platform::MenuItem> items);
// Builds the menu; `windowsMenu` becomes its "Window" submenu, where the
// platform lists the open windows.
platform::Menu makeMainMenu(std::shared_ptr<platform::Menu>& windowsMenu);

}  // namespace ravo
