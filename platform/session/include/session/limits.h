// What the program needs of the limits the user sets (ulimit), decided as
// its first step, before anything is started: Qt and GLib abort or wait for
// ever where a descriptor, some memory or a thread they count on cannot be
// had, so the program makes sure of them while it can still say why.
#pragma once

namespace session {

// Takes what the program needs of its soft limits (open files, address
// space, processes), raising each as far as its hard limit allows. Where
// there is not enough for a window, says why in one line and ends the
// program with status 1. Where there is enough for the window but not for
// its sound beside it, says so and returns false: sound is off.
bool takeLimits();

}  // namespace session
