#include "base/limits.h"

#include "base/diagnostics.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace limits {
namespace {

std::terminate_handler g_previous = nullptr;

[[noreturn]] void terminating()
{
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            if (const unsigned long long space = softLimit(RLIMIT_AS); space != RLIM_INFINITY)
                diagnostics::fatal("ran out of memory in %llu MiB of address space (ulimit -v %llu)", space >> 20,
                                   space >> 10);
            diagnostics::fatal("ran out of memory");
        } catch (...) {
        }
    }
    // Anything else is a fault of the program's: it aborts, and leaves a core.
    (g_previous ? g_previous : std::abort)();
    std::abort();
}

}  // namespace

unsigned long long softLimit(int resource)
{
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    ::getrlimit(resource, &limit);
    return limit.rlim_cur;
}

long tasksOfSystem()
{
    long running = 0, total = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "re")) {
        if (std::fscanf(f, "%*f %*f %*f %ld/%ld", &running, &total) != 2)
            total = -1;
        std::fclose(f);
    }
    return total;
}

std::string whyNoTask(int error)
{
    const unsigned long long tasks = softLimit(RLIMIT_NPROC);
    // The kernel counts every thread and process of the user against
    // RLIMIT_NPROC, and root's against none. The user's cannot be more than
    // the whole system's: where those are fewer than the limit, something
    // else was short (address space, a cgroup's or the system's own limit).
    if (error != EAGAIN || tasks == RLIM_INFINITY || ::getuid() == 0)
        return std::strerror(error);
    if (const long all = tasksOfSystem(); all >= 0 && static_cast<unsigned long long>(all) < tasks)
        return std::strerror(error);
    const std::string n = std::to_string(tasks);
    const std::string what = tasks == 1 ? " process or thread" : " processes and threads";
    return "this user may run no more than " + n + what + " at once, ulimit -u " + n;
}

bool addressSpaceLimited() { return softLimit(RLIMIT_AS) != RLIM_INFINITY; }

void reserveLittleWhereAddressSpaceIsLimited()
{
    if (!addressSpaceLimited())
        return;
    ::mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0)
        return;
    ::pthread_attr_setstacksize(&attributes, std::size_t(1) << 20);
    ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
}

void endWithALineWhenMemoryRunsOut() { g_previous = std::set_terminate(terminating); }

}  // namespace limits
