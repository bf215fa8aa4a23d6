// The sound service as a process of its own beside the program, as the
// system's sound service is on Windows. The program starts it first thing,
// before anything else is loaded into either: it alone loads libpulse and
// libsndfile (through libgrumpel-sound.so), so the window's road carries no
// sound library. The program's side (sound()) speaks to it over a socket
// pair; it ends when the program ends, by any road, and where it dies the
// program says so once and starts another.
#pragma once

#include "audio/protocol.h"

#include <span>

namespace audio {

// Whether this process is a sound service the program started again, after
// one had ended: it then serves (runServiceProcess) and is nothing else.
bool isServiceProcess(int argc, char** argv);
[[noreturn]] void runServiceProcess(std::span<const protocol::Image> images, char** argv);

// Starts the service: the program's first step, while it is one thread with
// nothing loaded but the C and C++ run-times, so that the service's process
// is a plain copy of it. From then on sound() is that service.
void startService(std::span<const protocol::Image> images, char** argv);

// Ends the service, at the program's end.
void endService();

}  // namespace audio
