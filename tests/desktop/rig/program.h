// A program run on the rig's desktop with its environment. Its stdout and
// stderr go to files in the rig's log directory. The destructor kills it if
// it is still running. Only this program's own PID is ever signalled.
#pragma once

#include "base.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rig {

class Session;

struct ProgramOptions {
    Environment setEnv;                 // added to / overriding the session's env()
    std::vector<std::string> unsetEnv;  // removed from it
    std::filesystem::path workingDirectory;  // empty: the session's directory
    std::string logName;                // base name of the log files; empty: from argv[0]
    bool coreDumps = false;             // a crash leaves a core file in its working directory
    std::vector<std::pair<int, rlimit>> limits;  // given to it before it starts (RLIMIT_NOFILE, ...)
    long user = -1;                     // the user (and group) it runs as; -1: the rig's
};

class Program {
public:
    Program(const Session& session, std::vector<std::string> argv, ProgramOptions options = {});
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

}  // namespace rig
