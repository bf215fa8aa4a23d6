// The probe speaks the first words of the D-Bus protocol (the SASL EXTERNAL
// authentication every bus daemon offers) to the address the program would
// use, on a thread of its own, with a deadline; a bus that answers anything
// is taken as alive. Addresses other than Unix sockets (tcp:, launchd: ...)
// are left to libdbus.
#include "session/bus.h"

#include "base/diagnostics.h"
#include "base/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace session {
namespace {

using Clock = std::chrono::steady_clock;

// How long the probe may take: the first window waits for its answer, and a
// bus that answers later is as good as none for this run.
constexpr auto kProbeTime = std::chrono::milliseconds(500);

// Where the program's session bus is: DBUS_SESSION_BUS_ADDRESS, or, as
// libdbus does without it, $XDG_RUNTIME_DIR/bus when that is a socket of
// ours; empty where there is none.
std::string busAddress()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
        return {};
    return "unix:path=" + socket;
}

// A D-Bus address value with its %XX escapes undone.
std::string unescape(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out += char(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The value of `key` in one address's "k=v,k=v" list, if it is there.
std::optional<std::string> valueOf(const std::string& entry, const std::string& key)
{
    const std::size_t colon = entry.find(':');
    std::size_t at = colon == std::string::npos ? entry.size() : colon + 1;
    while (at < entry.size()) {
        const std::size_t end = std::min(entry.find(',', at), entry.size());
        const std::string pair = entry.substr(at, end - at);
        if (pair.rfind(key + "=", 0) == 0)
            return unescape(pair.substr(key.size() + 1));
        at = end + 1;
    }
    return std::nullopt;
}

// What one address gave: its bus spoke, it took the connection and said
// nothing, nothing was there, or it was not asked.
enum class Answer { Spoke, Silent, Absent, NotAsked };

// Asks the bus at one Unix socket address for its first words, by `deadline`.
Answer askUnixSocket(const std::string& entry, Clock::time_point deadline)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    socklen_t length = 0;
    if (const auto path = valueOf(entry, "path")) {
        if (path->size() >= sizeof sa.sun_path)
            return Answer::Absent;
        std::memcpy(sa.sun_path, path->data(), path->size());
        length = socklen_t(offsetof(sockaddr_un, sun_path) + path->size() + 1);
    } else if (const auto name = valueOf(entry, "abstract")) {
        if (name->size() + 1 >= sizeof sa.sun_path)
            return Answer::Absent;
        std::memcpy(sa.sun_path + 1, name->data(), name->size());
        length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name->size());
    } else {
        return Answer::NotAsked;  // unix:runtime=, unix:dir= ...: libdbus's to find
    }
    const base::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        return Answer::Absent;
    const int fd = socket.get();
    auto wait = [&](short events) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, int(left));
            if (n > 0)
                return (p.revents & events) != 0;
            if (n < 0 && errno != EINTR)
                return false;
        }
    };
    Answer answer = Answer::Absent;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), length) == 0 ||
        (errno == EINPROGRESS && wait(POLLOUT))) {
        answer = Answer::Silent;
        char hello[64];
        const std::string uid = std::to_string(::getuid());
        std::string hex;
        for (char c : uid) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
            hex += two;
        }
        const int n = std::snprintf(hello, sizeof hello, "%cAUTH EXTERNAL %s\r\n", '\0', hex.c_str());
        if (n > 0 && ::send(fd, hello, std::size_t(n), MSG_NOSIGNAL) == n && wait(POLLIN)) {
            char reply[128];
            const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
            if (got > 0)
                answer = Answer::Spoke;  // OK, REJECTED or an error: a bus that speaks
        }
    }
    return answer;
}

// The probe: started by probeBus(), its answer taken by useBus() once its
// thread has ended, which is by its deadline.
struct Probe {
    ~Probe()
    {
        if (asker.joinable())
            asker.join();
    }

    bool started = false;
    std::string address;
    std::thread asker;
    bool askHere = false;            // no thread could be had: useBus() asks
    Answer answer = Answer::Absent;  // the best of the addresses', once asked
};

Probe& probe()
{
    static Probe p;
    return p;
}

Answer ask(const std::string& address)
{
    const Clock::time_point deadline = Clock::now() + kProbeTime;
    Answer best = Answer::Absent;
    // Each address of the list in turn, as libdbus tries them.
    for (std::size_t at = 0; at < address.size() && best != Answer::Spoke && best != Answer::NotAsked;) {
        const std::size_t end = std::min(address.find(';', at), address.size());
        const std::string entry = address.substr(at, end - at);
        at = end + 1;
        if (entry.empty())
            continue;
        const Answer a = entry.rfind("unix:", 0) == 0 ? askUnixSocket(entry, deadline) : Answer::NotAsked;
        if (a != Answer::Absent)
            best = a;
    }
    return best;
}

}  // namespace

void probeBus()
{
    Probe& p = probe();
    if (std::exchange(p.started, true))
        return;
    p.address = busAddress();
    if (p.address.empty())
        return;
    try {
        p.asker = std::thread([&p] { p.answer = ask(p.address); });
    } catch (const std::system_error&) {
        p.askHere = true;
    }
}

bool useBus()
{
    probeBus();
    Probe& p = probe();
    if (p.asker.joinable())
        p.asker.join();
    if (std::exchange(p.askHere, false))
        p.answer = ask(p.address);
    // The environment is changed here, on the one thread that reads it: the
    // probe's has ended, and Qt's have not begun.
    if (p.answer == Answer::Spoke || p.answer == Answer::NotAsked) {
        // The address that answered is the one Qt is to use (found in the
        // runtime directory, it would otherwise be libdbus's to find again).
        ::setenv("DBUS_SESSION_BUS_ADDRESS", p.address.c_str(), 1);
        return true;
    }
    // Without a bus, the program goes without, as Qt would on its own; one
    // that is there and does not answer is worth a line.
    if (p.answer == Answer::Silent)
        diagnostics::say("the session bus at %s does not answer; going on without it: the icon shows only in a "
                         "notification area that docks icons (XEmbed), and screen readers cannot read the program",
                         p.address.c_str());
    // An address that refuses at once, so that libdbus neither waits nor
    // starts a bus of its own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 1);
    return false;
}

}  // namespace session
