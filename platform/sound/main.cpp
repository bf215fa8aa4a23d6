// grumpel-sound: the program's sound service, a process of its own that the
// program starts as its first step and again where one has died. It alone
// loads libpulse and libsndfile, so the window's road carries no sound
// library. It serves the program until the program hangs up, and ends with
// the program by any road: the kernel ends it when the program's thread that
// started it goes (PR_SET_PDEATHSIG), and its socket's end ends it too.
#include "service.h"

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/unique_fd.h"
#include "build_id.h"
#include "sound/protocol.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using audio::protocol::kCouldNotStart;

namespace {

// The program's Hello, once it has said it; nothing if it hung up first.
bool hello(audio::protocol::Hello& h)
{
    for (;;) {
        const ssize_t got = ::recv(audio::protocol::kSocketFd, &h, sizeof h, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != sizeof h)
            return false;
        h.build[sizeof h.build - 1] = h.program[sizeof h.program - 1] = '\0';
        return true;
    }
}

// Standard error holds the program's own lines only: what libpulse would
// say there (its lines of shared memory it could not map, of a cookie it
// could not read) goes nowhere unless asked for with PULSE_LOG, and the
// service's own lines go to a copy of it.
void keepStandardErrorForOurLines()
{
    if (const char* asked = std::getenv("PULSE_LOG"); asked && *asked)
        return;
    base::UniqueFd ours(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, audio::protocol::kImagesFd + 1));
    const base::UniqueFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!ours || !nowhere || ::dup2(nowhere.get(), STDERR_FILENO) < 0)
        return;
    diagnostics::setDescriptor(ours.release());
}

}  // namespace

int main()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program that made the socket must be the one that started it, and
    // still there: otherwise it has gone before the kernel could be asked.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(audio::protocol::kSocketFd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.pid != ::getppid())
        return 0;
    audio::protocol::Hello h{};
    if (!hello(h))
        return 0;
    diagnostics::setProgramName(h.program);
    keepStandardErrorForOurLines();
    limits::reserveLittleWhereAddressSpaceIsLimited();
    limits::endWithALineWhenMemoryRunsOut();
    if (std::strcmp(h.build, GRUMPEL_BUILD_ID) != 0) {
        diagnostics::say("its sound service, %s, is of another build; sound is off", audio::protocol::kServiceName);
        return kCouldNotStart;
    }
    // The clips, read where they are: in the program's executable file, as
    // the program maps it too.
    struct stat st {};
    void* images = MAP_FAILED;
    if (::fstat(audio::protocol::kImagesFd, &st) == 0 && st.st_size > 0)
        images = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, audio::protocol::kImagesFd, 0);
    if (images == MAP_FAILED) {
        diagnostics::say("its sound service cannot read the program's clips (%s); sound is off", std::strerror(errno));
        return kCouldNotStart;
    }
    ::close(audio::protocol::kImagesFd);
    audio::serve(audio::protocol::kSocketFd, {static_cast<const std::byte*>(images), std::size_t(st.st_size)});
    return 0;
}
