// What /proc tells of a running process: its memory, and its CPU time and
// context switches.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace bench {

struct Memory {
    double rss = 0, pss = 0, uss = 0;  // MiB
};

// From /proc/PID/smaps_rollup; USS is the private pages.
std::optional<Memory> memoryOf(pid_t pid);

// The process and the processes it started, and theirs.
std::vector<pid_t> processTree(pid_t pid);
// The memory of a process tree, summed (RSS counts what they share once for
// each; PSS shares it out, so that its sum is what they take together).
std::optional<Memory> memoryOfTree(pid_t pid);

// CPU time of the whole process (ms, threads that ended included; the
// kernel counts it in clock ticks) and context switches of its threads
// (voluntary and not): each switch away from a thread is a sleep ended by a
// wakeup, or a preemption.
struct Activity {
    double cpuMs = 0;
    long switches = 0;
};

std::optional<Activity> activityOf(pid_t pid);

}  // namespace bench
