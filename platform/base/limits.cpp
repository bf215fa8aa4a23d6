#include "base/limits.h"

#include "base/diagnostics.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace limits {
namespace {

rlimit limitOf(int resource)
{
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    ::getrlimit(resource, &limit);
    return limit;
}

std::terminate_handler g_previous = nullptr;

[[noreturn]] void terminating()
{
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            if (addressSpaceLimited())
                diagnostics::fatal("ran out of memory in %llu MiB of address space (ulimit -v %llu)",
                                   static_cast<unsigned long long>(limitOf(RLIMIT_AS).rlim_cur >> 20),
                                   static_cast<unsigned long long>(limitOf(RLIMIT_AS).rlim_cur >> 10));
            diagnostics::fatal("ran out of memory");
        } catch (...) {
        }
    }
    // Anything else is a fault of the program's: it aborts, and leaves a core.
    (g_previous ? g_previous : std::abort)();
    std::abort();
}

}  // namespace

std::string whyNoTask(int error)
{
    const rlimit tasks = limitOf(RLIMIT_NPROC);
    // The kernel counts every thread and process of the user against
    // RLIMIT_NPROC, and root's against none.
    if (error != EAGAIN || tasks.rlim_cur == RLIM_INFINITY || ::getuid() == 0)
        return std::strerror(error);
    const std::string n = std::to_string(tasks.rlim_cur);
    const std::string what = tasks.rlim_cur == 1 ? " process or thread" : " processes and threads";
    return "this user may run no more than " + n + what + " at once, ulimit -u " + n;
}

bool addressSpaceLimited() { return limitOf(RLIMIT_AS).rlim_cur != RLIM_INFINITY; }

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
