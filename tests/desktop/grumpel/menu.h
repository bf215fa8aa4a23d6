// The quote menu as a person works it: its items, opening it with the right
// button, walking it with the keyboard; the program's popups (the menu, its
// submenus, tooltips) and its other windows as they come up.
#pragma once

#include "grumpel/program.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace grumpel {

// The top-level items of the quote menu in display order, separators left
// out, as the keyboard walks them.
const std::vector<std::string>& topItems();
const std::vector<std::string>& subItems(const std::string& submenu);

// A right-button click (press, then release) at a point, as a person makes
// it; the time just before the release.
rig::TimePoint rightClick(rig::Rig& r, rig::Point p);

// A menu or tooltip of the program: an override-redirect window on the
// root (the docked icon is override-redirect too, but lives in the panel).
bool isPopupOf(rig::Rig& r, pid_t pid, rig::WindowId w);
bool isTooltip(rig::Rig& r, rig::WindowId w);

enum class Popup { Menu, MenuOrTooltip };

// The first popup of the program mapped since `since`: a menu (the quote
// menu or a submenu), or with MenuOrTooltip a tooltip too.
std::optional<rig::MappedWindow> waitPopup(rig::Rig& r, pid_t pid, rig::TimePoint since, rig::Millis timeout,
                                           Popup kind = Popup::Menu);

// Rests the pointer on `p`, coming from a few pixels away as a hand
// settles, and waits for a tooltip of the program mapped since then, drawn
// and settled; nullopt if none comes within `timeout`.
std::optional<rig::MappedWindow> restForTooltip(rig::Rig& r, pid_t pid, rig::Point p,
                                                rig::Millis timeout = rig::Millis(4000));

// Whether `w` is the program's quote menu: an override-redirect popup of its
// process at least a few items tall, so that a submenu or a tooltip is never
// taken for it; its tray icon is override-redirect too, and is left out.
bool isQuoteMenu(rig::Rig& r, pid_t pid, rig::WindowId w);

// Waits until an open menu has the keyboard, and is drawn and settled, as
// a person sees it before reaching for the keys. A menu takes the keyboard
// by a grab a moment after it is mapped; keys sent before then go to the
// window with the focus, which is none of the program's while its window is
// hidden: those keys are lost, and a Return that follows closes the menu
// with nothing chosen. Gives up waiting for the grab after 2 s.
void awaitKeys(rig::Rig& r, const rig::MappedWindow& menu);

// Waits for the quote menu to be on screen, ready for the keys (awaitKeys),
// and returns it.
std::optional<rig::MappedWindow> waitMenu(rig::Rig& r, const Running& run, rig::TimePoint since,
                                          rig::Millis timeout = rig::Millis(3000));

// With a menu open, walks to an item by keyboard, leaving it highlighted:
// {"Exit"} or {"Comebacks", "Ow, That Hurts..."}; into a submenu it waits
// for the submenu to come up before walking it. False for an item the menu
// does not have.
bool walkTo(rig::Rig& r, const std::vector<std::string>& path);
// Walks to the item and chooses it with Return; the time just before the
// Return.
rig::TimePoint choose(rig::Rig& r, const std::vector<std::string>& path);

// Right-clicks at a point and waits for the program's menu (or a tooltip),
// ready for the keys (awaitKeys).
std::optional<rig::MappedWindow> openMenuAt(rig::Rig& r, const Running& run, rig::Point p);

// A managed window of the program with this title, mapped since `since`.
std::optional<rig::MappedWindow> waitTitled(rig::Rig& r, pid_t pid, const std::string& title, rig::TimePoint since,
                                            rig::Millis timeout = rig::Millis(5000));

// Chooses About from the menu opened at `p` and waits for the box, with the
// keyboard's focus and drawn. `chosen` gets the time of the choice.
std::optional<rig::MappedWindow> openAbout(rig::Rig& r, const Running& run, rig::Point p,
                                           rig::TimePoint* chosen = nullptr);

// The clicks over the tray icon that open nothing, as a person makes them.
struct IconClick {
    const char* name;
    std::function<void(rig::Desktop&, rig::Point)> act;
};
const std::vector<IconClick>& clicksThatOpenNothing();

}  // namespace grumpel
