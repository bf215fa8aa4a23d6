// The sound service, grumpel-sound: a process of its own beside the program,
// as the system's sound service is on Windows. The program starts it first
// thing; the program's side (sound()) speaks to it over a socket pair. It
// ends when the program ends, by any road, and where it dies the program says
// so once and starts another.
#pragma once

namespace audio {

// Starts the service: the program's first step, so that the greeting can be
// under way before anything else is loaded. From then on sound() is that
// service; where none can start, sound is off (one line says why) and
// waiting clips still hold the program for their length.
void startService();

// Ends the service, at the program's end.
void endService();

}  // namespace audio
