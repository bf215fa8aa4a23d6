/*
 * Starts one child process with log files of its own and remembers how it ended. The constructor
 * turns the session and the options into a spawn request. After that running(), waitExit() and
 * kill() share status_: whichever sees the child end stores the shell-style status there, and
 * later calls answer from it without touching the PID, which the system may have given to another
 * process by then.
 */
#include "program.h"

#include "process.h"
#include "session.h"

#include <atomic>
#include <stdexcept>

namespace rig {

namespace fs = std::filesystem;

Program::Program(const Session& session, std::vector<std::string> argv, ProgramOptions options)
{
    if (argv.empty())
        throw std::invalid_argument("Program: empty argv");
    static std::atomic<int> counter{0};
    // Reads argv[0], so it must come before argv is moved. The counter keeps logs of repeated runs
    // apart: /usr/bin/xterm, started third, writes xterm-3.stdout.
    std::string base = options.logName.empty() ? fs::path(argv[0]).filename().string() : options.logName;
    base = detail::safeName(base) + "-" + std::to_string(++counter);
    detail::SpawnRequest req;
    req.argv = std::move(argv);
    req.env = session.env();
    for (auto& [k, v] : options.setEnv)
        req.env[k] = v;
    // Removal comes last, so a name in both lists ends up unset.
    for (auto& k : options.unsetEnv)
        req.env.erase(k);
    req.stdoutPath = session.logDir() / (base + ".stdout");
    req.stderrPath = session.logDir() / (base + ".stderr");
    req.workingDirectory = options.workingDirectory.empty() ? session.dir() : options.workingDirectory;
    req.coreDumps = options.coreDumps;
    req.limits = options.limits;
    req.user = options.user;
    stdoutPath_ = req.stdoutPath;
    stderrPath_ = req.stderrPath;
    pid_ = detail::spawn(req, &execTime_);
}

Program::~Program()
{
    if (!status_)
        kill();
}

bool Program::running()
{
    if (status_)
        return false;
    if (auto s = detail::tryReap(pid_))
        status_ = detail::shellStatus(*s);
    return !status_;
}

std::optional<int> Program::waitExit(Millis timeout)
{
    if (!status_) {
        if (auto s = detail::waitReap(pid_, timeout))
            status_ = detail::shellStatus(*s);
    }
    return status_;
}

std::optional<int> Program::kill(int signal)
{
    if (!status_)
        status_ = detail::shellStatus(detail::terminate(pid_, Millis(3000), signal));
    return status_;
}

std::string Program::stdoutText() const
{
    return detail::readFile(stdoutPath_);
}

std::string Program::stderrText() const
{
    return detail::readFile(stderrPath_);
}

}  // namespace rig
