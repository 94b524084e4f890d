/*
 * Checks that two strands in one process keep separate record buffers and that a watched row
 * changed in between refuses the later put. The first strand reads row 1 and waits, the second
 * rewrites that row and wakes it, and the first then tries its own put.
 */
#include "data/student.h"

#include <gtest/gtest.h>

#include "platform/strands/threads.h"
#include "tests/support/test_support.h"

using namespace platform;
using testsupport::Station;

namespace {

// Two strands are two stations, each with its own table instance and buffer.
TEST(Student, EachStrandIsAStationOfItsOwn) {
    STUDENTS_USE_TEST_DATA_SOURCE();
    Student().create();
    ASSERT_EQ(errorCode(), NoError);
    ASSERT_TRUE(Station().insertStudent(1, "Original", "AB", "Old Street"));

    StrandId first = 0;
    // Start values differ from the expected results, so a strand that never ran fails the test.
    int firstPut = -1, secondPut = -1;
    std::int32_t secondSawStudnum = -1;
    std::string secondSawSurname = "unset";
    startStrand(
        [&] {
            first = currentStrand();
            Student().open();
            Student().watch();
            Student().reget("1");
            waitUntilReady();
            STU().Address = "First's Street";
            Student().put();
            firstPut = errorCode();
            Student().close();
        },
        64 * 1024);
    startStrand(
        [&] {
            // Read before this strand opens the table, so values of row 1 here would have leaked
            // from the first strand's buffer.
            secondSawStudnum = STU().Studnum;
            secondSawSurname = STU().Surname.str();
            Student().open();
            Student().reget("1");
            STU().Address = "Second's Street";
            Student().put();
            secondPut = errorCode();
            Student().close();
            markReady(first);
        },
        64 * 1024);
    runReadyStrands();

    EXPECT_EQ(secondSawStudnum, 0);
    EXPECT_EQ(secondSawSurname, "");
    EXPECT_EQ(secondPut, NoError);
    EXPECT_EQ(firstPut, ErrRowChanged);
    EXPECT_EQ(*(*Station().student(1))[3], "Second's Street");
}

}  // namespace
