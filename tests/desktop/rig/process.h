// Starting and stopping child processes for the rig. Every child is
// remembered by PID until it has been reaped, so that an atexit handler can
// stop whatever is left, and nothing but our own children is ever signalled.
#pragma once

#include "base.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rig::detail {

struct SpawnRequest {
    std::vector<std::string> argv;
    Environment env;
    std::filesystem::path stdoutPath;  // empty: /dev/null
    std::filesystem::path stderrPath;  // empty: /dev/null
    std::filesystem::path workingDirectory;  // empty: inherit
    int passFd = -1;                   // becomes fd 3 in the child
    bool coreDumps = false;            // lift the core-size limit, so a crash leaves a core
    bool hangUpIgnored = false;        // SIGHUP ignored, unless the program takes it itself
    // Limits (RLIMIT_NOFILE, ...) the child is given before it execs, as
    // prlimit gives them.
    std::vector<std::pair<int, rlimit>> limits;
    // Runs as this user, with the group of the same number and no others
    // (as setpriv --reuid --regid --clear-groups); -1: as the rig does.
    long user = -1;
};

// Forks and execs; throws std::runtime_error if the program cannot be run.
// `execTime` receives the steady_clock time taken just before fork.
pid_t spawn(const SpawnRequest& req, TimePoint* execTime = nullptr);
// Reaps the child if it has exited; returns its raw wait status.
std::optional<int> tryReap(pid_t pid);
std::optional<int> waitReap(pid_t pid, Millis timeout);
// SIGTERM (or `signal`), up to `grace` to exit, then SIGKILL. Returns the raw status.
int terminate(pid_t pid, Millis grace, int signal = 15);
// 0-255 exit code, or 128 + signal.
int shellStatus(int rawStatus);
bool isLiveChild(pid_t pid);  // spawned by us and not reaped yet

Environment currentEnvironment();
std::string readFile(const std::filesystem::path& path);
std::string tail(const std::filesystem::path& path, std::size_t bytes = 2000);
// `s` with every character a file name had better not hold made '_'.
std::string safeName(std::string s);

}  // namespace rig::detail

namespace rig {

// A process as /proc has it now: the one walk over /proc of the rig, the
// tests and the bench.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;  // as its stat has it, the executable's name cut at 15
    char state = 0;    // 'Z' for a zombie
    // When it started, in clock ticks after boot: PIDs come round again
    // quickly while the suite runs, so a process is known by both.
    unsigned long long started = 0;
    uid_t user = 0;  // its owner
};
std::vector<ProcessInfo> processes();
std::optional<ProcessInfo> processInfo(pid_t pid);  // nothing once it is gone
// Its command line and its environment, an argument or a variable an item.
std::vector<std::string> commandLineOf(pid_t pid);
std::vector<std::string> environmentOf(pid_t pid);
// The processes other than this one whose environment holds `variable`
// ("NAME=value") as it stands.
std::vector<pid_t> processesWithVariable(const std::string& variable);

}  // namespace rig
