/*
 * Works the tray icon's menu with synthetic pointer and key events, and tells the windows that
 * come up apart by process, override-redirect flag, type and height. The waits take a time read
 * before the action that brings the window up, so a window mapped at once is still found and an
 * older one is not. The item tables turn a label into a number of Down presses, which is right
 * only while the menu holds the keyboard; awaitKeys sees to that before walkTo or choose is
 * called. openAbout runs the whole path from right click to focused window.
 */
#include "grumpel/menu.h"

#include "grumpel/check.h"

#include <algorithm>
#include <map>
#include <thread>

namespace grumpel {

const std::vector<std::string>& topItems()
{
    // The order is part of the contract: walkTo uses an item's index here as its distance in key
    // presses, so an item added to the menu must be added at the same place.
    static const std::vector<std::string> items = {"Show",      "Follow Your Dreams...", "KickAss", "Threats",
                                                   "Comebacks", "Misc", "About Grumpel Says...", "Exit"};
    return items;
}

const std::vector<std::string>& subItems(const std::string& submenu)
{
    static const std::map<std::string, std::vector<std::string>> items = {
        {"KickAss", {"KickAss1", "KickAss2", "KickAss3", "KickAss4"}},
        {"Threats", {"Get Your Bitch Ass...", "I'll Blow Your Head Off...", "Knit Me a Sweater..."}},
        {"Comebacks",
         {"I Would if I Could....", "I'm not Fat...", "Ow, That Hurts...", "Sonnofa...", "Shut the Hell Up...",
          "You Scrawny Weaklings..."}},
        {"Misc", {"Withdrawl...."}},
    };
    // at() throws std::out_of_range for a name without a submenu, such as "Exit".
    return items.at(submenu);
}

rig::TimePoint rightClick(rig::Rig& r, rig::Point p)
{
    auto& d = r.desktop();
    d.movePointer(p);
    d.press(3);
    std::this_thread::sleep_for(rig::Millis(40));  // a person's click holds the button that long
    // Read before the release is sent, so that a delay measured from it takes in the whole
    // reaction to the release.
    const auto released = rig::Clock::now();
    d.release(3);
    return released;
}

bool isPopupOf(rig::Rig& r, pid_t pid, rig::WindowId w)
{
    auto& d = r.desktop();
    return d.pidOf(w) == pid && d.isOverrideRedirect(w) && d.parent(w) == d.root();
}

bool isTooltip(rig::Rig& r, rig::WindowId w)
{
    const auto types = r.desktop().atoms(w, "_NET_WM_WINDOW_TYPE");
    return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_TOOLTIP") != types.end();
}

std::optional<rig::MappedWindow> waitPopup(rig::Rig& r, pid_t pid, rig::TimePoint since, rig::Millis timeout,
                                           Popup kind)
{
    // With Popup::Menu a tooltip that comes up first is passed over and the wait goes on for a
    // menu.
    return r.desktop().waitMapped(
        [&](rig::WindowId w) { return isPopupOf(r, pid, w) && (kind == Popup::MenuOrTooltip || !isTooltip(r, w)); },
        timeout, since);
}

std::optional<rig::MappedWindow> restForTooltip(rig::Rig& r, pid_t pid, rig::Point p, rig::Millis timeout)
{
    auto& d = r.desktop();
    // Starting 3 pixels off makes the second move a real motion even when the pointer already sat
    // on `p`.
    d.movePointer(p.x - 3, p.y - 3);
    std::this_thread::sleep_for(rig::Millis(50));  // coming to rest, as a hand does
    // Read between the two moves: a tooltip raised by the approach alone is older than this and
    // does not count.
    const auto rest = rig::Clock::now();
    d.movePointer(p);
    auto tip = d.waitMapped([&](rig::WindowId w) { return isPopupOf(r, pid, w) && isTooltip(r, w); }, timeout, rest);
    // A tooltip gone again before its geometry is read is still returned, just without the wait
    // for it to settle.
    if (tip)
        if (const auto g = d.geometry(tip->window))
            d.waitStable(*g, rig::Millis(150), rig::Millis(3000));
    return tip;
}

bool isQuoteMenu(rig::Rig& r, pid_t pid, rig::WindowId w)
{
    auto& d = r.desktop();
    if (!d.isOverrideRedirect(w) || d.pidOf(w) != pid)
        return false;
    // A docked icon passes both tests above, so it is left out by its window id, whatever its
    // height.
    for (const auto& icon : d.trayIcons())
        if (icon.window == w)
            return false;
    const auto g = d.geometry(w);
    // A window without readable geometry is no menu; the limit is inclusive, so 150 pixels pass
    // and 149 do not.
    return g && g->height >= 150;
}

void awaitKeys(rig::Rig& r, const rig::MappedWindow& menu)
{
    auto& d = r.desktop();
    // Both waits here are bounded and their outcome is not passed on: a caller goes on after them
    // either way.
    d.waitKeyboardGrab(menu.window, rig::Millis(2000), menu.mapped);
    if (const auto g = d.geometry(menu.window))
        d.waitStable(*g, rig::Millis(100), rig::Millis(2000));
}

std::optional<rig::MappedWindow> waitMenu(rig::Rig& r, const Running& run, rig::TimePoint since, rig::Millis timeout)
{
    const auto pid = run.program->pid();
    auto menu = r.desktop().waitMapped([&](rig::WindowId w) { return isQuoteMenu(r, pid, w); }, timeout, since);
    if (menu)
        awaitKeys(r, *menu);
    return menu;
}

namespace {

// Sends nothing for n = 0, which the first item of a submenu relies on.
void downs(rig::Desktop& d, long n)
{
    for (long i = 0; i < n; ++i) {
        d.key("Down");
        std::this_thread::sleep_for(rig::Millis(15));  // a quick typist's pace
    }
}

}  // namespace

// The presses are relative, so the menu must be freshly opened with nothing highlighted; a second
// walk in the same menu would start where the first one ended. An empty path throws from at(0).
bool walkTo(rig::Rig& r, const std::vector<std::string>& path)
{
    auto& d = r.desktop();
    const auto& top = topItems();
    const auto at = std::find(top.begin(), top.end(), path.at(0));
    if (!check(at != top.end(), "no item " + path.at(0) + " in the menu"))
        return false;
    // Nothing is highlighted at first and the first Down lands on "Show", hence the + 1: "Show"
    // (index 0) takes one press, "Comebacks" (index 4) five, "Exit" (index 7) eight.
    downs(d, at - top.begin() + 1);
    if (path.size() > 1) {
        const auto& sub = subItems(path[0]);
        const auto s = std::find(sub.begin(), sub.end(), path.at(1));
        // Checked before Right is pressed, so an unknown item leaves the submenu closed.
        if (!check(s != sub.end(), "no item " + path.at(1) + " in " + path[0]))
            return false;
        // Right opens the submenu on its first item: a popup of whoever
        // draws the menu, the only one to come up now.
        const auto asked = rig::Clock::now();
        d.key("Right");
        d.waitMapped([&](rig::WindowId w) { return d.isOverrideRedirect(w) && d.parent(w) == d.root(); },
                     rig::Millis(2000), asked);
        // No + 1 here, as the first item is already highlighted: "Ow, That Hurts..." has index 2
        // and takes two presses.
        downs(d, s - sub.begin());
    }
    return true;
}

rig::TimePoint choose(rig::Rig& r, const std::vector<std::string>& path)
{
    walkTo(r, path);
    // Read after the walk, whose pauses would otherwise count in a measured delay: the eight
    // presses to "Exit" alone take at least 120 ms.
    const auto chosen = rig::Clock::now();
    r.desktop().key("Return");
    return chosen;
}

std::optional<rig::MappedWindow> openMenuAt(rig::Rig& r, const Running& run, rig::Point p)
{
    // Read before the press, since a menu may come up on the press or only on the release.
    const auto t = rig::Clock::now();
    rightClick(r, p);
    auto menu = waitPopup(r, run.program->pid(), t, rig::Millis(3000), Popup::MenuOrTooltip);
    // A tooltip takes no keyboard grab, so awaitKeys would sit out its full 2 s on one; it only
    // has to be drawn.
    if (menu && !isTooltip(r, menu->window))
        awaitKeys(r, *menu);
    else if (menu)
        r.desktop().waitStable(*r.desktop().geometry(menu->window), rig::Millis(100), rig::Millis(2000));
    return menu;
}

std::optional<rig::MappedWindow> waitTitled(rig::Rig& r, pid_t pid, const std::string& title, rig::TimePoint since,
                                            rig::Millis timeout)
{
    auto& d = r.desktop();
    return d.waitMapped(
        [&](rig::WindowId w) {
            if (d.pidOf(w) != pid || d.isOverrideRedirect(w) || d.title(w) != title)
                return false;
            // Being mapped is not enough: the window manager must also list the window among its
            // clients.
            auto list = d.clientList();
            return std::find(list.begin(), list.end(), w) != list.end();
        },
        timeout, since);
}

std::optional<rig::MappedWindow> openAbout(rig::Rig& r, const Running& run, rig::Point p, rig::TimePoint* chosen)
{
    auto& d = r.desktop();
    const auto menu = openMenuAt(r, run, p);
    if (!check(menu.has_value(), "no menu"))
        return std::nullopt;
    // Read before the first key goes out, so the box cannot be mapped ahead of it.
    const auto t = rig::Clock::now();
    if (chosen)
        *chosen = t;
    choose(r, {"About Grumpel Says..."});
    auto box = waitTitled(r, run.program->pid(), "About", t);
    if (check(box.has_value(), "no About box")) {
        // A missing focus is reported, but the box is still returned and the caller can go on with
        // it.
        check(rig::waitUntil([&] { return d.activeWindow() == box->window; }, rig::Millis(3000)),
              "the About box did not take the focus");
        d.waitStable(*d.geometry(box->window), rig::Millis(100), rig::Millis(2000));
    }
    return box;
}

const std::vector<IconClick>& clicksThatOpenNothing()
{
    static const std::vector<IconClick> clicks = {
        {"left click", [](rig::Desktop& d, rig::Point p) { d.click(p, 1); }},
        {"left double-click", [](rig::Desktop& d, rig::Point p) { d.doubleClick(p.x, p.y, 1); }},
        {"two left clicks apart", [](rig::Desktop& d, rig::Point p) {
             d.click(p, 1);
             // Long enough that the two clicks are not taken for a double-click.
             std::this_thread::sleep_for(rig::Millis(700));
             d.click(p, 1);
         }},
        {"middle click", [](rig::Desktop& d, rig::Point p) { d.click(p, 2); }},
    };
    return clicks;
}

}  // namespace grumpel
