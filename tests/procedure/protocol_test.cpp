/*
 * Each test builds a WindowProcedure in an inner block, because construction takes the request and
 * the block's end hands the response back through CallResponse(). With true as its second
 * argument, the object also opens Student and counts itself in StudentOpenCount() until it is
 * destroyed. The last test shows that this count and the open state belong to one strand.
 */
#include "procedure/protocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/student.h"
#include "platform/strands/threads.h"
#include "platform/windows/window.h"
#include "procedure/globals.h"
#include "tests/support/test_support.h"

namespace {

TEST(Protocol, EntryTakesTheRequestAndClearsTheSharedVariables) {
    CallRequest() = RequestChange;
    CallResponse() = ResponseCompleted;
    // All three shared values start out non-zero, so the zeros expected below can only come from
    // the constructor.
    platform::setKeyCode(platform::KeyRightButton);
    {
        WindowProcedure proc(nullptr, false);
        EXPECT_EQ(proc.request, RequestChange);
        EXPECT_EQ(proc.entryRequest, RequestChange);
        // The completed response left in the shared variable is not inherited: a procedure starts
        // as cancelled until it sets its own.
        EXPECT_EQ(proc.response, ResponseCancelled);
        EXPECT_EQ(CallRequest(), 0);
        EXPECT_EQ(CallResponse(), 0);
        EXPECT_EQ(platform::keyCode(), 0);
        proc.response = ResponseCompleted;
    }
    EXPECT_EQ(CallResponse(), ResponseCompleted);
}

TEST(Protocol, ResponseStillZeroAtReturnReportsCancelled) {
    {
        WindowProcedure proc(nullptr, false);
        proc.response = 0;
    }
    EXPECT_EQ(CallResponse(), ResponseCancelled);
}

TEST(Protocol, ReturnWithoutShowingTheWindowStillCountsOut) {
    STUDENTS_USE_TEST_DATA_SOURCE();
    ASSERT_EQ(StudentOpenCount(), 0);
    {
        WindowProcedure proc(nullptr, true);
        EXPECT_EQ(StudentOpenCount(), 1);
        EXPECT_TRUE(Student().isOpen());
        // No window was opened, so the count falling back to 0 below depends on the destructor
        // alone.
        EXPECT_FALSE(proc.windowOpened);
        proc.response = ResponseCompleted;
    }
    EXPECT_EQ(StudentOpenCount(), 0);
    EXPECT_FALSE(Student().isOpen());
    EXPECT_EQ(CallResponse(), ResponseCompleted);
}

TEST(Protocol, EachStrandOpensAndClosesItsOwnStudent) {
    STUDENTS_USE_TEST_DATA_SOURCE();
    std::vector<std::string> seen;
    platform::StrandId first = 0;
    // The first strand holds Student through an outer and a nested procedure
    // while the second opens and closes its own.
    platform::startStrand(
        [&] {
            first = platform::currentStrand();
            WindowProcedure outer(nullptr, true);
            {
                WindowProcedure nested(nullptr, true);
                seen.push_back("first count " + std::to_string(StudentOpenCount()));
            }
            // Leaving the nested procedure takes the count from 2 to 1, so Student stays open for
            // the outer one.
            seen.push_back("first after nested " + std::to_string(Student().isOpen()));
            // Pausing here, with the outer procedure still alive, lets the second strand run while
            // this one's count is 1.
            platform::waitUntilReady();
            seen.push_back("first after second " + std::to_string(Student().isOpen()) + " " +
                           std::to_string(StudentOpenCount()));
        },
        0);
    platform::startStrand(
        [&] {
            // Zero here, despite the first strand's 1, shows the counts are separate.
            seen.push_back("second count before " + std::to_string(StudentOpenCount()));
            {
                WindowProcedure proc(nullptr, true);
                seen.push_back("second open " + std::to_string(Student().isOpen()));
            }
            seen.push_back("second closed " + std::to_string(!Student().isOpen()));
            // Without this the first strand would stay paused and its last entry would be missing.
            platform::markReady(first);
        },
        0);
    platform::runReadyStrands();
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "first count 2",
                        "first after nested 1",
                        "second count before 0",
                        "second open 1",
                        "second closed 1",
                        "first after second 1 1",
                    }));
}

}  // namespace
