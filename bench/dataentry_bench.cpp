// The data-entry window driven headless on 1,000 and 1,000,000 students, on
// SQLite and (when the test servers' variables are set) PostgreSQL and
// MariaDB. Each source and size runs in a process of its own (its own
// "Sample" and its own peak memory); beside each window action runs the same
// statement by hand-written ODBC, streaming its first 50 rows. Each case is
// repeated (5 times unless --benchmark_repetitions says otherwise) and judged
// by its median.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/child_runs.h"
#include "bench/raw_odbc.h"
#include "data/student.h"
#include "dataentry/win_data_entry.h"
#include "platform/errors.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

using platform::testing::Driver;
using platform::testing::TestWindow;

namespace {

constexpr int Small = 1000;
constexpr int Large = 1000000;
constexpr int Page = 50;
constexpr int Repetitions = 5;
const std::string Caption = "Caption";
const std::string OpeningStatement = "Select * from Student";
// The surnames number the students in another order, from 0 on: the prefix
// matches the first 100 of those numbers, 100 rows at every size.
const std::string Prefix = "Surname00000%";
// As the window builds it: LIKE's escape named, so that the same pattern finds
// the same rows on every database.
const std::string PrefixStatement =
    "Select * From Student Where Surname Like '" + Prefix + "' Escape '!'";

Driver& driver() {
    static Driver d;
    return d;
}

rawodbc::Connection& raw() {
    static rawodbc::Connection c("Sample");
    return c;
}

TestWindow openWindow() {
    driver().startStrand(Win_DataEntry);
    TestWindow w = driver().window(Caption);
    if (!w || driver().messageOpen()) throw std::runtime_error("the window did not open on a row");
    return w;
}

void closeWindow(TestWindow& w) {
    MUST_LAND(w.click("?EXIT"));
    driver().runUntilIdle();
}

void failOnMessage(benchmark::State& state) {
    if (driver().messageOpen()) state.SkipWithError(driver().message().text.c_str());
}

void WindowOpenToRowOne(benchmark::State& state) {
    for (auto _ : state) {
        TestWindow w = openWindow();
        state.PauseTiming();
        closeWindow(w);
        state.ResumeTiming();
    }
}

void RawOpenToRowOne(benchmark::State& state) {
    for (auto _ : state)
        if (raw().readRows(OpeningStatement, Page) != Page) state.SkipWithError("too few rows");
}

// Each press reads the next page: the presses before it walk to the page's
// last row untimed.
void WindowNextAcrossAPage(benchmark::State& state) {
    TestWindow w = openWindow();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 1; i < Page; ++i) MUST_LAND(w.click("?NEXT"));
        state.ResumeTiming();
        MUST_LAND(w.click("?NEXT"));
        failOnMessage(state);
    }
    closeWindow(w);
}

void RawNextAcrossAPage(benchmark::State& state) {
    raw().openStream(OpeningStatement);
    raw().readOn(Page);
    for (auto _ : state)
        if (raw().readOn(Page) != Page) state.SkipWithError("too few rows");
    raw().closeStream();
}

void WindowQueryBySurnamePrefix(benchmark::State& state) {
    TestWindow w = openWindow();
    for (auto _ : state) {
        state.PauseTiming();
        MUST_LAND(w.click("?SQL"));
        MUST_LAND(w.type("?STU:SURNAME", Prefix));
        state.ResumeTiming();
        MUST_LAND(w.click("?EXECSQL"));
        failOnMessage(state);
    }
    if (w.text("?LOC:SQLSTATEMENT") != PrefixStatement) state.SkipWithError("another statement");
    closeWindow(w);
}

void RawQueryBySurnamePrefix(benchmark::State& state) {
    for (auto _ : state)
        if (raw().readRows(PrefixStatement, Page) != Page) state.SkipWithError("too few rows");
}

void WindowAddAndSave(benchmark::State& state) {
    TestWindow w = openWindow();
    for (auto _ : state) {
        MUST_LAND(w.click("?ADD"));
        state.PauseTiming();
        MUST_LAND(w.type("?STU:SURNAME", "Added"));
        state.ResumeTiming();
        MUST_LAND(w.click("?SAVE"));
        failOnMessage(state);
    }
    closeWindow(w);
}

void RawAddAndSave(benchmark::State& state) {
    for (auto _ : state) {
        const auto next =
            static_cast<std::int32_t>(raw().number("Select MAX(Studnum) + 1 from Student"));
        if (!raw().insertStudent(next)) state.SkipWithError("insert failed");
    }
}

void registerAll(int rows) {
    auto add = [rows](const char* name, void (*fn)(benchmark::State&), int iterations) {
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(rows)
            ->Iterations(iterations)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    };
    // Fixed counts keep the walk inside the small table.
    add("Window/OpenToRowOne", WindowOpenToRowOne, 20);
    add("Window/NextAcrossAPage", WindowNextAcrossAPage, 15);
    add("Window/QueryBySurnamePrefix", WindowQueryBySurnamePrefix, 10);
    add("Window/AddAndSave", WindowAddAndSave, 20);
    add("Raw/OpenToRowOne", RawOpenToRowOne, 20);
    add("Raw/NextAcrossAPage", RawNextAcrossAPage, 15);
    add("Raw/QueryBySurnamePrefix", RawQueryBySurnamePrefix, 10);
    add("Raw/AddAndSave", RawAddAndSave, 20);
}

// SQLite tables are kept between runs in the directory; a server gets a
// database of its own on its test server, filled each run.
void prepare(const std::string& source, const std::string& directory, int rows) {
    if (source == "sqlite") {
        mkdir(directory.c_str(), 0755);
        testsupport::useBenchDataSources(directory, {{"Sample", "", ""}});
    } else if (!testsupport::useTestDataSource()) {
        throw std::runtime_error("no " + source + " server");
    }
    // The adds of an earlier run go, so that the size stays.
    raw().exec("DELETE FROM STUDENT WHERE Studnum > " + std::to_string(rows));
    if (raw().number("SELECT COUNT(*) FROM STUDENT") == rows) return;
    raw().exec("DROP TABLE IF EXISTS STUDENT");
    Student().create();
    if (platform::errorCode() != platform::NoError) throw std::runtime_error("cannot create");
    // The rows the other sources are filled with, made by the server itself.
    const std::string n = std::to_string(rows);
    if (source != "mariadb")
        raw().fill("STUDENT", rows);
    else if (!raw().exec(
                 "INSERT INTO STUDENT (Studnum, Surname, Initials, Address, Birthdate, "
                 "Sex) SELECT seq, CONCAT('Surname', LPAD(seq * 7919 % " +
                 n + ", 7, '0')), 'AB', CONCAT('Address ', seq), '2000-01-01', 'F' FROM seq_1_to_" +
                 n) ||
             !raw().exec("ANALYZE TABLE STUDENT"))
        throw std::runtime_error("cannot fill STUDENT");
}

int runSize(const std::string& source, int rows, const std::string& base, FILE* out) {
    setenv("STUDENTS_TEST_SOURCE", source.c_str(), 1);
    prepare(source, base + "/" + std::to_string(rows), rows);
    // One untimed open first, so that no size is timed on a cold cache.
    TestWindow warm = openWindow();
    closeWindow(warm);
    registerAll(rows);
    benchruns::Collector collector;
    benchruns::resetPeak();
    const long before = benchruns::peakKilobytes();
    benchmark::RunSpecifiedBenchmarks(&collector, "^Window/");
    const long windowPeak = benchruns::peakKilobytes();
    benchmark::RunSpecifiedBenchmarks(&collector, "^Raw/");
    for (const auto& [name, ms] : collector.times) std::fprintf(out, "%s %.6f\n", name.c_str(), ms);
    std::fprintf(out, "PeakKB/Window %ld\n", windowPeak - before);
    raw().exec("DELETE FROM STUDENT WHERE Studnum > " + std::to_string(rows));
    return 0;
}

std::map<std::string, double> runChild(const std::string& source, int rows,
                                       const std::string& base) {
    return benchruns::runInChild([&](FILE* out) { return runSize(source, rows, base, out); });
}

// Statements whose own cost does not grow with the table: their window
// action must stay within 1.5 times between the sizes. The query's does: its
// window action must stay within 1.3 times the raw statement. The others'
// raw column is shown for what it is: the window's own work (its widgets,
// for an opening the new strand's connections) beside a statement of well
// under a millisecond.
bool sizeBound(const std::string& action) {
    return action != "QueryBySurnamePrefix";
}

bool report(const std::string& source, const std::map<std::string, double>& small,
            const std::map<std::string, double>& large) {
    std::printf("\n%s\n%-22s %10s %12s %7s %12s %7s\n", source.c_str(), "per action (ms)", "1,000",
                "1,000,000", "size", "raw 1,000,000", "raw");
    bool ok = true;
    for (const char* action :
         {"OpenToRowOne", "NextAcrossAPage", "QueryBySurnamePrefix", "AddAndSave"}) {
        const std::string window = std::string("Window/") + action,
                          baseline = "Raw/" + std::string(action);
        if (!small.count(window) || !large.count(window) || !large.count(baseline)) {
            std::printf("%-22s missing\n", action);
            ok = false;
            continue;
        }
        const double sizeRatio = large.at(window) / small.at(window);
        const double rawRatio = large.at(window) / large.at(baseline);
        const bool overSize = sizeBound(action) && sizeRatio > 1.5;
        const bool overRaw = !sizeBound(action) && rawRatio > 1.3;
        ok = ok && !overSize && !overRaw;
        std::printf("%-22s %10.3f %12.3f %6.2fx %12.3f %6.2fx%s%s\n", action, small.at(window),
                    large.at(window), sizeRatio, large.at(baseline), rawRatio,
                    overSize ? "  size over 1.5x" : "", rawRatio > 1.3 ? "  raw over 1.3x" : "");
    }
    if (small.count("PeakKB/Window") && large.count("PeakKB/Window")) {
        const double growth = (large.at("PeakKB/Window") - small.at("PeakKB/Window")) / 1024.0;
        std::printf("%-22s %8.1f MB %10.1f MB  growth %.1f MB%s\n", "peak memory",
                    small.at("PeakKB/Window") / 1024.0, large.at("PeakKB/Window") / 1024.0, growth,
                    growth < 5 ? "  within 5 MB" : "  OVER 5 MB");
        ok = ok && growth < 5;
    }
    return ok;
}

// A server's window shows its first row at 1,000,000 students within 1.5
// times the same on SQLite.
bool reportFirstRow(const std::map<std::string, std::map<std::string, double>>& large) {
    const std::string action = "Window/OpenToRowOne";
    if (!large.count("sqlite") || !large.at("sqlite").count(action)) return true;
    bool ok = true;
    for (const auto& [source, figures] : large) {
        if (source == "sqlite") continue;
        if (!figures.count(action)) {
            std::printf("%s first row: missing\n", source.c_str());
            ok = false;
            continue;
        }
        const double ratio = figures.at(action) / large.at("sqlite").at(action);
        std::printf("%s first row at 1,000,000: %.3f ms, %.2fx SQLite's %.3f ms%s\n",
                    source.c_str(), figures.at(action), ratio, large.at("sqlite").at(action),
                    ratio > 1.5 ? "  OVER 1.5x" : "  within 1.5x");
        ok = ok && ratio <= 1.5;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::string base = benchruns::benchDirectory("dataentry");
    const std::vector<std::string> sources = testsupport::benchSources();
    bool ok = true;
    std::map<std::string, std::map<std::string, double>> larges;
    for (const std::string& source : sources) {
        const auto small = runChild(source, Small, base);
        const auto large = runChild(source, Large, base);
        ok = report(source, small, large) && ok;
        larges[source] = large;
    }
    std::printf("\n");
    ok = reportFirstRow(larges) && ok;
    std::printf("%s\n", ok ? "within 1.5x between the sizes, the query within 1.3x of raw ODBC, "
                             "memory within 5 MB, first rows within 1.5x SQLite's"
                           : "OVER the targets");
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
