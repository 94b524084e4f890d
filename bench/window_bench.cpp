// Opening a window where a user waits for it, on SQLite and on each server
// given (PostgreSQL, MariaDB), on 1,000, 1,000,000 and 10,000,000 students:
// the browse to its first page and the data-entry window to its first row,
// each opened again and again in a process of its own per data source and
// size, as a user opens and closes them; all the processes take turns
// five openings at a time. Each opening is split by the statements it sends:
// connecting (until its first statement), checking the table and building
// the window (until its first read of the rows), and the first read (until
// it waits for the user). The verdicts take the medians of 21 turns' ratios:
// each size's opening within 1.3 times the same at 1,000, and PostgreSQL's
// within 1.2 times SQLite's at the same size (MariaDB's figure beside it).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/child_runs.h"
#include "bench/students.h"
#include "browse/brw_students.h"
#include "dataentry/win_data_entry.h"
#include "platform/tables/table.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

using platform::testing::Driver;
using platform::testing::TestWindow;

namespace {

const int Sizes[] = {1000, 1000000, 10000000};
constexpr int Openings = 21;  // the verdicts take the median
// Openings a sample averages: one alone takes a few milliseconds, which a
// moment of others' load on the machine doubles.
constexpr int OpeningsASample = 5;
constexpr double Target = 1.2;
constexpr double SizeLimit = 1.3;

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Window {
    const char* name;
    void (*procedure)();
    const char* caption;
    const char* close;
};

const Window Windows[] = {
    {"browse", Brw_Students, "Browse the Student File", "?CLOSE"},
    {"dataentry", Win_DataEntry, "Caption", "?EXIT"},
};

const char* const Phases[] = {"total", "connect", "check+window", "first-read"};

Driver& driver() {
    static Driver d;
    return d;
}

// A read of the students' rows, not of the catalog that describes their table.
bool readsTheTable(const std::string& sql) {
    std::string text = sql;
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.rfind("select", 0) == 0 && text.find(" from student") != std::string::npos;
}

// One opening, split by the times its statements went out.
std::vector<double> openOnce(const Window& w) {
    std::vector<std::pair<Clock::time_point, std::string>> sent;
    platform::observeStatements(
        [&](const std::string& sql) { sent.emplace_back(Clock::now(), sql); });
    const auto start = Clock::now();
    driver().startStrand(w.procedure);
    driver().runUntilIdle();
    const auto idle = Clock::now();
    platform::observeStatements(nullptr);
    TestWindow window = driver().window(w.caption);
    if (driver().messageOpen())
        throw std::runtime_error(std::string("the ") + w.name + " said " + driver().message().text);
    if (!window || sent.empty())
        throw std::runtime_error(std::string("the ") + w.name + " did not open");
    const auto firstSelect = std::find_if(sent.begin(), sent.end(),
                                          [](const auto& s) { return readsTheTable(s.second); });
    if (firstSelect == sent.end()) throw std::runtime_error("no page was read");
    MUST_LAND(window.click(w.close));
    driver().runUntilIdle();
    return {millis(idle - start), millis(sent.front().first - start),
            millis(firstSelect->first - sent.front().first), millis(idle - firstSelect->first)};
}

// Every window's openings on one source at one size, as Phases name them.
benchruns::Sampler opener(const std::string& source, int rows) {
    benchstudents::useStudents(source, rows);
    // Qt's first window, the first connection
    for (const Window& w : Windows) openOnce(w);
    return [](const std::string& name) {
        for (const Window& w : Windows)
            if (name == w.name) {
                std::vector<double> phases(std::size(Phases));
                for (int i = 0; i < OpeningsASample; ++i) {
                    const std::vector<double> one = openOnce(w);
                    for (std::size_t p = 0; p < phases.size(); ++p)
                        phases[p] += one[p] / OpeningsASample;
                }
                return phases;
            }
        throw std::runtime_error("no window " + name);
    };
}

}  // namespace

int main() {
    const std::vector<std::string> sources = testsupport::benchSources();
    benchruns::Processes openers;
    for (const std::string& source : sources)
        for (int rows : Sizes)
            openers.push_back(std::make_unique<benchruns::Turns>(
                [source, rows] { return opener(source, rows); }));
    std::vector<std::string> names;
    for (const Window& w : Windows) names.push_back(w.name);
    const benchruns::Samples samples = benchruns::takeTurns(openers, names, Openings);
    openers.clear();

    const std::size_t sizes = std::size(Sizes);
    bool ok = true;
    bool shownOnly = true;  // MariaDB's against SQLite's
    for (const Window& w : Windows) {
        const auto& s = samples.at(w.name);
        std::printf("\n%s, per opening (ms): medians of %d samples of %d openings\n%-10s %8s",
                    w.name, Openings, OpeningsASample, "", "");
        for (const char* phase : Phases) std::printf(" %13s", phase);
        std::printf("  %-26s %s\n", "total / 1k", "total / sqlite");
        for (std::size_t source = 0; source < sources.size(); ++source)
            for (std::size_t size = 0; size < sizes; ++size) {
                const std::size_t p = source * sizes + size;
                std::printf("%-10s %8s", sources[source].c_str(),
                            benchstudents::sizeName(Sizes[size]).c_str());
                for (std::size_t phase = 0; phase < std::size(Phases); ++phase)
                    std::printf(" %13.2f", benchruns::medianOf(s[p], phase));
                const std::string bySize =
                    size == 0 ? ""
                              : benchruns::verdict(benchruns::medianRatio(s[p], s[source * sizes]),
                                                   SizeLimit, ok);
                std::printf("  %-26s", bySize.c_str());
                // The target holds for PostgreSQL; MariaDB's figure is shown beside it.
                if (source > 0) {
                    const bool postgres = sources[source] == "postgres";
                    std::printf(" %s%s",
                                benchruns::verdict(benchruns::medianRatio(s[p], s[size]), Target,
                                                   postgres ? ok : shownOnly)
                                    .c_str(),
                                postgres ? " (target 1.2x)" : "");
                }
                std::printf("\n");
            }
    }
    std::printf("%s\n", ok ? "windows within their targets" : "windows OVER their targets");
    return ok ? 0 : 1;
}
