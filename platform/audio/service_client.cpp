// The program's side of the sound service: starting its process, speaking to
// it, and starting another where it died.
//
// A request goes over the socket without waiting: where the service has
// stopped answering and its socket is full, the request is dropped. A waiting
// clip holds the program until the service says it has played, and at most
// kWaitMargin past the clip's length (from its header), whatever the service
// does: a service that stopped answering counts as a stalled sound server.
//
// The service is the executable grumpel-sound of this build, spawned (not a
// fork of the program: posix_spawn neither copies the program's memory nor
// runs anything of it in the child) with the end of a socket pair and the
// program's own executable file, where the clips are, as its descriptors.
// A thread of the program waits for each service's end, so that one that
// dies is reaped at once and reported once; the next clip starts another.
#include "audio/service.h"
#include "audio/sound.h"

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/unique_fd.h"
#include "build_id.h"
#include "loader/private_library.h"
#include "sound/protocol.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace audio {
namespace {

using Clock = std::chrono::steady_clock;
using base::UniqueFd;
using protocol::Reply;
using protocol::Request;

// How the service ended, as a wait status says.
std::string describe(int status)
{
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return name ? std::string("killed by SIG") + name : "killed by signal " + std::to_string(WTERMSIG(status));
    }
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return "gone";
}

// What every service is started with.
struct Launch {
    std::string path;  // grumpel-sound
    UniqueFd images;   // the program's executable file
    std::string programName;
};

class ServiceClient final : public Sound {
public:
    explicit ServiceClient(Launch launch) : launch_(std::move(launch)) { start(); }
    ~ServiceClient() override { end(); }

    void play(const ClipImage& clip, bool wait) override
    {
        const Clock::time_point started = Clock::now();
        const Request request{protocol::Op::Play,
                              wait ? 1u : 0u,
                              ++serial_,
                              clip.fileOffset,
                              clip.bytes.size(),
                              std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count()};
        if (!deliver(request)) {
            if (wait)
                std::this_thread::sleep_until(started + clip.length);
            return;
        }
        if (!wait)
            return;
        const Clock::time_point end = started + clip.length;
        const Clock::time_point limit = end + kWaitMargin;
        for (;;) {
            Reply reply{};
            const Got got = receive(reply, limit);
            if (got == Got::Nothing)
                return;  // the service has stalled: the clip's time is up
            if (got == Got::Gone) {
                std::this_thread::sleep_until(end);
                return;
            }
            if (reply.event == protocol::Event::Ended && reply.serial == request.serial)
                return;
        }
    }

    void stop() override { deliver({protocol::Op::Stop, 0, 0, 0, 0, 0}); }

    // At the program's end: the service goes with it, unremarked.
    void end()
    {
        ending_ = true;
        socket_.reset();
        kill();
        reap();
    }

private:
    enum class Got { Message, Nothing, Gone };

    // Sends the request, to a new service where the last one has died.
    // False when it reached none.
    bool deliver(const Request& request)
    {
        if (dead_)
            replace();
        for (int attempt = 0; attempt < 2 && socket_; ++attempt) {
            if (::send(socket_.get(), &request, sizeof request, MSG_DONTWAIT | MSG_NOSIGNAL) == sizeof request)
                return true;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return false;  // it has stopped answering and has no room: dropped
            replace();  // it hung up: it has died, or is dying
        }
        return false;
    }

    // The next message, waiting for it until `deadline`.
    Got receive(Reply& reply, Clock::time_point deadline)
    {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{socket_.get(), POLLIN, 0};
            const int n = ::poll(&p, 1, int(std::max<long long>(left, 0)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                return Got::Nothing;
            const ssize_t got = ::recv(socket_.get(), &reply, sizeof reply, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got <= 0)
                return Got::Gone;
            if (got == sizeof reply)
                return Got::Message;
        }
    }

    // A new service, on a new socket pair. Where none can start, sound stays
    // off for the run, and one line says why.
    void start()
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return cannotStart(errno);
        UniqueFd ours(pair[0]);
        // Above the descriptors the service is to have, so that giving it
        // one does not overwrite another.
        UniqueFd theirs = UniqueFd(pair[1]).movedAbove(protocol::kImagesFd + 1);
        if (!theirs)
            return cannotStart(errno);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_adddup2(&actions, theirs.get(), protocol::kSocketFd);
        ::posix_spawn_file_actions_adddup2(&actions, launch_.images.get(), protocol::kImagesFd);
        ::posix_spawn_file_actions_addclosefrom_np(&actions, protocol::kImagesFd + 1);
        // No signal blocked, whatever the thread that starts it had.
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::string self = protocol::kServiceName;
        char* argv[] = {self.data(), nullptr};
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, launch_.path.c_str(), &actions, &attributes, argv, environ);
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
        if (failed)
            return cannotStart(failed);
        // The program's build id and name. The socket is new and empty, so
        // this is sent at once.
        protocol::Hello hello{};
        std::strncpy(hello.build, GRUMPEL_BUILD_ID, sizeof hello.build - 1);
        std::strncpy(hello.program, launch_.programName.c_str(), sizeof hello.program - 1);
        [[maybe_unused]] const ssize_t said = ::send(ours.get(), &hello, sizeof hello, MSG_DONTWAIT | MSG_NOSIGNAL);
        socket_ = std::move(ours);
        pid_ = pid;
        dead_ = false;
        watch();
    }

    void cannotStart(int error)
    {
        restartable_ = false;
        diagnostics::say("cannot start its sound service, %s (%s); sound is off", protocol::kServiceName,
                         limits::whyNoTask(error).c_str());
    }

    // Waits, on a thread of its own, for the service's end, and reaps it.
    // Where no thread can be had, the service is reaped once it has hung up.
    // It is reaped only once it is known dead, under the lock that kill()
    // takes: its PID, which another process may have once it is reaped, is
    // never killed after that.
    void watch()
    {
        try {
            keeper_ = std::thread([this, pid = pid_] {
                siginfo_t info{};
                while (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
                }
                int status = 0;
                {
                    const std::lock_guard lock(reaping_);
                    dead_ = true;
                    status = waitFor(pid);
                }
                ended(status);
            });
        } catch (const std::system_error&) {
        }
    }

    // The service, where it has not died yet, killed.
    void kill()
    {
        const std::lock_guard lock(reaping_);
        if (pid_ > 0 && !dead_)
            ::kill(pid_, SIGKILL);
    }

    static int waitFor(pid_t pid)
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    // One that dies while the program runs is reported once; one that could
    // not start (it said why) is not started again.
    void ended(int status)
    {
        if (WIFEXITED(status) && WEXITSTATUS(status) == protocol::kCouldNotStart)
            restartable_ = false;
        if (!ending_ && restartable_)
            diagnostics::say("the sound service ended (%s); a new one takes its place", describe(status).c_str());
        dead_ = true;
    }

    // The service that ended, or is ending, reaped.
    void reap()
    {
        if (keeper_.joinable())
            keeper_.join();
        else if (pid_ > 0 && !dead_)
            ended(waitFor(pid_));
        pid_ = -1;
    }

    // The service that died, or is dying, gives way to a new one; one that
    // could not start to none, and sound stays off.
    void replace()
    {
        kill();  // it hung up: it is on its way
        reap();
        socket_.reset();
        if (restartable_)
            start();
    }

    Launch launch_;
    UniqueFd socket_;
    pid_t pid_ = -1;
    std::uint64_t serial_ = 0;
    std::thread keeper_;
    std::mutex reaping_;
    std::atomic<bool> dead_ = false;
    std::atomic<bool> restartable_ = true;
    std::atomic<bool> ending_ = false;
};

}  // namespace

void startService()
{
    Launch launch;
    launch.programName = diagnostics::programName();
    launch.path = privlib::find(protocol::kServiceName);
    if (launch.path.empty()) {
        diagnostics::say("cannot find its sound service, %s; sound is off", protocol::kServiceName);
        return;
    }
    launch.images = UniqueFd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC)).movedAbove(protocol::kImagesFd + 1);
    if (!launch.images) {
        diagnostics::say("cannot read its own clips (%s); sound is off", std::strerror(errno));
        return;
    }
    setSound(std::make_unique<ServiceClient>(std::move(launch)));
}

// The service goes with its client.
void endService() { setSound(nullptr); }

}  // namespace audio
