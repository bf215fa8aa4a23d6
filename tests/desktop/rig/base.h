// What every part of the rig speaks in: the clock, X window ids, points and
// rectangles on the screen, environments, and waiting for a condition.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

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
// Whether cond() stays true for `duration`, checked every `step`: what is
// looked for when something must not happen (a second icon, a window
// closing with another).
bool holdsFor(const std::function<bool()>& cond, Millis duration, Millis step = Millis(10));

}  // namespace rig
