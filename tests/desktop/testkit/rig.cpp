#include "testkit/rig.h"

#include <stdexcept>
#include <string>
#include <thread>

namespace rig {
namespace {

std::function<void(Rig&)>& stopping()
{
    static std::function<void(Rig&)> hook;
    return hook;
}

}  // namespace

void Rig::whenStopping(std::function<void(Rig&)> hook)
{
    stopping() = std::move(hook);
}

Rig::Rig(RigOptions options)
    : Session(options, [](const XServer& server) { return std::make_unique<Desktop>(server); })
{
    if (onWayland())
        desktop().inputThroughCompositor(sessionBusAddress());
    if (this->options().windowManager) {
        // The first key the rig sends through XTest makes the server tell its
        // clients that the keyboard changed, and a window manager then grabs
        // its key bindings afresh: an Alt+F4 sent with it can reach the window
        // as a plain F4 (Mutter, 4 runs in 30). One Shift now, and a moment
        // for that.
        desktop().key("shift");
        std::this_thread::sleep_for(Millis(300));
    }
    if (this->options().sound)
        startRecorder();
    started();
}

Rig::~Rig()
{
    try {
        if (stopping())
            stopping()(*this);
    } catch (...) {
    }
    continueSound();
    recorder_.reset();
}

Desktop& Rig::desktop()
{
    return static_cast<Desktop&>(view());
}

Recorder& Rig::recorder()
{
    if (!recorder_)
        throw std::logic_error("this rig was started without sound");
    return *recorder_;
}

void Rig::startSoundAgain()
{
    recorder_.reset();
    Session::startSoundAgain();
    startRecorder();
}

// Records the sink, and has it run at the pace the recorder asks for.
void Rig::startRecorder()
{
    recorder_ = std::make_unique<Recorder>(pulseServer(), std::string(sinkName) + ".monitor");
    stage("recorder");
    // A null sink with nobody reading its monitor runs up to 2 s ahead of
    // real time, and would take as long to come back to the pace our
    // recorder's small fragments ask for; restarting it makes it start over
    // at that pace.
    recorder_->restartSink(sinkName);
    long last = -1;
    const bool low = waitUntil([&] {
        auto l = recorder_->sinkLatencyUsec(sinkName);
        last = l ? *l : -1;
        return l && *l < 30000;
    }, Millis(10000), Millis(20));
    if (!low)
        throw std::runtime_error("sink latency stays at " + std::to_string(last) + " us");
    stage("sink latency");
}

}  // namespace rig
