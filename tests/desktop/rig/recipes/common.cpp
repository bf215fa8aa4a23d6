// What the recipes share: starting a service with its log, reading the line
// a service says it is ready with, short commands and bus calls, and the
// wait every window manager needs.
#include "recipes.h"

#include "../process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace rig::recipes {

namespace fs = std::filesystem;

namespace {

// stdout and stderr share one file named after the service. logOf() finds it by the same name, so
// callers must pass both the same one to quote the right log.
detail::SpawnRequest serviceRequest(const Context& c, const std::string& name, const std::vector<std::string>& argv,
                                    const Environment& env)
{
    detail::SpawnRequest req;
    req.argv = argv;
    req.env = env;
    req.stdoutPath = c.logs / (name + ".log");
    req.stderrPath = c.logs / (name + ".log");
    req.workingDirectory = c.dir;
    return req;
}

}  // namespace

pid_t service(const Context& c, const std::string& name, const std::vector<std::string>& argv, const Environment& env,
              int passFd)
{
    detail::SpawnRequest req = serviceRequest(c, name, argv, env);
    req.passFd = passFd;
    return detail::spawn(req);
}

pid_t stoppableService(const Context& c, const std::string& name, const std::vector<std::string>& argv,
                       const Environment& env)
{
    detail::SpawnRequest req = serviceRequest(c, name, argv, env);
    req.hangUpIgnored = true;
    return detail::spawn(req);
}

std::string logOf(const Context& c, const std::string& name)
{
    return detail::tail(c.logs / (name + ".log"));
}

namespace {

// The first line a service writes to the pipe it was given.
std::string readReadyLine(const Context& c, int fd, pid_t pid, const std::string& name)
{
    std::string text;
    auto deadline = Clock::now() + Millis(15000);
    // A read may bring part of the line or run past it, so pieces are gathered until a newline
    // turns up. "99\n" gives "99"; whatever was read after the newline is dropped.
    while (text.find('\n') == std::string::npos) {
        if (Clock::now() > deadline)
            throw std::runtime_error(name + " did not say it was ready; log:\n" + logOf(c, name));
        // A child is forgotten once reaped, so isLiveChild() goes first to catch one that was
        // reaped elsewhere.
        if (!detail::isLiveChild(pid) || detail::tryReap(pid))
            throw std::runtime_error(name + " exited at start; log:\n" + logOf(c, name));
        // The 50 ms limit brings the loop back to the deadline and the exit check while the
        // service is silent.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buf[32];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                text.append(buf, std::size_t(n));
        }
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

std::string startAndReadLine(const Context& c, const std::string& name, const std::vector<std::string>& argv,
                             const Environment& env, pid_t& pid)
{
    int fds[2];
    // Close-on-exec keeps both ends out of other children; spawn() hands the write end to this one
    // as fd 3.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    try {
        pid = service(c, name, argv, env, fds[1]);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    // pid is already set here, so when the wait throws, the caller still knows the child and can
    // stop it.
    try {
        std::string line = readReadyLine(c, fds[0], pid, name);
        ::close(fds[0]);
        return line;
    } catch (...) {
        ::close(fds[0]);
        throw;
    }
}

// Returns the command's stdout, or nothing if it timed out or ended with a status other than 0.
// The output goes to a numbered file rather than a pipe, so a long one cannot block the child
// while this waits for it to exit.
std::optional<std::string> commandOutput(const Context& c, const std::vector<std::string>& argv, Millis timeout)
{
    static std::atomic<int> counter{0};
    detail::SpawnRequest req;
    req.argv = argv;
    req.env = c.env;
    req.stdoutPath = c.logs / ("command-" + std::to_string(++counter) + ".out");
    const pid_t pid = detail::spawn(req);
    auto status = detail::waitReap(pid, timeout);
    // The child is stopped before its file is read and removed. status stays empty, so partial
    // output is not returned.
    if (!status)
        detail::terminate(pid, Millis(1000));
    std::string text = detail::readFile(req.stdoutPath);
    std::error_code ec;
    fs::remove(req.stdoutPath, ec);
    if (!status || detail::shellStatus(*status) != 0)
        return std::nullopt;
    return text;
}

// An empty string means the call succeeded but printed only blanks; nullopt means it failed. The
// trimming lets waitBusName() compare the reply with "boolean true" exactly.
std::optional<std::string> dbusCall(const Context& c, const std::string& address, const std::vector<std::string>& call)
{
    std::vector<std::string> argv = {"dbus-send", "--bus=" + address, "--print-reply=literal"};
    argv.insert(argv.end(), call.begin(), call.end());
    const auto text = commandOutput(c, argv, Millis(5000));
    if (!text)
        return std::nullopt;
    const auto first = text->find_first_not_of(" \t\n");
    const auto last = text->find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : text->substr(first, last - first + 1);
}

void waitBusName(const Context& c, const std::string& address, const std::string& name, pid_t pid,
                 const std::string& service)
{
    const bool owned = waitUntil([&] {
        if (!detail::isLiveChild(pid) || detail::tryReap(pid))
            throw std::runtime_error(service + " exited at start; log:\n" + logOf(c, service));
        // A failed call gives nullopt, which equals no string, so a bus that does not answer yet
        // counts as "not owned" and is asked again.
        return dbusCall(c, address,
                        {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                         "string:" + name}) == "boolean true";
    }, Millis(10000), Millis(20));
    if (!owned)
        throw std::runtime_error(service + " did not take " + name + "; log:\n" + logOf(c, service));
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path.string());
}

// Waits twice, up to 10 s each: for an owner of WM_S0, the selection a window manager takes for
// screen 0, then until windows are managed. pid is checked only during the first wait.
void waitWindowManager(const Context& c, DesktopView& view, const std::string& name, pid_t pid)
{
    bool ok = waitUntil([&] {
        if (detail::tryReap(pid))
            throw std::runtime_error(name + " exited at start; log:\n" + logOf(c, name));
        return view.selectionOwner("WM_S0").has_value();
    }, Millis(10000));
    if (!ok)
        throw std::runtime_error(name + " did not take WM_S0; log:\n" + logOf(c, name));
    // Taking WM_S0 comes early in openbox's start-up: a window mapped while
    // it still starts can stay unmanaged for good (under load, every time).
    if (!view.waitManaging(Millis(10000)))
        throw std::runtime_error(name + " does not manage windows; log:\n" + logOf(c, name));
}

}  // namespace rig::recipes
