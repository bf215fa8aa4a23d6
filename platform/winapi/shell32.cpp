// shell32: Shell_NotifyIconA, the notification area. Each icon the program
// adds is a record here and, once the message loop has docked it, one of the
// binding's tray icons (qt/tray.h). Mouse events over the icon come back to
// the record's window as its callback message, the mouse message in LParam,
// posted like any other message.
//
// A StatusNotifierItem host draws the icon's menu by itself, from a menu the
// icon exports, and never says when the right button came up. The menu it
// gets is the one the record's window opens when told of that release
// (winapi::MenuOpenedBy).
#include "winapi/handles.h"
#include "winapi/winapi.h"

#include "qt/Forms.h"
#include "qt/toolkit.h"
#include "qt/tray.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct TrayEntry {
    HWND window;
    UINT id;
    UINT callback = 0;
    HICON iconHandle{0};
    std::string tip;
    struct Undock {
        void operator()(qt::TrayIcon* icon) const { qt::destroyTrayIcon(icon); }
    };
    std::unique_ptr<qt::TrayIcon, Undock> icon;  // made from the message loop
};

// The icons the program has added. Never destroyed: exit handlers that run
// when the display goes away must not take Qt objects down with them.
std::vector<std::unique_ptr<TrayEntry>>& entries()
{
    static auto* list = new std::vector<std::unique_ptr<TrayEntry>>;
    return *list;
}

TrayEntry* find(HWND window, UINT id)
{
    for (auto& e : entries())
        if (e->window == window && e->id == id)
            return e.get();
    return nullptr;
}

UINT mouseMessage(qt::TrayMouse m)
{
    switch (m) {
    case qt::TrayMouse::LeftDown: return WM_LBUTTONDOWN;
    case qt::TrayMouse::LeftUp: return WM_LBUTTONUP;
    case qt::TrayMouse::LeftDouble: return WM_LBUTTONDBLCLK;
    case qt::TrayMouse::RightDown: return WM_RBUTTONDOWN;
    case qt::TrayMouse::RightUp: return WM_RBUTTONUP;
    case qt::TrayMouse::RightDouble: return WM_RBUTTONDBLCLK;
    case qt::TrayMouse::MiddleDown: return WM_MBUTTONDOWN;
    case qt::TrayMouse::MiddleUp: return WM_MBUTTONUP;
    case qt::TrayMouse::MiddleDouble: return WM_MBUTTONDBLCLK;
    }
    return WM_MOUSEMOVE;
}

// The menu the record's window opens in answer to the right button's
// release over the icon, as it stands now; none without a callback message.
std::vector<qt::MenuEntry> menuOpenedBy(const TrayEntry& entry)
{
    if (!entry.callback)
        return {};
    return winapi::menuEntries(
        winapi::MenuOpenedBy(entry.window, entry.callback, WPARAM(entry.id), LPARAM(WM_RBUTTONUP)));
}

// Makes the icon in the notification area.
void dock(HWND window, UINT id)
{
    TrayEntry* entry = find(window, id);
    if (!entry || entry->icon)
        return;  // deleted meanwhile, or already there
    entry->icon.reset(qt::createTrayIcon([entry](qt::TrayMouse m) {
        if (entry->callback)
            PostMessageA(entry->window, entry->callback, WPARAM(entry->id), LPARAM(mouseMessage(m)));
    }));
    qt::TrayIcon* docked = entry->icon.get();
    qt::exportTrayMenu(docked, [entry] { return menuOpenedBy(*entry); });
    qt::setTrayIconImage(docked, winapi::iconImage(entry->iconHandle));
    qt::setTrayToolTip(docked, entry->tip);
    qt::showTrayIcon(docked);
}

}  // namespace

// Shell_NotifyIconA (shell32)
BOOL Shell_NotifyIconA(DWORD dwMessage, NOTIFYICONDATAA* lpData)
{
    if (!lpData || lpData->cbSize < sizeof(NOTIFYICONDATAA) || !qt::started())
        return FALSE;
    TrayEntry* existing = find(lpData->hWnd, lpData->uID);
    switch (dwMessage) {
    case NIM_ADD: {
        if (existing)
            return FALSE;
        auto e = std::make_unique<TrayEntry>();
        e->window = lpData->hWnd;
        e->id = lpData->uID;
        if (lpData->uFlags & NIF_MESSAGE)
            e->callback = lpData->uCallbackMessage;
        if (lpData->uFlags & NIF_ICON)
            e->iconHandle = lpData->hIcon;
        if (lpData->uFlags & NIF_TIP)
            e->tip.assign(lpData->szTip, strnlen(lpData->szTip, sizeof lpData->szTip));
        entries().push_back(std::move(e));
        const HWND window = lpData->hWnd;
        const UINT id = lpData->uID;
        // Docked once the window is on the screen: finding the panel's tray
        // takes Qt some milliseconds, which the window's first picture does
        // not wait for.
        qt::postAfterFirstPaint([window, id] { dock(window, id); });
        return TRUE;
    }
    case NIM_DELETE: {
        if (!existing)
            return FALSE;
        std::erase_if(entries(), [existing](const auto& e) { return e.get() == existing; });
        return TRUE;
    }
    default:
        return FALSE;
    }
}
