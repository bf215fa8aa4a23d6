// Grumpel under the limits a user can set with ulimit: few processes, few
// open files, little address space. Where a window can be had it comes up,
// works and ends as asked, and one line says what it goes without; where
// none can, one line says why and the program ends with status 1. Within
// moments either way, with nothing on standard error but its own lines, and
// nothing of it left behind.
//
// RLIMIT_NPROC spares root, so the rows of few processes run the program as a
// user of their own: a number no process runs as, so that only the program's
// own processes and threads count against it, with a home of its own, and
// the program's files copied where that user may read them. The rig's X
// server lets any user in, and its sound server any client on its socket.
#include "rig/process.h"
#include "grumpel/suite.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace std::chrono_literals;
using rig::Clock;

namespace {

namespace fs = std::filesystem;

// The processes run by user `uid`, or whose environment holds `variable`.
std::vector<pid_t> processes(std::optional<uid_t> uid, const std::string& variable)
{
    std::vector<pid_t> found = variable.empty() ? std::vector<pid_t>{} : rig::processesWithVariable(variable);
    for (const rig::ProcessInfo& p : rig::processes())
        if (uid && p.user == *uid && p.pid != ::getpid() && std::find(found.begin(), found.end(), p.pid) == found.end())
            found.push_back(p.pid);
    return found;
}

// A user number that no process runs as, one a row: from this test
// process's own number, so that tests side by side take different ones.
uid_t unusedUser(int row)
{
    for (uid_t uid = 40000 + uid_t(::getpid() % 2000) * 10 + uid_t(row);; uid += 20000)
        if (processes(uid, {}).empty())
            return uid;
}

class Limits : public grumpel::RigSuite {
protected:
    struct Row {
        const char* name;
        std::vector<std::pair<int, rlimit>> limits;
        bool ownUser;             // run as a user of its own (RLIMIT_NPROC spares root)
        std::string said;         // its standard error, whole
        bool heard = false;       // the greeting reaches the sound server
        rig::Environment env = {};
        bool rootsCookieFolder = false;  // ~/.config/pulse is root's, and the user's cookie cannot be had
    };

    // Starts the row's program with a home of its own; under a user of its
    // own as the row asks, with the program's files where that user reads
    // them.
    std::unique_ptr<rig::Program> startRow(const Row& row, std::string& home)
    {
        const int number = ++rows_;
        const fs::path dir = r().dir();
        rig::ProgramOptions options;
        options.limits = row.limits;
        std::string exe = grumpel::executable();
        std::optional<uid_t> user;
        if (row.ownUser) {
            user = unusedUser(number);
            options.user = long(*user);
            // The rig's folder is the rig's: others may pass through it to the
            // sound server's socket and their own folders, and read nothing.
            ::chmod(dir.c_str(), 0711);
            const fs::path bin = dir / ("bin-" + std::to_string(number));
            fs::create_directories(bin);
            ::chmod(bin.c_str(), 0755);
            for (const char* file : {"Grumpel", "libgrumpel-qt.so", "grumpel-sound"})
                fs::copy_file(fs::path(exe).parent_path() / file, bin / file);
            exe = (bin / "Grumpel").string();
        }
        const fs::path h = dir / ("home-" + std::to_string(number));
        for (const char* sub : {"", ".config", ".cache", ".local/share", "runtime"}) {
            fs::create_directories(h / sub);
            ::chmod((h / sub).c_str(), 0700);
            if (user) {
                EXPECT_EQ(::chown((h / sub).c_str(), *user, *user), 0);
            }
        }
        options.setEnv = {{"HOME", h.string()},
                          {"XDG_CONFIG_HOME", (h / ".config").string()},
                          {"XDG_CACHE_HOME", (h / ".cache").string()},
                          {"XDG_DATA_HOME", (h / ".local/share").string()},
                          {"XDG_RUNTIME_DIR", (h / "runtime").string()}};
        for (const auto& [name, value] : row.env)
            options.setEnv[name] = value;
        // Built with the sanitizers, the program of a user of its own sends
        // its reports where that user may write them, and on to the build's
        // folder for them once it ends.
        if (user) {
            const fs::path folder = dir / ("sanitizer-" + std::to_string(number));
            for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
                if (const char* given = std::getenv(variable))
                    options.setEnv[variable] = reportsOfUser(given, folder, *user);
            if (const char* given = std::getenv("LSAN_OPTIONS"))
                options.setEnv["LSAN_OPTIONS"] = suppressionsForUser(given, folder);
        }
        if (row.rootsCookieFolder) {
            fs::create_directories(h / ".config/pulse");
            ::chmod((h / ".config/pulse").c_str(), 0700);
        }
        home = "HOME=" + h.string();
        user_ = user;
        return std::make_unique<rig::Program>(r(), std::vector<std::string>{exe}, options);
    }

    // Nothing of the row's program is left: no process of its user, or with
    // its home.
    ::testing::AssertionResult nothingLeft(const std::string& home)
    {
        std::vector<pid_t> left;
        const bool gone = rig::waitUntil([&] { return (left = processes(user_, home)).empty(); }, 3s);
        moveReports();
        if (gone)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << left.size() << " processes left, the first " << left.front();
    }

    // Whether the greeting's first two seconds, as the sink heard them, are
    // of the greeting.
    bool greetingHeard(const rig::Program& program)
    {
        const rig::TimePoint exec = program.execTime();
        auto& rec = r().recorder();
        if (!rig::waitUntil([&] { return rec.latest() >= exec + 2500ms; }, 8s))
            return false;
        const auto greeting = grumpel::findSettled(rec, grumpel::clip("FOLLOW"), exec - 50ms, exec + 2500ms, 2.0);
        return greeting && greeting->score > 0.9;
    }

    // Sanitizer options with their log_path in `folder`, made for `user`;
    // where the reports are to end up is kept for moveReports().
    std::string reportsOfUser(const std::string& options, const fs::path& folder, uid_t user)
    {
        static const std::regex logPath("(^|:)log_path=([^:]*)");
        std::smatch m;
        if (!std::regex_search(options, m, logPath))
            return options;
        fs::create_directories(folder);
        EXPECT_EQ(::chown(folder.c_str(), user, user), 0);
        reports_.emplace_back(folder, fs::path(m[2].str()).parent_path());
        return std::regex_replace(options, logPath, "$1log_path=" + (folder / "report").string());
    }

    // Sanitizer options whose suppressions file is a copy in `folder`,
    // which another user may read.
    static std::string suppressionsForUser(const std::string& options, const fs::path& folder)
    {
        static const std::regex suppressions("(^|:)suppressions=([^:]*)");
        std::smatch m;
        if (!std::regex_search(options, m, suppressions))
            return options;
        fs::create_directories(folder);
        const fs::path copy = folder / fs::path(m[2].str()).filename();
        std::error_code ec;
        fs::copy_file(m[2].str(), copy, fs::copy_options::overwrite_existing, ec);
        ::chmod(copy.c_str(), 0644);
        return std::regex_replace(options, suppressions, "$1suppressions=" + copy.string());
    }

    void moveReports()
    {
        for (const auto& [from, to] : reports_) {
            std::error_code ec;
            for (const auto& report : fs::directory_iterator(from, ec))
                if (report.path().filename().string().rfind("report", 0) == 0)
                    fs::copy_file(report.path(), to / report.path().filename(), fs::copy_options::overwrite_existing,
                                  ec);
        }
        reports_.clear();
    }

    std::optional<uid_t> user_;
    std::vector<std::pair<fs::path, fs::path>> reports_;  // a row's sanitizer reports: where they are, where they go
    inline static int rows_ = 0;  // of the suite, on its rig
};

rlimit both(rlim_t n) { return {n, n}; }

// A program built with AddressSanitizer reserves terabytes of address space
// for its shadow as it starts, and runs under no limit of address space: the
// rows of address space are for the program as it is shipped.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

class StandardError : public Limits {};

}  // namespace

// Where no window can be had, one line says why, and the program ends with
// status 1 at once: it neither hangs without a window nor aborts.
TEST_F(Limits, WhereNoWindowCanBeHadOneLineSaysWhyAndItEnds)
{
    std::vector<Row> rows = {
        {"1 process and thread more for the user", {{RLIMIT_NPROC, both(2)}}, true,
         "Grumpel: cannot start its window: this user may start 1 more process or thread (ulimit -u 2), and the "
         "window needs 2\n"},
        {"10 open files", {{RLIMIT_NOFILE, both(10)}}, false,
         "Grumpel: cannot run with no more than 10 files open (ulimit -n 10): it needs 32\n"},
    };
    if (kAddressSpaceCanBeLimited)
        rows.push_back({"97 MiB of address space", {{RLIMIT_AS, both(100000 * 1024)}}, false,
                        "Grumpel: cannot run in 97 MiB of address space (ulimit -v 100000): it needs 128 MiB\n"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string home;
        auto run = startRow(row, home);
        EXPECT_EQ(run->waitExit(5s), 1) << "it did not end with status 1; stderr: " << run->stderrText();
        EXPECT_EQ(run->stderrText(), row.said);
        run->kill(SIGKILL);
        EXPECT_TRUE(nothingLeft(home));
    }
}

// Where a window can be had it comes up at once with its icon, says in one
// line what it goes without (sound, where the user may start too few
// processes for it beside the window), plays the greeting where it has
// sound, and ends when Exit is chosen twice.
TEST_F(Limits, WhereAWindowCanBeHadItComesUpSaysWhatItGoesWithoutAndEndsAsAsked)
{
    std::vector<Row> rows = {
        {"3 processes and threads more for the user: the window, without sound", {{RLIMIT_NPROC, both(4)}}, true,
         "Grumpel: too few threads and processes are left to this user for sound beside the window (ulimit -u 4); "
         "sound is off\n",
         false},
        {"5 processes and threads more for the user: the window and sound", {{RLIMIT_NPROC, both(6)}}, true, "",
         true},
        {"10 open files, 4096 at most", {{RLIMIT_NOFILE, {10, 4096}}}, false, "", true},
    };
    if (kAddressSpaceCanBeLimited)
        rows.push_back({"128 MiB of address space, the least it runs in: too little for shared memory with the sound "
                        "server",
                        {{RLIMIT_AS, both(rlim_t(128) << 20)}}, false, "", true});
    // A row's program, until a check that fails leaves it.
    auto check = [&](const Row& row, std::string& home) {
        grumpel::Running run;
        run.program = startRow(row, home);
        const auto w = desk().waitMapped(run.program->pid(), 5s, rig::WindowKind::Managed, run.program->execTime());
        ASSERT_TRUE(w) << "no window; stderr: " << run.program->stderrText();
        run.window = w->window;
        run.mapped = w->viewable;
        EXPECT_TRUE(grumpel::waitIcon(r(), run.program->pid(), 5s)) << "no icon in the tray";
        EXPECT_EQ(greetingHeard(*run.program), row.heard);
        // Exit, the retort, and Exit again.
        const auto g = desk().geometry(run.window);
        ASSERT_TRUE(g);
        for (int exits = 0; exits < 2; ++exits) {
            const auto clicked = Clock::now();
            grumpel::rightClick(r(), g->center());
            ASSERT_TRUE(grumpel::waitMenu(r(), run, clicked, 5s)) << "no menu for Exit " << exits + 1;
            grumpel::choose(r(), {"Exit"});
        }
        EXPECT_EQ(run.program->waitExit(5s), 0) << "the second Exit did not end it";
        EXPECT_EQ(run.program->stderrText(), row.said);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string home;
        check(row, home);
        EXPECT_TRUE(nothingLeft(home));
    }
}

// What libpulse says of its own on standard error (here, that it cannot read
// or make the user's cookie, where it goes on without one) goes nowhere
// unless PULSE_LOG asks for it; the greeting is heard either way.
TEST_F(StandardError, LibpulsesOwnLinesGoNowhereUnlessAskedFor)
{
    const Row rows[] = {
        {"PULSE_LOG unset", {}, true, "", true, {}, true},
        {"PULSE_LOG=0, errors", {}, true, "cookie", true, {{"PULSE_LOG", "0"}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string home;
        auto run = startRow(row, home);
        ASSERT_TRUE(desk().waitMapped(run->pid(), 5s, rig::WindowKind::Managed, run->execTime()))
            << "no window; stderr: " << run->stderrText();
        EXPECT_TRUE(greetingHeard(*run));
        const std::string err = run->stderrText();
        if (row.said.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(row.said), std::string::npos) << "libpulse said nothing of the cookie: " << err;
        }
        run->kill(SIGKILL);
        EXPECT_TRUE(nothingLeft(home));
    }
}
