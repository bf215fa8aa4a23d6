// The process entry: hands over to the program's WinMain, as the original
// platform's start-up code does, with the sound service beside it.
#include "vcl/Application.h"

#include "audio/service.h"
#include "session/bus.h"
#include "session/limits.h"

#include <csignal>

int main()
{
    // A pipe or socket whose reader has gone (a launcher's log that died)
    // fails the write, and never ends the program.
    std::signal(SIGPIPE, SIG_IGN);
    // What the window needs of the user's limits first; sound where there
    // is room for it beside the window.
    if (session::takeLimits())
        audio::startService();
    session::probeBus();
    vcl::Application = new vcl::TApplication;
    char commandLine[] = "";
    const int result = WinMain(HINSTANCE{1}, HINSTANCE{0}, commandLine, SW_SHOWNORMAL);
    delete vcl::Application;
    vcl::Application = nullptr;
    vcl::ShutdownToolkit();
    audio::endService();
    return result;
}
