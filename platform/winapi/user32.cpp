// user32: windows and their messages, icons, popup menus, and the pointer.
// The layer's windows, icons and menus are tables of handles here (handles.h):
// a message goes to the procedure a window registered, posted ones through
// the binding's queue (qt::post) so that they wait while the GUI thread is
// busy; a window shown or hidden is told so, as its procedure needs (the
// application's own window is the program's presence in the taskbar); a
// popup menu is shown by the binding, and the pointer's place comes from it.
#include "winapi/handles.h"
#include "winapi/winapi.h"

#include "qt/Menus.h"
#include "qt/toolkit.h"

#include <utility>

namespace winapi {
namespace {

struct Window {
    WindowProcedure* procedure;
    bool visible;
};

HandleTable<Window>& windows()
{
    static HandleTable<Window> table;
    return table;
}

HandleTable<const IconImage*>& icons()
{
    static HandleTable<const IconImage*> table;
    return table;
}

HandleTable<const MenuItems*>& menus()
{
    static HandleTable<const MenuItems*> table;
    return table;
}

// While MenuOpenedBy asks, where TrackPopupMenu notes its menu; null otherwise.
HMENU* g_asking = nullptr;

}  // namespace

HWND CreateWindowHandle(WindowProcedure& procedure, bool visible)
{
    return HWND{windows().add({&procedure, visible})};
}

HICON CreateIconHandle(const IconImage& image) { return HICON{icons().add(&image)}; }

std::shared_ptr<const qt::Image> iconImage(HICON icon)
{
    const IconImage* const* image = icons().find(std::uint32_t(icon));
    return image ? (*image)->Image() : nullptr;
}

HMENU CreatePopupMenuHandle(const MenuItems& items) { return HMENU{menus().add(&items)}; }

std::vector<qt::MenuEntry> menuEntries(HMENU menu)
{
    const MenuItems* const* items = menus().find(std::uint32_t(menu));
    return items ? (*items)->Entries() : std::vector<qt::MenuEntry>{};
}

HMENU MenuOpenedBy(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    HMENU opened{0};
    struct Restore {
        HMENU* previous;
        ~Restore() { g_asking = previous; }
    } restore{std::exchange(g_asking, &opened)};
    SendMessageA(hWnd, Msg, wParam, lParam);
    return opened;
}

}  // namespace winapi

using winapi::windows;

// SendMessageA (user32)
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    winapi::Window* w = windows().find(std::uint32_t(hWnd));
    if (!w)
        return 0;
    TMessage m{Msg, wParam, lParam, 0};
    w->procedure->WindowProc(m);
    return m.Result;
}

// PostMessageA (user32)
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(hWnd))
        return FALSE;
    qt::post([=] { SendMessageA(hWnd, Msg, wParam, lParam); });
    return TRUE;
}

// PostQuitMessage (user32)
void PostQuitMessage(int nExitCode) { qt::quit(nExitCode); }

// IsWindow (user32)
BOOL IsWindow(HWND hWnd) { return windows().find(std::uint32_t(hWnd)) ? TRUE : FALSE; }

// IsWindowVisible (user32)
BOOL IsWindowVisible(HWND hWnd)
{
    const winapi::Window* w = windows().find(std::uint32_t(hWnd));
    return w && w->visible ? TRUE : FALSE;
}

// DestroyWindow (user32)
BOOL DestroyWindow(HWND hWnd)
{
    if (!IsWindow(hWnd))
        return FALSE;
    windows().remove(std::uint32_t(hWnd));
    return TRUE;
}

// ShowWindow (user32)
BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    // The program shows and hides the application's own window with it; the
    // two commands it uses are the ones taken.
    winapi::Window* w = windows().find(std::uint32_t(hWnd));
    if (!w || (nCmdShow != SW_HIDE && nCmdShow != SW_SHOWNORMAL))
        return FALSE;
    const bool was = w->visible;
    w->visible = nCmdShow == SW_SHOWNORMAL;
    if (w->visible != was)
        SendMessageA(hWnd, WM_SHOWWINDOW, w->visible ? TRUE : FALSE, 0);
    return was ? TRUE : FALSE;
}

// GetCursorPos (user32)
BOOL GetCursorPos(POINT* lpPoint)
{
    if (!lpPoint)
        return FALSE;
    int x = 0, y = 0;
    qt::cursorPos(x, y);
    lpPoint->x = x;
    lpPoint->y = y;
    return TRUE;
}

// TrackPopupMenu (user32)
BOOL TrackPopupMenu(HMENU hMenu, UINT, int x, int y, int, HWND, const RECT*)
{
    if (!winapi::menus().find(std::uint32_t(hMenu)))
        return FALSE;
    if (winapi::g_asking) {
        *winapi::g_asking = hMenu;  // asked which menu opens, not to open it
        return TRUE;
    }
    qt::popupMenu(winapi::menuEntries(hMenu), x, y);
    return TRUE;
}

// DestroyMenu (user32)
BOOL DestroyMenu(HMENU hMenu)
{
    if (!winapi::menus().find(std::uint32_t(hMenu)))
        return FALSE;
    winapi::menus().remove(std::uint32_t(hMenu));
    return TRUE;
}

// DestroyIcon (user32)
BOOL DestroyIcon(HICON hIcon)
{
    if (!winapi::icons().find(std::uint32_t(hIcon)))
        return FALSE;
    winapi::icons().remove(std::uint32_t(hIcon));
    return TRUE;
}
