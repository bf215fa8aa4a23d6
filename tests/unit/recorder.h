// A sound service, and a sound device, that play nothing and write down what
// they were asked, in one log with what the windows did meanwhile.
#pragma once

#include "device.h"
#include "audio/sound.h"

#include <QObject>

#include <mutex>
#include <string>
#include <vector>

namespace vcl {
class TForm;
class TImage;
}

// Written by the sound service's thread where the service runs in the test;
// `lines` is read once that thread has ended.
struct EffectLog {
    std::vector<std::string> lines;
    void add(std::string s)
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(s));
    }
    void clear() { lines.clear(); }
    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return lines.size();
    }
    std::mutex mutex;
};

// The resource name of a clip image handed to the device, or of a copy of
// one.
std::string clipName(const void* image);

// In the program's place of the sound service.
class RecordingSound : public audio::Sound {
public:
    explicit RecordingSound(EffectLog& log) : log_(log) {}
    void play(const audio::ClipImage& clip, bool wait) override;
    void stop() override;

private:
    EffectLog& log_;
};

// In the service's place of the output device.
class RecordingDevice : public audio::Device {
public:
    explicit RecordingDevice(EffectLog& log) : log_(log) {}
    void play(std::shared_ptr<const audio::Clip> clip, bool wait) override;
    void stop() override;

private:
    EffectLog& log_;
};

// Writes down the main window's paints and its portraits' showing and hiding.
class WindowWatcher : public QObject {
public:
    WindowWatcher(EffectLog& log, vcl::TForm* form, vcl::TImage* resting, vcl::TImage* shouting);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EffectLog& log_;
    QObject* form_;
    QObject* resting_;
    QObject* shouting_;
};
