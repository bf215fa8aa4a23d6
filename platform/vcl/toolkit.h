// The widget set underneath the components: Qt, started when the first window
// is needed rather than at start-up.
#pragma once

#include <functional>

class QObject;

namespace vcl::toolkit {

void setArguments(int argc, char** argv);

// Says which display is missing and ends the program with status 1 when there
// is none to connect to; a Wayland session is served through XWayland.
void checkDisplay();

// Creates the Qt application object if it does not exist yet.
void start();
bool started();

// Makes sure what has been drawn has reached the display server.
void flushDisplay();

// Runs `f` later on the GUI thread, after what is already queued.
void post(std::function<void()> f);

}  // namespace vcl::toolkit
