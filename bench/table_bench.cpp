// The table services against hand-written ODBC doing the same work, on SQLite
// and (when the test servers' variables are set) PostgreSQL and MariaDB: the
// services' page read beside a prepared keyset read, bound as the services
// bind (UTF-8 on SQLite and MariaDB, wide on PostgreSQL), and on PostgreSQL
// again with server-side prepare off and on. Tables are made once and kept
// between runs. A verdict's two page reads take turns page by page, each
// timed apart, and it takes the median of 15 short repetitions' ratios (the
// other cases: medians of 5 repetitions).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bench/child_runs.h"
#include "bench/raw_odbc.h"
#include "data/student.h"
#include "platform/tables/table.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

constexpr int Page = 20;     // rows a browse page reads
constexpr int Fetched = 50;  // rows the data-entry window reads of a free statement
// The services' page read against the prepared one: on SQLite, and on a server.
constexpr double SqliteTarget = 1.15;
constexpr double ServerTarget = 1.3;
const int Sizes[] = {1000, 100000, 1000000};
// A verdict's cases: many short repetitions, so that a spell of others' load
// on the machine moves few of them.
constexpr int VerdictRepetitions = 15;
constexpr double VerdictRepetitionSeconds = 0.1;

// One driver's data sources: a table of each size and the batch's growing one.
struct Driver {
    std::string label;     // leads its cases' names
    std::string prefix;    // of its data sources' names
    std::string database;  // prefix of its databases on the test server; empty for SQLite
    std::string options;   // further lines of its DSNs
    bool everyCase;        // or only the page reads after a reposition
    std::string server = "postgres";
};

// The second and third PostgreSQL lines read the tables of the first with
// server-side prepare set either way; the first has the program's own DSN.
const std::vector<Driver> Drivers = {
    {"SQLite", "Bench", "", "", true},
    {"PostgreSQL", "PgBench", "students_bench", "", true},
    {"PostgreSQL-UseServerSidePrepare=0", "PgSsp0Bench", "students_bench",
     "UseServerSidePrepare = 0\n", false},
    {"PostgreSQL-UseServerSidePrepare=1", "PgSsp1Bench", "students_bench",
     "UseServerSidePrepare = 1\n", false},
    {"MariaDB", "MyBench", "students_bench", "", true, "mariadb"},
};

bool sqlite(const Driver& d) {
    return d.database.empty();
}

bool mariadb(const Driver& d) {
    return !sqlite(d) && d.server == "mariadb";
}

double target(const Driver& d) {
    return sqlite(d) ? SqliteTarget : ServerTarget;
}

std::string size(int rows) {
    return rows ? std::to_string(rows) : "Batch";
}

std::string source(const Driver& d, int rows) {
    return d.prefix + size(rows);
}

// PostgreSQL keeps a database's name in lower case.
std::string database(const Driver& d, int rows) {
    return d.database + "_" + (rows ? std::to_string(rows) : "batch");
}

// The Student table over the data source.
const TableDecl& decl(const std::string& source) {
    static std::map<std::string, TableDecl> decls;
    auto [it, made] = decls.try_emplace(source, StudentDecl);
    if (made) it->second.owner = source;
    return it->second;
}

// A table, opened, with a view over its primary key.
struct Opened {
    explicit Opened(const std::string& source)
        : table(decl(source), record.fields()), view(table, 1) {
        table.open();
        if (errorCode() != NoError) throw std::runtime_error("cannot open " + source);
        view.open();
    }
    StudentRecord record;
    Table table;
    View view;
};

// The counters of a verdict's case.
const char* const ServicesCounter = "services_us";
const char* const PreparedCounter = "prepared_us";
const char* const RatioCounter = "ratio";

const std::string Columns = "Studnum, Surname, Initials, Address, Birthdate, Sex";
const std::string Limit = " LIMIT " + std::to_string(Page);
const std::string KeysetRead =
    "SELECT " + Columns + " FROM STUDENT WHERE Studnum >= ? ORDER BY Studnum" + Limit;

void readPage(benchmark::State& state, View& view, bool forward) {
    for (int i = 0; i < Page; ++i) {
        forward ? view.next() : view.previous();
        if (errorCode() != NoError) state.SkipWithError("read failed");
    }
}

void expectRows(benchmark::State& state, int got, int wanted) {
    if (got != wanted) state.SkipWithError("baseline read too few rows");
}

void ViewFirstPage(benchmark::State& state, const std::string& source) {
    Opened t(source);
    for (auto _ : state) {
        t.view.set();
        readPage(state, t.view, true);
    }
}

void RawFirstPage(benchmark::State& state, const std::string& source) {
    rawodbc::Connection raw(source);
    for (auto _ : state)
        expectRows(
            state,
            raw.readRows("SELECT " + Columns + " FROM STUDENT ORDER BY Studnum" + Limit, Page),
            Page);
}

void RawPageAfterReposition(benchmark::State& state, const std::string& source, std::int32_t key) {
    rawodbc::Connection raw(source);
    for (auto _ : state) expectRows(state, raw.readRows(KeysetRead, Page, &key), Page);
}

// The services' page read after a reposition and the prepared read of the
// same rows in turn, a page each, timed apart: both meet the same load on the
// machine. Counters: each one's time per page and their ratio.
void PagesAfterReposition(benchmark::State& state, const std::string& source, std::int32_t key,
                          bool utf8) {
    Opened t(source);
    rawodbc::Connection raw(source);
    rawodbc::PreparedRead read(raw, KeysetRead, utf8);
    const std::string token = std::to_string(key);
    using Clock = std::chrono::steady_clock;
    Clock::duration services{}, prepared{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        t.view.reset(token);
        readPage(state, t.view, true);
        const Clock::time_point between = Clock::now();
        expectRows(state, read.read(key, Page), Page);
        const Clock::time_point end = Clock::now();
        services += between - start;
        prepared += end - between;
    }
    const auto micros = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    state.counters[ServicesCounter] =
        benchmark::Counter(micros(services), benchmark::Counter::kAvgIterations);
    state.counters[PreparedCounter] =
        benchmark::Counter(micros(prepared), benchmark::Counter::kAvgIterations);
    if (prepared.count()) state.counters[RatioCounter] = micros(services) / micros(prepared);
}

void ViewPageBackwardsFromTheEnd(benchmark::State& state, const std::string& source) {
    Opened t(source);
    for (auto _ : state) {
        t.view.set();
        readPage(state, t.view, false);
    }
}

void RawPageBackwardsFromTheEnd(benchmark::State& state, const std::string& source) {
    rawodbc::Connection raw(source);
    for (auto _ : state)
        expectRows(
            state,
            raw.readRows("SELECT " + Columns + " FROM STUDENT ORDER BY Studnum DESC" + Limit, Page),
            Page);
}

void FreeStatementFirstRows(benchmark::State& state, const std::string& source) {
    Opened t(source);
    for (auto _ : state) {
        t.table.setSQL("Select * from Student");
        for (int i = 0; i < Fetched; ++i) {
            t.table.next();
            if (errorCode() != NoError) state.SkipWithError("read failed");
        }
    }
}

void RawFreeStatementFirstRows(benchmark::State& state, const std::string& source) {
    rawodbc::Connection raw(source);
    for (auto _ : state) expectRows(state, raw.readRows("Select * from Student", Fetched), Fetched);
}

// The batch's own steps: the highest number, then 100 single-row adds.
void BatchOfHundred(benchmark::State& state, const std::string& source) {
    Opened t(source);
    for (auto _ : state) {
        t.table.setSQL("Select Max(StudNum) From Student");
        t.table.next();
        std::int32_t last = t.record.Studnum;
        for (int i = 0; i < 100; ++i) {
            t.record.Studnum = ++last;
            t.record.Surname = "Student" + std::to_string(last);
            t.record.Sex = "M";
            t.record.Address = "Address No:" + std::to_string(last);
            t.table.add();
            if (errorCode() != NoError) state.SkipWithError("add failed");
        }
    }
}

void RawHundredInserts(benchmark::State& state, const std::string& source) {
    rawodbc::Connection raw(source);
    auto last = static_cast<std::int32_t>(raw.number("SELECT MAX(Studnum) FROM STUDENT"));
    for (auto _ : state)
        for (int i = 0; i < 100; ++i)
            if (!raw.insertStudent(++last)) state.SkipWithError("insert failed");
}

using Case = void (*)(benchmark::State&, const std::string&);

void add(const std::string& name, Case fn, const std::string& source,
         benchmark::TimeUnit unit = benchmark::kMicrosecond) {
    benchmark::RegisterBenchmark(name.c_str(), fn, source)->Unit(unit);
}

const std::pair<const char*, int (*)(int)> Positions[] = {
    {"InTheMiddle", [](int rows) { return rows / 2; }},
    {"AtTheEnd", [](int rows) { return rows - Page + 1; }},
};

void verdictCase(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)
        ->Repetitions(VerdictRepetitions)
        ->MinTime(VerdictRepetitionSeconds);
}

std::string repositionName(const Driver& d, const char* side, const char* where, int rows) {
    return d.label + "/" + side + "AfterReposition/" + where + "/" + size(rows);
}

// Each size's services case beside its baselines, so that both meet the same
// load on a shared machine.
void registerDriver(const Driver& d) {
    for (int n : Sizes) {
        const std::string s = source(d, n);
        std::string at = size(n);
        at.insert(at.begin(), '/');  // not "/" + size(n): GCC 12 warns of it falsely (-Wrestrict)
        if (d.everyCase) {
            add(d.label + "/ViewFirstPage" + at, ViewFirstPage, s);
            add(d.label + "/RawFirstPage" + at, RawFirstPage, s);
        }
        for (const auto& [where, keyOf] : Positions) {
            const std::int32_t key = keyOf(n);
            verdictCase(benchmark::RegisterBenchmark(repositionName(d, "Pages", where, n).c_str(),
                                                     PagesAfterReposition, s, key,
                                                     sqlite(d) || mariadb(d)));
            if (d.everyCase)
                benchmark::RegisterBenchmark(repositionName(d, "RawPage", where, n).c_str(),
                                             RawPageAfterReposition, s, key)
                    ->Unit(benchmark::kMicrosecond);
        }
        if (!d.everyCase) continue;
        add(d.label + "/ViewPageBackwardsFromTheEnd" + at, ViewPageBackwardsFromTheEnd, s);
        add(d.label + "/RawPageBackwardsFromTheEnd" + at, RawPageBackwardsFromTheEnd, s);
        add(d.label + "/FreeStatementFirstRows" + at, FreeStatementFirstRows, s);
        add(d.label + "/RawFreeStatementFirstRows" + at, RawFreeStatementFirstRows, s);
    }
    if (!d.everyCase) return;
    add(d.label + "/BatchOfHundred", BatchOfHundred, source(d, 0), benchmark::kMillisecond);
    add(d.label + "/RawHundredInserts", RawHundredInserts, source(d, 0), benchmark::kMillisecond);
}

std::vector<Driver> availableDrivers() {
    std::vector<Driver> drivers;
    for (const Driver& d : Drivers)
        if (sqlite(d) ||
            (mariadb(d) ? testsupport::mariadbServerGiven() : testsupport::testServerGiven()))
            drivers.push_back(d);
    if (!testsupport::testServerGiven() || !testsupport::mariadbServerGiven())
        std::fprintf(stderr,
                     "server cases skipped: run under scripts/with-test-postgres.sh and "
                     "scripts/with-test-mariadb.sh\n");
    return drivers;
}

// Tables of each size, made once and kept between runs (SQLite in the
// directory, PostgreSQL in databases of their own on the server).
void prepareTables(const std::vector<Driver>& drivers) {
    const std::string directory = benchruns::benchDirectory("");
    std::vector<testsupport::BenchSource> sources;
    for (const Driver& d : drivers)
        for (int n : {0, 1000, 100000, 1000000})
            sources.push_back({source(d, n), sqlite(d) ? "" : database(d, n), d.options, d.server});
    testsupport::useBenchDataSources(directory, sources);
    for (const Driver& d : drivers) {
        if (!d.everyCase) continue;
        for (int n : {0, 1000, 100000, 1000000}) {
            rawodbc::Connection raw(source(d, n));
            if (n && raw.number("SELECT COUNT(*) FROM STUDENT") == n &&
                raw.number("SELECT MAX(Studnum) FROM STUDENT") == n)
                continue;
            raw.exec("DROP TABLE IF EXISTS STUDENT");
            StudentRecord record;
            Table table(decl(source(d, n)), record.fields());
            table.create();
            if (errorCode() != NoError) throw std::runtime_error("cannot create " + source(d, n));
            if (n) raw.fill("STUDENT", n);
        }
    }
}

// The services' page read against the prepared one, per driver and size.
bool report(const std::vector<Driver>& drivers, const benchruns::Collector& collector) {
    std::printf("\n%-34s %-12s %9s %12s %12s %7s\n", "page after a reposition (us)", "at", "rows",
                "services", "prepared", "ratio");
    bool ok = true;
    for (const Driver& d : drivers)
        for (int n : Sizes)
            for (const auto& [where, keyOf] : Positions) {
                const std::string name = repositionName(d, "Pages", where, n);
                if (!collector.times.count(name)) continue;  // not run
                const auto found = collector.counters.find(name);
                if (found == collector.counters.end() || !found->second.count(RatioCounter)) {
                    std::printf("%-34s %-12s %9d missing\n", d.label.c_str(), where, n);
                    ok = false;
                    continue;
                }
                const std::map<std::string, double>& c = found->second;
                const double ratio = c.at(RatioCounter);
                // The server-side prepare lines are for comparison: the
                // program's DSN is the first PostgreSQL line's.
                const bool over = ratio > target(d);
                ok = ok && (!over || !d.everyCase);
                std::printf("%-34s %-12s %9d %12.1f %12.1f %6.2fx (target %.2fx)%s\n",
                            d.label.c_str(), where, n, c.at(ServicesCounter), c.at(PreparedCounter),
                            ratio, target(d), over ? "  OVER" : "");
            }
    std::printf("%s\n", ok ? "services within their targets of the prepared read"
                           : "services OVER their targets of the prepared read");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    benchruns::initialize(argc, argv);
    const std::vector<Driver> drivers = availableDrivers();
    prepareTables(drivers);
    for (const Driver& d : drivers) registerDriver(d);
    benchruns::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const bool ok = report(drivers, collector);
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
