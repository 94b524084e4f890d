// The data-entry window driven headless, opened from the program's frame as a
// user opens it, on 1,000, 1,000,000 and 10,000,000 students, on SQLite and
// (when the test servers' variables are set) PostgreSQL and MariaDB. Each
// source and size runs in a process of its own (its own "Sample" and its own
// peak memory), and all take turns sample by sample, so that others' load on
// the machine falls on all alike; each verdict takes the median of 15
// rounds' ratios. Beside each window action, in the same process and in
// turn with it, the same statements run by hand-written ODBC.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "bench/child_runs.h"
#include "bench/raw_odbc.h"
#include "bench/students.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

using platform::testing::Driver;
using platform::testing::TestWindow;

namespace {

const int Sizes[] = {1000, 1000000, 10000000};
constexpr int Rounds = 15;
constexpr double SizeLimit = 1.3;
// A server's first row against SQLite's at the same size.
constexpr double FirstRowLimit = 1.5;
constexpr double MemoryLimitMB = 5;
constexpr int Page = 50;
const std::string Caption = "Caption";
const std::string OpeningStatement = "Select * from Student";
// A statement of the user's own, typed into the SQL box.
const std::string FreeStatement = "Select * from Student Where Studnum > 500";
// The surnames number the students in another order, from 0 on: the prefix
// matches the first 100 of those numbers, 100 rows at every size.
const std::string Prefix = "Surname00000%";
// As the window builds it: LIKE's escape named, so that the same pattern finds
// the same rows on every database.
const std::string PrefixStatement =
    "Select * From Student Where Surname Like '" + Prefix + "' Escape '!'";
// A hand-written program asks for the page it shows, and reads on from the
// last key: MariaDB's driver would read every row of a statement without.
const std::string RawPage = " LIMIT " + std::to_string(Page);
const std::string RawNextPage =
    "Select * from Student Where Studnum > ? Order By Studnum" + RawPage;

Driver& driver() {
    static Driver d;
    return d;
}

TestWindow& frame() {
    static TestWindow f;
    return f;
}

rawodbc::Connection& raw() {
    static rawodbc::Connection c("Sample");
    return c;
}

void failOnMessage() {
    if (driver().messageOpen()) throw std::runtime_error(driver().message().text);
}

TestWindow openWindow() {
    MUST_LAND(frame().click("?DataEntryForm"));
    driver().runUntilIdle();
    failOnMessage();
    TestWindow w = driver().window(Caption);
    if (!w) throw std::runtime_error("the window did not open");
    return w;
}

void closeWindow(TestWindow& w) {
    MUST_LAND(w.click("?EXIT"));
    driver().runUntilIdle();
}

// The window opened for a sample and closed after it, untimed.
template <class F>
void onWindow(F&& body) {
    TestWindow w = openWindow();
    body(w);
    closeWindow(w);
}

void expectRows(int got, int wanted) {
    if (got != wanted) throw std::runtime_error("too few rows");
}

// The SQL box's statement run, timed, after the entries (untimed) were
// made ready by a click of SQL and `prepare`.
template <class F>
void runStatements(benchruns::Stopwatch& watch, int actions, F&& prepare) {
    onWindow([&](TestWindow& w) {
        for (int i = 0; i < actions; ++i) {
            MUST_LAND(w.click("?SQL"));
            prepare(w);
            watch.time([&] { MUST_LAND(w.click("?EXECSQL")); });
            failOnMessage();
        }
    });
}

// The statement's first page over the driver alone, once an action.
void rawFirstPages(benchruns::Stopwatch& watch, int actions, const std::string& statement) {
    for (int i = 0; i < actions; ++i)
        watch.time([&] { expectRows(raw().readRows(statement + RawPage, Page), Page); });
}

const std::vector<benchruns::Case> Cases = {
    {"Window/OpenToRowOne", 5,
     [](benchruns::Stopwatch& watch, int actions, int) {
         for (int i = 0; i < actions; ++i) {
             TestWindow w;
             watch.time([&] { w = openWindow(); });
             closeWindow(w);
         }
     }},
    {"Raw/OpenToRowOne", 5,
     [](benchruns::Stopwatch& watch, int actions, int) {
         rawFirstPages(watch, actions, OpeningStatement);
     }},
    // Each timed press reads the next page: the presses before it walk to
    // the page's last row untimed.
    {"Window/NextAcrossAPage", 3,
     [](benchruns::Stopwatch& watch, int actions, int) {
         onWindow([&](TestWindow& w) {
             for (int i = 0; i < actions; ++i) {
                 for (int j = 1; j < Page; ++j) MUST_LAND(w.click("?NEXT"));
                 watch.time([&] { MUST_LAND(w.click("?NEXT")); });
                 failOnMessage();
             }
         });
     }},
    {"Raw/NextAcrossAPage", 3,
     [](benchruns::Stopwatch& watch, int actions, int) {
         for (std::int32_t i = 1; i <= actions; ++i) {
             const std::int32_t last = i * Page;
             watch.time([&] { expectRows(raw().readRows(RawNextPage, Page, &last), Page); });
         }
     }},
    // One a sample: where the statement scans ten million rows, seconds.
    {"Window/QueryBySurnamePrefix", 1,
     [](benchruns::Stopwatch& watch, int actions, int) {
         runStatements(watch, actions, [](TestWindow& w) {
             // The statement the last query built, or the opening one.
             const std::string before = w.text("?LOC:SQLSTATEMENT");
             if (before != PrefixStatement && before != OpeningStatement)
                 throw std::runtime_error("another statement: " + before);
             MUST_LAND(w.type("?STU:SURNAME", Prefix));
         });
     }},
    {"Raw/QueryBySurnamePrefix", 1,
     [](benchruns::Stopwatch& watch, int actions, int) {
         rawFirstPages(watch, actions, PrefixStatement);
     }},
    {"Window/FreeSqlFirstPage", 3,
     [](benchruns::Stopwatch& watch, int actions, int) {
         runStatements(watch, actions, [](TestWindow& w) {
             MUST_LAND(w.type("?LOC:SQLSTATEMENT", FreeStatement));
         });
     }},
    {"Raw/FreeSqlFirstPage", 3,
     [](benchruns::Stopwatch& watch, int actions, int) {
         rawFirstPages(watch, actions, FreeStatement);
     }},
    {"Window/AddAndSave", 3,
     [](benchruns::Stopwatch& watch, int actions, int rows) {
         // What a failed sample before it left would collide.
         benchstudents::removeAdded(rows);
         onWindow([&](TestWindow& w) {
             for (int i = 0; i < actions; ++i) {
                 watch.time([&] { MUST_LAND(w.click("?ADD")); });
                 MUST_LAND(w.type("?STU:SURNAME", "Added"));
                 watch.time([&] { MUST_LAND(w.click("?SAVE")); });
                 failOnMessage();
             }
         });
         benchstudents::removeAdded(rows);
     }},
    {"Raw/AddAndSave", 3,
     [](benchruns::Stopwatch& watch, int actions, int rows) {
         // What a failed sample before it left would collide.
         benchstudents::removeAdded(rows);
         for (int i = 0; i < actions; ++i)
             watch.time([&] {
                 const auto next = static_cast<std::int32_t>(
                     raw().number("Select MAX(Studnum) + 1 from Student"));
                 if (!raw().insertStudent(next)) throw std::runtime_error("insert failed");
             });
         benchstudents::removeAdded(rows);
     }},
    // The frame's menu item: the highest number, then 100 single-row adds.
    {"Window/AddHundred", 1,
     [](benchruns::Stopwatch& watch, int actions, int rows) {
         // What a failed sample before it left would collide.
         benchstudents::removeAdded(rows);
         for (int i = 0; i < actions; ++i) {
             watch.time([&] {
                 MUST_LAND(frame().click("?AddHundredStudents"));
                 driver().runUntilIdle();
             });
             failOnMessage();
         }
         if (raw().number("SELECT COUNT(*) FROM STUDENT") != rows + 100 * actions)
             throw std::runtime_error("the hundred were not added");
         benchstudents::removeAdded(rows);
     }},
    {"Raw/AddHundred", 1,
     [](benchruns::Stopwatch& watch, int actions, int rows) {
         // What a failed sample before it left would collide.
         benchstudents::removeAdded(rows);
         for (int i = 0; i < actions; ++i)
             watch.time([&] {
                 auto last =
                     static_cast<std::int32_t>(raw().number("SELECT MAX(Studnum) FROM STUDENT"));
                 for (int j = 0; j < 100; ++j)
                     if (!raw().insertStudent(++last)) throw std::runtime_error("insert failed");
             });
         benchstudents::removeAdded(rows);
     }},
};

const char* const Actions[] = {"OpenToRowOne",     "NextAcrossAPage", "QueryBySurnamePrefix",
                               "FreeSqlFirstPage", "AddAndSave",      "AddHundred"};

benchruns::Sampler side(const std::string& source, int rows) {
    benchstudents::useStudents(source, rows);
    driver().start(Main);
    frame() = driver().window("Application");
    if (!frame()) throw std::runtime_error("the frame did not open");
    // One untimed open first, so that no size is timed on a cold cache.
    TestWindow warm = openWindow();
    closeWindow(warm);
    benchruns::resetPeak();
    return benchruns::sampleCases(Cases, rows);
}

}  // namespace

int main() {
    const std::vector<std::string> sources = testsupport::benchSources();
    // Every source and size at once, so that a server's first row is taken
    // in turn with SQLite's too.
    benchruns::Processes sides;
    for (const std::string& source : sources)
        for (int rows : Sizes)
            sides.push_back(
                std::make_unique<benchruns::Turns>([source, rows] { return side(source, rows); }));
    const benchruns::Samples samples =
        benchruns::takeTurns(sides, benchruns::namesOf(Cases), Rounds);
    std::vector<long> peaks;
    for (const auto& p : sides) peaks.push_back(p->peakKilobytes());
    sides.clear();

    const std::size_t sizes = std::size(Sizes);
    bool ok = true;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        std::printf("\n%s, per action (ms), medians of %d rounds; ratios against 1k, limit %.1fx\n",
                    sources[s].c_str(), Rounds, SizeLimit);
        std::printf("%-22s %9s %9s %9s  %-26s %-26s %9s %8s\n", "", "1k", "1,000k", "10,000k",
                    "1,000k/1k", "10,000k/1k", "raw 10M", "/ raw");
        const std::size_t first = s * sizes;
        for (const char* action : Actions) {
            const auto& w = samples.at(std::string("Window/") + action);
            const auto& r = samples.at(std::string("Raw/") + action);
            std::printf("%-22s %9.3f %9.3f %9.3f", action, benchruns::medianOf(w[first]),
                        benchruns::medianOf(w[first + 1]), benchruns::medianOf(w[first + 2]));
            for (std::size_t size = 1; size < sizes; ++size)
                std::printf("  %-26s",
                            benchruns::verdict(benchruns::medianRatio(w[first + size], w[first]),
                                               SizeLimit, ok)
                                .c_str());
            // The raw statements are shown for what they are: the window's
            // own work beside the same statements' cost alone.
            std::printf(" %9.3f %7.2fx\n", benchruns::medianOf(r[first + 2]),
                        benchruns::medianRatio(w[first + 2], r[first + 2]));
        }
        for (std::size_t size = 1; size < sizes; ++size) {
            const bool lost = peaks[first] == 0 || peaks[first + size] == 0;
            const double more = (peaks[first + size] - peaks[first]) / 1024.0;
            const bool held = !lost && more < MemoryLimitMB;
            ok = ok && held;
            std::printf("peak memory at %s: %.1f MB, at 1k %.1f MB: larger by %.1f MB%s\n",
                        benchstudents::sizeName(Sizes[size]).c_str(), peaks[first + size] / 1024.0,
                        peaks[first] / 1024.0, more,
                        lost   ? "  missing"
                        : held ? "  within 5 MB"
                               : "  OVER 5 MB");
        }
    }
    // A server's window shows its first row within 1.5 times SQLite's at each size.
    const auto& opening = samples.at("Window/OpenToRowOne");
    for (std::size_t s = 1; s < sources.size(); ++s)
        for (std::size_t size = 0; size < sizes; ++size)
            std::printf(
                "%s first row at %s against SQLite's: %s (limit %.1fx)\n", sources[s].c_str(),
                benchstudents::sizeName(Sizes[size]).c_str(),
                benchruns::verdict(benchruns::medianRatio(opening[s * sizes + size], opening[size]),
                                   FirstRowLimit, ok)
                    .c_str(),
                FirstRowLimit);
    std::printf("%s\n", ok ? "data entry within 1.3x between the sizes, memory within 5 MB, "
                             "first rows within 1.5x SQLite's"
                           : "data entry OVER its targets, or figures missing");
    return ok ? 0 : 1;
}
