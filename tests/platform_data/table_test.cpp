#include "platform/tables/table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/format.h"
#include "platform/strands/threads.h"
#include "tests/support/test_support.h"

using namespace platform;
using testsupport::Station;

namespace {

struct Record {
    std::int32_t Studnum = 0;
    Text<20> Surname;
    Text<6> Initials;
    Text<40> Address;
    Text<10> Birthdate;
    Text<1> Sex;
    FieldList fields() { return {&Studnum, &Surname, &Initials, &Address, &Birthdate, &Sex}; }
};

const TableDecl decl{
    .label = "Student",
    .prefix = "STU",
    .name = "STUDENT",
    .owner = "Sample",
    .fields = {{"STU:Studnum", "Studnum", FieldType::Long, 4},
               {"STU:Surname", "Surname", FieldType::String, 21},
               {"STU:Initials", "Initials", FieldType::String, 7},
               {"STU:Address", "Address", FieldType::String, 41},
               {"STU:Birthdate", "Birthdate", FieldType::String, 11},
               {"STU:Sex", "Sex", FieldType::String, 2}},
    .keys = {{"STU:PrimaryKey", {1}, true, true}, {"STU:StudentNames", {2, 3}, false, false}},
    .recordLength = 86,
};

std::string lastError() {
    return std::to_string(errorCode()) + " " + errorMessage() + " " + driverErrorCode() + " " +
           driverErrorMessage();
}

class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        STUDENTS_USE_TEST_DATA_SOURCE();
        table.create();
        ASSERT_EQ(errorCode(), NoError) << lastError();
        table.open();
        ASSERT_EQ(errorCode(), NoError) << lastError();
    }
    void TearDown() override { rollback(); }

    void addRows(std::initializer_list<int> numbers) {
        for (int n : numbers) {
            rec.Studnum = n;
            rec.Surname = "Surname" + std::to_string(n);
            rec.Address = "Address" + std::to_string(n);
            table.add();
            ASSERT_EQ(errorCode(), NoError) << lastError();
        }
    }
    void addRange(int from, int to) {
        for (int n = from; n <= to; ++n) addRows({n});
    }
    std::vector<int> readAll(View& view, bool forward, int limit = 1000) {
        std::vector<int> out;
        for (int i = 0; i < limit; ++i) {
            forward ? view.next() : view.previous();
            if (errorCode() != NoError) break;
            out.push_back(rec.Studnum);
        }
        return out;
    }

    Record rec;
    Table table{decl, rec.fields()};
};

std::optional<std::string> column(const std::optional<testsupport::Row>& row, int i) {
    return row ? (*row)[i] : std::nullopt;
}

TEST(TableOpen, ReportsEachWayTheStoredTableCanDiffer) {
    STUDENTS_USE_TEST_DATA_SOURCE();
    Record rec;
    Table table(decl, rec.fields());
    table.open();
    EXPECT_EQ(errorCode(), ErrNotFound) << lastError();
    EXPECT_FALSE(table.isOpen());

    table.create();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    table.open();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    table.open();
    EXPECT_EQ(errorCode(), ErrAlreadyOpen);
    EXPECT_TRUE(table.isOpen());
    table.close();

    testsupport::dropIndex("STUDENT_StudentNames");
    table.open();
    EXPECT_EQ(errorCode(), ErrKeysNeedRebuild) << lastError();
    table.build();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    table.open();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    table.close();

    testsupport::dropTable();
    testsupport::createStudentTableWithout("Address");
    table.open();
    EXPECT_EQ(errorCode(), ErrInvalidTable) << lastError();
}

// Only an index on exactly the key's columns, in their order, and unique where
// the key is, stands for a declared key.
TEST(TableOpen, AKeyIsPresentOnlyWhereAnIndexCoversExactlyItsColumns) {
    STUDENTS_USE_TEST_DATA_SOURCE();
    struct Case {
        std::string index;
        bool uniqueKey;
        int error;
    };
    const std::vector<Case> cases{
        {"INDEX other_names ON STUDENT (Surname, Initials)", false, NoError},
        {"UNIQUE INDEX other_names ON STUDENT (Surname, Initials)", true, NoError},
        {"INDEX other_names ON STUDENT (Surname, Initials)", true, ErrKeysNeedRebuild},
        {"INDEX other_names ON STUDENT (Initials, Surname)", false, ErrKeysNeedRebuild},
        {"INDEX other_names ON STUDENT (Surname)", false, ErrKeysNeedRebuild},
        {"INDEX other_names ON STUDENT (Surname, Initials, Sex)", false, ErrKeysNeedRebuild},
    };
    Record rec;
    Table created(decl, rec.fields());
    created.create();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    testsupport::dropIndex("STUDENT_StudentNames");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Station station;  // its own: SQLite's schema, once read, is not read again before a CREATE
        TableDecl declared = decl;
        declared.keys[1].unique = c.uniqueKey;
        Table table(declared, rec.fields());
        ASSERT_TRUE(station.exec("CREATE " + c.index)) << station.error();
        table.open();
        EXPECT_EQ(errorCode(), c.error) << lastError();
        table.close();
        testsupport::dropIndex("other_names");
    }
}

// A server holds other databases (MariaDB) or schemas (PostgreSQL): a table of
// the name in one of them, which the program's statements do not reach, is not
// the data source's, neither are its columns (the drivers' catalog calls see
// every one unless told which).
TEST(TableOpen, ATableOfTheNameInAnotherDatabaseIsNotThisOne) {
    STUDENTS_USE_TEST_DATA_SOURCE();
    const std::string source = testsupport::testSource();
    if (source == "sqlite") GTEST_SKIP() << "one database per file";
    Station other;
    const std::string elsewhere = "elsewhere_" + std::to_string(getpid());
    ASSERT_TRUE(
        other.exec((source == "mariadb" ? "CREATE DATABASE " : "CREATE SCHEMA ") + elsewhere))
        << other.error();
    ASSERT_TRUE(other.exec("CREATE TABLE " + elsewhere +
                           ".STUDENT (Studnum INTEGER NOT NULL PRIMARY KEY, Surname VARCHAR(20), "
                           "Initials VARCHAR(6), Address VARCHAR(40), Birthdate VARCHAR(10), "
                           "Sex VARCHAR(1))"))
        << other.error();
    Record rec;
    Table table(decl, rec.fields());
    table.open();
    EXPECT_EQ(errorCode(), ErrNotFound) << lastError();
    testsupport::createStudentTableWithout("Address");
    table.open();
    EXPECT_EQ(errorCode(), ErrInvalidTable) << lastError();
    other.exec((source == "mariadb" ? "DROP DATABASE " : "DROP SCHEMA ") + elsewhere +
               (source == "mariadb" ? "" : " CASCADE"));
}

// The declaration is checked before the data source is asked; a table opened
// read-only takes no writes.
TEST(TableOpen, DeclarationAndAccessModeAreHeld) {
    STUDENTS_USE_TEST_DATA_SOURCE();
    Record rec;
    {
        Table table(decl, rec.fields());
        table.create();
        ASSERT_EQ(errorCode(), NoError) << lastError();
    }
    TableDecl wrongPrefix = decl;
    wrongPrefix.fields[2].label = "XYZ:Initials";
    TableDecl wrongLength = decl;
    wrongLength.recordLength = 85;
    for (const TableDecl* bad : {&wrongPrefix, &wrongLength}) {
        Table table(*bad, rec.fields());
        table.open();
        EXPECT_EQ(errorCode(), ErrInvalidTable);
        EXPECT_FALSE(table.isOpen());
    }
    Table table(decl, rec.fields());
    table.open(ReadOnlyDenyAll);
    ASSERT_EQ(errorCode(), NoError) << lastError();
    rec.Studnum = 1;
    table.add();
    EXPECT_EQ(errorCode(), ErrAccessDenied);
    table.setSQL("DELETE FROM STUDENT");
    EXPECT_EQ(errorCode(), ErrAccessDenied);
    table.setSQL("SELECT * FROM STUDENT");
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(Station().count(), 0);
}

TEST(TableOpen, UnreachableDataSourceIsADriverError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testsupport::useUnreachableDataSource();
            Record rec;
            Table table(decl, rec.fields());
            table.open();
            bool described = !driverErrorMessage().empty() && !driverErrorCode().empty();
            std::exit(described ? errorCode() : 1);
        },
        ::testing::ExitedWithCode(ErrDriver), "");
}

TEST_F(TableTest, TextIsCutByCharactersAndRoundTrips) {
    rec.Studnum = 1;
    rec.Surname = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    table.add();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    rec.Studnum = 2;
    rec.Surname = "Ærøskøbing Øster Åbyhøj";
    rec.Address = "東京都千代田区";
    table.add();
    ASSERT_EQ(errorCode(), NoError) << lastError();

    Station other;
    EXPECT_EQ(column(other.student(1), 1), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(column(other.student(2), 1), "Ærøskøbing Øster Åby");
    EXPECT_EQ(column(other.student(2), 3), "東京都千代田区");

    // Statement text carries non-ASCII too.
    table.setSQL("SELECT * FROM STUDENT WHERE Surname LIKE 'Ærø%'");
    table.next();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(rec.Studnum, 2);

    ASSERT_TRUE(other.insertStudent(3, "Šťastný Œuvre", "ÉÈ"));
    rec.Surname = "x";
    table.reget("3");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(rec.Surname.str(), "Šťastný Œuvre");
    EXPECT_EQ(rec.Initials.str(), "ÉÈ");
}

// The round trip above in a process started under a locale that is no UTF-8
// one, named by LC_ALL, which outranks every other setting.
TEST_F(TableTest, TextRoundTripsUnderALocaleThatIsNotUtf8) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command =
        std::string("LC_ALL=C '") + self +
        "' --gtest_filter=TableTest.TextIsCutByCharactersAndRoundTrips 2>&1";
    std::string output;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            output.append(buffer, n);
        EXPECT_EQ(pclose(p), 0) << output;
    }
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

TEST_F(TableTest, StoredTextLongerThanTheFieldIsCutOnReading) {
    Station other;
    ASSERT_TRUE(other.exec("INSERT INTO STUDENT (Studnum, Surname) VALUES (7, NULL)"));
    const bool sqlite = testsupport::testSource() == "sqlite";  // SQLite keeps what it is given
    if (sqlite) {
        ASSERT_TRUE(other.exec("UPDATE STUDENT SET Initials = 'ABCDEFGHIJ' WHERE Studnum = 7"));
    }
    rec.Surname = "stale";
    rec.Address = "stale";
    table.reget("7");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(rec.Studnum, 7);
    EXPECT_EQ(rec.Surname.str(), "");
    EXPECT_EQ(rec.Address.str(), "");
    if (sqlite) {
        EXPECT_EQ(rec.Initials.str(), "ABCDEF");
    }
}

// A stored text longer than its buffer ends the first batch of a view over a
// key it is part of: the next batch goes on from its full value.
TEST_F(TableTest, AViewReadsOnPastATextLongerThanItsBuffer) {
    if (testsupport::testSource() != "sqlite")
        GTEST_SKIP() << "the server keeps the declared length";
    beginTransaction({&table}, 2);
    for (int n = 1; n <= 40; ++n) {
        rec.Studnum = n;
        rec.Surname = (n < 10 ? "S0" : "S") + std::to_string(n);
        table.add();
        ASSERT_EQ(errorCode(), NoError) << lastError();
    }
    commit();
    Station other;
    const std::string longName = "S32" + std::string(200, 'x');
    ASSERT_TRUE(other.exec("UPDATE STUDENT SET Surname = '" + longName + "' WHERE Studnum = 32"));

    View view(table, 2);
    view.open();
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) {
        view.next();
        if (errorCode() != NoError) break;
        names.push_back(rec.Surname.str());
    }
    ASSERT_EQ(names.size(), 40u);
    EXPECT_EQ(names[31], longName.substr(0, 20));
    EXPECT_EQ(names[32], "S33");
    EXPECT_EQ(names.back(), "S40");
}

TEST_F(TableTest, DuplicateNamesAreAcceptedDuplicateNumbersAreNot) {
    for (int n : {1, 2}) {
        rec.Studnum = n;
        rec.Surname = "Smith";
        rec.Initials = "JK";
        table.add();
        EXPECT_EQ(errorCode(), NoError) << lastError();
    }
    rec.Surname = "Other";
    table.add();
    EXPECT_EQ(errorCode(), ErrDuplicateKey) << lastError();
    EXPECT_TRUE(table.duplicate(1));
    rec.Studnum = 3;
    EXPECT_FALSE(table.duplicate(1));
    EXPECT_EQ(Station().count(), 2);

    // The current row does not duplicate itself.
    table.reget("2");
    EXPECT_FALSE(table.duplicate(1));
    rec.Studnum = 1;
    EXPECT_TRUE(table.duplicate(1));
    table.put();
    EXPECT_EQ(errorCode(), ErrDuplicateKey) << lastError();
}

TEST_F(TableTest, AChangeByAnotherStationIsDetected) {
    addRows({1, 2});
    Station other;
    ASSERT_TRUE(other.exec("UPDATE STUDENT SET Initials = NULL WHERE Studnum = 2"));

    // Unchanged meanwhile (a NULL column included): the write goes through.
    table.watch();
    table.reget("2");
    rec.Address = "Mine";
    table.put();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(column(other.student(2), 3), "Mine");

    table.watch();
    table.reget("1");
    ASSERT_TRUE(other.exec("UPDATE STUDENT SET Address = 'Theirs' WHERE Studnum = 1"));
    rec.Address = "Mine";
    table.put();
    EXPECT_EQ(errorCode(), ErrRowChanged) << lastError();
    EXPECT_EQ(column(other.student(1), 3), "Theirs");

    // Without detection armed, the re-read row is written by its key.
    table.reget("1");
    rec.Address = "Mine again";
    table.put();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(column(other.student(1), 3), "Mine again");
}

// Re-read with detection armed, a write sets only the fields the buffer no
// longer holds as the re-read put them there: a NULL, blanks at the end, a
// text longer than its field stay as stored, and the next write still finds
// the row by them.
TEST_F(TableTest, AWriteAfterAnArmedReReadSetsOnlyTheFieldsThatChanged) {
    Station other;
    const bool sqlite = testsupport::testSource() == "sqlite";  // SQLite keeps what it is given
    const std::string surname = sqlite ? std::string(30, 'S') : "Short";
    ASSERT_TRUE(
        other.exec("INSERT INTO STUDENT (Studnum, Surname, Initials, Address) VALUES (7, '" +
                   surname + "', NULL, 'trail  ')"));
    std::vector<std::string> sent;
    observeStatements([&](const std::string& sql) {
        if (sql.rfind("UPDATE", 0) == 0) sent.push_back(sql);
    });
    table.watch();
    table.reget("7");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    rec.Sex = "F";
    table.put();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    table.put();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    observeStatements(nullptr);
    ASSERT_EQ(sent.size(), 2u);
    // Each alone in its SET, whether its value goes as a parameter or, first
    // in a transaction on PostgreSQL, as a literal.
    EXPECT_EQ(sent[0].substr(0, sent[0].find(" = ")), "UPDATE STUDENT SET Sex");
    EXPECT_EQ(sent[0].find(','), std::string::npos) << sent[0];
    EXPECT_EQ(sent[1].substr(0, sent[1].find(" = ")), "UPDATE STUDENT SET Studnum");
    EXPECT_EQ(sent[1].find(','), std::string::npos) << sent[1];
    EXPECT_EQ(other.student(7),
              (testsupport::Row{"7", surname, std::nullopt, "trail  ", std::nullopt, "F"}));
}

// The row a buffer was read from, found under another number: every field
// but the key's compared as the field reads it, a NULL as empty and a long
// text as cut.
TEST_F(TableTest, ARowElsewhereIsFoundByEveryFieldButTheKey) {
    Station other;
    ASSERT_TRUE(other.insertStudent(1, "Twin", "T", "first addr"));
    ASSERT_TRUE(other.insertStudent(2, "Twin", "T", "second addr"));
    table.reget("1");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    EXPECT_FALSE(table.elsewhere());
    EXPECT_EQ(errorCode(), NoError) << lastError();
    ASSERT_TRUE(other.exec("UPDATE STUDENT SET Studnum = 3 WHERE Studnum = 1"));
    EXPECT_TRUE(table.elsewhere());
    rec.Address = "third addr";
    EXPECT_FALSE(table.elsewhere());

    const bool sqlite = testsupport::testSource() == "sqlite";
    const std::string surname = sqlite ? std::string(30, 'S') : "Short";
    ASSERT_TRUE(other.exec("INSERT INTO STUDENT (Studnum, Surname, Initials) VALUES (4, '" +
                           surname + "', NULL)"));
    table.reget("4");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(rec.Surname.cut(), sqlite);
    rec.Studnum = 5;
    EXPECT_TRUE(table.elsewhere());
    rec.Studnum = 4;
    EXPECT_FALSE(table.elsewhere());
}

TEST_F(TableTest, RemovingARowAlreadyGoneIsAnError) {
    addRows({1, 2});
    Station other;
    table.watch();
    table.reget("1");
    ASSERT_TRUE(other.exec("DELETE FROM STUDENT WHERE Studnum = 1"));
    table.remove();
    EXPECT_EQ(errorCode(), ErrRowChanged) << lastError();

    table.reget("2");
    ASSERT_TRUE(other.exec("DELETE FROM STUDENT WHERE Studnum = 2"));
    table.remove();
    EXPECT_EQ(errorCode(), ErrRowChanged) << lastError();

    table.remove();
    EXPECT_EQ(errorCode(), ErrRowChanged);
    table.clearCurrent();
    table.remove();
    EXPECT_EQ(errorCode(), ErrNoRow);
}

// Another station deletes or renumbers the row after it was read: the failed
// re-read leaves no row current, so neither a write nor a delete reaches the
// row read before it (here the first row of the table).
TEST_F(TableTest, ARowThatCannotBeReadAgainIsNoLongerCurrent) {
    addRange(1, 5);
    Station other;
    ASSERT_TRUE(other.exec("DELETE FROM STUDENT WHERE Studnum = 3"));
    ASSERT_TRUE(other.exec("UPDATE STUDENT SET Studnum = 44 WHERE Studnum = 4"));
    for (const char* token : {"3", "4", "4294967297", "1x"}) {
        SCOPED_TRACE(token);
        View view(table, 1);
        view.set();
        view.open();
        view.next();
        ASSERT_EQ(rec.Studnum, 1);
        view.close();
        table.watch();
        table.reget(token);
        EXPECT_EQ(errorCode(), ErrNoRow) << lastError();
        EXPECT_EQ(table.position(), "");
        rec.Surname = "Typed";
        table.put();
        EXPECT_EQ(errorCode(), ErrNoRow);
        table.remove();
        EXPECT_EQ(errorCode(), ErrNoRow);
    }
    EXPECT_EQ(column(other.student(1), 1), "Surname1");
    EXPECT_EQ(other.count(), 4);
}

// A write or delete that succeeded and was then rolled back (or whose commit
// failed) is tried again against the row as the table still holds it.
TEST_F(TableTest, ARolledBackWriteCanBeTriedAgain) {
    addRows({1, 2});
    Station other;
    beginTransaction({&table}, 2);
    table.watch();
    table.reget("1");
    rec.Address = "Mine";
    table.put();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    rollback();
    beginTransaction({&table}, 2);
    table.put();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    commit();
    EXPECT_EQ(column(other.student(1), 3), "Mine");

    beginTransaction({&table}, 2);
    table.watch();
    table.reget("2");
    table.remove();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    rollback();
    ASSERT_TRUE(other.student(2));
    EXPECT_EQ(table.position(), "2");
    beginTransaction({&table}, 2);
    table.remove();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    commit();
    EXPECT_FALSE(other.student(2));

    // A committed write is the new base of change detection.
    rec.Address = "Again";
    table.reget("1");
    table.put();
    EXPECT_EQ(errorCode(), NoError) << lastError();
}

// Stored by another program (SQLite keeps any bytes): what was read compares
// equal to what is written back, so such a row can still be changed.
TEST_F(TableTest, TextThatIsNotUtf8IsComparedByteForByte) {
    if (testsupport::testSource() != "sqlite") GTEST_SKIP() << "the server keeps only UTF-8";
    Station other;
    const std::vector<std::pair<int, std::string>> stored{
        {1, "4DFC6C6C6572"},  // Latin-1 "Müller"
        {2, "6162006364"},    // an embedded NUL
        {3, "80BF41C3"},      // continuation bytes without a lead, a lead without one
    };
    for (const auto& [n, hex] : stored)
        ASSERT_TRUE(other.exec("INSERT INTO STUDENT (Studnum, Surname) VALUES (" +
                               std::to_string(n) + ", CAST(X'" + hex + "' AS TEXT))"));
    for (const auto& [n, hex] : stored) {
        SCOPED_TRACE(hex);
        table.watch();
        table.reget(std::to_string(n));
        ASSERT_EQ(errorCode(), NoError) << lastError();
        rec.Address = "Changed";
        table.put();
        EXPECT_EQ(errorCode(), NoError) << lastError();
        const std::string where = " FROM STUDENT WHERE Studnum = " + std::to_string(n);
        EXPECT_EQ(other.query("SELECT hex(Surname)" + where).at(0).at(0), hex);
        EXPECT_EQ(other.query("SELECT Address" + where).at(0).at(0), "Changed");
    }
}

// What a data source would store other than it was given is refused with a
// clear error, and a field holds no more characters than it can.
TEST_F(TableTest, ValuesTheDataSourceWouldChangeAreRefused) {
    const bool sqlite = testsupport::testSource() == "sqlite";
    Station other;
    rec.Studnum = 1;
    rec.Surname = std::string_view("ab\0cd", 5);
    table.add();
    if (sqlite) {
        EXPECT_EQ(errorCode(), NoError) << lastError();
        EXPECT_EQ(other.query("SELECT hex(Surname) FROM STUDENT").at(0).at(0), "6162006364");
    } else {
        EXPECT_EQ(errorCode(), ErrDriver);
        EXPECT_NE(driverErrorMessage().find("NUL"), std::string::npos) << driverErrorMessage();
        EXPECT_EQ(other.count(), 0);
    }

    rec.Studnum = 2;
    rec.Surname = std::string(10000, '\x80');
    EXPECT_EQ(rec.Surname.str().size(), 20u);
    table.add();
    if (sqlite) {
        EXPECT_EQ(errorCode(), NoError) << lastError();
        EXPECT_EQ(
            other.number("SELECT length(CAST(Surname AS BLOB)) FROM STUDENT WHERE Studnum = 2"),
            20);
    } else {
        EXPECT_EQ(errorCode(), ErrDriver);
        EXPECT_NE(driverErrorMessage().find("UTF-8"), std::string::npos) << driverErrorMessage();
        EXPECT_EQ(other.count(), 0);
    }
}

TEST_F(TableTest, RolledBackTransactionLeavesTheTableAsItWas) {
    addRows({1, 2});
    beginTransaction({&table}, 2);
    ASSERT_EQ(errorCode(), NoError) << lastError();
    table.reget("1");
    rec.Address = "Changed";
    table.put();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    table.reget("2");
    table.remove();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    addRows({3});
    rollback();
    EXPECT_EQ(errorCode(), NoError) << lastError();

    Station other;
    EXPECT_EQ(other.count(), 2);
    EXPECT_EQ(column(other.student(1), 3), "Address1");
    EXPECT_TRUE(other.student(2));

    beginTransaction({&table}, 2);
    table.reget("1");
    rec.Address = "Committed";
    table.put();
    commit();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(column(other.student(1), 3), "Committed");
}

// A transaction's first write may go with its values written into its text
// (PostgreSQL): every character of them lands as typed, and the next write
// finds the row by them.
TEST_F(TableTest, ATransactionsFirstWriteStoresItsValuesAsTheyAre) {
    addRows({1});
    Station other;
    const std::pair<const char*, const char*> values[] = {
        {"x\\", "why?"}, {"O'Brien", "'?' -- ?"}, {"{fn UCASE('a')}", "$1 \\' ?"}};
    for (const auto& [surname, address] : values) {
        SCOPED_TRACE(surname);
        table.watch();
        table.reget("1");
        beginTransaction({&table}, 2);
        rec.Surname = surname;
        rec.Address = address;
        table.put();
        EXPECT_EQ(errorCode(), NoError) << lastError();
        commit();
        ASSERT_EQ(errorCode(), NoError) << lastError();
        EXPECT_EQ(column(other.student(1), 1), surname);
        EXPECT_EQ(column(other.student(1), 3), address);
    }
}

// A transaction object that goes out of scope uncommitted rolls back, and
// leaves the error state as it found it.
TEST_F(TableTest, ATransactionObjectRollsBackUnlessCommitted) {
    addRows({1});
    Station other;
    {
        Transaction transaction({&table}, 2);
        ASSERT_EQ(errorCode(), NoError) << lastError();
        table.reget("1");
        rec.Address = "Dropped";
        table.put();
        ASSERT_EQ(errorCode(), NoError) << lastError();
        table.reget("9");
        EXPECT_EQ(errorCode(), ErrNoRow);
    }
    EXPECT_EQ(errorCode(), ErrNoRow);
    EXPECT_EQ(column(other.student(1), 3), "Address1");
    {
        Transaction transaction({&table}, 2);
        table.reget("1");
        rec.Address = "Kept";
        table.put();
        EXPECT_TRUE(transaction.commit()) << lastError();
    }
    EXPECT_EQ(column(other.student(1), 3), "Kept");
}

// Another station holds its writes uncommitted: each write that needs them
// fails within the transaction's limit (2 s, with a margin), and so do all the
// writes of one transaction together.
TEST_F(TableTest, LockWaitsAreBoundedByTheTimeLimit) {
    addRows({1, 2});
    Station other;
    ASSERT_TRUE(other.begin());
    ASSERT_TRUE(other.exec("UPDATE STUDENT SET Address = 'Theirs' WHERE Studnum IN (1, 2)"))
        << other.error();
    ASSERT_TRUE(other.exec("INSERT INTO STUDENT (Studnum, Surname) VALUES (9, 'Theirs')"));

    using Clock = std::chrono::steady_clock;
    const auto bound = std::chrono::milliseconds(2600);
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"change", [&] { table.reget("1"), rec.Address = "Mine", table.put(); }},
        {"insert", [&] { rec.Studnum = 9, table.add(); }},
        {"delete", [&] { table.reget("2"), table.remove(); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        beginTransaction({&table}, 2);
        ASSERT_EQ(errorCode(), NoError) << lastError();
        const auto start = Clock::now();
        write();
        EXPECT_EQ(errorCode(), ErrDriver) << lastError();
        EXPECT_LT(Clock::now() - start, bound);
        rollback();
    }
    beginTransaction({&table}, 2);
    const auto start = Clock::now();
    for (const auto& [what, write] : writes) {
        write();
        EXPECT_NE(errorCode(), NoError) << what;
    }
    EXPECT_LT(Clock::now() - start, bound);
    rollback();

    EXPECT_TRUE(other.end(false));
    EXPECT_EQ(column(other.student(1), 3), "Address1");
    EXPECT_EQ(other.count(), 2);
}

// A transaction's lock bound may stay in the session for the next one, but a
// write outside a transaction waits as the server's default says, and the
// transaction after that is bounded again.
TEST_F(TableTest, OnlyAWriteInATransactionMeetsItsLockBound) {
    if (testsupport::testSource() == "sqlite") GTEST_SKIP() << "the driver bounds its lock waits";
    const bool postgres = testsupport::testSource() == "postgres";
    Station station;
    const std::string serverDefault =
        postgres ? "0" : std::to_string(station.number("SELECT @@GLOBAL.innodb_lock_wait_timeout"));
    // The session's bound, written into a new row's Surname.
    const auto writeBound = [&](int studnum) {
        table.setSQL("INSERT INTO STUDENT (Studnum, Surname) SELECT " + std::to_string(studnum) +
                     ", " +
                     (postgres ? "current_setting('lock_timeout')"
                               : "@@SESSION.innodb_lock_wait_timeout"));
        ASSERT_EQ(errorCode(), NoError) << lastError();
    };
    addRows({1});
    for (int studnum : {10, 20}) {
        SCOPED_TRACE(studnum);
        beginTransaction({&table}, 2);
        table.reget("1");
        rec.Address = "Changed";
        table.put();
        writeBound(studnum);
        commit();
        ASSERT_EQ(errorCode(), NoError) << lastError();
        writeBound(studnum + 1);
        EXPECT_EQ(column(station.student(studnum), 1), postgres ? "2s" : "2");
        EXPECT_EQ(column(station.student(studnum + 1), 1), serverDefault);
    }
}

// The server ends this program's idle connections (a restart or its timeout
// of idle sessions does the same): the next operation finds them closed
// before it sends anything, and runs on a new connection without a word, a
// view from where it stood; only a transaction that went with one fails.
TEST_F(TableTest, AConnectionLostIsMadeAgainByTheNextOperation) {
    if (testsupport::testSource() == "sqlite") GTEST_SKIP() << "needs a server";
    addRange(1, 100);
    View view(table, 1);
    view.set();
    view.open();
    EXPECT_EQ(readAll(view, true, 40).back(), 40);
    Station other;
    // The table's connection at least: a loaded MariaDB server may still list
    // a connection that a station of the set-up has just closed.
    const auto endConnections = [&] { ASSERT_GE(other.endOtherConnections(), 1); };
    endConnections();
    view.reset("60");
    EXPECT_EQ(readAll(view, true, 3), (std::vector<int>{60, 61, 62}));

    // A write, a read by key and a free statement alike.
    table.reget("5");
    endConnections();
    rec.Address = "Lost";
    table.put();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(column(other.student(5), 3), "Lost");
    endConnections();
    table.reget("7");
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(rec.Studnum, 7);
    table.setSQL("SELECT * FROM STUDENT WHERE Studnum > 97");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    table.next();
    EXPECT_EQ(rec.Studnum, 98);
    endConnections();
    table.setSQL("SELECT * FROM STUDENT WHERE Studnum > 98");
    EXPECT_EQ(errorCode(), NoError) << lastError();
    table.next();
    EXPECT_EQ(rec.Studnum, 99);

    // A transaction in progress is reported failed, with nothing written.
    beginTransaction({&table}, 2);
    rec.Address = "Half";
    table.put();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    endConnections();
    table.reget("6");
    EXPECT_EQ(errorCode(), ErrDriver);
    rec.Address = "Half";
    table.put();
    EXPECT_NE(errorCode(), NoError);
    rollback();
    EXPECT_EQ(column(other.student(5), 3), "Lost");
    EXPECT_EQ(column(other.student(6), 3), "Address6");
    beginTransaction({&table}, 2);
    table.reget("6");
    rec.Address = "Whole";
    table.put();
    commit();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(column(other.student(6), 3), "Whole");
}

// A strand of its own with a table of its own opened on it, run until it
// ends, as a window's would.
void runStrand(const std::function<void(Table&, Record&)>& body) {
    startStrand(
        [&] {
            Record r;
            Table t(decl, r.fields());
            t.open();
            body(t, r);
        },
        0);
    runReadyStrands();
}

// The server's sessions on the test's database other than the station's own.
std::vector<testsupport::Row> sessions(Station& station) {
    return station.query(testsupport::testSource() == "postgres"
                             ? "SELECT pid FROM pg_stat_activity WHERE datname = "
                               "current_database() AND pid <> pg_backend_pid() ORDER BY pid"
                             : "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = "
                               "DATABASE() AND ID <> CONNECTION_ID() ORDER BY ID");
}

// A strand that ended leaves its connections to the next strand, and nothing
// of its session with them: its transaction, its autocommit mode, its open
// cursor and its lock wait are gone.
TEST_F(TableTest, AConnectionHandedOnToTheNextStrandIsClean) {
    if (testsupport::testSource() == "sqlite") GTEST_SKIP() << "embedded: nothing is handed on";
    addRows({1, 2, 3});
    Station station;
    runStrand([](Table& t, Record& r) {
        // A free SELECT left streaming, and a transaction left open with its lock wait set.
        t.setSQL("SELECT Studnum FROM STUDENT");
        t.next();
        beginTransaction({&t}, 2);
        r.Studnum = 50;
        t.add();
        EXPECT_EQ(errorCode(), NoError) << lastError();
    });
    const std::vector<testsupport::Row> after = sessions(station);
    const bool postgres = testsupport::testSource() == "postgres";
    if (postgres) {
        EXPECT_EQ(station.number("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                                 "current_database() AND state LIKE 'idle in transaction%'"),
                  0);
    }
    std::vector<testsupport::Row> during;
    runStrand([&](Table& t, Record&) {
        t.setSQL("SELECT Studnum FROM STUDENT");
        t.next();
        EXPECT_EQ(errorCode(), NoError) << lastError();
        // On the strand's own connection: its session's lock wait, written in autocommit mode.
        t.setSQL(postgres ? "INSERT INTO STUDENT (Studnum, Surname) SELECT 60, "
                            "current_setting('lock_timeout')"
                          : "INSERT INTO STUDENT (Studnum, Surname) SELECT 60, "
                            "@@SESSION.innodb_lock_wait_timeout");
        EXPECT_EQ(errorCode(), NoError) << lastError();
        during = sessions(station);
    });
    EXPECT_EQ(during, after) << "the second strand made connections of its own";
    EXPECT_FALSE(station.student(50)) << "the first strand's transaction was not rolled back";
    const std::string serverDefault =
        postgres ? "0" : std::to_string(station.number("SELECT @@GLOBAL.innodb_lock_wait_timeout"));
    EXPECT_EQ(column(station.student(60), 1), serverDefault);
}

// What a user's own statement may have set in its session (a setting, a
// variable) is nothing that another window should meet: a connection that ran
// one is not handed on.
TEST_F(TableTest, AConnectionThatRanAUsersStatementIsNotHandedOn) {
    if (testsupport::testSource() == "sqlite") GTEST_SKIP() << "embedded: nothing is handed on";
    const bool postgres = testsupport::testSource() == "postgres";
    runStrand([&](Table& t, Record&) {
        t.setSQL(postgres ? "SET application_name = 'typed'" : "SET @typed = 'typed'");
        EXPECT_EQ(errorCode(), NoError) << lastError();
    });
    runStrand([&](Table& t, Record&) {
        t.setSQL(postgres
                     ? "INSERT INTO STUDENT (Studnum, Surname) SELECT 70, "
                       "current_setting('application_name')"
                     : "INSERT INTO STUDENT (Studnum, Surname) SELECT 70, COALESCE(@typed, '')");
        EXPECT_EQ(errorCode(), NoError) << lastError();
    });
    Station station;
    EXPECT_NE(column(station.student(70), 1), "typed");
}

// Connections that the server ended, while their strand ran or while they
// waited for the next one, are not used again: the next strand works on new ones.
TEST_F(TableTest, AConnectionTheServerEndedIsNotHandedOn) {
    if (testsupport::testSource() == "sqlite") GTEST_SKIP() << "needs a server";
    addRows({1, 2, 3});
    Station station;
    for (const bool whileRunning : {true, false}) {
        SCOPED_TRACE(whileRunning ? "ended while its strand ran" : "ended while it waited");
        runStrand([&](Table& t, Record& r) {
            t.setSQL("SELECT Studnum FROM STUDENT");
            t.next();
            if (!whileRunning) return;
            station.endOtherConnections();
            r.Studnum = 70;
            t.add();
            EXPECT_EQ(errorCode(), NoError) << lastError();
        });
        if (!whileRunning) station.endOtherConnections();
        runStrand([](Table& t, Record& r) {
            EXPECT_EQ(errorCode(), NoError) << lastError();
            t.setSQL("SELECT Studnum FROM STUDENT ORDER BY Studnum");
            t.next();
            EXPECT_EQ(errorCode(), NoError) << lastError();
            EXPECT_EQ(r.Studnum, 1);
            r.Studnum = 80;
            t.add();
            EXPECT_EQ(errorCode(), NoError) << lastError();
            t.setSQL("DELETE FROM STUDENT WHERE Studnum = 80");
            EXPECT_EQ(errorCode(), NoError) << lastError();
        });
    }
}

// The database file is deleted while the program runs: nothing more is
// "written" into the unlinked file, and no new empty database takes its place.
// In a process of its own: the file stays gone for the rest of the process.
TEST_F(TableTest, AWriteAfterTheDatabaseFileWasDeletedFails) {
    if (testsupport::testSource() != "sqlite") GTEST_SKIP() << "a database file of its own";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            addRows({1});
            const std::string file = testsupport::testDirectory() + "/sample.db";
            for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
            std::string faults;
            rec.Studnum = 2;
            table.add();
            if (errorCode() != ErrDriver ||
                driverErrorMessage().find("was deleted or replaced") == std::string::npos)
                faults += "add: " + lastError() + "; ";
            table.create();
            if (errorCode() != ErrDriver) faults += "create: " + lastError() + "; ";
            struct stat st {};
            if (stat(file.c_str(), &st) == 0) faults += "a new database file was made";
            std::fprintf(stderr, "%s", faults.c_str());
            std::exit(faults.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TableTest, ViewReadsInKeyOrderAcrossBothEnds) {
    addRows({3, 1, 4, 2, 5});
    View view(table, 1);
    view.set();
    view.open();
    EXPECT_EQ(readAll(view, true), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(errorCode(), ErrNoRow);
    view.previous();
    EXPECT_EQ(rec.Studnum, 5);

    view.set();
    EXPECT_EQ(readAll(view, false), (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(errorCode(), ErrNoRow);
    view.next();
    EXPECT_EQ(rec.Studnum, 1);

    // Turning round returns the row before the one read last.
    view.set();
    view.next();
    view.next();
    view.next();
    view.previous();
    EXPECT_EQ(rec.Studnum, 2);
}

// A stored number that does not fit its field is an error naming it as
// stored, never another number: the buffer keeps what it held, no row is
// current for a write or delete, and reading goes on past it.
TEST_F(TableTest, ANumberBeyondItsFieldIsAnErrorAndNeverAnotherRowsKey) {
    testsupport::storeWideStudents(
        {{4294967297, "Big64"}, {-4294967297, "NegBig64"}, {1, "One"}, {2, "Two"}});
    Station other;
    // What each read gives: a number read, or the stored number it refused.
    using Reads = std::vector<std::string>;
    const auto readAllOf = [&](const std::function<void()>& read) {
        Reads out;
        for (int i = 0; i < 8; ++i) {
            rec.Studnum = 77;
            rec.Surname = "kept";
            read();
            if (errorCode() == ErrNoRow) break;
            if (errorCode() != NoError) {
                EXPECT_EQ(errorCode(), ErrDriver);
                EXPECT_EQ(driverErrorCode(), "22003");
                EXPECT_EQ(rec.Studnum, 77);
                EXPECT_EQ(rec.Surname.str(), "kept");
                const std::string message = driverErrorMessage();
                EXPECT_EQ(table.position(), "");
                table.put();
                EXPECT_EQ(errorCode(), ErrNoRow);
                table.remove();
                EXPECT_EQ(errorCode(), ErrNoRow);
                const auto at = message.find("4294967297");
                out.push_back(at == std::string::npos ? message
                              : at > 0 && message[at - 1] == '-' ? "refused -4294967297"
                                                                 : "refused 4294967297");
                continue;
            }
            out.push_back(std::to_string(rec.Studnum) + " " + rec.Surname.str());
        }
        return out;
    };
    const Reads forward{"refused -4294967297", "1 One", "2 Two", "refused 4294967297"};
    View view(table, 1);
    view.set();
    view.open();
    EXPECT_EQ(readAllOf([&] { view.next(); }), forward);
    view.set();
    EXPECT_EQ(readAllOf([&] { view.previous(); }), Reads(forward.rbegin(), forward.rend()));
    view.reset("2");
    EXPECT_EQ(readAllOf([&] { view.next(); }), (Reads{"2 Two", "refused 4294967297"}));
    table.set(1);
    EXPECT_EQ(readAllOf([&] { table.next(); }), forward);
    table.setSQL("SELECT * FROM STUDENT ORDER BY Studnum");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(readAllOf([&] { table.next(); }), forward);

    // A token names the number itself: one beyond the field reaches no row.
    table.reget("4294967297");
    EXPECT_EQ(errorCode(), ErrNoRow);
    table.reget("1");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(rec.Surname.str(), "One");
    EXPECT_EQ(other.count(), 4);
}

TEST_F(TableTest, ViewRepositionsOnATokenAndStartsAtAKey) {
    addRows({2, 4, 6, 8});
    View view(table, 1);
    view.set();
    view.open();
    view.next();
    view.next();
    std::string token = view.position();
    EXPECT_EQ(token, "4");

    view.reset(token);
    EXPECT_EQ(readAll(view, true, 2), (std::vector<int>{4, 6}));
    view.reset(token);
    EXPECT_EQ(readAll(view, false, 2), (std::vector<int>{4, 2}));

    rec.Studnum = 5;
    view.setFromBuffer();
    EXPECT_EQ(readAll(view, true), (std::vector<int>{6, 8}));
    rec.Studnum = 6;
    view.setFromBuffer();
    EXPECT_EQ(readAll(view, true, 1), (std::vector<int>{6}));
    rec.Studnum = 9;
    view.setFromBuffer();
    view.next();
    EXPECT_EQ(errorCode(), ErrNoRow);

    // A read makes its row the table's current row.
    view.reset("6");
    view.next();
    view.close();
    rec.Address = "Written";
    table.put();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(column(Station().student(6), 3), "Written");
}

// Repositioning on a row another station has deleted: the next read says so
// instead of returning the following row, and reading goes on from there.
TEST_F(TableTest, RepositioningOnARowThatIsGoneTellsItFromTheNextRow) {
    addRange(1, 5);
    View view(table, 1);
    view.open();
    ASSERT_TRUE(Station().exec("DELETE FROM STUDENT WHERE Studnum IN (3, 5)"));
    view.reset("3");
    view.next();
    EXPECT_EQ(errorCode(), ErrNoRow);
    EXPECT_EQ(readAll(view, true), (std::vector<int>{4}));
    view.reset("3");
    view.next();
    EXPECT_EQ(errorCode(), ErrNoRow);
    EXPECT_EQ(readAll(view, false), (std::vector<int>{2, 1}));
    view.reset("5");
    view.next();
    EXPECT_EQ(errorCode(), ErrNoRow);
    EXPECT_EQ(readAll(view, true), std::vector<int>{});
    view.reset("5");
    view.previous();
    EXPECT_EQ(errorCode(), ErrNoRow);
    EXPECT_EQ(readAll(view, false), (std::vector<int>{4, 2, 1}));
    view.reset("2");
    EXPECT_EQ(readAll(view, true), (std::vector<int>{2, 4}));
}

TEST_F(TableTest, ViewPagesWithOneBoundedQueryAfterAReposition) {
    beginTransaction({&table}, 2);
    addRange(1, 300);
    commit();
    View view(table, 1);
    view.open();

    std::vector<std::string> sent;
    observeStatements([&](const std::string& sql) { sent.push_back(sql); });
    view.reset("150");
    std::vector<int> page = readAll(view, true, 20);
    observeStatements(nullptr);

    EXPECT_EQ(page.front(), 150);
    EXPECT_EQ(page.back(), 169);
    ASSERT_EQ(sent.size(), 1u);
    const std::string& sql = sent.front();
    EXPECT_TRUE(sql.find("LIMIT") != std::string::npos ||
                sql.find("FETCH FIRST") != std::string::npos ||
                sql.find("TOP") != std::string::npos)
        << sql;
    EXPECT_EQ(sql.find("OFFSET"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("COUNT"), std::string::npos) << sql;

    // Long runs in either direction cross many batches without losing a row.
    std::vector<int> all = readAll(view, true);
    EXPECT_EQ(all.size(), 131u);
    EXPECT_EQ(all.back(), 300);
    view.set();
    std::vector<int> backwards = readAll(view, false);
    ASSERT_EQ(backwards.size(), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(backwards[i], 300 - i);
}

TEST_F(TableTest, KeyWithDuplicatesReadsInItsFullOrder) {
    const std::vector<std::tuple<int, const char*, const char*>> rows{
        {1, "B", "X"}, {2, "A", "Y"}, {3, "B", "X"}, {4, "A", "Y"}, {5, "A", "Z"}};
    for (auto [n, surname, initials] : rows) {
        rec.Studnum = n;
        rec.Surname = surname;
        rec.Initials = initials;
        table.add();
        ASSERT_EQ(errorCode(), NoError) << lastError();
    }
    View view(table, 2);
    view.set();
    view.open();
    EXPECT_EQ(readAll(view, true), (std::vector<int>{2, 4, 5, 1, 3}));
    view.reset("4");
    EXPECT_EQ(readAll(view, true), (std::vector<int>{4, 5, 1, 3}));
    view.reset("1");
    EXPECT_EQ(readAll(view, false), (std::vector<int>{1, 5, 4, 2}));
    rec.Surname = "B";
    rec.Initials = "";
    rec.Studnum = 0;
    view.setFromBuffer();
    EXPECT_EQ(readAll(view, true), (std::vector<int>{1, 3}));
}

TEST_F(TableTest, FreeStatementsStreamIntoTheBufferAndLeaveNoCurrentRow) {
    addRows({1, 2, 3});
    table.setSQL("SELECT * FROM STUDENT ORDER BY Studnum");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    table.next();
    EXPECT_EQ(rec.Studnum, 1);
    EXPECT_EQ(rec.Surname.str(), "Surname1");

    // An open result holds back none of the strand's writes.
    addRows({4});
    Station other;
    EXPECT_EQ(other.count(), 4);
    table.next();
    EXPECT_EQ(rec.Studnum, 2);
    EXPECT_EQ(table.position(), "2");
    for (int i = 0; i < 3 && errorCode() == NoError; ++i) table.next();
    EXPECT_EQ(errorCode(), ErrNoRow);

    table.setSQL("UPDATE STUDENT SET Sex = 'F'");
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(other.number("SELECT COUNT(*) FROM STUDENT WHERE Sex = 'F'"), 4);
    table.next();
    EXPECT_EQ(errorCode(), ErrNoRow);
    table.put();
    EXPECT_EQ(errorCode(), ErrNoRow);

    table.setSQL("SELECT Nonsense FROM Nowhere");
    EXPECT_NE(errorCode(), NoError);
    table.next();
    EXPECT_EQ(errorCode(), ErrNoRow);

    // set() goes back to reading in key order.
    table.set(1);
    table.next();
    EXPECT_EQ(rec.Studnum, 1);
}

// Also for a statement naming a table that is not there: that is the data
// source's error about the statement, not this table's.
TEST_F(TableTest, SqlErrorsKeepTheDriversCodeAndMessage) {
    const std::pair<const char*, const char*> statements[] = {
        {"SELEKT 1", "selekt"},
        {"SELECT * FROM Nowhere", "nowhere"},
        {"DELETE FROM Nowhere", "nowhere"},
    };
    for (const auto& [sql, named] : statements) {
        table.setSQL(sql);
        EXPECT_EQ(errorCode(), ErrDriver) << sql;
        EXPECT_FALSE(driverErrorCode().empty()) << sql;
        EXPECT_NE(lower(driverErrorMessage()).find(named), std::string::npos)
            << sql << ": " << driverErrorMessage();
        EXPECT_FALSE(diagnostics().empty()) << sql;
    }
}

TEST_F(TableTest, MaximumThroughAKeylessTableIsZeroWhenEmptyAndSeesTheLatestRows) {
    struct One {
        std::int32_t Studnum = 0;
        FieldList fields() { return {&Studnum}; }
    } one;
    one.Studnum = 77;
    const TableDecl dummy{.label = "DUMMY",
                          .prefix = "DUM",
                          .name = "DUMMY",
                          .owner = "Sample",
                          .fields = {{"DUM:Studnum", "Studnum", FieldType::Long, 4}},
                          .keys = {},
                          .recordLength = 4,
                          .statementsOnly = true};
    Table dummyTable(dummy, one.fields());
    // Opens without a table of its name, once.
    dummyTable.open();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    dummyTable.open();
    EXPECT_EQ(errorCode(), ErrAlreadyOpen);
    dummyTable.setSQL("Select MAX(Studnum) + 1 from Student");
    ASSERT_EQ(errorCode(), NoError) << lastError();
    dummyTable.next();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(one.Studnum, 0);
    addRows({41});
    dummyTable.setSQL("Select MAX(Studnum) + 1 from Student");
    dummyTable.next();
    EXPECT_EQ(one.Studnum, 42);

    // Another table's result still open (rows left to read) does not hold this
    // statement to the moment that result began.
    addRange(42, 60);
    table.setSQL("SELECT * FROM STUDENT");
    table.next();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    addRows({61});
    dummyTable.setSQL("Select MAX(Studnum) + 1 from Student");
    dummyTable.next();
    EXPECT_EQ(one.Studnum, 62);
    table.next();
    EXPECT_EQ(errorCode(), NoError) << lastError();
}

}  // namespace

// A refused statement in a transaction takes back itself alone, first or
// later in it: the statements after it run, and the commit writes the rest.
TEST_F(TableTest, ARefusedStatementInATransactionTakesBackItselfAlone) {
    addRows({1, 2});
    beginTransaction({&table}, 2);
    ASSERT_EQ(errorCode(), NoError) << lastError();
    const auto refusedAdd = [&] {
        rec.Studnum = 2;
        table.add();
        EXPECT_EQ(errorCode(), ErrDuplicateKey) << lastError();
    };
    // Refused after a read: nothing is written yet, and the read leaves nothing to keep.
    table.reget("2");
    refusedAdd();
    table.reget("1");
    rec.Address = "Changed";
    table.put();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    refusedAdd();
    table.reget("2");
    EXPECT_EQ(errorCode(), NoError) << lastError();
    commit();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    Station other;
    EXPECT_EQ(column(other.student(1), 3), "Changed");
    EXPECT_EQ(other.count(), 2);
}

// Three adds of one number on MariaDB: the first rolls back, and InnoDB
// breaks the lock cycle of the other two by rolling back the one that wrote
// less, this program's. Its transaction was rolled back whole, so the add is
// tried again, and lands once the number is free: the number was never taken.
TEST_F(TableTest, AnAddRolledBackToBreakADeadlockIsTriedAgain) {
    if (testsupport::testSource() != "mariadb") GTEST_SKIP() << "InnoDB's deadlock of three adds";
    addRange(100, 120);
    Station first, heavier, look;
    ASSERT_TRUE(first.begin());
    ASSERT_TRUE(first.exec("INSERT INTO STUDENT (Studnum, Surname) VALUES (5, 'First')"));
    ASSERT_TRUE(heavier.begin());
    ASSERT_TRUE(heavier.exec("UPDATE STUDENT SET Address = 'Heavier' WHERE Studnum >= 100"));
    // How many adds of the number wait for its lock.
    const auto waiting = [&](int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (look.number("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                           "WHERE INFO LIKE 'INSERT INTO STUDENT%'") != count)
            if (std::chrono::steady_clock::now() > until) return false;
        return true;
    };
    int added = -1;
    std::string addError;
    bool heavierAdded = false;
    std::thread add, second;
    // Whatever fails, the locks are let go and the threads end.
    struct Ending {
        std::function<void()> end;
        ~Ending() { end(); }
    } ending{[&] {
        first.end(false);
        if (second.joinable()) second.join();
        heavier.end(false);
        if (add.joinable()) add.join();
    }};
    add = std::thread([&] {
        rec.Studnum = 5;
        rec.Surname = "Mine";
        table.add();
        added = errorCode();
        addError = lastError();
    });
    ASSERT_TRUE(waiting(1));
    second = std::thread([&] {
        heavierAdded = heavier.exec("INSERT INTO STUDENT (Studnum, Surname) VALUES (5, 'Heavier')");
    });
    ASSERT_TRUE(waiting(2));
    ASSERT_TRUE(first.end(false));
    second.join();
    ASSERT_TRUE(heavierAdded) << heavier.error();
    // Tried again, the add waits for the other's number.
    ASSERT_TRUE(waiting(1));
    ASSERT_TRUE(heavier.end(false));
    add.join();
    EXPECT_EQ(added, NoError) << addError;
    EXPECT_EQ(column(look.student(5), 1), "Mine");
}
