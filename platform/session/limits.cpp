#include "session/limits.h"

#include "base/diagnostics.h"
#include "base/limits.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace session {
namespace {

// Open files: the window's process has 14 open at the most, with a screen
// reader's bus, on Debian 12 and 13 (the X connection, the session and
// accessibility buses, GLib's and Qt's wakeups, the sound service's socket
// and the program's own file, and fontconfig's files as it reads them); the
// sound service 10. With fewer than this GLib aborts, or Qt loses its X
// connection's reader, as soon as one more is wanted.
constexpr rlim_t kFiles = 32;
// Address space: the window's process needs some 90 MiB with 1 MiB thread
// stacks (limits.h), on Debian 12 and 13, and the sound service less; below
// that Qt's library cannot be loaded, or an allocation fails deep in Qt.
constexpr rlim_t kAddressSpace = rlim_t(128) << 20;
// Threads and processes, beside the program's own: Qt's two (its X reader
// and its D-Bus thread) for the window, without which Qt waits for ever;
// and for sound the service, its thread, and the program's thread that
// waits for the service's end.
constexpr int kWindowTasks = 2;
constexpr int kSoundTasks = 3;

// The soft limit raised to `need` where it is lower, as far as the hard
// limit allows; the soft limit now.
rlim_t raise(int resource, rlim_t need)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur >= need)
        return limit.rlim_cur;
    const rlim_t old = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? need : std::min(need, limit.rlim_max);
    return ::setrlimit(resource, &limit) == 0 ? limit.rlim_cur : old;
}

void* parked(void* gate)
{
    auto* mutex = static_cast<pthread_mutex_t*>(gate);
    ::pthread_mutex_lock(mutex);
    ::pthread_mutex_unlock(mutex);
    return nullptr;
}

// How many more threads and processes this user may start now, up to
// `wanted`. Where the limit may be near, they are counted by starting them:
// threads with the smallest stacks, each waiting until all are counted.
int tasksToSpare(int wanted)
{
    const rlim_t limit = rlim_t(limits::softLimit(RLIMIT_NPROC));
    if (limit == RLIM_INFINITY || ::getuid() == 0)
        return wanted;
    if (const long all = limits::tasksOfSystem(); all >= 0 && rlim_t(all) + rlim_t(wanted) < limit)
        return wanted;
    pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
    ::pthread_mutex_lock(&gate);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, PTHREAD_STACK_MIN);
    std::vector<pthread_t> threads;
    auto park = [&] {
        for (pthread_t t; int(threads.size()) < wanted && ::pthread_create(&t, &attributes, parked, &gate) == 0;)
            threads.push_back(t);
    };
    park();
    if (int(threads.size()) < wanted) {
        // The soft limit gives way first, as far as the hard one lets it.
        raise(RLIMIT_NPROC, limit + rlim_t(wanted) - threads.size());
        park();
    }
    ::pthread_mutex_unlock(&gate);
    for (pthread_t t : threads)
        ::pthread_join(t, nullptr);
    ::pthread_attr_destroy(&attributes);
    return int(threads.size());
}

}  // namespace

bool takeLimits()
{
    limits::endWithALineWhenMemoryRunsOut();
    if (const rlim_t files = raise(RLIMIT_NOFILE, kFiles); files < kFiles)
        diagnostics::fatal("cannot run with no more than %llu files open (ulimit -n %llu): it needs %llu",
                           static_cast<unsigned long long>(files), static_cast<unsigned long long>(files),
                           static_cast<unsigned long long>(kFiles));
    if (const rlim_t space = raise(RLIMIT_AS, kAddressSpace); space < kAddressSpace)
        diagnostics::fatal("cannot run in %llu MiB of address space (ulimit -v %llu): it needs %llu MiB",
                           static_cast<unsigned long long>(space >> 20), static_cast<unsigned long long>(space >> 10),
                           static_cast<unsigned long long>(kAddressSpace >> 20));
    limits::reserveLittleWhereAddressSpaceIsLimited();
    const int spare = tasksToSpare(kWindowTasks + kSoundTasks);
    if (spare < kWindowTasks) {
        const std::string more = spare == 0   ? "no more processes or threads"
                                 : spare == 1 ? "1 more process or thread"
                                              : std::to_string(spare) + " more processes or threads";
        diagnostics::fatal("cannot start its window: this user may start %s (ulimit -u %llu), and the window "
                           "needs %d",
                           more.c_str(), limits::softLimit(RLIMIT_NPROC), kWindowTasks);
    }
    if (spare < kWindowTasks + kSoundTasks) {
        diagnostics::say("too few threads and processes are left to this user for sound beside the window "
                         "(ulimit -u %llu); sound is off",
                         limits::softLimit(RLIMIT_NPROC));
        return false;
    }
    return true;
}

}  // namespace session
