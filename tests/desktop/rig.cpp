#include "rig.h"

#include "rig/process.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace rig {

Rig::Rig(RigOptions options)
    : Session(options, [](const std::string& display) { return std::make_unique<Desktop>(display); })
{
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
    // A failing test leaves a picture of the screen behind.
    try {
        if (::testing::UnitTest::GetInstance()->current_test_info() && ::testing::Test::HasFailure()) {
            auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string name =
                detail::safeName(std::string(info->test_suite_name()) + "." + info->name()) + "-at-failure";
            const auto shot = save(desktop().grab(), name);
            // And what the sink played, to tell a fault of the program from one of the sound.
            if (recorder_)
                recorder_->save(shot.parent_path() / (name + ".wav"));
        }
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
