// The bench's command line: which parts to run, how many rounds, where the
// table (results.md) and every value (samples.csv) go; prints the table.
#include "bench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Reads the options, builds one Bench, runs the wanted scenarios on it in a fixed order whatever
// order --only names them in, and writes the report at the end. The scenarios share that Bench and
// its samples, so the table is made only after the last of them. The exit status is 0 when the
// report has been made, 1 when an exception ended the run and 2 for a bad command line.
int usage(const char* argv0)
{
    std::fprintf(stderr,
                 "usage: %s [--rounds N] [--choices N] [--out DIR] [--only PARTS] [--server pulseaudio|pipewire]\n"
                 "  --rounds N   rounds of each timed figure (default 30)\n"
                 "  --choices N  choices before memory is read again (default 2000)\n"
                 "  --out DIR    where results.md and samples.csv go (default build/bench)\n"
                 "  --only PARTS comma-separated: startup,choosing,waiting,menus,idle,memory\n"
                 "  --server S   the rig's sound server (default pulseaudio)\n",
                 argv0);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    int rounds = 30, choices = 2000;
    fs::path out = "build/bench";
    std::string only = "startup,choosing,waiting,menus,idle,memory";
    rig::SoundServer server = rig::SoundServer::PulseAudio;
    for (int i = 1; i < argc; ++i) {
        // An option that comes last without its value matches no branch below and ends in the
        // usage text, so argv[++i] stays within the arguments.
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--rounds") && hasValue)
            rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--choices") && hasValue)
            choices = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--out") && hasValue)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && hasValue)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--server") && hasValue && !std::strcmp(argv[i + 1], "pulseaudio"))
            server = rig::SoundServer::PulseAudio, ++i;
        else if (!std::strcmp(argv[i], "--server") && hasValue && !std::strcmp(argv[i + 1], "pipewire"))
            server = rig::SoundServer::PipeWire, ++i;
        else
            return usage(argv[0]);
    }
    // atoi gives 0 for text that is no number, so this check turns that away too. Memory is first
    // read at the 100th choice, hence the lower limit.
    if (rounds < 1 || choices < 100)
        return usage(argv[0]);
    // The commas on both sides make only whole names match: "idle" is found in ",menus,idle,", but
    // "menu" is not. A name that is no part at all matches nothing and is passed over without a
    // message.
    auto wanted = [&](const std::string& part) { return ("," + only + ",").find("," + part + ",") != std::string::npos; };

    try {
        bench::Bench bench(rounds, choices, server);
        std::fprintf(stderr, "rig ready on %s; %d rounds\n", bench.r().display().c_str(), rounds);
        if (wanted("startup"))
            bench.startUp();
        if (wanted("choosing"))
            bench.choosing();
        if (wanted("waiting"))
            bench.waitingLine();
        if (wanted("menus"))
            bench.menus();
        if (wanted("idle"))
            bench.idle();
        if (wanted("memory"))
            bench.manyChoices();
        const auto latency = bench.rec().sinkLatencyUsec(rig::Rig::sinkName);
        const std::string table = bench::report(bench.samples(), rounds, choices, latency);
        // Creating an ofstream does not create its directory. An exception in a scenario skips
        // this point, so nothing is written from a run that was cut short.
        fs::create_directories(out);
        std::ofstream(out / "results.md") << table;
        bench.samples().writeCsv(out / "samples.csv");
        std::printf("%s", table.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}
