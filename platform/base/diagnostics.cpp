#include "base/diagnostics.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace diagnostics {
namespace {

int g_fd = STDERR_FILENO;

// The executable's base name, whatever the process's command line says: its
// file, as the kernel knows it; or the name given.
std::string& name()
{
    static std::string name = [] {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return std::string(program_invocation_short_name);
        const std::string path(self, std::size_t(n));
        return path.substr(path.find_last_of('/') + 1);
    }();
    return name;
}

void write(const char* format, va_list args)
{
    char line[1024];
    int n = std::snprintf(line, sizeof line, "%s: ", name().c_str());
    if (n < 0 || std::size_t(n) >= sizeof line)
        return;
    const int text = std::vsnprintf(line + n, sizeof line - std::size_t(n), format, args);
    if (text < 0)
        return;
    n = std::min<int>(n + text, int(sizeof line) - 2);
    line[n++] = '\n';
    // Only where the line goes now without waiting: a line of ours is less
    // than a pipe's atomic write, so once poll says there is room it is
    // written whole, and a pipe that is full or gone drops it. (SIGPIPE is
    // ignored from the program's start.)
    pollfd out{g_fd, POLLOUT, 0};
    if (::poll(&out, 1, 0) != 1 || !(out.revents & POLLOUT))
        return;
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(g_fd, line, std::size_t(n));
    errno = saved;
}

}  // namespace

void setProgramName(const char* given) { name() = given; }

void setDescriptor(int fd) { g_fd = fd; }

const char* programName() { return name().c_str(); }

void say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write(format, args);
    va_end(args);
}

void fatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write(format, args);
    va_end(args);
    std::_Exit(1);
}

}  // namespace diagnostics
