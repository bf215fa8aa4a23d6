// The Qt side of the menus, private to the binding: a QMenu filled from the
// components' picture of a menu, for the popup and the notification area.
#pragma once

#include "qt/Menus.h"

#include <functional>

class QAction;
class QMenu;

namespace qt {

// Adds `entries` to `menu`: captions, separators, submenus, and the check
// mark of a checked item. `item` is told of each entry that can be chosen,
// with the action that stands for it.
void fillMenu(QMenu* menu, const std::vector<MenuEntry>& entries,
              const std::function<void(QAction*, const MenuEntry&)>& item);

// Whether `menu` shows `entries` already: the same captions, separators,
// submenus and, with `marks`, check marks, in the same order.
bool menuShows(const QMenu& menu, const std::vector<MenuEntry>& entries, bool marks = true);

// Takes everything out of `menu`, submenus and all.
void emptyMenu(QMenu& menu);

// Gets the fonts and the menus' style ready, so that the first menu opens as
// quickly as later ones; the font configuration is read off the GUI thread
// (warmup.cpp), where a thread can be had.
void warmUpMenus();
// Waits for that thread, before the application object goes.
void endWarmUp();

// What choosing each item does, in the order fillMenu meets the items.
std::vector<std::function<void()>> menuChoices(const std::vector<MenuEntry>& entries);

}  // namespace qt
