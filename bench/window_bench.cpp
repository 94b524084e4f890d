// Opening a window where a user waits for it, on SQLite and on each server
// given (PostgreSQL, MariaDB): the browse to its first page and the
// data-entry window to its first row, each opened again and again in a
// process of its own per data source, as a user opens and closes them. Each
// opening is split by the statements it sends: connecting (until its first
// statement), checking the table and building the window (until its first
// read of the rows), and the first read (until it waits for the user). A server's
// opening is held against SQLite's in the same run: within 1.2 times on
// PostgreSQL.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/child_runs.h"
#include "bench/raw_odbc.h"
#include "browse/brw_students.h"
#include "data/student.h"
#include "dataentry/win_data_entry.h"
#include "platform/errors.h"
#include "platform/tables/table.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

using platform::testing::Driver;
using platform::testing::TestWindow;

namespace {

constexpr int Rows = 1000;
constexpr int Openings = 21;  // the verdicts take the median
constexpr double Target = 1.2;

using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

const char* const Phases[] = {"connect", "check+window", "first-read", "total"};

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
    if (!window || driver().messageOpen() || sent.empty())
        throw std::runtime_error(std::string("the ") + w.name + " did not open");
    const auto firstSelect = std::find_if(sent.begin(), sent.end(),
                                          [](const auto& s) { return readsTheTable(s.second); });
    if (firstSelect == sent.end()) throw std::runtime_error("no page was read");
    MUST_LAND(window.click(w.close));
    driver().runUntilIdle();
    return {millis(sent.front().first - start), millis(firstSelect->first - sent.front().first),
            millis(idle - firstSelect->first), millis(idle - start)};
}

// "Sample" on the source, with its table of students made once and kept.
void useSample(const std::string& source, const std::string& base) {
    const std::string directory = base + "/" + source;
    mkdir(directory.c_str(), 0755);
    testsupport::useBenchDataSources(
        directory, {{"Sample", source == "sqlite" ? "" : "students_windows", "", source}});
    rawodbc::Connection raw("Sample");
    if (raw.number("SELECT COUNT(*) FROM STUDENT") == Rows) return;
    raw.exec("DROP TABLE IF EXISTS STUDENT");
    Student().create();
    if (platform::errorCode() != platform::NoError) throw std::runtime_error("cannot create");
    Student().close();
    raw.fill("STUDENT", Rows);
}

// Every window's phases on one source, in a process of its own.
std::map<std::string, double> measure(const std::string& source, const std::string& base) {
    int status = 0;
    auto results = benchruns::runInChild(
        [&](FILE* out) {
            try {
                useSample(source, base);
                for (const Window& w : Windows) {
                    openOnce(w);  // Qt's first window, the first connection
                    std::vector<std::vector<double>> phases(std::size(Phases));
                    for (int i = 0; i < Openings; ++i) {
                        const std::vector<double> one = openOnce(w);
                        for (std::size_t p = 0; p < one.size(); ++p) phases[p].push_back(one[p]);
                    }
                    for (std::size_t p = 0; p < phases.size(); ++p)
                        std::fprintf(out, "%s/%s %.6f\n", w.name, Phases[p], median(phases[p]));
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", source.c_str(), e.what());
                return 1;
            }
            return 0;
        },
        &status);
    if (status != 0) throw std::runtime_error(source + ": a run failed");
    return results;
}

}  // namespace

int main() {
    const std::string base = benchruns::benchDirectory("windows");
    const std::vector<std::string> sources = testsupport::benchSources();
    std::map<std::string, std::map<std::string, double>> figures;
    for (const std::string& source : sources) figures[source] = measure(source, base);

    bool ok = true;
    for (const Window& w : Windows) {
        std::printf("\n%s, median of %d openings (ms)\n%-10s", w.name, Openings, "");
        for (const char* phase : Phases) std::printf(" %13s", phase);
        std::printf(" %8s\n", "/ sqlite");
        const double sqlite = figures["sqlite"].at(std::string(w.name) + "/total");
        for (const std::string& source : sources) {
            std::printf("%-10s", source.c_str());
            for (const char* phase : Phases)
                std::printf(" %13.2f", figures[source].at(std::string(w.name) + "/" + phase));
            const double ratio = figures[source].at(std::string(w.name) + "/total") / sqlite;
            // The target holds for PostgreSQL; MariaDB's figure is shown beside it.
            const bool held = source != "postgres" || ratio <= Target;
            ok = ok && held;
            std::printf(
                " %7.2fx%s\n", ratio,
                source == "postgres" ? (held ? " (target 1.2x)" : " (target 1.2x) OVER") : "");
        }
    }
    std::printf("%s\n", ok ? "windows within their targets" : "windows OVER their targets");
    return ok ? 0 : 1;
}
