// The Qt side of the menus, private to the binding: a QMenu filled from the
// components' picture of a menu, for the popup and the notification area.
#pragma once

#include "Menus.h"

#include <functional>

class QAction;
class QMenu;

namespace qt {

// Adds `entries` to `menu`: captions, separators, submenus, and the check
// mark of a checked item. `item` is told of each entry that can be chosen,
// with the action that stands for it.
void fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries,
              const std::function<void(QAction*, const MenuEntry&)>& item);

}  // namespace qt
