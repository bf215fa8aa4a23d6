// Whether the session bus answers, decided before anything of Qt is loaded:
// Qt reaches for the bus while it shows the first window (its accessibility
// bridge, and the tray icon looking for a StatusNotifierItem host), and waits
// on it without a deadline. A bus that is stopped, deaf or too slow would keep
// the window off the screen for as long as it lasts; a missing one would be
// started on the program's behalf (libdbus's autolaunch) and outlive it.
#pragma once

namespace session {

// Starts asking the session bus whether it answers, off the GUI thread: one
// of the program's first steps, so that the answer is in by the time the
// first window is made. (Where no thread can be had, useBus() asks.)
void probeBus();

// Waits for the answer, half a second after the probe started at most. Where no
// bus answered, or there is none, the program goes on without one: nothing
// reaches for a bus any more (the icon docks in an XEmbed tray, screen
// readers are not told of the program, nothing is autolaunched), and one
// line says so. False then.
bool useBus();

}  // namespace session
