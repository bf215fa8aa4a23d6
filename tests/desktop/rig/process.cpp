/*
 * Starts child processes, reaps or stops them, and reads what /proc tells about processes. A
 * child's pid goes into a mutex-guarded registry when spawn forks it and leaves when it is reaped,
 * and terminate relies on that registry to decide whether a pid is still the rig's to signal. Wait
 * statuses travel in raw form until shellStatus turns them into a shell's exit code. The /proc
 * readers need no registry and work on other pids too; a process that vanishes while being read
 * gives an empty or missing result, not an error.
 */
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace rig::detail {
namespace {

// Guards registry(), which does no locking itself. It is not recursive, so code that holds it must
// not call tryReap, terminate or isLiveChild.
std::mutex registryMutex;
std::set<pid_t>& registry()
{
    static std::set<pid_t> pids;
    return pids;
}

// Runs at exit when a test ends without unwinding (std::exit, a fatal error
// in a helper thread...): whatever is still ours gets stopped.
void stopAllAtExit()
{
    std::set<pid_t> left;
    {
        std::lock_guard lock(registryMutex);
        left.swap(registry());
    }
    for (pid_t pid : left)
        ::kill(pid, SIGTERM);
    // One deadline covers the whole set, so several stubborn children share the three seconds. A
    // pid that was already reaped makes waitpid return -1, which ends its loop at once.
    auto deadline = Clock::now() + Millis(3000);
    for (pid_t pid : left) {
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(Millis(5));
        }
    }
}

// An empty path means /dev/null. Close-on-exec keeps this descriptor out of the new program, which
// sees just the copies made by dup2.
int openForChild(const std::filesystem::path& path, int flags)
{
    const char* p = path.empty() ? "/dev/null" : path.c_str();
    int fd = ::open(p, flags | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + std::string(p) + ": " + std::strerror(errno));
    return fd;
}

}  // namespace

// Returns once the exec has succeeded or failed, not merely after the fork. A program that can't
// be executed is therefore an exception here, not a child with an odd exit status.
pid_t spawn(const SpawnRequest& req, TimePoint* execTime)
{
    if (req.argv.empty())
        throw std::runtime_error("spawn: empty argv");

    static std::once_flag once;
    std::call_once(once, [] { std::atexit(stopAllAtExit); });

    // Everything the child needs is prepared here: after fork it may only
    // make async-signal-safe calls, since the rig has threads of its own.
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : req.env)
        envStrings.push_back(k + "=" + v);
    // Pointers are taken only after envStrings is complete, because a push_back that reallocates
    // would leave earlier ones dangling. The same goes for args below.
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = req.argv;
    std::vector<char*> argv;
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // Resolve the program on the child's PATH now, so the child only execs.
    std::string program = args[0];
    if (program.find('/') == std::string::npos) {
        // The search uses the PATH of the requested environment, not the rig's own. An empty entry
        // stands for the current directory.
        std::string path = req.env.count("PATH") ? req.env.at("PATH") : "/usr/bin:/bin";
        std::stringstream ss(path);
        std::string dir;
        bool found = false;
        while (std::getline(ss, dir, ':')) {
            auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
            if (::access(candidate.c_str(), X_OK) == 0) {
                program = candidate.string();
                found = true;
                break;
            }
        }
        if (!found)
            throw std::runtime_error("spawn: " + program + " not found on PATH");
    }

    int in = openForChild({}, O_RDONLY);
    int out = openForChild(req.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC);
    // One file for both streams when asked: share the descriptor, not the name.
    const bool shared = !req.stderrPath.empty() && req.stderrPath == req.stdoutPath;
    // Opening the file twice would give each stream its own offset, and they would overwrite each
    // other. A duplicated descriptor shares the offset.
    int err = shared ? ::fcntl(out, F_DUPFD_CLOEXEC, 0)
                     : openForChild(req.stderrPath, O_WRONLY | O_CREAT | O_TRUNC);
    const char* cwd = req.workingDirectory.empty() ? nullptr : req.workingDirectory.c_str();
    const pid_t parent = ::getpid();

    // An exec failure is reported back through a close-on-exec pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error("spawn: pipe failed");

    // Taken just before the fork, so times measured from it include the fork and the exec.
    if (execTime)
        *execTime = Clock::now();
    // Held until spawn returns or throws, so no other thread can look at the registry between the
    // fork and the insert.
    std::lock_guard lock(registryMutex);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(in), ::close(out), ::close(err), ::close(report[0]), ::close(report[1]);
        throw std::runtime_error("spawn: fork failed");
    }
    if (pid == 0) {
        // Should the test process die, the kernel tells our children to stop.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, in which case no signal would ever
        // come. A changed parent pid shows that.
        if (::getppid() != parent)
            ::_exit(127);
        // Blocked signals and ignored ones survive an exec, so the child would otherwise inherit
        // the calling thread's mask.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (req.hangUpIgnored)
            ::signal(SIGHUP, SIG_IGN);
        // The new program finds the descriptor as number 3. dup2 clears close-on-exec on its copy,
        // but does nothing when source and target are equal, so in that case the flag is cleared
        // by hand.
        if (req.passFd >= 0) {
            if (req.passFd == 3)
                ::fcntl(3, F_SETFD, 0);
            else if (::dup2(req.passFd, 3) < 0)
                ::_exit(127);
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (req.coreDumps) {
            rlimit limit{};
            ::getrlimit(RLIMIT_CORE, &limit);
            limit.rlim_cur = limit.rlim_max = RLIM_INFINITY;
            // Raising the hard limit needs privileges. When that is refused, the soft limit goes
            // up to the existing hard one.
            if (::setrlimit(RLIMIT_CORE, &limit) != 0) {
                ::getrlimit(RLIMIT_CORE, &limit);
                limit.rlim_cur = limit.rlim_max;
                ::setrlimit(RLIMIT_CORE, &limit);
            }
        }
        auto fail = [&] {
            int e = errno;
            [[maybe_unused]] auto n = ::write(report[1], &e, sizeof e);
            ::_exit(127);
        };
        if (cwd && ::chdir(cwd) != 0)
            fail();
        for (const auto& [resource, limit] : req.limits)
            if (::setrlimit(resource, &limit) != 0)
                fail();
        // The groups first, while the rig's rights allow it.
        if (req.user >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(req.user)) != 0 ||
                              ::setuid(uid_t(req.user)) != 0))
            fail();
        ::execve(program.c_str(), argv.data(), envp.data());
        int e = errno;
        [[maybe_unused]] auto n = ::write(report[1], &e, sizeof e);
        ::_exit(127);
    }
    registry().insert(pid);
    ::close(in), ::close(out), ::close(err), ::close(report[1]);
    int childErrno = 0;
    ssize_t n;
    // A successful exec closes the child's end of the pipe and read returns 0; a failed one
    // delivers an errno. The parent's own write end must be closed before this, or the end of file
    // would never come.
    do
        n = ::read(report[0], &childErrno, sizeof childErrno);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == sizeof childErrno) {
        // The failed child is reaped here because the caller never learns its pid. The registry is
        // edited directly, since the lock is still held.
        int status;
        ::waitpid(pid, &status, 0);
        registry().erase(pid);
        throw std::runtime_error("spawn: cannot run " + program + ": " + std::strerror(childErrno));
    }
    return pid;
}

// Gives the raw wait status once. An empty result means the child is still running, or that the
// pid is not a child left to reap.
std::optional<int> tryReap(pid_t pid)
{
    // waitpid takes zero and negative values as "any child" or a process group, and would reap
    // somebody else's.
    if (pid <= 0)
        return std::nullopt;
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        std::lock_guard lock(registryMutex);
        registry().erase(pid);
        return status;
    }
    return std::nullopt;
}

// Checks at least once, even with a zero timeout.
std::optional<int> waitReap(pid_t pid, Millis timeout)
{
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (auto s = tryReap(pid))
            return s;
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(Millis(2));
    }
}

// Sends `signal`, waits for `grace`, then kills. The result is a raw wait status, but 0 also comes
// back for a pid that is not in the registry.
int terminate(pid_t pid, Millis grace, int signal)
{
    if (!isLiveChild(pid))
        return 0;
    // A child that has already ended reports its own status, without being signalled.
    if (auto s = tryReap(pid))
        return *s;
    ::kill(pid, signal);
    if (auto s = waitReap(pid, grace))
        return *s;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::lock_guard lock(registryMutex);
    registry().erase(pid);
    return status;
}

// An exit with 3 gives 3; death by SIGTERM (15) gives 128 + 15 = 143.
int shellStatus(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return raw;
}

// True as well for a child that has exited but has not been reaped yet.
bool isLiveChild(pid_t pid)
{
    std::lock_guard lock(registryMutex);
    return registry().count(pid) != 0;
}

Environment currentEnvironment()
{
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        std::string s(*e);
        // Split at the first '=', so "A=b=c" gives the name A and the value "b=c".
        auto eq = s.find('=');
        if (eq != std::string::npos)
            env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    return env;
}

// A file that can't be opened reads as an empty string. Reading to the end, not by size, matters
// for /proc, whose files report a size of 0.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string tail(const std::filesystem::path& path, std::size_t bytes)
{
    std::string s = readFile(path);
    return s.size() > bytes ? s.substr(s.size() - bytes) : s;
}

// Turns "a b/c.png" into "a_b_c.png", so a name can't reach into another directory through a
// slash.
std::string safeName(std::string s)
{
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return s;
}

}  // namespace rig::detail

namespace rig {
namespace {

std::optional<ProcessInfo> readInfo(const std::filesystem::path& dir, pid_t pid)
{
    const std::string line = detail::readFile(dir / "stat");
    // The name may itself hold spaces and parentheses, so it runs from the first '(' to the last
    // ')': "42 (a) b) S 1" gives the name "a) b", state S and parent 1.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessInfo p;
    p.pid = pid;
    p.name = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 1));
    fields >> p.state >> p.parent;
    // Fields 5 to 21 of stat, then its start time (22).
    std::string skip;
    for (int field = 5; field <= 21 && fields >> skip; ++field) {
    }
    // Counted in clock ticks since boot. Together with the pid it tells a process from a later one
    // that reuses the number.
    fields >> p.started;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        p.user = st.st_uid;
    return p;
}

// The final NUL adds no empty item, while empty ones in between are kept: "a", NUL, NUL, "b", NUL
// gives "a", "" and "b".
std::vector<std::string> splitAtNul(const std::string& text)
{
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, '\0');)
        items.push_back(item);
    return items;
}

}  // namespace

std::vector<ProcessInfo> processes()
{
    std::vector<ProcessInfo> all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ended since the directory was listed has no stat to read and is left out.
        if (auto p = readInfo(entry.path(), std::stoi(name)))
            all.push_back(std::move(*p));
    }
    return all;
}

std::optional<ProcessInfo> processInfo(pid_t pid)
{
    return readInfo("/proc/" + std::to_string(pid), pid);
}

std::vector<std::string> commandLineOf(pid_t pid)
{
    return splitAtNul(detail::readFile("/proc/" + std::to_string(pid) + "/cmdline"));
}

std::vector<std::string> environmentOf(pid_t pid)
{
    return splitAtNul(detail::readFile("/proc/" + std::to_string(pid) + "/environ"));
}

// `variable` is compared with whole entries, so it must be given as NAME=value. The calling
// process is left out, and so are those whose environment can't be read.
std::vector<pid_t> processesWithVariable(const std::string& variable)
{
    std::vector<pid_t> found;
    for (const ProcessInfo& p : processes()) {
        const auto environment = environmentOf(p.pid);
        if (p.pid != ::getpid() && std::find(environment.begin(), environment.end(), variable) != environment.end())
            found.push_back(p.pid);
    }
    return found;
}

}  // namespace rig
