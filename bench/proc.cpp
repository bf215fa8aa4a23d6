/*
 * Reads a process's memory, CPU time and context switches from its text files under /proc. A
 * process whose file cannot be opened gives nullopt, not zeros, and the sum over a tree is built
 * from such single readings. Nothing is kept between calls, so growth or use over a time is the
 * difference of two readings taken by the caller.
 */
#include "proc.h"

#include "rig/process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

std::optional<Memory> memoryOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!in)
        return std::nullopt;
    Memory m;
    std::string key;
    long kib = 0;
    std::string unit;
    while (in >> key) {
        // The file opens with an address range, whose first word has no colon; the rest of that
        // line is skipped.
        if (key.back() != ':') {
            in.ignore(1 << 20, '\n');
            continue;
        }
        in >> kib >> unit;
        const double mib = double(kib) / 1024.0;
        if (key == "Rss:")
            m.rss = mib;
        else if (key == "Pss:")
            m.pss = mib;
        else if (key == "Private_Clean:" || key == "Private_Dirty:")
            m.uss += mib;
    }
    return m;
}

std::vector<pid_t> processTree(pid_t pid)
{
    const auto all = rig::processes();
    std::vector<pid_t> tree{pid};
    // The vector grows while it is walked, so that grandchildren are reached too; an index
    // survives the reallocation that push_back may cause, an iterator would not.
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& e : all)
            if (e.parent == tree[i])
                tree.push_back(e.pid);
    return tree;
}

std::optional<Memory> memoryOfTree(pid_t pid)
{
    std::optional<Memory> sum;
    for (pid_t p : processTree(pid)) {
        const auto m = memoryOf(p);
        // A process may end between the listing and this reading; it is left out, and the sum
        // stays nullopt if none could be read.
        if (!m)
            continue;
        if (!sum)
            sum = Memory{};
        sum->rss += m->rss, sum->pss += m->pss, sum->uss += m->uss;
    }
    return sum;
}

std::optional<Activity> activityOf(pid_t pid)
{
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream statFile(proc / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last one.
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(paren + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (f.size() < 13)
        return std::nullopt;
    Activity a;
    // From the state (field 3): utime is field 14, stime 15.
    a.cpuMs = double(std::stoll(f[11]) + std::stoll(f[12])) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                a.switches += std::atol(line.c_str() + line.find(':') + 1);
    }
    return a;
}

}  // namespace bench
