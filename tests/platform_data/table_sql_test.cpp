/*
 * Compares the SQL text built for tables, character by character, with the text expected, along
 * with the values bound to its question marks. Nothing connects to a database: the builders work
 * from column names, cells and declarations, and a dialect is described from the names of a
 * database and its driver. Builders that bind values put them into a vector the caller passes,
 * where their order must match that of the question marks. The TableSql tests cover the builders
 * and the sorting of statements by kind, the Dialect tests what differs from one database to
 * another.
 */
#include "platform/tables/table_sql.h"

#include <gtest/gtest.h>

#include "platform/tables/dialect.h"

using namespace platform;
using namespace platform::sql;

namespace {

// The cells keep the order given, since parameter lists are compared by position.
std::vector<Cell> numbers(std::initializer_list<int> values) {
    std::vector<Cell> out;
    for (int v : values) out.push_back(Cell::integer(v));
    return out;
}

TEST(TableSql, EqualityMatchesNullAsNull) {
    // The 99 plays a parameter bound earlier in the same statement; a builder that cleared the
    // vector or wrote to its front would be caught.
    std::vector<Cell> params{Cell::integer(99)};
    // An empty Cell is NULL. In SQL a comparison with = NULL is never true, so that column gets IS
    // NULL and binds nothing: three columns add only two parameters.
    const std::string text = equalTo({"Studnum", "Surname", "Initials"},
                                     {Cell::integer(7), Cell{}, Cell::string("AB")}, params);
    EXPECT_EQ(text, "Studnum = ? AND Surname IS NULL AND Initials = ?");
    // Appended after what was there, in the order the text names them.
    EXPECT_EQ(params, (std::vector<Cell>{Cell::integer(99), Cell::integer(7), Cell::string("AB")}));
}

TEST(TableSql, RowLimitInEachDialect) {
    struct {
        RowLimit limit;
        const char* fixed;
        const char* byParameter;
        std::size_t rowsAt;  // where the number of rows goes among the parameters
    } cases[] = {
        {RowLimit::Limit, "SELECT a FROM T ORDER BY a LIMIT 5",
         "SELECT a FROM T ORDER BY a LIMIT ?", 1},
        {RowLimit::FetchFirst, "SELECT a FROM T ORDER BY a FETCH FIRST 5 ROWS ONLY",
         "SELECT a FROM T ORDER BY a FETCH FIRST ? ROWS ONLY", 1},
        {RowLimit::Top, "SELECT TOP 5 a FROM T ORDER BY a", "SELECT TOP (?) a FROM T ORDER BY a",
         0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(limited(c.limit, "a", " FROM T ORDER BY a", 5), c.fixed);
        // The 42 plays a parameter of the rest of the statement. TOP stands ahead of that rest, so
        // its 5 must go in at index 0 and push the 42 to index 1; the other two forms come last in
        // the text and append.
        std::vector<Cell> params = numbers({42});
        EXPECT_EQ(limitedBy(c.limit, "a", " FROM T ORDER BY a", params, 5), c.byParameter);
        // Stops here if the count is wrong, because the next line indexes the vector.
        ASSERT_EQ(params.size(), 2u);
        EXPECT_EQ(params[c.rowsAt], Cell::integer(5)) << c.byParameter;
    }
}

// Each "?" of the keyset condition takes the value of the column it follows;
// a NULL is matched by IS and lies where the dialect's order puts NULLs.
TEST(TableSql, KeysetConditionBindsEachValueToItsColumn) {
    const Cell s = Cell::string("S"), seven = Cell::integer(7), null;
    // The condition nests column by column: past the first value, or equal to it and past the
    // second, and so on. From S and 7, forwards and inclusive, that is Surname > S, or Surname = S
    // and Studnum >= 7. With the leading bound on Surname, S is named three times and 7 once,
    // hence the parameters S, S, S, 7.
    struct {
        std::vector<std::string> order;
        std::vector<Cell> values;
        // Reading forward uses > and backward <; inclusive adds the equals sign to the last
        // column's comparison only, so that the starting row itself is read. nullsFirst describes
        // the ascending order, and reading backward turns it round.
        bool forward, inclusive, nullsFirst;
        // A constant stands where no comparison is needed: 1 = 0 where nothing can follow a NULL
        // that comes last, 1 = 1 where an inclusive start at a NULL that comes first lets every
        // row through.
        const char* text;
        std::vector<Cell> params;
    } cases[] = {
        {{"Studnum"}, {seven}, true, false, true, "Studnum > ?", {seven}},
        {{"Studnum"}, {seven}, false, true, true, "Studnum <= ?", {seven}},
        {{"Surname", "Studnum"},
         {s, seven},
         true,
         true,
         true,
         "Surname >= ? AND (Surname > ? OR (Surname = ? AND Studnum >= ?))",
         {s, s, s, seven}},
        // Backwards, NULLs that come last ascending come first.
        {{"A", "B", "C"},
         numbers({1, 2, 3}),
         false,
         false,
         false,
         "A <= ? AND (A < ? OR (A = ? AND (B < ? OR (B = ? AND C < ?))))",
         numbers({1, 1, 1, 2, 2, 3})},
        // NULLs after the values: past a value, a NULL in a later column is
        // still to come (the first column's bound keeps the index serving).
        {{"Surname", "Initials", "Studnum"},
         {s, s, seven},
         true,
         false,
         false,
         "Surname >= ? AND (Surname > ? OR (Surname = ? AND ((Initials > ? OR Initials IS NULL) "
         "OR (Initials = ? AND (Studnum > ? OR Studnum IS NULL)))))",
         {s, s, s, s, s, seven}},
        // Past a NULL: every value comes after it where NULLs come first, none
        // where they come last.
        {{"Surname", "Initials", "Studnum"},
         {s, null, seven},
         true,
         false,
         true,
         "Surname >= ? AND (Surname > ? OR (Surname = ? AND (Initials IS NOT NULL OR (Initials "
         "IS NULL AND Studnum > ?))))",
         {s, s, s, seven}},
        {{"Surname", "Initials", "Studnum"},
         {s, null, seven},
         true,
         false,
         false,
         "Surname >= ? AND (Surname > ? OR (Surname = ? AND (1 = 0 OR (Initials IS NULL AND "
         "(Studnum > ? OR Studnum IS NULL)))))",
         {s, s, s, seven}},
        // Backwards, NULLs that come first ascending come last.
        {{"Surname", "Initials"},
         {null, s},
         false,
         true,
         true,
         "Surname IS NULL AND (1 = 0 OR (Surname IS NULL AND (Initials <= ? OR Initials IS "
         "NULL)))",
         {s}},
        {{"Surname", "Initials"},
         {null, null},
         true,
         true,
         true,
         "(Surname IS NOT NULL OR (Surname IS NULL AND 1 = 1))",
         {}},
    };
    for (const auto& c : cases) {
        // A new vector for each case, so that only this condition's cells are compared. NULLs bind
        // none, which is why the last case expects an empty list.
        std::vector<Cell> params;
        EXPECT_EQ(keysetWhere(c.order, c.values, c.forward, c.inclusive, c.nullsFirst, params),
                  c.text);
        EXPECT_EQ(params, c.params) << c.text;
    }
    // Reading backward turns every column round, not just the last, to agree with the keyset
    // condition. The text begins with a blank so that it can be appended to a statement.
    EXPECT_EQ(orderBy({"Surname", "Studnum"}, false), " ORDER BY Surname DESC, Studnum DESC");
}

TEST(TableSql, TableAndIndexTextFromTheDeclaration) {
    // Keys name their fields by position, counted from 1, so {2, 1} is Surname, then Studnum. A
    // string's declared size is one more than its column's: 21 gives VARCHAR(20).
    const TableDecl decl{
        .label = "Student",
        .prefix = "STU",
        .name = "STUDENT",
        .owner = "Sample",
        .fields = {{"STU:Studnum", "Studnum", FieldType::Long, 4},
                   {"STU:Surname", "Surname", FieldType::String, 21}},
        .keys = {{"STU:PrimaryKey", {1}, true, true}, {"STU:Names", {2, 1}, false, false}}};
    // The primary key goes into the table's own text and makes its column NOT NULL. The other key
    // becomes a separate index, named after the table and the part of its label behind the colon:
    // STU:Names gives STUDENT_Names.
    EXPECT_EQ(createTable(decl, &decl.keys[0], ""),
              "CREATE TABLE STUDENT (Studnum INTEGER NOT NULL, Surname VARCHAR(20), PRIMARY KEY "
              "(Studnum))");
    // The collation goes on text columns only. "C" orders by byte value, so the order does not
    // depend on the server's locale.
    const odbc::Dialect postgres = odbc::describeDialect("PostgreSQL", "psqlodbcw.so");
    EXPECT_EQ(createTable(decl, &decl.keys[0], postgres.textCollation),
              "CREATE TABLE STUDENT (Studnum INTEGER NOT NULL, Surname VARCHAR(20) COLLATE \"C\", "
              "PRIMARY KEY (Studnum))");
    EXPECT_EQ(createIndex(decl, decl.keys[1]),
              "CREATE INDEX STUDENT_Names ON STUDENT (Surname, Studnum)");
}

TEST(TableSql, QueriesAreToldByTheirFirstWord) {
    // Case, leading blanks and an opening parenthesis do not matter, but the word must be whole:
    // "selected" below is not a query.
    for (const char* query :
         {"Select * from Student", " (select 1)", "WITH x AS (SELECT 1) SELECT 1", "values (1)"})
        EXPECT_TRUE(isQuery(query)) << query;
    for (const char* other : {"UPDATE STUDENT SET Sex = 'F'", "", "selected", "  "})
        EXPECT_FALSE(isQuery(other)) << other;
}

// Only these are framed in a transaction of their own: another statement
// may not run in one (VACUUM), or may end it (COMMIT, or a second statement).
TEST(TableSql, StatementsThatOnlyWriteRowsAreToldByTheirFirstWord) {
    // One closing semicolon, with blanks after it, is accepted.
    for (const char* write : {"UPDATE STUDENT SET Sex = 'F'", " delete from Student;",
                              "Insert Into Student (Studnum) Values (1);  ",
                              "REPLACE INTO Student (Studnum) VALUES (1)", "merge into x"})
        EXPECT_TRUE(changesRows(write)) << write;
    // A semicolon before the end refuses even when it lies inside a literal, as in 'a;b': a plain
    // update is then left unframed, but a second statement cannot slip into the frame.
    for (const char* other :
         {"Select * from Student", "VACUUM", "CREATE TABLE x (a INT)", "", ";",
          "UPDATE STUDENT SET Sex = 'F'; COMMIT", "update Student set Surname = 'a;b'",
          "updated", "BEGIN"})
        EXPECT_FALSE(changesRows(other)) << other;
}

// Only the quote is doubled and a backslash stays single. That depends on the session reading a
// backslash as an ordinary character; as an escape it would swallow the first of the two quotes,
// and the second would end the literal early.
TEST(TableSql, LiteralsKeepEveryCharacterInsideTheirQuotes) {
    EXPECT_EQ(quoted("O'Brien"), "'O''Brien'");
    EXPECT_EQ(quoted("x\\"), "'x\\'");
    EXPECT_EQ(quoted("x\\' OR 1=1 --"), "'x\\'' OR 1=1 --'");
    // Only the escape character itself is doubled. The % and _ pass unchanged and keep working as
    // wildcards in a typed pattern.
    EXPECT_EQ(likeEscaped("Bang!%_\\"), "Bang!!%_\\");
}

// Values written into a statement in place of its parameters, in order; a
// "?" inside a literal of the text, or in a value, is no parameter.
TEST(TableSql, InlinedValuesTakeTheirParametersPlaces) {
    // The kind of cell decides how it is written: strings quoted, NULL as a word, integers as
    // digits, even beyond 32 bits. In the first case the question mark brought in by O'Brien? must
    // not be taken for the next parameter, or NULL would land inside the name and -7 in b.
    const struct {
        std::string statement;
        std::vector<Cell> params;
        std::string expected;
    } cases[] = {
        {"UPDATE S SET a = ?, b = ? WHERE k = ?",
         {Cell::string("O'Brien?"), Cell{}, Cell::integer(-7)},
         "UPDATE S SET a = 'O''Brien?', b = NULL WHERE k = -7"},
        {"SELECT a FROM S WHERE b = '?' AND k = ?", {Cell::integer(4)},
         "SELECT a FROM S WHERE b = '?' AND k = 4"},
        {"DELETE FROM S WHERE a = ? AND b = ?", {Cell::string("x\\"), Cell::string("")},
         "DELETE FROM S WHERE a = 'x\\' AND b = ''"},
        {"DELETE FROM S WHERE k = ?", {Cell::integer(9'000'000'000)},
         "DELETE FROM S WHERE k = 9000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(inlined(c.statement, c.params), c.expected);
}

// The same typed pattern written alike for each data source, backslash and
// all: every session reads a backslash as itself; LIKE's escape named.
TEST(Dialect, LikePatternsAreTheSameStandardLiteralOnEveryDataSource) {
    const odbc::Dialect sqlite = odbc::describeDialect("SQLite", "libsqlite3odbc.so");
    const odbc::Dialect postgres = odbc::describeDialect("PostgreSQL", "psqlodbcw.so");
    const odbc::Dialect mariadb = odbc::describeDialect("MariaDB", "libmaodbc.so");
    for (const odbc::Dialect* d : {&sqlite, &postgres, &mariadb}) {
        // The ! is doubled for LIKE and the quote for the literal, while the % stays a wildcard.
        // The plain literal further down names no escape, since only LIKE has one.
        EXPECT_EQ(d->likePattern("O'B%!"), "'O''B%!!' Escape '!'");
        EXPECT_EQ(d->likePattern("x\\"), "'x\\' Escape '!'");
        EXPECT_EQ(d->literal("a'b\\"), "'a''b\\'");
    }
}

TEST(Dialect, DriversAreToldApartByWhatTheySayTheyAre) {
    const odbc::Dialect sqlite = odbc::describeDialect("SQLite", "libsqlite3odbc.so");
    EXPECT_EQ(sqlite.rowLimit, RowLimit::Limit);
    EXPECT_TRUE(sqlite.utf8Text);
    EXPECT_EQ(sqlite.wholeText("Surname"), "CAST(Surname AS BLOB)");
    // SQLite takes both a NUL and bytes that are not UTF-8. The length of 4 is given because the
    // text would otherwise end at its NUL.
    EXPECT_FALSE(sqlite.unstorable(std::string_view("a\0b\x80", 4)));
    // Native code 19 says only that some constraint failed, so it counts as a violation but not as
    // a duplicate key.
    EXPECT_TRUE(sqlite.isConstraintViolation({{"HY000", 19, "constraint failed"}}));
    EXPECT_FALSE(sqlite.isDuplicateKey({{"HY000", 19, "constraint failed"}}));
    EXPECT_TRUE(sqlite.isLockWaitFailure({{"HY000", 5, "database is locked"}}));
    // Empty text means that SQLite has no statement for setting the wait.
    EXPECT_EQ(sqlite.lockWaitLimit(2000), "");
    EXPECT_EQ(sqlite.sessionLockWait(2000), "");

    const odbc::Dialect postgres = odbc::describeDialect("PostgreSQL", "psqlodbcw.so");
    EXPECT_EQ(postgres.rowLimit, RowLimit::Limit);
    EXPECT_FALSE(postgres.utf8Text);
    EXPECT_EQ(postgres.wholeText("Surname"), "Surname");
    EXPECT_TRUE(postgres.unstorable(std::string_view("a\0b", 3)));
    // A lone FC byte is ü in Latin-1 but not valid UTF-8; the same name encoded as UTF-8 is
    // accepted below.
    EXPECT_TRUE(postgres.unstorable("M\xFCller"));
    EXPECT_FALSE(postgres.unstorable("Müller"));
    // PostgreSQL's errors are told by their SQLSTATE, here 23505. The native code 19 that means a
    // constraint in SQLite must mean nothing here.
    EXPECT_TRUE(postgres.isDuplicateKey({{"23505", 7, "duplicate key"}}));
    EXPECT_FALSE(postgres.isConstraintViolation({{"HY000", 19, "not SQLite"}}));
    EXPECT_TRUE(postgres.isLockWaitFailure({{"55P03", 7, "lock timeout"}}));
    // SET LOCAL ends with the transaction. The session form further down outlasts it, which is why
    // there is a reset to the default.
    EXPECT_EQ(postgres.lockWaitLimit(1500), "SET LOCAL lock_timeout = 1500");
    // Ended by an administrator, or for having been idle too long.
    EXPECT_TRUE(postgres.isConnectionLost({{"57P01", 7, "terminating connection"}}));
    EXPECT_TRUE(postgres.isConnectionLost({{"57P05", 7, "idle-session timeout"}}));
    EXPECT_EQ(postgres.sessionLockWait(1500), "SET lock_timeout = 1500");
    EXPECT_EQ(postgres.lockWaitReset(), "SET lock_timeout = DEFAULT");
    EXPECT_FALSE(postgres.catalogIsDatabase);

    // MariaDB tells its errors apart by native code; its lock wait is a
    // session setting in whole seconds, never more than is left, and put back.
    const odbc::Dialect mariadb = odbc::describeDialect("MariaDB", "libmaodbc.so");
    EXPECT_EQ(mariadb.rowLimit, RowLimit::Limit);
    EXPECT_TRUE(mariadb.utf8Text);
    EXPECT_TRUE(mariadb.unstorable(std::string_view("a\0b", 3)));
    EXPECT_TRUE(mariadb.unstorable("M\xFCller"));
    EXPECT_TRUE(mariadb.catalogIsDatabase);
    // Both errors carry SQLSTATE 23000, so only the native code separates a duplicate, 1062, from
    // a foreign key failure, 1452.
    EXPECT_TRUE(mariadb.isDuplicateKey({{"23000", 1062, "Duplicate entry"}}));
    EXPECT_FALSE(mariadb.isDuplicateKey({{"23000", 1452, "foreign key"}}));
    EXPECT_TRUE(mariadb.isConstraintViolation({{"23000", 1452, "foreign key"}}));
    EXPECT_TRUE(mariadb.isLockWaitFailure({{"HY000", 1205, "Lock wait timeout exceeded"}}));
    EXPECT_FALSE(postgres.isLockWaitFailure({{"HY000", 1205, "not MariaDB"}}));
    EXPECT_EQ(mariadb.lockWaitLimit(2000), "SET SESSION innodb_lock_wait_timeout = 2");
    // Milliseconds are rounded down to seconds: 1999 gives 1 and 400 gives 0.
    EXPECT_EQ(mariadb.lockWaitLimit(1999), "SET SESSION innodb_lock_wait_timeout = 1");
    EXPECT_EQ(mariadb.lockWaitLimit(400), "SET SESSION innodb_lock_wait_timeout = 0");
    EXPECT_EQ(mariadb.sessionLockWait(2000), "SET SESSION innodb_lock_wait_timeout = 2");
    EXPECT_EQ(mariadb.lockWaitReset(), "SET SESSION innodb_lock_wait_timeout = DEFAULT");
    // HY000 is the general error state, so the loss of the connection shows only in the native
    // code, and the same pair must not count as a loss for PostgreSQL.
    EXPECT_TRUE(mariadb.isConnectionLost({{"HY000", 5014, "Write error: Broken pipe"}}));
    EXPECT_TRUE(mariadb.isConnectionLost({{"08S01", 2013, "Lost connection"}}));
    EXPECT_FALSE(postgres.isConnectionLost({{"HY000", 5014, "not MariaDB"}}));

    // The database name is enough here, with the driver's name left empty. DB2 adds its platform
    // to its name after a slash.
    EXPECT_EQ(odbc::describeDialect("Microsoft SQL Server", "").rowLimit, RowLimit::Top);
    EXPECT_EQ(odbc::describeDialect("DB2/LINUXX8664", "").rowLimit, RowLimit::FetchFirst);
}

}  // namespace
