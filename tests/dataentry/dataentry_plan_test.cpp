// How each data source answers a query by example on a surname prefix: from
// the index on the names, not by reading the whole table. Asked of the
// database's own planner, on the table as the program creates it and the
// statement as the window builds it.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/tables/dialect.h"
#include "tests/dataentry/dataentry_fixture.h"

namespace dataentrytest {
namespace {

struct PlanCase {
    std::string source;
    // What the driver says it is, for the program's own session settings.
    std::string dbms;
    std::string driver;
    std::string explain;
    // The planner told that reading the whole table is dear, so that a table
    // of a few rows shows whether the index CAN answer.
    std::string planner;
    // A line of the plan, its columns joined by " | ".
    std::string indexUsed;
    // The collation of the table's text columns, and its query.
    std::string collations;
    std::string collation;
};

const std::vector<PlanCase>& planCases() {
    static const std::vector<PlanCase> cases{
        {"sqlite", "SQLite", "libsqlite3odbc.so", "EXPLAIN QUERY PLAN ", "",
         "SEARCH Student USING INDEX STUDENT_StudentNames (Surname>? AND Surname<?)", "", ""},
        {"postgres", "PostgreSQL", "psqlodbcw.so", "EXPLAIN ", "SET enable_seqscan = off",
         "Index Cond: (((surname)::text >= 'Sm'::text) AND ((surname)::text < 'Sn'::text))",
         "SELECT c.collname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_collation c ON "
         "c.oid = a.attcollation WHERE a.attrelid = 'student'::regclass AND a.attnum > 0 "
         "ORDER BY a.attnum",
         "C"},
        {"mariadb", "MariaDB", "libmaodbc.so", "EXPLAIN ", "",
         "| range | STUDENT_StudentNames | STUDENT_StudentNames |",
         "SELECT COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
         "AND LOWER(TABLE_NAME) = 'student' AND COLLATION_NAME IS NOT NULL ORDER BY "
         "ORDINAL_POSITION",
         "utf8mb4_bin"},
    };
    return cases;
}

const PlanCase& planCase() {
    for (const PlanCase& c : planCases())
        if (c.source == testsupport::testSource()) return c;
    throw std::runtime_error("no plan case for " + testsupport::testSource());
}

std::string joined(const testsupport::Row& row) {
    std::string line;
    for (const auto& cell : row) line += (line.empty() ? "" : " | ") + cell.value_or("NULL");
    return line;
}

class QueryPlan : public DataEntryTest {};

TEST_F(QueryPlan, ASurnamePrefixIsReadFromTheNamesIndex) {
    const PlanCase& c = planCase();
    seed(1, 200);
    for (int n : {201, 202})
        ASSERT_TRUE(station->insertStudent(n, n == 201 ? "Smith" : "Smithers", "J"))
            << station->error();
    TestWindow w = open();
    query(w, "Sm%");
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(shown(w).substr(0, 5), "Smith");
    const std::string built = w.text("?LOC:SQLSTATEMENT");
    ASSERT_EQ(built, "Select * From Student Where Surname Like 'Sm%' Escape '!'");

    // The look in speaks as the program's own connections do.
    for (const std::string& s : platform::odbc::describeDialect(c.dbms, c.driver).onConnect)
        ASSERT_TRUE(station->exec(s)) << s << ": " << station->error();
    if (!c.planner.empty()) {
        ASSERT_TRUE(station->exec(c.planner)) << station->error();
    }
    const std::vector<testsupport::Row> plan = station->query(c.explain + built);
    ASSERT_FALSE(plan.empty()) << station->error();
    std::string lines;
    for (const testsupport::Row& row : plan) lines += joined(row) + "\n";
    EXPECT_NE(lines.find(c.indexUsed), std::string::npos) << lines;
}

// One order of text on every data source, whatever the server's default:
// the byte order of SQLite's BINARY, in which a prefix is a range.
TEST_F(QueryPlan, TheTextColumnsOfATableTheProgramCreatesCompareByteForByte) {
    const PlanCase& c = planCase();
    if (c.collations.empty()) GTEST_SKIP() << "SQLite's text columns compare bytes by default";
    const std::vector<testsupport::Row> columns = station->query(c.collations);
    ASSERT_EQ(columns.size(), 5u) << station->error();
    for (const testsupport::Row& column : columns) EXPECT_EQ(column[0], c.collation);
}

}  // namespace
}  // namespace dataentrytest
