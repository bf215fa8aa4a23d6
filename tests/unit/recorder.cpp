#include "recorder.h"

#include "fixture.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "winapi/winapi.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cstring>

std::string clipName(const void* image)
{
    static const char* names[] = {"BIGBONE", "BITCHASS", "BLOWHEAD", "BUTTLICK", "FOLLOW", "KICKASS1", "KICKASS2",
                                  "KICKASS3", "KICKASS4", "KNIT", "RATASS", "SOB1", "WEAKLING", "WITHDRAWL",
                                  "WOULDCOULD"};
    // The program's own bytes, known by their place: an image of the
    // program's is compared with no clip's bytes, as a clip may be longer
    // than what follows it...
    for (const char* n : names)
        if (LockResource(LoadResource(HMODULE{0}, FindResourceA(HMODULE{0}, n, "WAVE"))) == image)
            return n;
    // ... or (in the sound service) a copy of them, read from the
    // executable's file, which holds each clip whole after the copy's start.
    for (const char* n : names) {
        const HRSRC found = FindResourceA(HMODULE{0}, n, "WAVE");
        const void* bytes = LockResource(LoadResource(HMODULE{0}, found));
        if (image && std::memcmp(bytes, image, SizeofResource(HMODULE{0}, found)) == 0)
            return n;
    }
    return "?";
}

void RecordingSound::play(const audio::ClipImage& clip, bool wait)
{
    log_.add(std::string("play ") + clipName(clip.bytes.data()) + (wait ? " wait" : " async"));
}

void RecordingSound::stop() { log_.add("stop"); }

void RecordingDevice::play(std::shared_ptr<const audio::Clip> clip, bool wait)
{
    log_.add(std::string("play ") + clipName(clip->image) + (wait ? " wait" : " async"));
}

void RecordingDevice::stop() { log_.add("stop"); }

WindowWatcher::WindowWatcher(EffectLog& log, vcl::TForm* form, vcl::TImage* resting, vcl::TImage* shouting)
    : log_(log), form_(widgetOf(form)), resting_(widgetOf(resting)), shouting_(widgetOf(shouting))
{
    // A control without a widget is skipped and never logged.
    for (QObject* o : {form_, resting_, shouting_})
        if (o)
            o->installEventFilter(this);
}

bool WindowWatcher::eventFilter(QObject* watched, QEvent* event)
{
    const char* who = watched == resting_ ? "Image2" : watched == shouting_ ? "Image3" : "Form1";
    switch (event->type()) {
    case QEvent::Paint:
        if (watched == form_)
            log_.add("paint");
        break;
    case QEvent::Show:
        // The form's own showing and hiding is left out.
        if (watched != form_)
            log_.add(std::string("show ") + who);
        break;
    case QEvent::Hide:
        if (watched != form_)
            log_.add(std::string("hide ") + who);
        break;
    default:
        break;
    }
    // Returning false lets the widget still handle the event.
    return false;
}
