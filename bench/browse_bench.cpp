// The student browse driven headless on 1,000, 1,000,000 and 10,000,000
// students, on SQLite and (when the test servers' variables are set)
// PostgreSQL and MariaDB. Each size runs in a process of its own (its own
// "Sample", its own peak memory); the sizes take turns sample by sample, so
// that others' load on the machine falls on all alike, and each action's
// verdict takes the median of 21 rounds' ratios against the smallest size.
// Beside it, in processes of their own, a plain Qt model in a QTableView over
// the same data source opens and goes to the last row.
#include <QApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/child_runs.h"
#include "bench/students.h"
#include "browse/brw_students.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

using platform::testing::Driver;
using platform::testing::Key;
using platform::testing::TestWindow;

namespace {

const int Sizes[] = {1000, 1000000, 10000000};
// The plain model reads every row: at ten million, minutes and gigabytes.
const int BaselineSizes[] = {1000, 1000000};
constexpr int Rounds = 21;
constexpr int BaselineRounds = 5;
constexpr double Limit = 1.3;
constexpr double MemoryLimitMB = 5;
const std::string Caption = "Browse the Student File";
const char* const List = "?BROWSE:1";

Driver& driver() {
    static Driver d;
    return d;
}

TestWindow openBrowse() {
    driver().startStrand([] { Brw_Students(); });
    driver().runUntilIdle();
    TestWindow w = driver().window(Caption);
    if (!w || w.rows(List) == 0) throw std::runtime_error("the browse did not open on a page");
    return w;
}

void closeBrowse(TestWindow& w) {
    MUST_LAND(w.click("?CLOSE"));
    driver().runUntilIdle();
}

void failOnMessage() {
    if (driver().messageOpen()) throw std::runtime_error(driver().message().text);
}

// The browse opened for a sample and closed after it, untimed.
template <class F>
void onBrowse(F&& body) {
    TestWindow w = openBrowse();
    body(w);
    closeBrowse(w);
}

// Each on a browse opened for it (untimed) unless the action opens it.
const std::vector<benchruns::Case> Cases = {
    {"Browse/OpenToFirstPage", 5,
     [](benchruns::Stopwatch& watch, int actions, int) {
         for (int i = 0; i < actions; ++i) {
             TestWindow w;
             watch.time([&] { w = openBrowse(); });
             closeBrowse(w);
         }
     }},
    {"Browse/OneRowDownAtTheBottom", 20,
     [](benchruns::Stopwatch& watch, int actions, int) {
         onBrowse([&](TestWindow& w) {
             MUST_LAND(w.clickRow(List, w.listItems(List)));
             for (int i = 0; i < actions; ++i)
                 watch.time([&] { MUST_LAND(w.press(List, Key::Down)); });
         });
     }},
    // Fixed counts keep the scrolls inside the small table.
    {"Browse/PageDown", 20,
     [](benchruns::Stopwatch& watch, int actions, int) {
         onBrowse([&](TestWindow& w) {
             for (int i = 0; i < actions; ++i)
                 watch.time([&] { MUST_LAND(w.press(List, Key::PageDown)); });
         });
     }},
    {"Browse/CtrlEnd", 10,
     [](benchruns::Stopwatch& watch, int actions, int) {
         onBrowse([&](TestWindow& w) {
             for (int i = 0; i < actions; ++i) {
                 watch.time([&] { MUST_LAND(w.press(List, Key::CtrlEnd)); });
                 MUST_LAND(w.press(List, Key::CtrlHome));
             }
         });
     }},
    {"Browse/CtrlHome", 10,
     [](benchruns::Stopwatch& watch, int actions, int) {
         onBrowse([&](TestWindow& w) {
             for (int i = 0; i < actions; ++i) {
                 MUST_LAND(w.press(List, Key::CtrlEnd));
                 watch.time([&] { MUST_LAND(w.press(List, Key::CtrlHome)); });
             }
         });
     }},
    {"Browse/ThumbAt50", 10,
     [](benchruns::Stopwatch& watch, int actions, int) {
         onBrowse([&](TestWindow& w) {
             for (int i = 0; i < actions; ++i) {
                 watch.time([&] { MUST_LAND(w.dragThumb(List, 50)); });
                 MUST_LAND(w.press(List, Key::CtrlHome));
             }
         });
     }},
    // The update form opened on the second row, and left by Cancel untimed.
    {"Browse/UpdateFormOpen", 5,
     [](benchruns::Stopwatch& watch, int actions, int) {
         onBrowse([&](TestWindow& w) {
             for (int i = 0; i < actions; ++i) {
                 TestWindow form;
                 watch.time([&] {
                     MUST_LAND(w.click("?CHANGE:2"));
                     form = driver().window("Changing a Student Record");
                 });
                 if (!form) throw std::runtime_error("the update form did not open");
                 MUST_LAND(form.click("?CANCEL"));
                 driver().runUntilIdle();
             }
         });
     }},
    {"Browse/InsertAndChange", 3,
     [](benchruns::Stopwatch& watch, int actions, int rows) {
         // What a failed sample before it left would collide.
         benchstudents::removeAdded(rows);
         onBrowse([&](TestWindow& w) {
             for (int i = 0; i < actions; ++i)
                 watch.time([&] {
                     MUST_LAND(w.click("?INSERT:2"));
                     TestWindow form = driver().window("Adding a Student Record");
                     MUST_LAND(form.type("?STU:STUDNUM", std::to_string(rows + 1 + i)));
                     MUST_LAND(form.type("?STU:SURNAME", "Inserted"));
                     MUST_LAND(form.click("?OK"));
                     failOnMessage();
                     MUST_LAND(w.click("?CHANGE:2"));
                     form = driver().window("Changing a Student Record");
                     MUST_LAND(form.type("?STU:SURNAME", "Changed"));
                     MUST_LAND(form.click("?OK"));
                     failOnMessage();
                 });
         });
         benchstudents::removeAdded(rows);
     }},
    {"Browse/OpenAndLastRow", 5,
     [](benchruns::Stopwatch& watch, int actions, int) {
         for (int i = 0; i < actions; ++i) {
             TestWindow w;
             watch.time([&] {
                 w = openBrowse();
                 MUST_LAND(w.press(List, Key::CtrlEnd));
             });
             closeBrowse(w);
         }
     }},
};

const std::string BaselineName = "Baseline/OpenAndLastRow";

// The browse's samples on the source at a size.
benchruns::Sampler browseSide(const std::string& source, int rows) {
    benchstudents::useStudents(source, rows);
    // One untimed open first, so that no size is timed on a cold cache.
    TestWindow warm = openBrowse();
    closeBrowse(warm);
    benchruns::resetPeak();
    return benchruns::sampleCases(Cases, rows);
}

// The plain model's: one connection over the samples, as an application
// keeps its own. A QSqlQueryModel reading what a QSqlTableModel would select:
// through MariaDB's ODBC driver the table model finds no table by any name
// (the Qt driver's column lookup comes back empty).
benchruns::Sampler baselineSide(const std::string& source, int rows) {
    benchstudents::useStudents(source, rows);
    driver();
    auto db = std::make_shared<QSqlDatabase>(QSqlDatabase::addDatabase("QODBC", "baseline"));
    db->setDatabaseName("Sample");
    if (!db->open()) throw std::runtime_error("QODBC cannot open Sample");
    return [db, rows](const std::string& name) {
        if (name != BaselineName) throw std::runtime_error("no case " + name);
        benchruns::Stopwatch watch;
        watch.time([&] {
            QSqlQueryModel model;
            QTableView view;
            view.setModel(&model);
            view.show();
            model.setQuery(
                QSqlQuery("SELECT Studnum, Surname, Initials, Address, Birthdate, Sex "
                          "FROM STUDENT ORDER BY Studnum",
                          *db));
            if (model.lastError().isValid())
                throw std::runtime_error(model.lastError().text().toStdString());
            while (model.canFetchMore()) model.fetchMore();
            view.selectRow(model.rowCount() - 1);
            view.scrollToBottom();
            QCoreApplication::processEvents();
            if (model.rowCount() < rows) throw std::runtime_error("baseline read too few rows");
        });
        return std::vector<double>{watch.millis()};
    };
}

bool reportSource(const std::string& source) {
    benchruns::Processes sides;
    for (int rows : Sizes)
        sides.push_back(std::make_unique<benchruns::Turns>(
            [source, rows] { return browseSide(source, rows); }));
    const std::vector<std::string> names = benchruns::namesOf(Cases);
    const benchruns::Samples samples = benchruns::takeTurns(sides, names, Rounds);
    std::vector<long> peaks;
    for (const auto& side : sides) peaks.push_back(side->peakKilobytes());
    sides.clear();

    std::printf("\n%s, per action (ms), medians of %d rounds; ratios against 1k, limit %.1fx\n",
                source.c_str(), Rounds, Limit);
    std::printf("%-30s %9s %9s %9s  %-28s %-28s\n", "", "1k", "1,000k", "10,000k", "1,000k/1k",
                "10,000k/1k");
    bool ok = true;
    for (const std::string& name : names) {
        const auto& s = samples.at(name);
        std::printf("%-30s %9.3f %9.3f %9.3f", name.c_str(), benchruns::medianOf(s[0]),
                    benchruns::medianOf(s[1]), benchruns::medianOf(s[2]));
        for (std::size_t size = 1; size < s.size(); ++size)
            std::printf(
                "  %-28s",
                benchruns::verdict(benchruns::medianRatio(s[size], s[0]), Limit, ok).c_str());
        std::printf("\n");
    }
    // Each the whole process's peak: Qt, the window, the connections and the rows.
    for (std::size_t size = 1; size < peaks.size(); ++size) {
        const bool lost = peaks[0] == 0 || peaks[size] == 0;
        const double more = (peaks[size] - peaks[0]) / 1024.0;
        const bool held = !lost && more < MemoryLimitMB;
        ok = ok && held;
        std::printf("peak memory at %s: %.1f MB, at 1k %.1f MB: larger by %.1f MB%s\n",
                    benchstudents::sizeName(Sizes[size]).c_str(), peaks[size] / 1024.0,
                    peaks[0] / 1024.0, more,
                    lost   ? "  missing"
                    : held ? "  within 5 MB"
                           : "  OVER 5 MB");
    }

    for (int rows : BaselineSizes)
        sides.push_back(std::make_unique<benchruns::Turns>(
            [source, rows] { return baselineSide(source, rows); }));
    const benchruns::Samples baseline = benchruns::takeTurns(sides, {BaselineName}, BaselineRounds);
    sides.clear();
    const auto& b = baseline.at(BaselineName);
    const double small = benchruns::medianOf(b[0]), large = benchruns::medianOf(b[1]);
    const double browse = benchruns::medianOf(samples.at("Browse/OpenAndLastRow")[1]);
    // Without it the browse's figures stand against nothing.
    const bool present = !std::isnan(small) && !std::isnan(large);
    ok = ok && present;
    std::printf("%-30s %9.3f %9.3f %9s  %.2fx; the browse at 1,000k %.3f times faster%s\n",
                BaselineName.c_str(), small, large, "not run", benchruns::medianRatio(b[1], b[0]),
                large / browse, present ? "" : "  no baseline");
    return ok;
}

}  // namespace

int main() {
    bool ok = true;
    for (const std::string& source : testsupport::benchSources()) ok = reportSource(source) && ok;
    std::printf("%s\n", ok ? "browse within 1.3x and 5 MB between the sizes"
                           : "browse OVER its targets, or figures missing");
    return ok ? 0 : 1;
}
