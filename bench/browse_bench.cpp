// The student browse driven headless on a small and a large table, on SQLite
// and (when the test servers' variables are set) PostgreSQL and MariaDB; the
// verdicts take the medians of 5 repetitions. Each source and
// size runs in processes of its own (its own "Sample", its own peak memory),
// and the parent compares the sizes. Beside it, in a process of its own too,
// a plain QSqlTableModel in a QTableView over the same data source opens and
// goes to the last row.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/child_runs.h"
#include "bench/raw_odbc.h"
#include "browse/brw_students.h"
#include "data/student.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

using platform::testing::Driver;
using platform::testing::Key;
using platform::testing::TestWindow;

namespace {

constexpr int Small = 1000;
constexpr int Large = 1000000;
const std::string Caption = "Browse the Student File";
const char* const List = "?BROWSE:1";

int rowsOf(const benchmark::State& state) {
    return static_cast<int>(state.range(0));
}

Driver& driver() {
    static Driver d;
    return d;
}

TestWindow openBrowse() {
    driver().startStrand([] { Brw_Students(); });
    driver().runUntilIdle();
    TestWindow w = driver().window(Caption);
    if (!w) throw std::runtime_error("the browse did not open");
    return w;
}

void closeBrowse(TestWindow& w) {
    MUST_LAND(w.click("?CLOSE"));
    driver().runUntilIdle();
}

void BrowseOpenToFirstPage(benchmark::State& state) {
    for (auto _ : state) {
        TestWindow w = openBrowse();
        state.PauseTiming();
        if (w.rows(List) == 0) state.SkipWithError("empty page");
        closeBrowse(w);
        state.ResumeTiming();
    }
}

void BrowseOneRowDownAtTheBottom(benchmark::State& state) {
    TestWindow w = openBrowse();
    MUST_LAND(w.clickRow(List, w.listItems(List)));
    for (auto _ : state) MUST_LAND(w.press(List, Key::Down));
    closeBrowse(w);
}

void BrowsePageDown(benchmark::State& state) {
    TestWindow w = openBrowse();
    for (auto _ : state) MUST_LAND(w.press(List, Key::PageDown));
    closeBrowse(w);
}

void BrowseCtrlEnd(benchmark::State& state) {
    TestWindow w = openBrowse();
    for (auto _ : state) {
        MUST_LAND(w.press(List, Key::CtrlEnd));
        state.PauseTiming();
        MUST_LAND(w.press(List, Key::CtrlHome));
        state.ResumeTiming();
    }
    closeBrowse(w);
}

void BrowseCtrlHome(benchmark::State& state) {
    TestWindow w = openBrowse();
    for (auto _ : state) {
        state.PauseTiming();
        MUST_LAND(w.press(List, Key::CtrlEnd));
        state.ResumeTiming();
        MUST_LAND(w.press(List, Key::CtrlHome));
    }
    closeBrowse(w);
}

void BrowseThumbAt50(benchmark::State& state) {
    TestWindow w = openBrowse();
    for (auto _ : state) {
        MUST_LAND(w.dragThumb(List, 50));
        state.PauseTiming();
        MUST_LAND(w.press(List, Key::CtrlHome));
        state.ResumeTiming();
    }
    closeBrowse(w);
}

// The rows the insert case adds go when it ends, so that the table keeps its
// size for the next repetition and the next run.
void removeAdded(int rows) {
    rawodbc::Connection("Sample").exec("DELETE FROM STUDENT WHERE Studnum > " +
                                       std::to_string(rows));
}

void BrowseInsertAndChange(benchmark::State& state) {
    TestWindow w = openBrowse();
    int next = rowsOf(state) + 1;
    for (auto _ : state) {
        MUST_LAND(w.click("?INSERT:2"));
        TestWindow form = driver().window("Adding a Student Record");
        MUST_LAND(form.type("?STU:STUDNUM", std::to_string(next++)));
        MUST_LAND(form.type("?STU:SURNAME", "Inserted"));
        MUST_LAND(form.click("?OK"));
        MUST_LAND(w.click("?CHANGE:2"));
        form = driver().window("Changing a Student Record");
        MUST_LAND(form.type("?STU:SURNAME", "Changed"));
        MUST_LAND(form.click("?OK"));
        if (driver().messageOpen()) state.SkipWithError(driver().message().text.c_str());
    }
    closeBrowse(w);
    removeAdded(rowsOf(state));
}

void BrowseOpenAndLastRow(benchmark::State& state) {
    for (auto _ : state) {
        TestWindow w = openBrowse();
        MUST_LAND(w.press(List, Key::CtrlEnd));
        state.PauseTiming();
        closeBrowse(w);
        state.ResumeTiming();
    }
}

void BaselineOpenAndLastRow(benchmark::State& state) {
    // One connection over the repetitions, as an application keeps its own.
    QSqlDatabase db = QSqlDatabase::contains("baseline")
                          ? QSqlDatabase::database("baseline", false)
                          : QSqlDatabase::addDatabase("QODBC", "baseline");
    db.setDatabaseName("Sample");
    if (!db.open()) state.SkipWithError("QODBC cannot open Sample");
    // The name as the catalog spells it: PostgreSQL keeps it in lower case.
    QString table = "STUDENT";
    for (const QString& name : db.tables())
        if (name.compare(table, Qt::CaseInsensitive) == 0) table = name;
    for (auto _ : state) {
        QSqlTableModel model(nullptr, db);
        model.setTable(table);
        model.setSort(0, Qt::AscendingOrder);
        QTableView view;
        view.setModel(&model);
        view.show();
        model.select();
        while (model.canFetchMore()) model.fetchMore();
        view.selectRow(model.rowCount() - 1);
        view.scrollToBottom();
        QCoreApplication::processEvents();
        if (model.rowCount() < rowsOf(state)) state.SkipWithError("baseline read too few rows");
    }
}

void browseCase(const char* name, void (*fn)(benchmark::State&), int iterations, int rows) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->Arg(rows)->Unit(benchmark::kMillisecond);
    if (iterations) b->Iterations(iterations);
}

void registerAll(int rows) {
    // Fixed counts keep the scrolls inside the small table.
    browseCase("Browse/OpenToFirstPage", BrowseOpenToFirstPage, 50, rows);
    browseCase("Browse/OneRowDownAtTheBottom", BrowseOneRowDownAtTheBottom, 200, rows);
    browseCase("Browse/PageDown", BrowsePageDown, 40, rows);
    browseCase("Browse/CtrlEnd", BrowseCtrlEnd, 50, rows);
    browseCase("Browse/CtrlHome", BrowseCtrlHome, 50, rows);
    browseCase("Browse/ThumbAt50", BrowseThumbAt50, 50, rows);
    browseCase("Browse/InsertAndChange", BrowseInsertAndChange, 20, rows);
    browseCase("Browse/OpenAndLastRow", BrowseOpenAndLastRow, 20, rows);
    // Several opens, each reading the whole table, at either size.
    browseCase("Baseline/OpenAndLastRow", BaselineOpenAndLastRow, 5, rows);
}

// "Sample" for the source and size: a SQLite file in a directory of the size's
// own, or a database of its own on the test server; both kept between runs.
void useSample(const std::string& source, int rows, const std::string& base) {
    const std::string directory =
        base + "/" + (source == "sqlite" ? "" : source + "-") + std::to_string(rows);
    mkdir(directory.c_str(), 0755);
    testsupport::useBenchDataSources(
        directory, {{"Sample", source == "sqlite" ? "" : "students_browse_" + std::to_string(rows),
                     "", source}});
}

// The table as the cases need it: the size's students and no more, made only
// when it is not; in a process of its own, so that no side's peak holds it.
int prepare(int rows) {
    rawodbc::Connection raw("Sample");
    removeAdded(rows);
    if (raw.number("SELECT COUNT(*) FROM STUDENT") == rows &&
        raw.number("SELECT MAX(Studnum) FROM STUDENT") == rows)
        return 0;
    raw.exec("DROP TABLE IF EXISTS STUDENT");
    Student().create();
    if (platform::errorCode() != platform::NoError) throw std::runtime_error("cannot create");
    Student().close();
    raw.fill("STUDENT", rows);
    return 0;
}

// One side ("Browse" or "Baseline") at one size in this process; writes
// "name millis" lines and the process's peak resident memory to `out`.
int runSide(const std::string& side, int rows, FILE* out) {
    // The peak from here on, not the parent's before the fork.
    benchruns::resetPeak();
    if (side == "Browse") {
        // One untimed open first, so that no size is timed on a cold cache.
        TestWindow warm = openBrowse();
        closeBrowse(warm);
    } else {
        driver();
    }
    registerAll(rows);
    benchruns::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector, ("^" + side + "/").c_str());
    for (const auto& [name, ms] : collector.times) std::fprintf(out, "%s %.6f\n", name.c_str(), ms);
    std::fprintf(out, "PeakKB/%s %ld\n", side.c_str(), benchruns::peakKilobytes());
    return 0;
}

std::map<std::string, double> runSize(const std::string& source, int rows,
                                      const std::string& base) {
    benchruns::runInChild([&](FILE*) {
        useSample(source, rows, base);
        return prepare(rows);
    });
    std::map<std::string, double> results;
    for (const char* side : {"Browse", "Baseline"})
        results.merge(benchruns::runInChild([&](FILE* out) {
            useSample(source, rows, base);
            return runSide(side, rows, out);
        }));
    return results;
}

bool report(const std::string& source, const std::map<std::string, double>& small,
            const std::map<std::string, double>& large) {
    std::printf("\n%s\n%-32s %12s %14s %8s\n", source.c_str(), "per action (ms)", "1,000 rows",
                "1,000,000 rows", "ratio");
    std::set<std::string> names;
    for (const auto& results : {small, large})
        for (const auto& [name, value] : results)
            if (name.rfind("PeakKB/", 0) != 0) names.insert(name);
    bool ok = true;
    for (const std::string& name : names) {
        if (!small.count(name) || !large.count(name)) {
            std::printf("%-32s missing\n", name.c_str());
            ok = false;
            continue;
        }
        const double ratio = large.at(name) / small.at(name);
        const bool browse = name.rfind("Browse/", 0) == 0;
        if (browse && ratio > 1.5) ok = false;
        std::printf("%-32s %12.3f %14.3f %7.2fx%s\n", name.c_str(), small.at(name), large.at(name),
                    ratio, browse && ratio > 1.5 ? "  over 1.5x" : "");
    }
    // Each the whole process's peak: Qt, the window, the connections and the rows.
    for (const char* peak : {"PeakKB/Browse", "PeakKB/Baseline"}) {
        if (!small.count(peak) || !large.count(peak)) {
            std::printf("%-32s missing\n", peak);
            ok = false;
            continue;
        }
        const double more = (large.at(peak) - small.at(peak)) / 1024.0;
        std::printf("%-32s %9.1f MB %11.1f MB  larger by %.1f MB\n", peak, small.at(peak) / 1024.0,
                    large.at(peak) / 1024.0, more);
        if (std::string(peak) == "PeakKB/Browse" && more >= 5) ok = false;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    benchruns::initialize(argc, argv);
    const std::string base = benchruns::benchDirectory("browse");
    const std::vector<std::string> sources = testsupport::benchSources();
    bool ok = true;
    for (const std::string& source : sources)
        ok = report(source, runSize(source, Small, base), runSize(source, Large, base)) && ok;
    std::printf("%s\n",
                ok ? "browse within 1.5x and 5 MB between the sizes" : "browse OVER its targets");
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
