// A free SELECT read partly, as the data-entry window leaves one while it
// waits for the user: it holds nothing on the server or in the database
// file, and what is read after another station changed the table is the
// table's rows, each once.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "data/student.h"
#include "platform/errors.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

constexpr int Rows = 300;
// Past the first parts of the result, short of its end.
constexpr int PartlyRead = 120;

std::string lastError() {
    return std::to_string(errorCode()) + " " + driverErrorCode() + " " + driverErrorMessage();
}

class FreeStatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        STUDENTS_USE_TEST_DATA_SOURCE();
        Student().create();
        ASSERT_EQ(errorCode(), NoError) << lastError();
        Student().open();
        ASSERT_EQ(errorCode(), NoError) << lastError();
        station.emplace();
        ASSERT_TRUE(station->begin());
        for (int n = 1; n <= Rows; ++n)
            ASSERT_TRUE(station->insertStudent(n, "Surname" + std::to_string(n), "AB", "", "", "F"))
                << station->error();
        ASSERT_TRUE(station->end(true));
    }
    void TearDown() override { Student().close(); }

    // The student numbers the next reads give, up to the end of the result.
    static std::vector<int> readOn(int rows = -1) {
        std::vector<int> read;
        while (rows < 0 || static_cast<int>(read.size()) < rows) {
            Student().next();
            if (errorCode() != NoError) break;
            read.push_back(STU().Studnum);
        }
        return read;
    }

    std::optional<testsupport::Station> station;
};

TEST_F(FreeStatementTest, APartlyReadResultHoldsNothingThatAnotherStationWaitsFor) {
    Student().setSQL("SELECT * FROM STUDENT ORDER BY Studnum");
    ASSERT_EQ(readOn(PartlyRead).size(), static_cast<std::size_t>(PartlyRead)) << lastError();

    const std::string source = testsupport::testSource();
    if (source == "sqlite") {
        // A reader's snapshot keeps what was written since from being written
        // back to the database file and the log emptied.
        ASSERT_TRUE(station->exec("UPDATE STUDENT SET Initials = 'CD' WHERE Studnum = 1"));
        const std::vector<testsupport::Row> checkpoint =
            station->query("PRAGMA wal_checkpoint(TRUNCATE)");
        ASSERT_FALSE(checkpoint.empty()) << station->error();
        EXPECT_EQ(checkpoint[0][0], std::optional<std::string>("0"));
    }
    if (source == "postgres") {
        EXPECT_EQ(station->number("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                                  "current_database() AND pid <> pg_backend_pid() AND state "
                                  "LIKE 'idle in transaction%'"),
                  0);
        ASSERT_TRUE(station->exec("SET lock_timeout = '500ms'"));
    }
    if (source == "mariadb") {
        ASSERT_TRUE(station->exec("SET SESSION lock_wait_timeout = 1"));
    }
    // A schema change waits for every transaction that has read the table.
    EXPECT_TRUE(station->exec("ALTER TABLE STUDENT ADD Extra INTEGER")) << station->error();
    EXPECT_TRUE(station->exec("ALTER TABLE STUDENT DROP COLUMN Extra")) << station->error();

    std::vector<int> rest = readOn();
    EXPECT_EQ(errorCode(), ErrNoRow) << lastError();
    ASSERT_EQ(rest.size(), static_cast<std::size_t>(Rows - PartlyRead));
    EXPECT_EQ(rest.front(), PartlyRead + 1);
    EXPECT_EQ(rest.back(), Rows);
}

// Each part of the result is read as the table then is: rows another station
// deleted or added since are left out or read, and none is read twice, nor
// left out because rows before it went; ties in the order (every Sex is the
// same) come each once.
TEST_F(FreeStatementTest, RowsReadAfterAnotherStationChangedTheTableComeEachOnce) {
    for (const char* order : {"Studnum", "Sex"}) {
        SCOPED_TRACE(order);
        Student().setSQL(std::string("SELECT * FROM STUDENT ORDER BY ") + order);
        std::vector<int> read = readOn(PartlyRead);
        ASSERT_EQ(read.size(), static_cast<std::size_t>(PartlyRead)) << lastError();
        const int deleted = read[10], ahead = Rows - 10;
        ASSERT_TRUE(station->exec("DELETE FROM STUDENT WHERE Studnum IN (" +
                                  std::to_string(deleted) + ", " + std::to_string(ahead) + ")"))
            << station->error();
        ASSERT_TRUE(station->insertStudent(Rows + 1, "Added", "", "", "", "F")) << station->error();

        const std::vector<int> rest = readOn();
        EXPECT_EQ(errorCode(), ErrNoRow) << lastError();
        read.insert(read.end(), rest.begin(), rest.end());
        std::vector<int> expected;
        for (int n = 1; n <= Rows + 1; ++n)
            if (n != ahead) expected.push_back(n);
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, expected);

        ASSERT_TRUE(
            station->exec("DELETE FROM STUDENT WHERE Studnum = " + std::to_string(Rows + 1)));
        ASSERT_TRUE(station->insertStudent(deleted, "Surname" + std::to_string(deleted), "AB", "",
                                           "", "F"));
        ASSERT_TRUE(
            station->insertStudent(ahead, "Surname" + std::to_string(ahead), "AB", "", "", "F"));
    }
}

// A bound of the statement's own is kept (MariaDB's driver then stores its
// whole result, which is read on), in the statement's order.
TEST_F(FreeStatementTest, AStatementWithABoundOfItsOwnIsReadAsTyped) {
    Student().setSQL("SELECT * FROM STUDENT ORDER BY Studnum DESC LIMIT " +
                     std::to_string(PartlyRead));
    const std::vector<int> read = readOn();
    EXPECT_EQ(errorCode(), ErrNoRow) << lastError();
    std::vector<int> expected;
    for (int n = Rows; n > Rows - PartlyRead; --n) expected.push_back(n);
    EXPECT_EQ(read, expected);
}

}  // namespace
