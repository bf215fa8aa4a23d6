/*
 * Polls conditions on the steady clock, so changes to the system time don't alter a timeout.
 */
#include "base.h"

#include <thread>

namespace rig {

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

bool waitUntil(const std::function<bool()>& cond, Millis timeout, Millis step)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (cond())
            return true;
        // One last check catches a condition that turned true since the test above.
        if (Clock::now() >= deadline)
            return cond();
        std::this_thread::sleep_for(step);
    }
}

bool holdsFor(const std::function<bool()>& cond, Millis duration, Millis step)
{
    return !waitUntil([&] { return !cond(); }, duration, step);
}

}  // namespace rig
