/*
 * Runs the batch that adds a hundred students against a real table and checks the rows through a
 * second connection, `other`. RecordedMessages stands in for the screen: it keeps the messages and
 * cursors shown and gives the answers queued for it, or Cancel when none is queued. Tests that
 * need something to happen in the middle of a batch hook into it with observeStatements, which
 * sees the SQL text of the program's statements. The last test needs a disk that fills up and
 * therefore runs in a process of its own.
 */
#include "data/add_hundred_students.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "data/student.h"
#include "tests/data/recorded_messages.h"
#include "tests/support/test_support.h"

using namespace platform;
using testsupport::Station;

namespace {

// Gives each test an open Student table and a second connection to the same data.
class AddHundredStudentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        STUDENTS_USE_TEST_DATA_SOURCE();
        Student().create();
        Student().open();
        ASSERT_EQ(errorCode(), NoError) << driverErrorMessage();
        // The record buffer is shared by the whole program, so what an earlier test left in it has
        // to go.
        STU().clear();
        other.emplace();
    }
    void TearDown() override {
        // An observer captures locals of its test by reference. It is removed here too, because a
        // failed ASSERT can leave the test before its own reset.
        observeStatements(nullptr);
        Student().close();
    }
    std::optional<Station> other;  // connected once the data source exists
    RecordedMessages messages;
};

TEST_F(AddHundredStudentsTest, NumbersOnFromTheHighest) {
    ASSERT_TRUE(other->insertStudent(100, "Existing"));
    AddHundredStudents();
    EXPECT_EQ(other->count(), 101);
    // The lowest new number 101, the highest 200 and 101 rows in all leave no room for a gap.
    EXPECT_EQ(other->number("SELECT MIN(Studnum) FROM STUDENT WHERE Studnum > 100"), 101);
    EXPECT_EQ(other->number("SELECT MAX(Studnum) FROM STUDENT"), 200);
    // The number is padded with zeros to four digits in the surname and the address.
    testsupport::Row first{"101", "Student0101", "", "Address No:0101", "", "M"};
    EXPECT_EQ(other->student(101), first);
    // The buffer still holds the last record added.
    EXPECT_EQ(STU().Studnum, 200);
    EXPECT_EQ(STU().Surname.str(), "Student0200");
    EXPECT_EQ(messages.cursors, (std::vector<Cursor>{Cursor::Wait, Cursor::Normal}));
}

TEST_F(AddHundredStudentsTest, EmptyTableStartsAtOneAndTwiceRunsOn) {
    STU().Studnum = 5000;  // the empty maximum must not leave this in place
    AddHundredStudents();
    EXPECT_EQ(other->count(), 100);
    EXPECT_EQ(other->number("SELECT MIN(Studnum) FROM STUDENT"), 1);
    EXPECT_EQ(other->number("SELECT MAX(Studnum) FROM STUDENT"), 100);
    EXPECT_EQ(*(*other->student(7))[1], "Student0007");

    AddHundredStudents();
    EXPECT_EQ(other->count(), 200);
    EXPECT_EQ(other->number("SELECT MAX(Studnum) FROM STUDENT"), 200);
    // The second run has to go on at 101; 200 distinct numbers show that it used none of the first
    // run's again.
    EXPECT_EQ(other->number("SELECT COUNT(DISTINCT Studnum) FROM STUDENT"), 200);
}

TEST_F(AddHundredStudentsTest, ANumberTakenMeanwhileIsSkipped) {
    ASSERT_TRUE(other->insertStudent(100, "Existing"));
    // Set before the insert so that the row is stored once, at the batch's first INSERT, when the
    // highest number has already been read as 100.
    bool taken = false;
    observeStatements([&](const std::string& sql) {
        if (!taken && sql.rfind("INSERT", 0) == 0) {
            taken = true;
            ASSERT_TRUE(other->insertStudent(150, "Theirs"));
        }
    });
    AddHundredStudents();
    observeStatements(nullptr);
    // The batch tries 101 to 200 and loses 150, so it adds 99 rows, which with "Existing" and
    // "Theirs" makes 101.
    EXPECT_EQ(other->count(), 101);
    EXPECT_EQ(*(*other->student(150))[1], "Theirs");
    EXPECT_EQ(*(*other->student(151))[1], "Student0151");
    EXPECT_EQ(*(*other->student(149))[1], "Student0149");
    EXPECT_EQ(errorCode(), NoError);  // the hundredth add went through
}

// The numbers end at the field's largest: the batch adds what fits and says
// why it stopped, rather than go on with negative numbers.
TEST_F(AddHundredStudentsTest, StopsAtTheLargestNumberAndSaysSo) {
    struct Case {
        std::int32_t highest;
        int added;
    };
    // The field ends at 2147483647, which leaves 2147483647 - 2147483600 = 47 numbers in the first
    // case and none in the second.
    for (const Case& c : {Case{2147483600, 47}, Case{2147483647, 0}}) {
        SCOPED_TRACE(c.highest);
        ASSERT_TRUE(other->exec("DELETE FROM STUDENT"));
        ASSERT_TRUE(other->insertStudent(c.highest, "Highest"));
        // Both cases share one recorder, so the second must not count the first one's message.
        messages.shown.clear();
        messages.cursors.clear();
        AddHundredStudents();
        EXPECT_EQ(other->count(), 1 + c.added);
        // A number that wrapped round would be negative and show up as the minimum.
        EXPECT_EQ(other->number("SELECT MIN(Studnum) FROM STUDENT"), c.highest);
        EXPECT_EQ(other->number("SELECT MAX(Studnum) FROM STUDENT"), 2147483647);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].caption, "Range Error");
        EXPECT_EQ(messages.shown[0].text, "The value of STU:Studnum must be lower than 2147483648.");
        EXPECT_EQ(messages.cursors, (std::vector<Cursor>{Cursor::Wait, Cursor::Normal}));
        // Four digits are the least, not the most: the long number appears whole. With nothing
        // added, the last row is the one stored beforehand.
        EXPECT_EQ(*(*other->student(2147483647))[1], c.added ? "Student2147483647" : "Highest");
    }
}

// Another program stored a number beyond the field: it is not taken for the
// number it would wrap to. The batch numbers nothing until the highest number
// can be read; Retry reads it again.
TEST_F(AddHundredStudentsTest, AHighestNumberBeyondTheFieldNumbersNothing) {
    ASSERT_TRUE(other->insertStudent(1, "One"));
    // 4294967297 is 2^32 + 1, so cut to 32 bits it would read as 1, the number row "One" already
    // has.
    testsupport::storeWideStudents({{4294967297, "Big64"}});
    const std::string told =
        "Attempts to automatically number this record have failed.  Error: The stored Studnum "
        "4294967297 does not fit its field (-2147483648 to 2147483647) (22003).";

    AddHundredStudents();  // answered Cancel
    EXPECT_EQ(other->count(), 2);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Auto Increment Error");
    EXPECT_EQ(messages.shown[0].text, told);
    EXPECT_EQ(messages.shown[0].buttons, BtnRetry + BtnCancel);

    // Put right before Retry: the numbering goes on from the highest number then.
    messages.shown.clear();
    messages.answers.push_back(BtnRetry);
    observeStatements([&](const std::string& sql) {
        // One message shown means that the first reading has failed, so this is the reading after
        // Retry. The row is removed just before it.
        if (messages.shown.size() == 1 && sql.find("Max(StudNum)") != std::string::npos) {
            ASSERT_TRUE(other->exec("DELETE FROM STUDENT WHERE Studnum = 4294967297"));
        }
    });
    AddHundredStudents();
    observeStatements(nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, told);
    // Row 1 remains and the batch adds 2 to 101, which makes 101 rows.
    EXPECT_EQ(other->count(), 101);
    EXPECT_EQ(other->number("SELECT MAX(Studnum) FROM STUDENT"), 101);
    EXPECT_EQ(*(*other->student(1))[1], "One");
}

// A disk that fills during the batch: the failed add is told once and the
// batch stops; the rows added before it stay.
TEST(AddHundredStudentsOnAFullDisk, TellsOnceAndStops) {
    // In this style the child process runs the test again from its start, so the lines before
    // EXPECT_EXIT run in both processes and must bear repeating.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    STUDENTS_USE_TEST_DATA_SOURCE();
    if (testsupport::testSource() != "sqlite") GTEST_SKIP() << "a database file of SQLite's";
    if (geteuid() != 0) GTEST_SKIP() << "making a file system of 128 KiB needs root";
    const std::string disk = testsupport::testDirectory() + "/disk";
    std::filesystem::create_directories(disk);
    // The child mounts a file system of 128 KiB for the database, private to itself so that the
    // mount does not spread to the rest of the system. It exits with 2 if that fails, which fails
    // the test. Otherwise it prints a summary that the pattern matches after the message: one
    // message shown, and fewer than a hundred rows numbered from 1 without a gap, for example 40
    // rows with 40 as the highest number.
    EXPECT_EXIT(
        {
            // In a mount namespace of the process's own, gone with it.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=128k") != 0) {
                std::perror("a file system of 128 KiB");
                std::exit(2);
            }
            testsupport::useSqliteDataSource(disk + "/sample.db");
            RecordedMessages messages;
            Student().create();
            Student().open();
            AddHundredStudents();
            Student().close();
            Station other;
            const std::int64_t rows = other.count();
            const bool numberedOn = other.number("SELECT MIN(Studnum) FROM STUDENT") == 1 &&
                                    other.number("SELECT MAX(Studnum) FROM STUDENT") == rows;
            std::fprintf(stderr, "SHOWN %zu, STORED %s\n", messages.shown.size(),
                         numberedOn && rows > 0 && rows < 100 ? "1 TO N" : "OTHERWISE");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "MESSAGE Record Insert Error: An error was experienced during the update of record.  "
        "Error: database or disk is full.*\nSHOWN 1, STORED 1 TO N\n");
}

}  // namespace
