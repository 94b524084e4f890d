#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

#include "bench/raw_odbc.h"
#include "data/student.h"
#include "platform/table.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

constexpr int Page = 20;     // rows a browse page reads
constexpr int Fetched = 50;  // rows the data-entry window reads of a free statement
const int Sizes[] = {1000, 100000, 1000000};

std::string source(int rows) {
    return rows ? "Bench" + std::to_string(rows) : "BenchBatch";
}

// The Student table over the data source that holds a table of that size.
const TableDecl& decl(int rows) {
    static std::map<int, TableDecl> decls;
    auto [it, made] = decls.try_emplace(rows, StudentDecl);
    if (made) it->second.owner = source(rows);
    return it->second;
}

// A table of the size, opened, with a view over its primary key.
struct Opened {
    explicit Opened(int rows) : table(decl(rows), record.fields()), view(table, 1) {
        table.open();
        if (errorCode() != NoError) throw std::runtime_error("cannot open " + source(rows));
        view.open();
    }
    StudentRecord record;
    Table table;
    View view;
};

const std::string Columns = "Studnum, Surname, Initials, Address, Birthdate, Sex";
const std::string Limit = " LIMIT " + std::to_string(Page);

void readPage(benchmark::State& state, View& view, bool forward) {
    for (int i = 0; i < Page; ++i) {
        forward ? view.next() : view.previous();
        if (errorCode() != NoError) state.SkipWithError("read failed");
    }
}

void expectRows(benchmark::State& state, int got, int wanted) {
    if (got != wanted) state.SkipWithError("baseline read too few rows");
}

void ViewFirstPage(benchmark::State& state) {
    Opened t(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        t.view.set();
        readPage(state, t.view, true);
    }
}

void RawFirstPage(benchmark::State& state) {
    rawodbc::Connection raw(source(static_cast<int>(state.range(0))));
    for (auto _ : state)
        expectRows(
            state,
            raw.readRows("SELECT " + Columns + " FROM STUDENT ORDER BY Studnum" + Limit, Page),
            Page);
}

std::int32_t middle(benchmark::State& state) {
    return static_cast<std::int32_t>(state.range(0) / 2);
}
std::int32_t nearEnd(benchmark::State& state) {
    return static_cast<std::int32_t>(state.range(0) - Page + 1);
}

using KeyOf = std::int32_t (*)(benchmark::State&);

void ViewPageAfterReposition(benchmark::State& state, KeyOf keyOf) {
    Opened t(static_cast<int>(state.range(0)));
    const std::string token = std::to_string(keyOf(state));
    for (auto _ : state) {
        t.view.reset(token);
        readPage(state, t.view, true);
    }
}

void RawPageAfterReposition(benchmark::State& state, KeyOf keyOf) {
    rawodbc::Connection raw(source(static_cast<int>(state.range(0))));
    const std::int32_t key = keyOf(state);
    for (auto _ : state)
        expectRows(state,
                   raw.readRows("SELECT " + Columns +
                                    " FROM STUDENT WHERE Studnum >= ? ORDER BY Studnum" + Limit,
                                Page, &key),
                   Page);
}

void PreparedPageAfterReposition(benchmark::State& state, KeyOf keyOf) {
    rawodbc::Connection raw(source(static_cast<int>(state.range(0))));
    rawodbc::PreparedRead read(
        raw, "SELECT " + Columns + " FROM STUDENT WHERE Studnum >= ? ORDER BY Studnum" + Limit,
        true);
    const std::int32_t key = keyOf(state);
    for (auto _ : state) expectRows(state, read.read(key, Page), Page);
}

void ViewPageBackwardsFromTheEnd(benchmark::State& state) {
    Opened t(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        t.view.set();
        readPage(state, t.view, false);
    }
}

void RawPageBackwardsFromTheEnd(benchmark::State& state) {
    rawodbc::Connection raw(source(static_cast<int>(state.range(0))));
    for (auto _ : state)
        expectRows(
            state,
            raw.readRows("SELECT " + Columns + " FROM STUDENT ORDER BY Studnum DESC" + Limit, Page),
            Page);
}

void FreeStatementFirstRows(benchmark::State& state) {
    Opened t(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        t.table.setSQL("Select * from Student");
        for (int i = 0; i < Fetched; ++i) {
            t.table.next();
            if (errorCode() != NoError) state.SkipWithError("read failed");
        }
    }
}

void RawFreeStatementFirstRows(benchmark::State& state) {
    rawodbc::Connection raw(source(static_cast<int>(state.range(0))));
    for (auto _ : state) expectRows(state, raw.readRows("Select * from Student", Fetched), Fetched);
}

// The batch's own steps: the highest number, then 100 single-row adds.
void BatchOfHundred(benchmark::State& state) {
    Opened t(0);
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

void RawHundredInserts(benchmark::State& state) {
    rawodbc::Connection raw(source(0));
    auto last = static_cast<std::int32_t>(raw.number("SELECT MAX(Studnum) FROM STUDENT"));
    for (auto _ : state)
        for (int i = 0; i < 100; ++i)
            if (!raw.insertStudent(++last)) state.SkipWithError("insert failed");
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : Sizes) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(ViewFirstPage)->Apply(sizes);
BENCHMARK(RawFirstPage)->Apply(sizes);
BENCHMARK_CAPTURE(ViewPageAfterReposition, InTheMiddle, middle)->Apply(sizes);
BENCHMARK_CAPTURE(RawPageAfterReposition, InTheMiddle, middle)->Apply(sizes);
BENCHMARK_CAPTURE(PreparedPageAfterReposition, InTheMiddle, middle)->Apply(sizes);
BENCHMARK_CAPTURE(ViewPageAfterReposition, AtTheEnd, nearEnd)->Apply(sizes);
BENCHMARK_CAPTURE(RawPageAfterReposition, AtTheEnd, nearEnd)->Apply(sizes);
BENCHMARK_CAPTURE(PreparedPageAfterReposition, AtTheEnd, nearEnd)->Apply(sizes);
BENCHMARK(ViewPageBackwardsFromTheEnd)->Apply(sizes);
BENCHMARK(RawPageBackwardsFromTheEnd)->Apply(sizes);
BENCHMARK(FreeStatementFirstRows)->Apply(sizes);
BENCHMARK(RawFreeStatementFirstRows)->Apply(sizes);
BENCHMARK(BatchOfHundred)->Unit(benchmark::kMillisecond);
BENCHMARK(RawHundredInserts)->Unit(benchmark::kMillisecond);

// Tables of each size, made once and kept in the directory between runs.
void prepareTables() {
    const char* dir = std::getenv("STUDENTS_BENCH_DIR");
    const std::string directory = dir ? dir : "/tmp/students-bench";
    mkdir(directory.c_str(), 0755);
    std::vector<std::string> names{source(0)};
    for (int n : Sizes) names.push_back(source(n));
    testsupport::useSQLiteDataSources(directory, names);
    for (int n : {0, 1000, 100000, 1000000}) {
        rawodbc::Connection raw(source(n));
        if (n && raw.number("SELECT COUNT(*) FROM STUDENT") == n) continue;
        raw.exec("DROP TABLE IF EXISTS STUDENT");
        StudentRecord record;
        Table table(decl(n), record.fields());
        table.create();
        if (errorCode() != NoError) throw std::runtime_error("cannot create " + source(n));
        if (n) raw.fill("STUDENT", n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    prepareTables();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
