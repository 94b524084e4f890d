// The text-file viewer driven headless on files of 1,000, 100,000 and
// 1,000,000 lines (about 60 bytes a line), each measurement in a process of
// its own, beside what it is held against:
//   - loading the 100,000-line file with the real timer, against the floor of
//     its ticks times 10 ms (within 1.1 times: no tick overruns its timer);
//   - the memory held per loaded line, against the line's own length (at most
//     48 bytes more);
//   - a whole search pass that finds nothing, against `grep -ci` of the same
//     text in the same file (within 2 times);
//   - scrolling to the end of the list, on each size (the same time on each);
//   - printing 10,000 lines to PDF, against a plain QPainter loop printing the
//     same lines at the same places.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/child_runs.h"
#include "platform/errors.h"
#include "platform/testing/driver.h"
#include "platform/textfiles/textfile.h"
#include "viewer/view_ascii.h"

using platform::testing::Driver;
using platform::testing::Key;
using platform::testing::TestWindow;

namespace {

const std::string ViewCaption = "View an ASCII File";
const std::string ProgressCaption = "Reading File";
const char* const List = "?ASCIIBOX";
constexpr int ChunkLimit = 20000;
constexpr int PrintedLines = 10000;

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int Repetitions = 5;

// The median of the runs: the verdicts stand on it.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A command run to its end, its output dropped; false when it could not start.
bool runCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return !failed && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) <= 1;  // grep: 1 when nothing matched
}

// Words of varied length, so that the lines are between about 20 and 100
// characters long, 60 on average; none holds the text the search looks for.
void writeLines(const std::string& path, int count) {
    static const char* const words[] = {"student", "number", "surname", "address", "the",
                                        "viewer",  "line",   "of",      "a",       "table",
                                        "record",  "queue",  "page",    "print",   "search"};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        const int target = 20 + static_cast<int>((seed >> 16) % 81);
        std::string line = std::to_string(i + 1);
        while (static_cast<int>(line.size()) < target) {
            seed = seed * 1103515245 + 12345;
            line += ' ';
            line += words[(seed >> 16) % 15];
        }
        out << line << '\n';
    }
}

// The directory of a file of `lines` lines, made once.
std::string fileFor(const std::string& base, int lines) {
    const std::string dir = base + "/lines-" + std::to_string(lines);
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/Tumbly.ASC";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) writeLines(path, lines);
    return dir;
}

// The lines as the text-file services read them, and how many ticks of the
// chunk limit they take.
std::vector<std::string> readLines(const std::string& path, int& ticks) {
    platform::Text<79> name(path);
    platform::TextFile file(name);
    file.open();
    std::vector<std::string> lines;
    ticks = 0;
    for (bool end = false; !end;) {
        ++ticks;
        for (int bytes = 0; bytes < ChunkLimit;) {
            file.next();
            if (platform::errorCode() != platform::NoError) {
                end = true;
                break;
            }
            bytes += file.lineBytes();
            lines.push_back(file.Line.str());
        }
    }
    file.close();
    return lines;
}

Driver& driver() {
    static Driver d;
    return d;
}

TestWindow openViewer() {
    driver().startStrand([] { ViewASCII(); });
    TestWindow w = driver().window(ViewCaption);
    if (!w) throw std::runtime_error("the viewer did not open");
    return w;
}

// Loads with the timer held, a tick at a time as fast as they come.
TestWindow loadQuickly() {
    driver().holdTimers(true);
    TestWindow w = openViewer();
    for (TestWindow p = driver().window(ProgressCaption); p.isOpen();) MUST_LAND(p.tick());
    driver().holdTimers(false);
    return w;
}

using Results = std::map<std::string, double>;

Results loadTime(const std::string& dir) {
    int ticks = 0;
    readLines(dir + "/Tumbly.ASC", ticks);
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("no directory");
    std::vector<double> runs;
    for (int i = 0; i < Repetitions; ++i) {
        runs.push_back(seconds([] {
            TestWindow w = openViewer();
            MUST_LAND(driver().runUntil([] { return !driver().window(ProgressCaption); }, 60000));
            MUST_LAND(w.click("?CLOSE"));
        }));
    }
    return {{"load", median(runs)}, {"floor", ticks * 0.010}, {"ticks", double(ticks)}};
}

Results memoryAndScroll(const std::string& dir, const std::string& tiny, int lines) {
    int ticks = 0;
    const std::vector<std::string> text = readLines(dir + "/Tumbly.ASC", ticks);
    double bytes = 0;
    for (const std::string& line : text) bytes += static_cast<double>(line.size());
    // A viewer on a tiny file first, so that what every window costs is paid before.
    if (chdir(tiny.c_str()) != 0) throw std::runtime_error("no directory");
    MUST_LAND(loadQuickly().click("?CLOSE"));
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("no directory");
    const long before = benchruns::residentKilobytes();
    TestWindow w = loadQuickly();
    const long after = benchruns::residentKilobytes();
    if (w.rows(List) != lines) throw std::runtime_error("not every line loaded");
    std::vector<double> scrolls;
    for (int i = 0; i < 21; ++i) {
        MUST_LAND(w.press(List, Key::CtrlHome));
        scrolls.push_back(seconds([&] { MUST_LAND(w.press(List, Key::CtrlEnd)); }));
        if (w.highlighted(List) != lines) throw std::runtime_error("not at the end");
    }
    Results r{{"scroll", median(scrolls)},
              {"held", (after - before) * 1024.0 / lines},
              {"length", bytes / lines}};
    if (lines < 1000000) return r;

    // A whole pass that finds nothing, ended by the end question.
    MUST_LAND(w.press(List, Key::CtrlHome));  // from the first line, wherever the scrolls left it
    MUST_LAND(w.click("?ASCIISEARCH"));
    TestWindow dialog = driver().window("Searching Text...");
    MUST_LAND(dialog.type("?ASC1:SEARCHSTRING", "zzqx"));
    MUST_LAND(dialog.click("?ASC1:SEARCH"));
    MUST_LAND(driver().answer(platform::BtnNo));
    std::vector<double> passes, greps;
    const std::string file = dir + "/Tumbly.ASC";
    for (int i = 0; i < Repetitions; ++i) {
        passes.push_back(seconds([&] { MUST_LAND(w.click("?ASCIIREPEAT")); }));
        if (!driver().messageOpen()) throw std::runtime_error("the search found something");
        MUST_LAND(driver().answer(platform::BtnNo));
        bool ran = false;
        greps.push_back(seconds([&] { ran = runCommand({"grep", "-ci", "zzqx", file}); }));
        if (!ran) throw std::runtime_error("grep did not run");
    }
    r["search"] = median(passes);
    r["searchGrep"] = median(greps);
    return r;
}

// The same lines at the same places: 1.104 inches from the left, 2.5 from
// the top, 35 lines of 0.167 inches a page.
void printByHand(const std::vector<std::string>& lines, const std::string& pdf) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    QPainter painter(&printer);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    painter.setFont(font);
    const double dpi = printer.resolution();
    const QPointF origin = printer.pageRect(QPrinter::DevicePixel).topLeft() -
                           printer.paperRect(QPrinter::DevicePixel).topLeft();
    const double ascent = QFontMetricsF(font, &printer).ascent();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && i % 35 == 0) printer.newPage();
        const double y = (2.5 + (i % 35) * 0.167) * dpi + ascent;
        painter.drawText(QPointF(1.104 * dpi, y) - origin, QString::fromStdString(lines[i]));
    }
}

Results printing(const std::string& dir) {
    int ticks = 0;
    const std::vector<std::string> text = readLines(dir + "/Tumbly.ASC", ticks);
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("no directory");
    TestWindow w = loadQuickly();
    std::vector<double> viewer, hand;
    for (int i = 0; i < Repetitions; ++i) {
        driver().printTo(dir + "/listing.pdf");
        viewer.push_back(seconds([&] { MUST_LAND(w.click("?ASCIIPRINT")); }));
        hand.push_back(seconds([&] { printByHand(text, dir + "/by-hand.pdf"); }));
    }
    return {{"print", median(viewer)}, {"printLoop", median(hand)}};
}

// Runs one measurement in a child process and reads back its results.
Results inChild(const std::function<Results()>& measure) {
    int status = 0;
    Results results = benchruns::runInChild(
        [&](FILE* out) {
            try {
                for (const auto& [name, value] : measure())
                    std::fprintf(out, "%s %.9f\n", name.c_str(), value);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 1;
            }
            return 0;
        },
        &status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a run failed");
    return results;
}

}  // namespace

int main() {
    const std::string base = benchruns::benchDirectory("viewer");
    const int sizes[] = {1000, 100000, 1000000};
    std::map<int, std::string> dirs;
    for (int n : sizes) dirs[n] = fileFor(base, n);
    const std::string printDir = fileFor(base, PrintedLines);
    const std::string tinyDir = fileFor(base, 10);

    bool ok = true;
    auto row = [&](const char* what, double value, double against, const char* unit, double limit) {
        const double ratio = value / against;
        const bool within = ratio <= limit;
        ok = ok && within;
        std::printf("%-40s %12.4f %12.4f %-4s %7.3fx (target %.2fx)%s\n", what, value, against,
                    unit, ratio, limit, within ? "" : "  OVER");
    };

    std::printf("%-40s %12s %12s %-4s %8s\n", "", "measured", "baseline", "", "ratio");
    const Results load = inChild([&] { return loadTime(dirs[100000]); });
    row("load 100,000 lines / ticks x 10 ms", load.at("load"), load.at("floor"), "s", 1.1);

    std::map<int, Results> sized;
    for (int n : sizes) sized[n] = inChild([&, n] { return memoryAndScroll(dirs[n], tinyDir, n); });
    for (int n : {100000, 1000000}) {
        const Results& r = sized[n];
        const std::string what = "held per line, " + std::to_string(n) + " lines";
        std::printf("%-40s %12.1f %12.1f %-4s %+7.1f B (target +48 B)%s\n", what.c_str(),
                    r.at("held"), r.at("length"), "B", r.at("held") - r.at("length"),
                    r.at("held") - r.at("length") <= 48 ? "" : "  OVER");
        ok = ok && r.at("held") - r.at("length") <= 48;
    }
    const Results& large = sized[1000000];
    row("search pass 1,000,000 lines / grep -ci", large.at("search"), large.at("searchGrep"), "s",
        2.0);
    for (int n : {100000, 1000000}) {
        const std::string what = "scroll to end, " + std::to_string(n) + " / 1,000 lines";
        row(what.c_str(), sized[n].at("scroll") * 1000, sized[1000].at("scroll") * 1000, "ms", 1.5);
    }
    const Results print = inChild([&] { return printing(printDir); });
    row("print 10,000 lines / QPainter loop", print.at("print"), print.at("printLoop"), "s", 1.5);
    std::printf("%s\n", ok ? "viewer within its targets" : "viewer OVER its targets");
    return ok ? 0 : 1;
}
