// The Debian package from outside, as a distribution and then a user meet
// it: Debian's checkers on the package, its AppStream metadata and desktop
// entry; the icons where the icon theme looks for them, each drawn at its own
// size; the debug information in the -dbgsym package; and the program
// installed in the throwaway root, started as its desktop entry says, on the
// desktop rig: window, tray icon and greeting.
#include "grumpel/suite.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kMade = GRUMPEL_PACKAGE_DIR;  // what CPack made
const fs::path kRoot = kMade / "root";       // the program's package, unpacked

struct Result {
    int status = -1;
    std::string output;  // standard output and error
};

Result run(const std::string& command)
{
    Result r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.output.append(buffer, n);
    const int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return r;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::vector<fs::path> made(const std::string& extension)
{
    std::vector<fs::path> files;
    if (fs::is_directory(kMade))
        for (const auto& e : fs::directory_iterator(kMade))
            if (e.is_regular_file() && e.path().extension() == extension)
                files.push_back(e.path());
    return files;
}

// The lines of a checker's report that carry one of the given tags ("E:"),
// indented or not.
std::vector<std::string> tagged(const std::string& report, std::initializer_list<std::string> tags)
{
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        const auto start = line.find_first_not_of(' ');
        for (const auto& tag : tags)
            if (start != std::string::npos && line.compare(start, tag.size(), tag) == 0)
                lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> split(const std::string& s, char separator)
{
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, separator))
        if (!item.empty())
            items.push_back(item);
    return items;
}

// A key file as desktop entries and icon theme indexes are written:
// [group] then key=value lines.
using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

KeyFile readKeyFile(const fs::path& path)
{
    KeyFile file;
    std::ifstream in(path);
    std::string group;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            file[group][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return file;
}

std::map<std::string, std::string> desktopEntry()
{
    return readKeyFile(kRoot / "usr/share/applications/grumpel.desktop")["Desktop Entry"];
}

// The program the desktop entry starts: its Exec command, looked up in the
// package's root on the PATH of a Debian session.
fs::path installedExecutable()
{
    const auto words = split(desktopEntry()["Exec"], ' ');
    if (words.empty())
        return {};
    const fs::path command = words[0];
    if (command.is_absolute())
        return fs::exists(kRoot / command.relative_path()) ? kRoot / command.relative_path() : fs::path();
    for (const char* dir : {"usr/local/bin", "usr/bin", "bin", "usr/local/games", "usr/games"})
        if (fs::exists(kRoot / dir / command))
            return kRoot / dir / command;
    return {};
}

std::string control(const fs::path& package, const std::string& field)
{
    auto r = run("dpkg-deb -f " + quoted(package) + " " + field);
    while (!r.output.empty() && r.output.back() == '\n')
        r.output.pop_back();
    return r.output;
}

// What gtk-update-icon-cache says, less what its image loader says of the
// machine: from gdk-pixbuf 2.44 on (Debian testing) the images are read
// through glycin, which says once, before it reads any, that it runs
// without a sandbox wherever bubblewrap cannot (a chroot, a container):
// "WARNING: Glycin running without sandbox. " and why. A line that names a
// path or our icon is kept, whatever it begins with.
std::string withoutSandboxNotices(const std::string& output)
{
    const std::string notice = "WARNING: Glycin running without sandbox. ";
    std::istringstream in(output);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        const bool aboutTheMachine = line.rfind(notice, 0) == 0 && line.find('/') == std::string::npos &&
                                     line.find("grumpel") == std::string::npos;
        if (!aboutTheMachine)
            kept += line + "\n";
    }
    return kept;
}

const fs::path kIcons = kRoot / "usr/share/icons";
const fs::path kThemeIndex = "/usr/share/icons/hicolor/index.theme";

QImage icon(int size)
{
    const fs::path path = kIcons / "hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps/grumpel.png";
    return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_ARGB32);
}

// Silhouettes: the share of pixels that are opaque (alpha >= 128) in both
// images among those opaque in either.
double silhouetteOverlap(const QImage& a, const QImage& b)
{
    long both = 0, either = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = qAlpha(a.pixel(x, y)) >= 128, inB = qAlpha(b.pixel(x, y)) >= 128;
            both += inA && inB;
            either += inA || inB;
        }
    return either ? double(both) / either : 0.0;
}

// The picture seen from afar: both brought down to 8 x 8 over the same
// background, the mean difference of their channels (0 to 255).
double coarseDifference(const QImage& a, const QImage& b)
{
    const auto coarse = [](const QImage& image) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::gray);
        QPainter(&flat).drawImage(0, 0, image);
        return flat.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage x = coarse(a), y = coarse(b);
    double sum = 0;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (8 * 8 * 3);
}

long edgePixels(const QImage& image)
{
    long n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0 && qAlpha(image.pixel(x, y)) < 255;
    return n;
}


// Every file of an unpacked package that is an ELF object (the programs and
// libraries), found by its magic number, so that one added later is checked
// as well.
std::vector<fs::path> elfFiles(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.is_symlink())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        char magic[4] = {};
        if (in.read(magic, sizeof magic) && std::string(magic, sizeof magic) == "\x7f" "ELF")
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What an ELF file takes from other objects: its undefined dynamic symbols,
// without their versions.
std::set<std::string> imports(const fs::path& elf)
{
    std::set<std::string> names;
    std::istringstream in(run("readelf --dyn-syms -W " + quoted(elf)).output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        const std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        // Num: Value Size Type Bind Vis Ndx Name
        if (f.size() >= 8 && f[6] == "UND")
            names.insert(f[7].substr(0, f[7].find('@')));
    }
    return names;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The time the packages' files must carry: SOURCE_DATE_EPOCH when the
// environment gives one, otherwise the date of the changelog's last entry,
// read from its trailer line (" -- Name <address>  Fri, 18 Dec 2026 ...").
long long sourceDate()
{
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
        return std::stoll(epoch);
    std::ifstream in(grumpel::source("packaging/changelog"));
    const std::regex trailer("^ -- .+>  (.+)$");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, trailer))
            continue;
        std::tm tm{};
        const char* end = ::strptime(m[1].str().c_str(), "%a, %d %b %Y %H:%M:%S %z", &tm);
        if (!end || *end)
            return -1;
        return static_cast<long long>(::timegm(&tm)) - tm.tm_gmtoff;
    }
    return -1;
}

std::string utc(long long seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The members of a package's ar container, as their headers say.
struct ArMember {
    std::string name;
    long long time = -1;
    int uid = -1, gid = -1;
};

std::vector<ArMember> arMembers(const fs::path& package)
{
    std::vector<ArMember> members;
    std::ifstream in(package, std::ios::binary);
    std::string magic(8, '\0');
    if (!in.read(magic.data(), 8) || magic != "!<arch>\n")
        return members;
    char h[60];
    while (in.read(h, sizeof h)) {
        const auto field = [&](int at, int size) {
            std::string v(h + at, std::size_t(size));
            return v.substr(0, v.find_last_not_of(' ') + 1);
        };
        ArMember m;
        m.name = field(0, 16);
        m.time = std::stoll(field(16, 12));
        m.uid = std::stoi(field(28, 6));
        m.gid = std::stoi(field(34, 6));
        const long long size = std::stoll(field(48, 10));
        members.push_back(m);
        in.seekg(size + (size & 1), std::ios::cur);
    }
    return members;
}

// A package's control or data tarball as tar lists it, in its order.
struct TarMember {
    std::string mode, owner, time, path;  // time in UTC, "2026-12-18 12:00:00"
};

std::vector<TarMember> tarMembers(const fs::path& package, const std::string& tarball)  // "--ctrl-tarfile", "--fsys-tarfile"
{
    std::vector<TarMember> members;
    const auto r = run("dpkg-deb " + tarball + " " + quoted(package) + " | TZ=UTC0 tar -t -v --full-time --numeric-owner -f -");
    std::istringstream in(r.output);
    // drwxr-xr-x 0/0 0 2026-12-18 12:00:00 ./usr/   (and " -> target" for a link)
    const std::regex line("^(\\S+) (\\S+) +\\d+ (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) (.+?)( -> .*)?$");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            members.push_back({m[1], m[2], m[3], m[4]});
        else
            members.push_back({"?", "?", "?", text});  // shows in the failure
    }
    return members;
}

}  // namespace

TEST(Package, LintianReportsNoErrorsOrWarnings)
{
    const auto debs = made(".deb"), ddebs = made(".ddeb");
    ASSERT_EQ(debs.size(), 1u);
    ASSERT_EQ(ddebs.size(), 1u);
    const auto r = run("lintian --display-info --fail-on error,warning " + quoted(debs[0]) + " " + quoted(ddebs[0]));
    std::cout << r.output;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(tagged(r.output, {"E:", "W:"}).empty()) << r.output;
}

TEST(Package, AppStreamMetadataValidatesAndFindsItsDesktopEntry)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(kRoot / "usr/share/metainfo"))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].string().ends_with(".metainfo.xml")) << files[0];

    // Without the network: the screenshot's address is not looked up.
    const auto file = run("appstreamcli validate --no-net --explain " + quoted(files[0]));
    std::cout << file.output;
    EXPECT_EQ(file.status, 0);
    EXPECT_TRUE(tagged(file.output, {"E:", "W:"}).empty()) << file.output;

    // Over the installed tree, the desktop entry it launches must be there too.
    const auto tree = run("appstreamcli validate-tree --no-net --explain " + quoted(kRoot));
    EXPECT_EQ(tree.status, 0) << tree.output;
    EXPECT_TRUE(tagged(tree.output, {"E:", "W:"}).empty()) << tree.output;
}

TEST(Package, DesktopEntryValidatesStartsTheInstalledProgramAndAgreesWithTheSection)
{
    const fs::path path = kRoot / "usr/share/applications/grumpel.desktop";
    ASSERT_TRUE(fs::exists(path));
    const auto r = run("desktop-file-validate " + quoted(path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "") << "desktop-file-validate's hints count too";

    auto entry = desktopEntry();
    const auto exe = installedExecutable();
    ASSERT_FALSE(exe.empty()) << "Exec=" << entry["Exec"] << " is nothing the package installs on the PATH";
    EXPECT_EQ(::access(exe.c_str(), X_OK), 0) << exe;
    EXPECT_EQ(entry["Icon"], "grumpel");

    // A toy: the games section, and the menu's Game category with Amusement.
    const auto categories = split(entry["Categories"], ';');
    const auto has = [&](const std::string& c) { return std::find(categories.begin(), categories.end(), c) != categories.end(); };
    const auto debs = made(".deb");
    ASSERT_EQ(debs.size(), 1u);
    EXPECT_EQ(control(debs[0], "Section"), "games");
    EXPECT_TRUE(has("Game")) << entry["Categories"];
    EXPECT_TRUE(has("Amusement")) << entry["Categories"];
}

TEST(Package, IconsAreWhereTheHicolorIndexSaysAtEverySize)
{
    ASSERT_TRUE(fs::exists(kThemeIndex));
    auto index = readKeyFile(kThemeIndex);
    const auto listed = split(index["Icon Theme"]["Directories"], ',');
    const std::set<std::string> directories(listed.begin(), listed.end());

    std::set<std::string> found;  // "16", ..., "scalable"
    for (const auto& e : fs::recursive_directory_iterator(kIcons)) {
        if (!e.is_regular_file())
            continue;
        const fs::path relative = fs::relative(e.path(), kIcons);  // hicolor/48x48/apps/grumpel.png
        SCOPED_TRACE(relative.string());
        const auto parts = split(relative.generic_string(), '/');
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(parts[0], "hicolor");
        EXPECT_EQ(e.path().stem(), "grumpel");
        const std::string dir = parts[1] + "/" + parts[2];
        ASSERT_TRUE(directories.count(dir)) << dir << " is not a directory of the theme";
        auto& section = index[dir];
        if (e.path().extension() == ".svg") {
            EXPECT_EQ(section["Type"], "Scalable");
            found.insert(parts[1]);
            continue;
        }
        ASSERT_EQ(e.path().extension(), ".png");
        const QImage image(QString::fromStdString(e.path().string()));
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(image.hasAlphaChannel());
        const int size = std::stoi(section["Size"]);
        EXPECT_EQ(image.width(), size);
        EXPECT_EQ(image.height(), size);
        found.insert(std::to_string(size));
    }
    EXPECT_EQ(found, (std::set<std::string>{"16", "22", "24", "32", "48", "64", "128", "256", "scalable"}));

    // The icon cache the package's trigger builds, over a copy with the index.
    const fs::path copy = kMade / "icon-cache/hicolor";
    fs::remove_all(copy.parent_path());
    fs::create_directories(copy.parent_path());
    fs::copy(kIcons / "hicolor", copy, fs::copy_options::recursive);
    fs::copy_file(kThemeIndex, copy / "index.theme");
    const auto cache = run("gtk-update-icon-cache --force --include-image-data " + quoted(copy));
    EXPECT_EQ(cache.status, 0) << cache.output;
    EXPECT_EQ(withoutSandboxNotices(cache.output), "gtk-update-icon-cache: Cache file created successfully.\n")
        << cache.output;
    const auto valid = run("gtk-update-icon-cache --validate " + quoted(copy));
    EXPECT_EQ(valid.status, 0) << valid.output;
}

TEST(Package, EachIconIsTheSameFigureDrawnSharpAtItsOwnSize)
{
    const QImage large = icon(256);
    ASSERT_FALSE(large.isNull());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const QImage image = icon(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        for (QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << "the figure fills the square";
        // The same figure: its silhouette is that of the largest, brought down.
        const QImage reference = large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double overlap = silhouetteOverlap(image, reference);
        const double difference = coarseDifference(image, large);
        // Sharp: the edge is a pixel wide, as an edge drawn at this size is;
        // a picture scaled up from a smaller one has an edge as wide as the
        // factor (its perimeter is about 3 pixels a pixel of size).
        const long edge = edgePixels(image);
        std::cout << "[icons] " << size << " px: silhouette overlap " << overlap << ", colours from afar "
                  << difference << " apart, " << edge << " edge pixels\n";
        EXPECT_GT(overlap, 0.93);
        // The small sizes drawn on the pixel grid have bolder marks, so they
        // are darker from afar; a figure upside down is some 55 apart.
        EXPECT_LT(difference, size >= 32 ? 12.0 : 35.0);
        EXPECT_LE(edge, 5L * size);
    }

    // The scalable icon is the same drawing.
    const fs::path svg = kIcons / "hicolor/scalable/apps/grumpel.svg";
    const fs::path drawn = kMade / "scalable-256.png";
    const auto r = run("rsvg-convert -w 256 -h 256 " + quoted(svg) + " -o " + quoted(drawn));
    ASSERT_EQ(r.status, 0) << r.output;
    const QImage vector = QImage(QString::fromStdString(drawn.string())).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(vector.size(), QSize(256, 256));
    long differing = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb a = large.pixel(x, y), b = vector.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) * qAlpha(a) - qRed(b) * qAlpha(b)) / 255,
                                    std::abs(qGreen(a) * qAlpha(a) - qGreen(b) * qAlpha(b)) / 255,
                                    std::abs(qBlue(a) * qAlpha(a) - qBlue(b) * qAlpha(b)) / 255,
                                    std::abs(qAlpha(a) - qAlpha(b))});
            differing += d > 32;
        }
    std::cout << "[icons] scalable at 256 px: " << differing << " pixels differ from the 256 px icon\n";
    EXPECT_LT(differing, 256 * 256 / 50);
}

TEST(Package, ExecutableIsStrippedAndItsDebugInformationIsInTheDbgsymPackage)
{
    const auto exe = installedExecutable();
    ASSERT_FALSE(exe.empty());
    const auto sections = run("readelf -S -W " + quoted(exe));
    ASSERT_EQ(sections.status, 0) << sections.output;
    EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos);
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos);

    const auto notes = run("readelf -n " + quoted(exe));
    std::smatch id;
    ASSERT_TRUE(std::regex_search(notes.output, id, std::regex("Build ID: ([0-9a-f]{2})([0-9a-f]+)"))) << notes.output;

    const auto debs = made(".deb"), ddebs = made(".ddeb");
    ASSERT_EQ(ddebs.size(), 1u);
    ASSERT_EQ(debs.size(), 1u);
    EXPECT_EQ(control(ddebs[0], "Depends"), control(debs[0], "Package") + " (= " + control(debs[0], "Version") + ")");
    const fs::path dbgsym = kMade / "dbgsym-root";
    fs::remove_all(dbgsym);
    const auto x = run("dpkg-deb -x " + quoted(ddebs[0]) + " " + quoted(dbgsym));
    ASSERT_EQ(x.status, 0) << x.output;
    const fs::path debug = dbgsym / "usr/lib/debug/.build-id" / id[1].str() / (id[2].str() + ".debug");
    ASSERT_TRUE(fs::exists(debug)) << "no debug file for the installed executable's build ID";
    const auto debugSections = run("readelf -S -W " + quoted(debug));
    EXPECT_NE(debugSections.output.find(".debug_info"), std::string::npos);
}

// Debian's hardening, as it reached each program and library of the package:
// position-independent (an executable marked PIE), relocations read-only
// after start-up (a GNU_RELRO segment) and all resolved then (BIND_NOW), the
// stack protector's canary (__stack_chk_fail) and the fortified calls of
// _FORTIFY_SOURCE (__*_chk, and no plain printf-family call, as level 2
// replaces every one of them).
TEST(Package, ProgramsAndLibrariesCarryDebiansHardening)
{
    const auto elves = elfFiles(kRoot);
    ASSERT_GE(elves.size(), 2u) << "the program and its Qt part at least";
    const std::set<std::string> printfFamily = {"printf",  "fprintf",  "sprintf",  "snprintf", "vprintf",  "vfprintf",
                                                "vsprintf", "vsnprintf", "dprintf", "vdprintf", "asprintf", "vasprintf"};
    for (const auto& elf : elves) {
        SCOPED_TRACE(fs::relative(elf, kRoot).string());
        const auto header = run("readelf -h -W " + quoted(elf)).output;
        const auto segments = run("readelf -l -W " + quoted(elf)).output;
        const auto dynamic = run("readelf -d -W " + quoted(elf)).output;
        const auto imported = imports(elf);
        ASSERT_FALSE(imported.empty()) << header;

        EXPECT_TRUE(std::regex_search(header, std::regex("Type:\\s+DYN\\b"))) << header;
        if (segments.find("INTERP") != std::string::npos) {  // an executable
            EXPECT_TRUE(std::regex_search(dynamic, std::regex("\\(FLAGS_1\\).*\\bPIE\\b"))) << dynamic;
        }
        EXPECT_NE(segments.find("GNU_RELRO"), std::string::npos) << segments;
        EXPECT_TRUE(std::regex_search(dynamic, std::regex("\\(FLAGS\\).*\\bBIND_NOW\\b")) ||
                    std::regex_search(dynamic, std::regex("\\(FLAGS_1\\).*\\bNOW\\b")))
            << dynamic;
        EXPECT_TRUE(imported.count("__stack_chk_fail")) << "no stack protector";

        std::string fortified, plain;
        for (const auto& name : imported) {
            if (name != "__stack_chk_fail" && name.starts_with("__") && name.ends_with("_chk"))
                fortified += " " + name;
            if (printfFamily.count(name))
                plain += " " + name;
        }
        std::cout << "[hardening] " << fs::relative(elf, kRoot).string() << ": fortified" << fortified << "\n";
        EXPECT_FALSE(fortified.empty()) << "no fortified call";
        EXPECT_TRUE(plain.empty()) << "calls not fortified:" << plain;
    }
}

// What leaves no mark in the ELF files, the format checks, and RELRO, which
// the linker makes by default anyway: on every compile and link command of
// the build the package comes from.
TEST(Package, EveryCompileAndLinkOfTheBuildHasTheHardeningFlags)
{
    const auto r = run(quoted(GRUMPEL_NINJA) + " -C " + quoted(GRUMPEL_BUILD_DIR) + " -t commands");
    ASSERT_EQ(r.status, 0) << r.output;
    int compiles = 0, links = 0;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        const auto words = split(line, ' ');
        if (std::find(words.begin(), words.end(), GRUMPEL_CXX_COMPILER) == words.end())
            continue;
        const auto has = [&](const std::string& w) { return std::find(words.begin(), words.end(), w) != words.end(); };
        std::vector<std::string> flags;
        if (has("-c") && words.back().ends_with(".cpp")) {
            ++compiles;
            flags = {"-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-Wformat", "-Werror=format-security"};
        } else if (!has("-c") && has("-o")) {
            ++links;
            flags = {"-Wl,-z,relro", "-Wl,-z,now"};
        }
        for (const auto& flag : flags)
            EXPECT_TRUE(has(flag)) << flag << " missing from: " << line;
    }
    std::cout << "[hardening] " << compiles << " compiles, " << links << " links\n";
    EXPECT_GT(compiles, 0);
    EXPECT_GT(links, 0);
}

// The same bytes from every build of the same source: every member of both
// packages, their ar members and the files in their tarballs, carries the
// changelog's date rather than the build's and root as its owner, and the
// installed files come in name order within their folder, not in the order
// the file system lists them.
TEST(Package, EveryFileCarriesTheChangelogsDateInNameOrder)
{
    const long long epoch = sourceDate();
    ASSERT_GT(epoch, 0) << "no date in packaging/changelog";
    const std::string stamp = utc(epoch);
    std::vector<fs::path> packages = made(".deb");
    const auto ddebs = made(".ddeb");
    packages.insert(packages.end(), ddebs.begin(), ddebs.end());
    ASSERT_EQ(packages.size(), 2u);
    for (const auto& package : packages) {
        SCOPED_TRACE(package.filename().string());
        const auto ar = arMembers(package);
        ASSERT_EQ(ar.size(), 3u) << "debian-binary, control and data";
        for (const auto& m : ar) {
            EXPECT_EQ(m.time, epoch) << m.name << " is of " << utc(m.time);
            EXPECT_EQ(m.uid, 0) << m.name;
            EXPECT_EQ(m.gid, 0) << m.name;
        }
        for (const std::string tarball : {"--ctrl-tarfile", "--fsys-tarfile"}) {
            SCOPED_TRACE(tarball);
            const auto members = tarMembers(package, tarball);
            ASSERT_GE(members.size(), 2u);
            std::map<fs::path, std::string> last;  // each folder's last entry so far
            for (const auto& m : members) {
                EXPECT_EQ(m.time, stamp) << m.path;
                EXPECT_EQ(m.owner, "0/0") << m.path;
                if (tarball != "--fsys-tarfile")
                    continue;  // the control files come in the order dpkg-deb or CPack write them
                fs::path path = m.path;
                if (path.filename().empty())  // a folder, "./usr/"
                    path = path.parent_path();
                const auto parent = path.parent_path();
                const auto name = path.filename().string();
                EXPECT_LT(last[parent], name) << m.path << " after " << last[parent];
                last[parent] = name;
            }
        }
    }
}

// Nor do they depend on where the tree was checked out and built: neither
// folder's path is in any file of either package, control files included,
// nor in the ELF files' debug strings, decompressed if need be.
TEST(Package, NothingInThePackagesNamesTheBuildsFolders)
{
    const std::vector<std::string> folders = {GRUMPEL_SOURCE_DIR, GRUMPEL_BUILD_DIR};
    std::vector<fs::path> packages = made(".deb");
    const auto ddebs = made(".ddeb");
    packages.insert(packages.end(), ddebs.begin(), ddebs.end());
    ASSERT_EQ(packages.size(), 2u);
    int withDebugStrings = 0;
    for (const auto& package : packages) {
        SCOPED_TRACE(package.filename().string());
        const fs::path tree = kMade / ("raw-" + package.stem().string());
        fs::remove_all(tree);
        const auto x = run("dpkg-deb -R " + quoted(package) + " " + quoted(tree));
        ASSERT_EQ(x.status, 0) << x.output;
        int files = 0;
        for (const auto& e : fs::recursive_directory_iterator(tree)) {
            if (!e.is_regular_file() || e.is_symlink())
                continue;
            ++files;
            const auto bytes = readAll(e.path());
            for (const auto& folder : folders)
                EXPECT_EQ(bytes.find(folder), std::string::npos) << fs::relative(e.path(), tree) << " names " << folder;
        }
        EXPECT_GT(files, 2);
        for (const auto& elf : elfFiles(tree)) {
            const auto strings = run("readelf -z -p .debug_str -p .debug_line_str " + quoted(elf)).output;
            if (strings.find("String dump of section '.debug_line_str'") != std::string::npos) {
                ++withDebugStrings;
                EXPECT_NE(strings.find("./platform/"), std::string::npos) << fs::relative(elf, tree) << ": no source file names";
            }
            for (const auto& folder : folders)
                EXPECT_EQ(strings.find(folder), std::string::npos) << fs::relative(elf, tree) << " names " << folder;
        }
    }
    EXPECT_GE(withDebugStrings, 2) << "the debug files of the program and its Qt part";
}

class InstalledProgram : public grumpel::RigSuite {};

TEST_F(InstalledProgram, StartsWithItsWindowTrayIconAndGreeting)
{
    const auto exe = installedExecutable();
    ASSERT_FALSE(exe.empty());
    auto run = grumpel::start(r(), exe.string());
    ASSERT_TRUE(run.window) << run.program->stderrText();
    const auto exec = run.program->execTime();

    EXPECT_EQ(desk().title(run.window), "Grumpel Says...");
    EXPECT_EQ(desk().wmClass(run.window).second, desktopEntry()["StartupWMClass"])
        << "the desktop would not match the window to its entry";
    const auto icon = grumpel::waitIcon(r(), run.program->pid());
    EXPECT_TRUE(icon) << "no icon docked in the panel's notification area";
    const double greeting = grumpel::clipScore(r(), "FOLLOW", exec, 10s);
    std::cout << "[installed] greeting FOLLOW match score " << greeting << "\n";
    EXPECT_GT(greeting, 0.8) << "the greeting was not heard at the sink; stderr: " << run.program->stderrText();
    rig::save(desk().grab(), "package-installed");
    run.program->kill();
}
