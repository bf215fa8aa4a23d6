// What was measured, and the report of it: the table of each figure beside
// its floor, and every value taken.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Values {
    std::vector<double> v;
    int missing = 0;
    double quantile(double q) const;
    double median() const { return quantile(0.5); }
};

// Every value, by figure and then by who it was taken of.
class Samples {
public:
    // A value taken, or nullopt where it could not be.
    void add(const std::string& figure, const std::string& who, std::optional<double> value);
    const Values* find(const std::string& figure, const std::string& who) const;
    // Every value, one a line: figure, who, value.
    void writeCsv(const std::filesystem::path& file) const;

    std::map<std::string, std::map<std::string, Values>> all;
};

// The table in Markdown, for `rounds` rounds and `choices` choices in a
// row, with the sink's latency under it.
std::string report(const Samples& samples, int rounds, int choices, std::optional<long> latencyUs);

}  // namespace bench
