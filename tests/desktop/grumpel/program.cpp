/*
 * Starts the program on the rig and loads the pictures, icon and clips of the source tree that its
 * screen and sound are compared with. The build has to define the paths of both the executable and
 * the source tree. The shorter start overloads end in the one taking argv, which fills Running;
 * showsPortrait looks once, and waitPortrait repeats that look until it succeeds or time runs out.
 */
#include "grumpel/program.h"

#include "grumpel/check.h"
#include "rig/process.h"

#include <fstream>
#include <sstream>

#ifndef GRUMPEL_EXE
#error "GRUMPEL_EXE must name the program just built"
#endif
#ifndef GRUMPEL_SOURCE_DIR
#error "GRUMPEL_SOURCE_DIR must name the source tree"
#endif

namespace grumpel {

std::string executable()
{
    return GRUMPEL_EXE;
}

std::filesystem::path source(const std::string& relative)
{
    return std::filesystem::path(GRUMPEL_SOURCE_DIR) / relative;
}

QImage portrait(const std::string& name)
{
    return rig::loadImage(source("resources/bitmaps/" + name + ".bmp"));
}

QImage icon()
{
    const QString file = QString::fromStdString(source("resources/icons/MAINICON.ico").string());
    const QImage image(file);
    // An unreadable file is reported and the caller then gets a null image, since converting a
    // null image gives a null one.
    check(!image.isNull(), "cannot read the program's icon " + file.toStdString());
    return image.convertToFormat(QImage::Format_ARGB32);
}

rig::Clip clip(const std::string& name)
{
    return rig::Clip::load(source("resources/clips/" + name + ".wav"));
}

Running start(rig::Rig& r, std::vector<std::string> argv, rig::ProgramOptions options, rig::Millis timeout)
{
    Running run;
    // Stored before the wait, so the caller owns the process even when no window comes and
    // `window` stays 0.
    run.program = std::make_unique<rig::Program>(r, std::move(argv), std::move(options));
    // Mapped since it started: X reuses a client's window ids for the next
    // client, and the rig remembers every window mapped on its display, so
    // an earlier program's window may carry the same id.
    const auto w = r.desktop().waitMapped(run.program->pid(), timeout, rig::WindowKind::Managed,
                                          run.program->execTime());
    if (check(w.has_value(), "no window; stderr: " + run.program->stderrText())) {
        // The names shift here: the rig's `viewable` time becomes Running::mapped, and its
        // `mapped` time becomes mapNotify.
        run.window = w->window;
        run.mapped = w->viewable;
        run.mapNotify = w->mapped;
    }
    return run;
}

Running start(rig::Rig& r, const std::string& exe, rig::ProgramOptions options)
{
    return start(r, std::vector<std::string>{exe}, std::move(options));
}

Running start(rig::Rig& r, rig::ProgramOptions options)
{
    return start(r, executable(), std::move(options));
}

bool showsPortrait(rig::Rig& r, rig::WindowId window, const QImage& portrait, QImage* shot)
{
    const auto g = r.desktop().geometry(window);
    if (!g)
        return false;
    const QImage grabbed = r.desktop().grab(*g);
    // Stored before the comparison, so a caller can keep the picture of a failed match; it stays
    // untouched when the window has no geometry.
    if (shot)
        *shot = grabbed;
    const auto at = rig::findImage(grabbed, portrait);
    // The place must match to the pixel, with an odd remainder rounded down: a picture 64 high in
    // an area 89 high has to start at row 12.
    return at && *at == rig::Point{(g->width - portrait.width()) / 2, (g->height - portrait.height()) / 2};
}

std::optional<rig::TimePoint> waitPortrait(rig::Rig& r, rig::WindowId window, const QImage& portrait,
                                           rig::Millis timeout, QImage* shot)
{
    std::optional<rig::TimePoint> seen;
    rig::waitUntil([&] {
        if (!showsPortrait(r, window, portrait, shot))
            return false;
        // Read after the grab and the search, so it is slightly later than the moment the portrait
        // appeared; the 5 ms polling keeps that gap small.
        seen = rig::Clock::now();
        return true;
    }, timeout, rig::Millis(5));
    return seen;
}

std::optional<pid_t> soundServiceOf(pid_t program, rig::Millis timeout)
{
    std::optional<pid_t> found;
    rig::waitUntil([&] {
        // The process list is read anew on each round. A child that has exited but was not yet
        // reaped is still listed, in state Z, and must not pass for a running service.
        for (const rig::ProcessInfo& e : rig::processes())
            if (e.name == "grumpel-sound" && e.parent == program && e.state != 'Z') {
                found = e.pid;
                return true;
            }
        return false;
    }, timeout);
    return found;
}

}  // namespace grumpel
