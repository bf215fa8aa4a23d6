// Desktop test rig: runs real programs on a private X server with a window
// manager, a panel with a notification area and a sound server, and lets a
// test act and look from outside the way a person at the desk would.
//
// The desktop session itself (rig/session.h) needs nothing of the tests;
// the Rig adds to it what a test acts and looks with (desktop.h) and listens
// with (audio.h).
//
// Xlib headers are kept out of these headers on purpose: their macros (None,
// Bool, Status, KeyPress, ...) clash with Qt and GoogleTest.
#pragma once

#include "testkit/audio.h"
#include "testkit/desktop.h"
#include "rig/base.h"
#include "rig/image.h"
#include "rig/program.h"
#include "rig/session.h"
#include "rig/view.h"

#include <functional>
#include <memory>

namespace rig {

// The constructor starts everything and returns when it is ready, the
// recorder on the sink's monitor included; the destructor stops, by PID,
// all it started.
class Rig : public Session {
public:
    explicit Rig(RigOptions options = {});
    ~Rig() override;

    Desktop& desktop();
    Recorder& recorder();  // throws if the rig has no sound

    // A new sound server on the same socket with the same sink, as
    // Session::startSoundAgain(), recorded from then on with a new recorder:
    // take recorder() again after it.
    void startSoundAgain();

    // What every rig does as it stops, while all of it still runs: the
    // tests keep a picture of the screen and the recording when the test
    // that ran it failed (rig_testing.h).
    static void whenStopping(std::function<void(Rig&)> hook);

private:
    void startRecorder();

    std::unique_ptr<Recorder> recorder_;
};

}  // namespace rig
