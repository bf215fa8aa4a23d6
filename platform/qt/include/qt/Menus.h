// The binding of the popup menu.
#pragma once

#include "qt/binding.h"

#include <functional>
#include <string>
#include <vector>

namespace qt {

struct MenuEntry {
    std::string caption;  // "&" marks an accelerator key, "&&" shows one ampersand
    bool separator = false;
    bool checked = false;
    std::vector<MenuEntry> items;  // a submenu when not empty
    std::function<void()> chosen;  // what choosing the entry does
};

// Shows the menu at a screen position and returns once it has closed; the
// chosen entry's action runs after the menu has gone.
GRUMPEL_BINDING(void, popupMenu,
                (const std::vector<MenuEntry>& entries, int screenX, int screenY),
                (entries, screenX, screenY))
// Makes the popup ready to show `entries`: its items and its windows, made
// now rather than at its first opening.
GRUMPEL_BINDING(void, preparePopupMenu, (const std::vector<MenuEntry>& entries), (entries))

}  // namespace qt
