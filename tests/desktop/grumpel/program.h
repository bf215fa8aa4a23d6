// The real Grumpel on the rig: where the executable and the original
// pictures and clips are, the window's design place and size, starting it,
// and its portrait as it shows on the screen.
#pragma once

#include "testkit/rig.h"

#include <QImage>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace grumpel {

std::string executable();  // the program just built
std::filesystem::path source(const std::string& relative);  // a file of the source tree

// The portraits as the program embeds them (RGB32), and a clip by resource name.
QImage portrait(const std::string& name);
// The program's icon as it embeds it, 32 x 32, with its transparent parts
// (ARGB32), as Qt's own reader decodes the file.
QImage icon();
rig::Clip clip(const std::string& name);

// The design position and client size of the main window.
constexpr int kLeft = 622, kTop = 191, kClientWidth = 104, kClientHeight = 89;

struct Running {
    std::unique_ptr<rig::Program> program;
    rig::WindowId window = 0;  // the main window's client window; 0 if none came
    rig::TimePoint mapped;     // when it became visible: its MapNotify or its frame's, the later
    rig::TimePoint mapNotify;  // the MapNotify of the window itself
};

// Starts `argv` on the rig and waits up to `timeout` until its window is
// viewable; says so when none comes (the program runs on).
Running start(rig::Rig& r, std::vector<std::string> argv, rig::ProgramOptions options = {},
              rig::Millis timeout = rig::Millis(10000));
// Starts the Grumpel at `exe` (an installed one, say).
Running start(rig::Rig& r, const std::string& exe, rig::ProgramOptions options = {});
// Starts the Grumpel just built.
Running start(rig::Rig& r, rig::ProgramOptions options = {});

// The program's sound service: its child process named grumpel-sound,
// waited for up to `timeout`; nothing where there is none.
std::optional<pid_t> soundServiceOf(pid_t program, rig::Millis timeout = rig::Millis(5000));

// True when the window's client area shows exactly `portrait`, drawn
// unscaled in its middle; the area as grabbed goes to `shot`.
bool showsPortrait(rig::Rig& r, rig::WindowId window, const QImage& portrait, QImage* shot = nullptr);
// Waits until the window shows `portrait`; when it was first seen.
std::optional<rig::TimePoint> waitPortrait(rig::Rig& r, rig::WindowId window, const QImage& portrait,
                                           rig::Millis timeout, QImage* shot = nullptr);

}  // namespace grumpel
