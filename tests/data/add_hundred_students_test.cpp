/*
 * Runs the routine that adds a hundred students and checks the result through another station's
 * connection, the shared student buffer and the recorded cursor changes. The fixture creates and
 * opens the table before that station connects. The cases differ in what the table holds at the
 * start and in whether a number is taken during the run.
 */
#include "data/add_hundred_students.h"

#include <gtest/gtest.h>

#include "data/student.h"
#include "tests/data/recorded_messages.h"
#include "tests/support/test_support.h"

using namespace platform;
using testsupport::Station;

namespace {

class AddHundredStudentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        STUDENTS_USE_TEST_DATA_SOURCE();
        Student().create();
        Student().open();
        ASSERT_EQ(errorCode(), NoError) << driverErrorMessage();
        STU().clear();
        other.emplace();
    }
    void TearDown() override {
        // The observer may refer to a test's local variables, so it is removed here even if the
        // test ended early.
        observeStatements(nullptr);
        Student().close();
    }
    std::optional<Station> other;  // connected once the data source exists
    RecordedMessages messages;
};

// With 100 as the highest number the new ones are 101 to 200, and the buffer is left holding the
// last.
TEST_F(AddHundredStudentsTest, NumbersOnFromTheHighest) {
    ASSERT_TRUE(other->insertStudent(100, "Existing"));
    AddHundredStudents();
    EXPECT_EQ(other->count(), 101);
    EXPECT_EQ(other->number("SELECT MIN(Studnum) FROM STUDENT WHERE Studnum > 100"), 101);
    EXPECT_EQ(other->number("SELECT MAX(Studnum) FROM STUDENT"), 200);
    testsupport::Row first{"101", "Student0101", "", "Address No:0101", "", "M"};
    EXPECT_EQ(other->student(101), first);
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
    EXPECT_EQ(other->number("SELECT COUNT(DISTINCT Studnum) FROM STUDENT"), 200);
}

// Number 150 is taken at the first INSERT, after numbering has begun at 101. That add is lost and
// not made up for: 100, their 150 and 99 new students give 101 rows.
TEST_F(AddHundredStudentsTest, ANumberTakenMeanwhileIsSkipped) {
    ASSERT_TRUE(other->insertStudent(100, "Existing"));
    bool taken = false;
    observeStatements([&](const std::string& sql) {
        if (!taken && sql.rfind("INSERT", 0) == 0) {
            taken = true;
            ASSERT_TRUE(other->insertStudent(150, "Theirs"));
        }
    });
    AddHundredStudents();
    observeStatements(nullptr);
    EXPECT_EQ(other->count(), 101);
    EXPECT_EQ(*(*other->student(150))[1], "Theirs");
    EXPECT_EQ(*(*other->student(151))[1], "Student0151");
    EXPECT_EQ(*(*other->student(149))[1], "Student0149");
    EXPECT_EQ(errorCode(), NoError);  // the hundredth add went through
}

}  // namespace
