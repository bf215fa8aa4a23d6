// Runs a fuzz target without libFuzzer: over its seed files, then over a
// fixed number of mutations of them (bit flips, cuts, repeated and inserted
// bytes), from a fixed seed so that a failure can be replayed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    std::vector<std::vector<std::uint8_t>> seeds;
    int rounds = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) {
            rounds = std::stoi(arg.substr(9));
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", arg.c_str());
            return 2;
        }
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "no seed files\n");
        return 2;
    }
    for (const auto& s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());

    std::mt19937 rng(20261218);
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::uint8_t> input = seeds[rng() % seeds.size()];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = rng() % input.size();
            switch (rng() % 5) {
            case 0: input[at] ^= std::uint8_t(1u << (rng() % 8)); break;
            case 1: input.resize(at); break;
            case 2: input[at] = std::uint8_t(rng()); break;
            case 3: input.insert(input.begin() + long(at), std::size_t(rng() % 16), std::uint8_t(rng())); break;
            case 4: {
                const std::size_t len = std::min<std::size_t>(input.size() - at, 1 + rng() % 64);
                std::vector<std::uint8_t> piece(input.begin() + long(at), input.begin() + long(at + len));
                input.insert(input.begin() + long(rng() % input.size()), piece.begin(), piece.end());
                break;
            }
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds and %d mutations: no fault\n", seeds.size(), rounds);
    return 0;
}
