// The program's windows as the desktop shows them: the frame around them,
// what the window manager allows them, their properties as xprop reads them,
// the icon in the panel and the entry in the taskbar.
#pragma once

#include "rig.h"

#include <optional>
#include <string>
#include <vector>

namespace grumpel {

// The whole window as a person sees it: the client area with the frame the
// window manager reports around it (_NET_FRAME_EXTENTS), or, without
// that, the frame window. (A compositing window manager's frame window
// also holds its invisible borders and shadows.)
std::optional<rig::Rect> framed(rig::Rig& r, rig::WindowId w);

// How far the middle of `inner` lies from the middle of `outer`, in pixels
// (halves where a size is odd).
struct Offset {
    double x = 0, y = 0;
};
Offset offCentre(const rig::Rect& inner, const rig::Rect& outer);

// Whether the window manager allows the window _NET_WM_ACTION_<action>.
bool allows(rig::Rig& r, rig::WindowId w, const std::string& action);

// The values of a CARDINAL array property, as xprop reads them from the
// rig's display; empty if the window has no such property.
std::vector<unsigned long> cardinals(const rig::Rig& r, rig::WindowId window, const std::string& property);

// Waits until the program's icon is docked in the panel and visible.
std::optional<rig::TrayIcon> waitIcon(rig::Rig& r, pid_t pid, rig::Millis timeout = rig::Millis(10000));

bool inTaskbar(rig::Rig& r, rig::WindowId w);

}  // namespace grumpel
