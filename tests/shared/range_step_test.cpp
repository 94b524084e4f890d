/*
 * Checks the values RangeStepNext hands out after RangeStepStart sets a low and a high end: a
 * hundred evenly spaced points with both ends exact. The two functions share state that outlives a
 * test, so a sequence is read only after its own start call. The state before any start can
 * therefore be seen only in a child process.
 */
#include "shared/range_step.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Expect {
    int call;  // from 1
    double value;
};

struct RangeCase {
    const char* name;
    double low, high;
    int calls;
    std::vector<Expect> expect;
};

// The state as the program starts it, in a process of its own: the other
// tests leave theirs behind, and run in any order.
TEST(RangeStep, NextBeforeAnyStartIsZero) {
    // The threadsafe style runs the test binary anew for the child; the fast one would fork this
    // process with the state earlier tests left.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::fprintf(stderr, "first value %g\n", RangeStepNext());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "first value 0\n");
}

TEST(RangeStep, HandsOutHundredPointsFromLowToHigh) {
    // A hundred points have 99 gaps, so 1..1000 steps by 999/99 and call 2 gives about 11.09. Call
    // 101 does not stop at the high end: it gives about 1010.09.
    const RangeCase cases[] = {
        {"1..100", 1, 100, 100, {{1, 1}, {2, 2}, {3, 3}, {50, 50}, {99, 99}, {100, 100}}},
        {"1..1000",
         1,
         1000,
         100,
         {{1, 1}, {2, 1 + 999.0 / 99}, {99, 1 + 999.0 / 99 * 98}, {100, 1000}}},
        {"equal", 7, 7, 100, {{1, 7}, {2, 7}, {57, 7}, {100, 7}}},
        {"falling", 100, 1, 100, {{1, 100}, {2, 99}, {99, 2}, {100, 1}}},
        {"101st call", 1, 1000, 101, {{100, 1000}, {101, 1 + 999.0 / 99 * 100}}},
        {"wide range ends exactly", 0.1, 2147483647, 100, {{1, 0.1}, {100, 2147483647}}},
    };
    // A case needs at least 100 calls, as values[99] is read below.
    for (const auto& c : cases) {
        RangeStepStart(c.low, c.high);
        std::vector<double> values;
        for (int i = 0; i < c.calls; ++i) values.push_back(RangeStepNext());
        for (const auto& e : c.expect)
            EXPECT_DOUBLE_EQ(values[e.call - 1], e.value) << c.name << " call " << e.call;
        // The ends are exact, not merely close.
        EXPECT_EQ(values[0], c.low) << c.name;
        EXPECT_EQ(values[99], c.high) << c.name;
        for (int i = 1; i < 99; ++i)
            EXPECT_TRUE(c.low <= c.high ? values[i] >= values[i - 1] : values[i] <= values[i - 1])
                << c.name << " call " << i + 1;
    }
}

TEST(RangeStep, StartResetsTheCounter) {
    RangeStepStart(1, 100);
    for (int i = 0; i < 40; ++i) RangeStepNext();
    // A counter still at 40 would give 50 next, not 10.
    RangeStepStart(10, 109);
    EXPECT_EQ(RangeStepNext(), 10.0);
    EXPECT_EQ(RangeStepNext(), 11.0);
}

}  // namespace
