// The student browse driven headless on a small and a large table: each size
// runs in a process of its own (its own "Sample" and its own peak memory), and
// the parent compares the two. Beside it a plain QSqlTableModel in a
// QTableView over the same data source opens and goes to the last row.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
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
    w.click("?CLOSE");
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
    w.clickRow(List, w.listItems(List));
    for (auto _ : state) w.press(List, Key::Down);
    closeBrowse(w);
}

void BrowsePageDown(benchmark::State& state) {
    TestWindow w = openBrowse();
    for (auto _ : state) w.press(List, Key::PageDown);
    closeBrowse(w);
}

void BrowseCtrlEnd(benchmark::State& state) {
    TestWindow w = openBrowse();
    for (auto _ : state) {
        w.press(List, Key::CtrlEnd);
        state.PauseTiming();
        w.press(List, Key::CtrlHome);
        state.ResumeTiming();
    }
    closeBrowse(w);
}

void BrowseCtrlHome(benchmark::State& state) {
    TestWindow w = openBrowse();
    for (auto _ : state) {
        state.PauseTiming();
        w.press(List, Key::CtrlEnd);
        state.ResumeTiming();
        w.press(List, Key::CtrlHome);
    }
    closeBrowse(w);
}

void BrowseThumbAt50(benchmark::State& state) {
    TestWindow w = openBrowse();
    for (auto _ : state) {
        w.dragThumb(List, 50);
        state.PauseTiming();
        w.press(List, Key::CtrlHome);
        state.ResumeTiming();
    }
    closeBrowse(w);
}

void BrowseInsertAndChange(benchmark::State& state) {
    TestWindow w = openBrowse();
    int next = rowsOf(state) + 1;
    for (auto _ : state) {
        w.click("?INSERT:2");
        TestWindow form = driver().window("Adding a Student Record");
        form.type("?STU:STUDNUM", std::to_string(next++));
        form.type("?STU:SURNAME", "Inserted");
        form.click("?OK");
        w.click("?CHANGE:2");
        form = driver().window("Changing a Student Record");
        form.type("?STU:SURNAME", "Changed");
        form.click("?OK");
        if (driver().messageOpen()) state.SkipWithError(driver().message().text.c_str());
    }
    closeBrowse(w);
}

void BrowseOpenAndLastRow(benchmark::State& state) {
    for (auto _ : state) {
        TestWindow w = openBrowse();
        w.press(List, Key::CtrlEnd);
        state.PauseTiming();
        closeBrowse(w);
        state.ResumeTiming();
    }
}

void BaselineOpenAndLastRow(benchmark::State& state) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", "baseline");
    db.setDatabaseName("Sample");
    if (!db.open()) state.SkipWithError("QODBC cannot open Sample");
    for (auto _ : state) {
        QSqlTableModel model(nullptr, db);
        model.setTable("STUDENT");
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
    browseCase("Baseline/OpenAndLastRow", BaselineOpenAndLastRow, 1, rows);
}

void prepare(const std::string& directory, int rows) {
    mkdir(directory.c_str(), 0755);
    testsupport::useSQLiteDataSources(directory, {"Sample"});
    rawodbc::Connection raw("Sample");
    if (raw.number("SELECT COUNT(*) FROM STUDENT") == rows) return;
    raw.exec("DROP TABLE IF EXISTS STUDENT");
    Student().create();
    if (platform::errorCode() != platform::NoError) throw std::runtime_error("cannot create");
    Student().close();
    raw.fill("STUDENT", rows);
}

// One size in this process; writes "name millis" lines and the peak growth to `out`.
int runSize(int rows, const std::string& base, FILE* out) {
    prepare(base + "/" + std::to_string(rows), rows);
    // One untimed open first, so that no size is timed on a cold file cache.
    TestWindow warm = openBrowse();
    closeBrowse(warm);
    registerAll(rows);
    benchruns::Collector collector;
    benchruns::resetPeak();
    const long before = benchruns::peakKilobytes();
    benchmark::RunSpecifiedBenchmarks(&collector, "^Browse/");
    const long browsePeak = benchruns::peakKilobytes();
    benchmark::RunSpecifiedBenchmarks(&collector, "^Baseline/");
    const long baselinePeak = benchruns::peakKilobytes();
    for (const auto& [name, ms] : collector.times) std::fprintf(out, "%s %.6f\n", name.c_str(), ms);
    std::fprintf(out, "PeakKB/Browse %ld\nPeakKB/Baseline %ld\n", browsePeak - before,
                 baselinePeak - before);
    return 0;
}

std::map<std::string, double> runChild(int rows, const std::string& base) {
    return benchruns::runInChild([&](FILE* out) { return runSize(rows, base, out); });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* dir = std::getenv("STUDENTS_BENCH_DIR");
    const std::string base = std::string(dir ? dir : "/tmp/students-bench") + "/browse";
    mkdir((base.substr(0, base.rfind('/'))).c_str(), 0755);
    mkdir(base.c_str(), 0755);
    const auto small = runChild(Small, base);
    const auto large = runChild(Large, base);

    std::printf("\n%-32s %12s %14s %8s\n", "per action (ms)", "1,000 rows", "1,000,000 rows",
                "ratio");
    bool ok = true;
    for (const auto& [name, ms] : small) {
        if (name.rfind("PeakKB/", 0) == 0 || !large.count(name)) continue;
        const double ratio = large.at(name) / ms;
        const bool browse = name.rfind("Browse/", 0) == 0;
        if (browse && ratio > 1.5) ok = false;
        std::printf("%-32s %12.3f %14.3f %7.2fx%s\n", name.c_str(), ms, large.at(name), ratio,
                    browse && ratio > 1.5 ? "  over 1.5x" : "");
    }
    for (const char* peak : {"PeakKB/Browse", "PeakKB/Baseline"}) {
        if (!small.count(peak) || !large.count(peak)) continue;
        const double growth = (large.at(peak) - small.at(peak)) / 1024.0;
        std::printf("%-32s %10.1f MB %12.1f MB  growth %.1f MB\n", peak, small.at(peak) / 1024.0,
                    large.at(peak) / 1024.0, growth);
        if (std::string(peak) == "PeakKB/Browse" && growth >= 5) ok = false;
    }
    std::printf("%s\n", ok ? "browse within 1.5x and 5 MB" : "browse OVER its targets");
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
