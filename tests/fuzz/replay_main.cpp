// Runs a fuzz target without libFuzzer: over the files named, and every file
// of the folders named (the regression inputs, the corpus, the seeds), then
// over a fixed number of mutations of them (bit flips, cuts, repeated and
// inserted bytes), from a fixed seed so that a failure can be replayed.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Replays inputs through the linked fuzz target in one process. main gathers the paths, runs each
// file unchanged while keeping its bytes as a seed, then feeds edited copies of those seeds to the
// same target. Before each call it records a label in a shared buffer, which the signal handler
// prints if the target dies, so the label must be set first.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// What is being read, for the one line written if the target crashes on it.
char current[4096] = "";

void sayWhatCrashed(int sig)
{
    // Only write is used for output, since stdio and allocation are not safe inside a signal
    // handler.
    const char* head = "fuzz replay: crashed on ";
    (void)!write(STDERR_FILENO, head, std::strlen(head));
    (void)!write(STDERR_FILENO, current, std::strlen(current));
    (void)!write(STDERR_FILENO, "\n", 1);
    // With the default action back, raising the signal again ends the process by that signal, so
    // the caller still sees a crash.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Longer text is cut to 4095 characters plus the terminator, which the handler's strlen relies on.
void setCurrent(const std::string& what) { std::snprintf(current, sizeof current, "%s", what.c_str()); }

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    int rounds = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) {
            rounds = std::stoi(arg.substr(9));
            continue;
        }
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> in;
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    in.push_back(entry.path());
            // Directory order is unspecified, and mutations pick seeds by index, so unsorted names
            // could change what a given round does.
            std::sort(in.begin(), in.end());
            files.insert(files.end(), in.begin(), in.end());
        } else if (std::filesystem::is_regular_file(arg, ec)) {
            files.emplace_back(arg);
        } else {
            std::fprintf(stderr, "cannot read %s\n", arg.c_str());
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "no input files\n");
        return 2;
    }
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, sayWhatCrashed);

    std::vector<std::vector<std::uint8_t>> seeds;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", f.c_str());
            return 2;
        }
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        setCurrent(f.string());
        LLVMFuzzerTestOneInput(seeds.back().data(), seeds.back().size());
    }

    // Rounds share one generator, so reproducing round r means running the earlier ones too, over
    // the same list of files.
    std::mt19937 rng(20261218);
    for (int r = 0; r < rounds; ++r) {
        const std::size_t from = rng() % seeds.size();
        std::vector<std::uint8_t> input = seeds[from];
        const int edits = 1 + int(rng() % 8);
        // A cut at offset 0 empties the input; stopping there avoids a modulo by zero, and the
        // empty input is still run.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = rng() % input.size();
            switch (rng() % 5) {
            case 0: input[at] ^= std::uint8_t(1u << (rng() % 8)); break;
            case 1: input.resize(at); break;
            case 2: input[at] = std::uint8_t(rng()); break;
            case 3: input.insert(input.begin() + long(at), std::size_t(rng() % 16), std::uint8_t(rng())); break;
            case 4: {
                // The length is clamped to the bytes left: with 100 bytes, offset 90 and a draw of
                // 64, 10 are repeated.
                const std::size_t len = std::min<std::size_t>(input.size() - at, 1 + rng() % 64);
                // Copied out first, because a vector cannot insert a range of its own elements.
                std::vector<std::uint8_t> piece(input.begin() + long(at), input.begin() + long(at + len));
                input.insert(input.begin() + long(rng() % input.size()), piece.begin(), piece.end());
                break;
            }
            }
        }
        setCurrent("mutation " + std::to_string(r) + " of " + files[from].string());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu inputs and %d mutations: no fault\n", seeds.size(), rounds);
    return 0;
}
