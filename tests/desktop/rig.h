// Desktop test rig: runs real programs on a private X server with a window
// manager, a panel with a notification area and a sound server, and lets a
// test act and look from outside the way a person at the desk would.
//
// Xlib headers are kept out of this header on purpose: their macros (None,
// Bool, Status, KeyPress, ...) clash with Qt and GoogleTest.
#pragma once

#include <QImage>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rig {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Millis = std::chrono::milliseconds;
using WindowId = unsigned long;  // an X window id
using Environment = std::map<std::string, std::string>;

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
    bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    Point center() const { return {x + width / 2, y + height / 2}; }
};

struct Extents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    bool operator==(const Extents&) const = default;
};

// Seconds between two time points, for readable assertions.
double seconds(Clock::duration d);

// Waits until cond() is true, checking every `step`. Returns the last value of cond().
bool waitUntil(const std::function<bool()>& cond, Millis timeout, Millis step = Millis(10));

// The desktop components a rig can run. The rig's own defaults are openbox
// and tint2 (an XEmbed tray); the others are what the desktops people run
// use where the program's behaviour depends on them.
enum class WindowManager { Openbox, Xfwm4, Mutter, KWin };
enum class Panel { Tint2, Xfce4Panel };
// The sound server the rig runs: PulseAudio, or PipeWire (with WirePlumber
// on a private session bus) and its PulseAudio-protocol server.
enum class SoundServer { PulseAudio, PipeWire };

struct RigOptions {
    bool windowManager = true;
    bool panel = true;
    bool sound = true;
    // A private D-Bus session bus for the desktop's services and the program
    // (StatusNotifierItem hosts, accessibility, the settings daemons); without
    // it the program finds none. KWin always gets one (its shortcuts need it).
    bool sessionBus = false;
    // The AT-SPI accessibility bus and registry on that session bus, as a
    // desktop with a screen reader runs them (at-spi-bus-launcher,
    // at-spi2-registryd): accessible programs on the rig can be read by
    // assistive technology. Implies sessionBus.
    bool accessibility = false;
    WindowManager wm = WindowManager::Openbox;
    Panel panelKind = Panel::Tint2;
    SoundServer soundServer = SoundServer::PulseAudio;
};

class Rig;

// ---------------------------------------------------------------------------
// A program under test, started with the rig's environment. Its stdout and
// stderr go to files in the rig's directory. The destructor kills it if it is
// still running. Only this program's own PID is ever signalled.
struct ProgramOptions {
    Environment setEnv;                 // added to / overriding the rig's env()
    std::vector<std::string> unsetEnv;  // removed from it
    std::filesystem::path workingDirectory;  // empty: the rig's directory
    std::string logName;                // base name of the log files; empty: from argv[0]
    bool coreDumps = false;             // a crash leaves a core file in its working directory
};

class Program {
public:
    Program(const Rig& rig, std::vector<std::string> argv, ProgramOptions options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    // steady_clock time taken just before fork/exec.
    TimePoint execTime() const { return execTime_; }

    bool running();
    // Exit code when it exited, 128 + signal number when a signal ended it
    // (the shell's convention); nullopt if still running after `timeout`.
    std::optional<int> waitExit(Millis timeout);
    // Sends `signal` (SIGTERM by default) and waits up to 3 s, then SIGKILL.
    // Returns the status as waitExit() does.
    std::optional<int> kill(int signal = 15);

    std::string stdoutText() const;
    std::string stderrText() const;
    const std::filesystem::path& stdoutPath() const { return stdoutPath_; }
    const std::filesystem::path& stderrPath() const { return stderrPath_; }

private:
    pid_t pid_ = -1;
    TimePoint execTime_;
    std::optional<int> status_;
    std::filesystem::path stdoutPath_;
    std::filesystem::path stderrPath_;
};

// ---------------------------------------------------------------------------
// The X side: windows, the panel, screenshots and input, through connections
// of the rig's own. A background thread watches the root window from the
// moment the rig starts, so map times are those of the MapNotify events as
// they arrived (no polling); nothing needs to be armed before a program starts.
struct MappedWindow {
    WindowId window = 0;
    TimePoint mapped;    // MapNotify of the window itself
    TimePoint viewable;  // the last MapNotify among it and its frame: when it became visible
    bool exact = true;   // false if the window was already mapped when first seen
};

enum class WindowKind {
    Managed,           // a top-level client: in _NET_CLIENT_LIST (or, without a WM, a plain root child)
    OverrideRedirect,  // popup menus, tooltips, drop-downs
    Any,
};

struct TrayIcon {
    WindowId window = 0;  // the client's own icon window (it carries _XEMBED_INFO)
    Rect geometry;        // root coordinates
    long pid = 0;         // its _NET_WM_PID, 0 if it has none
    bool viewable = false;
};

struct Task {
    WindowId window = 0;
    std::string title;
};

class Desktop {
public:
    explicit Desktop(const std::string& display);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // --- windows appearing and going away
    // First window of `pid` of the given kind whose MapNotify came at or after
    // `since`; waits until it is viewable. nullopt on timeout.
    std::optional<MappedWindow> waitMapped(pid_t pid, Millis timeout,
                                           WindowKind kind = WindowKind::Managed,
                                           TimePoint since = {});
    std::optional<MappedWindow> waitMapped(const std::function<bool(WindowId)>& match, Millis timeout,
                                           TimePoint since = {});
    // Time of the first UnmapNotify or DestroyNotify of `window` at or after `since`.
    std::optional<TimePoint> waitUnmapped(WindowId window, Millis timeout, TimePoint since = {});
    std::optional<TimePoint> waitDestroyed(WindowId window, Millis timeout, TimePoint since = {});

    // --- window facts
    std::vector<WindowId> clientList();  // root _NET_CLIENT_LIST
    std::vector<WindowId> windowsOfPid(pid_t pid);  // every window carrying that _NET_WM_PID
    std::optional<long> pidOf(WindowId window);
    std::string title(WindowId window);  // _NET_WM_NAME, else WM_NAME
    std::pair<std::string, std::string> wmClass(WindowId window);  // instance, class
    std::optional<Rect> geometry(WindowId window);       // inside of the window, root coordinates
    std::optional<Extents> frameExtents(WindowId window);  // _NET_FRAME_EXTENTS
    std::optional<Rect> frameGeometry(WindowId window);  // its ancestor just below the root
    std::vector<std::string> atoms(WindowId window, const std::string& property);
    std::optional<long> cardinal(WindowId window, const std::string& property);
    std::vector<WindowId> windowList(WindowId window, const std::string& property);
    bool hasProperty(WindowId window, const std::string& property);
    bool exists(WindowId window);
    bool isViewable(WindowId window);
    bool isOverrideRedirect(WindowId window);
    WindowId root() const;
    WindowId parent(WindowId window);
    std::vector<WindowId> children(WindowId window);  // bottom to top
    std::optional<WindowId> activeWindow();
    std::optional<WindowId> selectionOwner(const std::string& selection);

    // Whether the window manager frames new windows yet: maps a probe window
    // (again now and then, as a manager may drop what is asked of it while it
    // starts) until it is in the client list, then destroys it. False on
    // timeout.
    bool waitManaging(Millis timeout);

    // --- the window manager, as a user would ask it
    void resize(WindowId window, int width, int height);  // _NET_MOVERESIZE_WINDOW, size only
    void moveTo(WindowId window, int x, int y);           // same, position of the frame
    // Drags the bottom-right corner of the frame by (dx, dy) with the pointer.
    void dragResize(WindowId window, int dx, int dy);
    void activate(WindowId window);
    void close(WindowId window);  // _NET_CLOSE_WINDOW, like the title bar's close button

    // --- the panel
    std::optional<WindowId> panelWindow();  // tint2's or xfce4-panel's panel
    // xfce4-panel's status tray: the window of its systray plugin, where it
    // draws StatusNotifierItems and docks XEmbed icons.
    std::optional<WindowId> statusTray();
    std::vector<TrayIcon> trayIcons();       // icons docked in the panel's notification area
    std::optional<TrayIcon> trayIconOf(pid_t pid);
    std::vector<Task> taskbar();  // what the taskbar lists: clients not skipping the taskbar

    // --- the screen
    Rect screen();
    // The window manager's work area (_NET_WORKAREA of the current desktop:
    // the screen less the panel); the whole screen where it gives none.
    Rect workArea();
    QImage grab();
    QImage grab(const Rect& area);  // clipped to the screen
    QImage grab(int x, int y, int width, int height) { return grab(Rect{x, y, width, height}); }
    // Waits until `area` stays unchanged for `quiet`; false on timeout.
    bool waitStable(const Rect& area, Millis quiet, Millis timeout);

    // --- input through XTest; every call ends with XSync
    void movePointer(int x, int y);
    void movePointer(Point p) { movePointer(p.x, p.y); }
    Point pointer();
    void press(int button = 1);
    void release(int button = 1);
    void click(int x, int y, int button = 1);
    void click(Point p, int button = 1) { click(p.x, p.y, button); }
    void doubleClick(int x, int y, int button = 1);  // two clicks 80 ms apart
    void keyPress(const std::string& keysym);         // "Return", "Escape", "a", "ctrl" ...
    void keyRelease(const std::string& keysym);
    void key(const std::string& combo);  // "ctrl+q": presses in order, releases in reverse
    void sync();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---------------------------------------------------------------------------
// The sound side. The recorder reads the test sink's monitor for the whole
// life of the rig, in 10 ms fragments, and keeps every sample (mono float at
// rate()) with the steady_clock time its fragment was read.
//
// Two kinds of time come out of it:
//  - firstSoundAfter()/waitSoundAfter() give the time the first loud sample
//    arrived here. Sound cannot come before its cause, so these are the ones
//    to compare with a click or a program start ("sound began after X, within
//    Y ms"); they are late by at most a fragment plus the sink's latency.
//  - spans, samples and clip matches place each sample on the sample clock
//    (counted back from its fragment's arrival, smoothed over jitter). Good
//    for lengths and for where one sound lies against another, to a fraction
//    of a millisecond; against a cause it may lie up to a fragment early (the
//    start of a span up to a fragment before the arrival time of its first
//    sample, a new stream's start a few milliseconds before it was played,
//    where the server mixed it into a period it had already handed over).
struct Span {
    TimePoint start;
    TimePoint end;
    double seconds() const { return rig::seconds(end - start); }
};

// A sound clip decoded to mono float.
struct Clip {
    std::vector<float> samples;
    int rate = 0;
    double seconds() const { return rate ? double(samples.size()) / rate : 0.0; }
    static Clip load(const std::filesystem::path& path);  // any format libsndfile reads; throws
    void save(const std::filesystem::path& path) const;   // 16-bit PCM WAVE
    static Clip tone(double hz, double seconds, int rate = 44100, float amplitude = 0.5f);
};

struct ClipMatch {
    TimePoint start;  // where the clip's first sample lies in the recording
    double score = 0; // normalised cross-correlation, 1.0 for an exact copy
};

class Recorder {
public:
    Recorder(const std::string& server, const std::string& source);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    int rate() const;
    // Latency of the sink as its server reports it, in microseconds.
    std::optional<long> sinkLatencyUsec(const std::string& sink);
    // Suspends and resumes the sink, so that it starts over at the latency
    // its readers ask for instead of draining what it had run ahead.
    bool restartSink(const std::string& sink);
    TimePoint latest() const;  // time of the last sample recorded so far

    // Arrival time of the first sample after t whose magnitude exceeds threshold.
    std::optional<TimePoint> firstSoundAfter(TimePoint t, float threshold = 0.02f) const;
    // The same, waiting for it.
    std::optional<TimePoint> waitSoundAfter(TimePoint t, Millis timeout, float threshold = 0.02f);
    // Waits until the recording has gone `quiet` without sound after t; returns
    // the end of the last sound (or t if there was none), nullopt on timeout.
    std::optional<TimePoint> waitSilence(TimePoint t, Millis quiet, Millis timeout, float threshold = 0.02f);
    // Non-silent stretches between t1 and t2; gaps shorter than minGap are bridged.
    std::vector<Span> soundSpans(TimePoint t1, TimePoint t2, float threshold = 0.02f,
                                 Millis minGap = Millis(50)) const;
    std::vector<float> samples(TimePoint t1, TimePoint t2) const;
    float peak(TimePoint t1, TimePoint t2) const;
    // Best placement of the whole clip between t1 and t2 (clip resampled to rate() if needed).
    std::optional<ClipMatch> findClip(const Clip& clip, TimePoint t1, TimePoint t2) const;
    // Everything recorded so far, as a WAVE file.
    void save(const std::filesystem::path& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// ---------------------------------------------------------------------------
// The rig. The constructor starts everything and returns when it is ready;
// the destructor stops, by PID, all it started (an atexit handler does the
// same if the process exits without unwinding, and each child is sent SIGTERM
// by the kernel should the test process die).
class Rig {
public:
    explicit Rig(RigOptions options = {});
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    const RigOptions& options() const { return options_; }
    const std::string& display() const { return display_; }  // ":N"
    const std::filesystem::path& dir() const { return dir_; }  // private temp dir
    std::filesystem::path logDir() const { return dir_ / "logs"; }
    // Environment for a program under test: DISPLAY, PULSE_SERVER, a private
    // HOME and XDG dirs, QT_QPA_PLATFORM=xcb, LANG=C.UTF-8, no WAYLAND_DISPLAY,
    // and the rig's session bus if it has one (otherwise none).
    Environment env() const;
    std::string pulseServer() const { return pulseServer_; }
    // The session bus's address; empty without one.
    const std::string& sessionBusAddress() const { return busAddress_; }
    // The accessibility bus's address; empty without accessibility.
    const std::string& accessibilityBusAddress() const { return a11yAddress_; }
    // Whether a StatusNotifierWatcher on the session bus has a host, so that
    // programs starting now show StatusNotifierItems.
    bool statusNotifierHostRegistered() const;
    static constexpr const char* sinkName = "grumpel_test";

    Desktop& desktop() { return *desktop_; }
    Recorder& recorder();  // throws if the rig has no sound

    void stopPanel();
    void startPanel();
    // Ends the X server as a crash would (SIGKILL); the window manager and
    // the panel go with it. The rig's own connections are closed first, and
    // nothing of the desktop can be used afterwards.
    void killXServer();

    // PIDs of the services the rig runs now (X server, WM, panel, sound
    // server, session bus, accessibility bus launcher and registry).
    std::vector<pid_t> servicePids() const;

    // Faults of the sound server, made for real. stopSound() stops it where
    // it stands (SIGSTOP): it holds its clients' connections and answers
    // nothing until continueSound() (SIGCONT). killSound() kills it
    // (SIGKILL). startSoundAgain() starts a new one on the same socket with
    // the same sink, waits until it answers and records its sink from then
    // on, with a new recorder: take recorder() again after it. With PipeWire
    // these act on its PulseAudio-protocol server, the process behind the
    // socket; PipeWire itself, with the sink, stays.
    pid_t soundPid() const { return sound_; }
    void stopSound();
    void continueSound();
    void killSound();
    void startSoundAgain();
    Clock::duration startupTime() const { return startupTime_; }

private:
    struct Service;
    pid_t spawnService(const std::string& name, const std::vector<std::string>& argv,
                       const Environment& env, int passFd = -1);
    void stopService(pid_t& pid);
    void stopAll();  // everything the rig runs, and its directory unless kept
    void startX();
    void startSessionBus();
    void startAccessibility();
    void shareDisplayWithBus();
    void startWindowManager();
    void startSound();
    void startXfce4Panel();
    void startPipeWire();
    void startRecorder();
    Environment serviceEnv() const;
    // For the Xfce components: their xfconf channels in place, and the bus.
    Environment xfceEnv(const std::string& component) const;

    RigOptions options_;
    std::filesystem::path dir_;
    std::string display_;
    std::string pulseServer_;
    std::string busAddress_;
    pid_t bus_ = -1;
    std::string a11yAddress_;
    pid_t a11yLauncher_ = -1;
    pid_t a11yRegistry_ = -1;
    pid_t xserver_ = -1;
    pid_t wm_ = -1;
    pid_t panel_ = -1;
    pid_t sound_ = -1;
    int soundStarts_ = 0;
    bool soundStopped_ = false;
    std::vector<pid_t> soundHelpers_;  // with PipeWire: the session bus, PipeWire, WirePlumber
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Recorder> recorder_;
    Clock::duration startupTime_{};
};

// ---------------------------------------------------------------------------
// Images.
// Saves as PNG under $GRUMPEL_SCREENSHOTS (default: ./screenshots); adds
// ".png" unless `name` ends in it. Returns the file written.
std::filesystem::path save(const QImage& image, const std::string& name);
QImage loadImage(const std::filesystem::path& path);  // any format Qt reads, as RGB32
// Position of the first exact occurrence of needle in haystack (alpha ignored),
// or, with tolerance > 0, of one where no channel differs by more than it.
std::optional<Point> findImage(const QImage& haystack, const QImage& needle, int tolerance = 0);
// Pixels that differ between two images of the same size (-1 if sizes differ).
long countDifferent(const QImage& a, const QImage& b, int tolerance = 0);
// Pixels within `tolerance` of `color` on every channel.
long countColor(const QImage& image, QRgb color, int tolerance = 0);

}  // namespace rig
