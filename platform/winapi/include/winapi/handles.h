// The objects behind the layer's handles, which the Windows layer owns as
// user32 owns its windows: a window registers its procedure, an icon its
// image, a popup menu its items, and the Windows operations reach them
// through the handle alone. Handles are 32-bit values; an unknown or stale
// one finds nothing, so a call with it fails harmlessly.
#pragma once

#include "winapi/winapi.h"

#include "qt/Graphics.h"
#include "qt/Menus.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace winapi {

template <class T>
class HandleTable {
public:
    std::uint32_t add(T object)
    {
        const std::uint32_t h = next_++;
        objects_.emplace(h, std::move(object));
        return h;
    }
    void remove(std::uint32_t handle) { objects_.erase(handle); }
    T* find(std::uint32_t handle)
    {
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::uint32_t, T> objects_;
    std::uint32_t next_ = 1;  // 0 is the null handle; handles are never reused
};

// What a window does with the messages sent or posted to it.
class WindowProcedure {
public:
    virtual void WindowProc(TMessage& Message) = 0;

protected:
    ~WindowProcedure() = default;
};

// A window for the procedure, shown or hidden to begin with; DestroyWindow
// ends it. The procedure outlives its handle.
HWND CreateWindowHandle(WindowProcedure& procedure, bool visible);

// The picture behind an icon handle, as the binding draws it.
class IconImage {
public:
    virtual std::shared_ptr<const qt::Image> Image() const = 0;

protected:
    ~IconImage() = default;
};

HICON CreateIconHandle(const IconImage& image);  // DestroyIcon ends it
std::shared_ptr<const qt::Image> iconImage(HICON icon);  // null for an unknown handle

// The items of a popup menu, as they stand when it is about to show.
class MenuItems {
public:
    virtual std::vector<qt::MenuEntry> Entries() const = 0;

protected:
    ~MenuItems() = default;
};

HMENU CreatePopupMenuHandle(const MenuItems& items);  // DestroyMenu ends it
std::vector<qt::MenuEntry> menuEntries(HMENU menu);   // empty for an unknown handle

// The question a notification area asks of the window whose icon it draws
// with a menu of its own: which popup menu the window opens in answer to
// this message. The message is sent with TrackPopupMenu noting the menu
// instead of showing it; null when the window opens none.
HMENU MenuOpenedBy(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

}  // namespace winapi
