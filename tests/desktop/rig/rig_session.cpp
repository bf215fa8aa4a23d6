// Runs one program on the virtual desktop the desktop tests use (X server,
// window manager, panel and sound server, as session.h starts them), for a
// while, then saves a screenshot of the whole screen. `make run` uses it
// where there is no display:
//
//     rig_session --seconds 8.5 --screenshot FILE -- PROGRAM [ARGS...]
#include "program.h"
#include "session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    double seconds = 8.5;
    std::string screenshot = "screenshot.png";
    std::vector<std::string> program;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--screenshot" && i + 1 < argc)
            screenshot = argv[++i];
        else if (arg == "--") {
            program.assign(argv + i + 1, argv + argc);
            break;
        }
    }
    if (program.empty()) {
        std::fprintf(stderr, "usage: %s [--seconds S] [--screenshot FILE] -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    try {
        rig::Session r;
        std::printf("No display: running %s on the virtual display %s for %.1f s.\n", program[0].c_str(),
                    r.display().c_str(), seconds);
        std::fflush(stdout);
        rig::Program run(r, program);
        run.waitExit(std::chrono::duration_cast<rig::Millis>(std::chrono::duration<double>(seconds)));
        if (!r.view().grab().save(QString::fromStdString(screenshot))) {
            std::fprintf(stderr, "cannot write %s\n", screenshot.c_str());
            return 1;
        }
        std::fputs(run.stderrText().c_str(), stderr);
        if (run.running())
            run.kill();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the virtual desktop did not start: %s\n", e.what());
        return 1;
    }
    return 0;
}
