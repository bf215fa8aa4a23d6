/*
 * Keeps the measured values by figure and by who they were taken of, and writes them out as CSV or
 * as a Markdown table. The table follows a fixed list of rows, each looked up by the exact text of
 * its figure, so a name changed in a scenario must be changed here as well; a row without samples
 * is left out. Values stay in the order they were added, which the ratio within rounds relies on.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace bench {

// Interpolates between the two nearest sorted values: for 10, 20, 30, 40 and q = 0.25, the place
// is 0.75, which gives 17.5. It sorts a copy, since v must keep its order of rounds. There must be
// at least one value, and q must lie from 0 to 1; callers check for emptiness first.
double Values::quantile(double q) const
{
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    const double at = q * double(s.size() - 1);
    const auto lo = std::size_t(std::floor(at)), hi = std::size_t(std::ceil(at));
    return s[lo] + (s[hi] - s[lo]) * (at - double(lo));
}

// The entry is made even when the value is missing, so that a figure that failed every time still
// gets its row, with the count of failures.
void Samples::add(const std::string& figure, const std::string& who, std::optional<double> value)
{
    auto& values = all[figure][who];
    if (value)
        values.v.push_back(*value);
    else
        ++values.missing;
}

// Looks up without operator[], which would create empty entries. The pointer leads into the map
// and holds as long as the entry does.
const Values* Samples::find(const std::string& figure, const std::string& who) const
{
    const auto f = all.find(figure);
    if (f == all.end())
        return nullptr;
    const auto w = f->second.find(who);
    return w == f->second.end() ? nullptr : &w->second;
}

// Names are quoted because some figures contain commas. Missing values get no line; their count
// shows only in the table.
void Samples::writeCsv(const std::filesystem::path& file) const
{
    std::ofstream out(file);
    out << "figure,who,value\n";
    for (const auto& [figure, byWho] : all)
        for (const auto& [who, values] : byWho)
            for (double v : values.v)
                out << '"' << figure << "\",\"" << who << "\"," << v << "\n";
}

namespace {

// A row of the table: whose values it shows and what stands beside them. The target is only
// printed, not checked against the result.
struct Row {
    std::string figure;
    std::string who;
    std::string floorWho;         // empty: no floor beside it
    std::string floorFigure;      // the floor's figure, if not the same
    std::string target;
};

std::string fmt(double v, int decimals = 1)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// For 10, 20, 30, 40 this gives "25.0 (17.5-32.5; 10.0-40.0)"; a single value is shown without a
// spread.
std::string cell(const Values& v)
{
    if (v.v.empty())
        return v.missing ? "- (" + std::to_string(v.missing) + " missing)" : "-";
    std::string s = fmt(v.median());
    if (v.v.size() > 1)
        s += " (" + fmt(v.quantile(0.25)) + "-" + fmt(v.quantile(0.75)) + "; " + fmt(v.quantile(0)) + "-" +
             fmt(v.quantile(1)) + ")";
    if (v.missing)
        s += ", " + std::to_string(v.missing) + " missing";
    return s;
}

}  // namespace

std::string report(const Samples& samples, int rounds, int choices, std::optional<long> latencyUs)
{
    // This has to be the text manyChoices() builds from its own count, or the rows of the last
    // choice find no samples.
    const std::string n = std::to_string(choices);
    const std::vector<Row> rows = {
        {"exec -> window mapped", "Grumpel", "bare Qt window", "", "<= 1.05x"},
        {"exec -> window painted", "Grumpel", "bare Qt window", "", "<= 1.05x"},
        {"exec -> first greeting sample", "Grumpel", "paplay", "", "<= 1.10x"},
        {"key -> first sample of a background line", "Grumpel", "menu + paplay", "", "<= 0.35x"},
        {"key -> the line before silent (replace)", "Grumpel", "menu + paplay", "", ""},
        {"waiting line: last sample -> menu of a click made meanwhile", "Grumpel", "Grumpel",
         "release -> later menu opening, fontconfig warm", ""},
        {"release -> first menu opening, fontconfig warm", "Grumpel", "Grumpel",
         "release -> later menu opening, fontconfig warm", "<= 1.2x"},
        {"release -> first menu opening, fontconfig cold", "Grumpel", "Grumpel",
         "release -> later menu opening, fontconfig cold", "<= 1.2x"},
        {"release -> later menu opening, fontconfig warm", "Grumpel", "", "", ""},
        {"release -> later menu opening, fontconfig cold", "Grumpel", "", "", ""},
        {"idle 30 s: CPU time (ms)", "Grumpel", "bare Qt window", "", "as the bare window"},
        {"idle 30 s: wakeups", "Grumpel", "bare Qt window", "", "none of its own"},
        {"idle 30 s: CPU time, sound service (ms)", "Grumpel", "", "", ""},
        {"idle 30 s: wakeups, sound service", "Grumpel", "", "", "none"},
        {"PSS of all its processes, a line playing (MiB)", "Grumpel", "menu + paplay", "", "<= 1.10x"},
        {"PSS of its window's process, a line playing (MiB)", "Grumpel", "menu + paplay", "", ""},
        {"PSS of the process that plays, a line playing (MiB)", "Grumpel", "menu + paplay", "", ""},
        {"idle: RSS (MiB)", "Grumpel", "bare Qt window", "", ""},
        {"idle: PSS (MiB)", "Grumpel", "bare Qt window", "", ""},
        {"idle: USS (MiB)", "Grumpel", "bare Qt window", "", ""},
        {"RSS at the 100th choice (MiB)", "Grumpel", "", "", ""},
        {"RSS at the " + n + "th choice (MiB)", "Grumpel", "bare Qt window", "idle: RSS (MiB)", ""},
        {"PSS at the " + n + "th choice (MiB)", "Grumpel", "", "", ""},
        {"USS at the " + n + "th choice (MiB)", "Grumpel", "", "", ""},
        {"RSS growth, 100th -> " + n + "th choice (KiB)", "Grumpel", "", "", "< 512"},
        {"RSS growth of the sound service, 100th -> " + n + "th choice (KiB)", "Grumpel", "", "", "< 512"},
    };
    std::ostringstream out;
    out << "| figure | Grumpel: median (quartiles; min-max) | floor | floor: median (quartiles; min-max) | ratio of "
           "medians | ratio within rounds | target |\n|---|---|---|---|---|---|---|\n";
    std::set<std::string> shown;  // with 100 choices the 100th is also the last
    for (const Row& row : rows) {
        const Values* v = samples.find(row.figure, row.who);
        // Of two rows with the same figure the first in the list is kept, with its floor and
        // target.
        if (!v || !shown.insert(row.figure).second)
            continue;
        out << "| " << row.figure << " | " << cell(*v) << " | ";
        const Values* f = row.floorWho.empty()
                              ? nullptr
                              : samples.find(row.floorFigure.empty() ? row.figure : row.floorFigure, row.floorWho);
        if (f) {
            // A floor taken from another figure is named by that figure: in the menu rows the name
            // alone would just say Grumpel again.
            const std::string floorName = row.floorFigure.empty() ? row.floorWho : row.floorFigure;
            out << floorName << " | " << cell(*f) << " | ";
            // An idle process may use no CPU time at all, so a floor of zero gets a dash instead
            // of a division.
            if (!v->v.empty() && !f->v.empty() && f->median() > 0)
                out << fmt(v->median() / f->median(), 2) << "x";
            else
                out << "-";
            // Taken side by side in each round, the figure over its floor:
            // a slow moment of the machine falls on both.
            out << " | ";
            // Values are paired by index, so both sides need the same count and no gaps: one
            // missing value would shift later ones onto another round. For 10, 30 over 5, 10 the
            // ratios are 2 and 3, so 2.50x, while the ratio of medians is 2.67x.
            if (v->v.size() > 1 && v->v.size() == f->v.size() && !v->missing && !f->missing) {
                Values ratios;
                for (std::size_t i = 0; i < v->v.size(); ++i)
                    if (f->v[i] > 0)
                        ratios.v.push_back(v->v[i] / f->v[i]);
                if (!ratios.v.empty())
                    out << fmt(ratios.median(), 2) << "x";
            }
        } else {
            // Leaves the floor, its values and both ratios empty; the line after closes the last
            // of them, so the row keeps its seven columns.
            out << " | | | ";
        }
        out << " | " << row.target << " |\n";
    }
    // The latency comes in microseconds and is shown in ms, 25000 as 25.0, or as a dash if
    // unknown.
    out << "\n" << rounds << " rounds of each timed figure (idle and memory once, the choices " << n
        << " in a row). Times in ms. Sound times are first loud samples at the recorder: each includes up to one "
           "10 ms recorder fragment plus the sink's latency (" << (latencyUs ? fmt(double(*latencyUs) / 1000.0) : "-")
        << " ms), and so does its floor.\n";
    return out.str();
}

}  // namespace bench
