// How each data source answers a query by example on a surname prefix: from
// the index on the names, not by reading the whole table. Asked of the
// database's own planner, on the table as the program creates it and the
// statement as the window builds it.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/tables/dialect.h"
#include "platform/tables/table.h"
#include "tests/dataentry/dataentry_fixture.h"

namespace dataentrytest {
namespace {

struct PlanCase {
    std::string source;
    // What the driver says it is, for the program's own session settings.
    std::string dbms;
    std::string driver;
    std::string explain;
    // The planner told that reading the whole table (or, on PostgreSQL, the
    // rows an index found in the table's order) is dear, so that a small
    // table shows whether the index CAN answer in its own order.
    std::string planner;
    // A line of the plan, its columns joined by " | ".
    std::string indexUsed;
    // What a plan that sorts the rows it found says.
    std::string sorted;
    // The line of a further page's plan that reads on in the names' index,
    // and the statement that brings the planner's figures up to date.
    std::string readOn;
    std::string analyze;
    // The collation of the table's text columns, and its query.
    std::string collations;
    std::string collation;
};

const std::vector<PlanCase>& planCases() {
    static const std::vector<PlanCase> cases{
        {"sqlite", "SQLite", "libsqlite3odbc.so", "EXPLAIN QUERY PLAN ", "",
         "SEARCH Student USING INDEX STUDENT_StudentNames (Surname>? AND Surname<?)", "TEMP B-TREE",
         "SEARCH STUDENT USING INDEX STUDENT_StudentNames", "ANALYZE", "", ""},
        {"postgres", "PostgreSQL", "psqlodbcw.so", "EXPLAIN ",
         "SET enable_seqscan = off; SET enable_bitmapscan = off",
         "Index Cond: (((surname)::text >= 'Sm'::text) AND ((surname)::text < 'Sn'::text))",
         "->  Sort", "Index Scan using student_studentnames on student", "ANALYZE STUDENT",
         "SELECT c.collname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_collation c ON "
         "c.oid = a.attcollation WHERE a.attrelid = 'student'::regclass AND a.attnum > 0 "
         "ORDER BY a.attnum",
         "C"},
        {"mariadb", "MariaDB", "libmaodbc.so", "EXPLAIN ", "",
         "| range | STUDENT_StudentNames | STUDENT_StudentNames |", "filesort",
         "| range | PRIMARY,STUDENT_StudentNames | STUDENT_StudentNames |", "ANALYZE TABLE STUDENT",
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

class QueryPlan : public DataEntryTest {
protected:
    // The plan of the statement as the database's planner makes it, a line a row.
    std::string plan(const std::string& statement) {
        const PlanCase& c = planCase();
        // The look in speaks as the program's own connections do.
        for (const std::string& s : platform::odbc::describeDialect(c.dbms, c.driver).onConnect)
            EXPECT_TRUE(station->exec(s)) << s << ": " << station->error();
        if (!c.planner.empty()) {
            EXPECT_TRUE(station->exec(c.planner)) << station->error();
        }
        const std::vector<testsupport::Row> rows = station->query(c.explain + statement);
        EXPECT_FALSE(rows.empty()) << station->error();
        std::string lines;
        for (const testsupport::Row& row : rows) lines += joined(row) + "\n";
        return lines;
    }
};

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
    const std::string lines = plan(built);
    EXPECT_NE(lines.find(c.indexUsed), std::string::npos) << lines;
}

// Each page after the first goes on from the last row listed, in the order of
// the names' index, which finds it there without reading from the start or
// sorting what it found: the same cost at any size of the table.
TEST_F(QueryPlan, EachFurtherPageOfTheQueryIsReadOnInTheNamesIndex) {
    const PlanCase& c = planCase();
    // A table where the names looked for are few, as the planner then sees it.
    for (int first = 1; first <= 3000; first += 500) {
        std::string values;
        for (int n = first; n < first + 500; ++n)
            values += (values.empty() ? "(" : ", (") + std::to_string(n) + ", '" +
                      (n % 25  ? "Surname"
                       : n % 2 ? "Smith"
                               : "Smithers") +
                      std::to_string(n % 7) + "', '" + (n % 3 ? "J" : "K") + "')";
        ASSERT_TRUE(
            station->exec("INSERT INTO STUDENT (Studnum, Surname, Initials) VALUES " + values))
            << station->error();
    }
    if (!c.analyze.empty()) {
        ASSERT_TRUE(station->exec(c.analyze)) << station->error();
    }
    TestWindow w = open();
    query(w, "Sm%");
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    for (int row = 2; row <= 50; ++row) ASSERT_TRUE(w.click("?NEXT"));
    // The key of the 50th row, which the next page starts after.
    const std::vector<testsupport::Row> last = station->query(
        "SELECT Surname, Initials, Studnum FROM STUDENT WHERE Surname LIKE 'Sm%' "
        "ORDER BY Surname, Initials, Studnum LIMIT 1 OFFSET 49");
    ASSERT_EQ(last.size(), 1u) << station->error();
    ASSERT_EQ(last[0][0], w.text("?STU:SURNAME"));
    ASSERT_EQ(last[0][1], w.text("?STU:INITIALS"));
    std::vector<std::string> sent;
    platform::observeStatements([&](const std::string& sql) { sent.push_back(sql); });
    ASSERT_TRUE(w.click("?NEXT"));
    platform::observeStatements(nullptr);
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    ASSERT_EQ(sent.size(), 1u);
    std::string statement = sent.front();
    ASSERT_NE(statement.find(" ORDER BY Surname, Initials, Studnum LIMIT 100"), std::string::npos)
        << statement;
    // Its parameters, in the order the keyset names them: the leading bound,
    // then each column of the key but the last twice, then the last.
    const std::string surname = "'" + *last[0][0] + "'", initials = "'" + *last[0][1] + "'";
    const std::vector<std::string> values{surname,  surname,  surname,
                                          initials, initials, *last[0][2]};
    std::size_t place = 0;
    for (std::size_t at = statement.find('?'); at != std::string::npos;
         at = statement.find('?', at)) {
        ASSERT_LT(place, values.size()) << statement;
        statement.replace(at, 1, values[place]);
        at += values[place++].size();
    }
    ASSERT_EQ(place, values.size()) << statement;
    const std::string lines = plan(statement);
    EXPECT_NE(lines.find(c.readOn), std::string::npos) << statement << "\n" << lines;
    EXPECT_EQ(lines.find(c.sorted), std::string::npos) << statement << "\n" << lines;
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
