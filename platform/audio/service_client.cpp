// The program's side of the sound service: starting its process, speaking to
// it, and starting it again where it died.
//
// A request goes over the socket without waiting: where the service has
// stopped answering and its socket is full, the request is dropped. A waiting
// clip holds the program until the service says it has played, and at most
// kWaitMargin past the clip's length (from its header), whatever the service
// does: a service that stopped answering counts as a stalled sound server.
//
// The first service is a fork of the program at its first step, which then
// loads the sound library. A later one is started from a program that Qt's
// threads run in, where a forked child may do nothing but exec: it runs the
// executable again, named so (grumpel-sound, on its socket at descriptor 3).
// Each asks the kernel to end it with the program (PR_SET_PDEATHSIG, of the
// GUI thread that started it) and ends when its socket does. A thread of the
// program waits for each service's end, so that one that dies is reaped at
// once and said so of; the next clip starts another.
#include "audio/service.h"
#include "audio/sound.h"

#include "diagnostics.h"
#include "private_library.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

extern char** environ;
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace audio {
namespace {

using Clock = std::chrono::steady_clock;
using protocol::Reply;
using protocol::Request;

constexpr const char* kServiceName = "grumpel-sound";
constexpr int kServiceFd = 3;  // the socket, in a service started by exec
constexpr int kCouldNotStart = 3;  // the service's exit status where it could not load its library

// The process says what it is where ps and top look: its name, and its
// command line, which takes the place of the program's (the environment's
// strings after it move elsewhere first, as its room is used too).
void nameProcess(char** argv)
{
    ::prctl(PR_SET_NAME, kServiceName);
    if (!argv || !argv[0] || std::strcmp(argv[0], kServiceName) == 0)
        return;
    char* const begin = argv[0];
    char* end = begin;
    for (int i = 0; argv[i]; ++i)
        if (argv[i] == end)
            end = argv[i] + std::strlen(argv[i]) + 1;
    std::size_t count = 0;
    while (environ && environ[count])
        ++count;
    char** moved = new char*[count + 1];
    for (std::size_t i = 0; i < count; ++i) {
        if (environ[i] == end)
            end = environ[i] + std::strlen(environ[i]) + 1;
        moved[i] = ::strdup(environ[i]);
    }
    moved[count] = nullptr;
    environ = moved;
    std::memset(begin, 0, std::size_t(end - begin));
    std::strncpy(begin, kServiceName, std::size_t(end - begin) - 1);
}

// A service's life, in its own process: load the sound library and serve.
[[noreturn]] void serve(int fd, std::span<const protocol::Image> images, char** argv)
{
    nameProcess(argv);
    std::string why;
    auto entry = reinterpret_cast<protocol::ServiceEntry>(privlib::load("libgrumpel-sound.so", protocol::kServiceEntry, why));
    if (!entry) {
        diagnostics::say("cannot load its sound part, libgrumpel-sound.so (%s); sound is off", why.c_str());
        ::_exit(kCouldNotStart);
    }
    entry(fd, images.data(), images.size());
    // Where the build checks for leaks (make test-asan), the service is
    // checked as it ends, as the program is at its exit.
    if (__lsan_do_leak_check)
        __lsan_do_leak_check();
    ::_exit(0);
}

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

class ServiceClient final : public Sound {
public:
    ServiceClient(int fd, pid_t pid) { watch(fd, pid); }

    void play(const ClipImage& clip, bool wait) override
    {
        const Clock::time_point started = Clock::now();
        const Request request{protocol::Op::Play, wait ? 1u : 0u, ++serial_, clip.image, clip.offset};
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

    void stop() override { deliver({protocol::Op::Stop, 0, 0, 0, 0}); }

    // At the program's end: the service goes with it, unremarked.
    void end()
    {
        ending_ = true;
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
        if (pid_ > 0 && !dead_)
            ::kill(pid_, SIGKILL);
        if (keeper_.joinable())
            keeper_.join();
    }

private:
    enum class Got { Message, Nothing, Gone };

    // Sends the request, to a new service where the last one has died.
    // False when it reached none.
    bool deliver(const Request& request)
    {
        if (dead_)
            replace();
        for (int attempt = 0; attempt < 2 && fd_ >= 0; ++attempt) {
            if (::send(fd_, &request, sizeof request, MSG_DONTWAIT | MSG_NOSIGNAL) == sizeof request)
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
            pollfd p{fd_, POLLIN, 0};
            const int n = ::poll(&p, 1, int(std::max<long long>(left, 0)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                return Got::Nothing;
            const ssize_t got = ::recv(fd_, &reply, sizeof reply, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got <= 0)
                return Got::Gone;
            if (got == sizeof reply)
                return Got::Message;
        }
    }

    // Waits, on a thread of its own, for the service's end, and reaps it:
    // one that dies while the program runs is said so of, once.
    void watch(int fd, pid_t pid)
    {
        fd_ = fd;
        pid_ = pid;
        dead_ = false;
        keeper_ = std::thread([this, pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            restartable_ = !(WIFEXITED(status) && WEXITSTATUS(status) == kCouldNotStart);
            if (!ending_ && restartable_)
                diagnostics::say("the sound service ended (%s); a new one takes its place", describe(status).c_str());
            dead_ = true;
        });
    }

    // The service that died, or is dying, gives way to a new one; one that
    // could not start (it said why) to none, and sound stays off.
    void replace()
    {
        if (pid_ > 0 && !dead_)
            ::kill(pid_, SIGKILL);  // it hung up: it is on its way
        if (keeper_.joinable())
            keeper_.join();
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
        pid_ = -1;
        if (restartable_)
            restart();
    }

    void restart()
    {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
            return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only what is safe between fork and exec in a threaded process.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (sv[1] == kServiceFd)
                ::fcntl(kServiceFd, F_SETFD, 0);
            else
                ::dup2(sv[1], kServiceFd);
            ::close_range(kServiceFd + 1, ~0U, 0);
            char name[] = "grumpel-sound";
            char* args[] = {name, nullptr};
            ::execv("/proc/self/exe", args);
            ::_exit(kCouldNotStart);
        }
        ::close(sv[1]);
        if (pid < 0) {
            ::close(sv[0]);
            return;
        }
        watch(sv[0], pid);
    }

    int fd_ = -1;
    pid_t pid_ = -1;
    std::uint64_t serial_ = 0;
    std::thread keeper_;
    std::atomic<bool> dead_ = false;
    std::atomic<bool> restartable_ = true;
    std::atomic<bool> ending_ = false;
};

ServiceClient* g_client = nullptr;

}  // namespace

bool isServiceProcess(int argc, char** argv)
{
    if (argc != 1 || std::strcmp(argv[0], kServiceName) != 0)
        return false;
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(kServiceFd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

void runServiceProcess(std::span<const protocol::Image> images, char** argv) { serve(kServiceFd, images, argv); }

void startService(std::span<const protocol::Image> images, char** argv)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(sv[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(0);  // the program is gone already
        serve(sv[1], images, argv);
    }
    ::close(sv[1]);
    if (pid < 0) {
        ::close(sv[0]);
        return;
    }
    auto client = std::make_unique<ServiceClient>(sv[0], pid);
    g_client = client.get();
    setSound(std::move(client));
}

void endService()
{
    if (g_client)
        g_client->end();
    g_client = nullptr;
}

}  // namespace audio
