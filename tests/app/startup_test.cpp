/*
 * Checks the start-up helpers against real state: the clock texts, the soft limit on open files,
 * the floating-point environment and the shared variables behind CallRequest and CallResponse. The
 * clock tests run tables of inputs and expected strings. The other tests put the state where the
 * helper must change it or leave it alone, call the helper and read the state back. The open-file
 * limit belongs to the whole process, so its test puts the old value back at the end.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "app/main_frame.h"
#include "platform/format.h"
#include "procedure/globals.h"

namespace {

struct ClockCase {
    int year, month, day;
    const char* expected;
};

TEST(Clock, DayNameThenLongDate) {
    const ClockCase cases[] = {
        {2026, 12, 20, "Sunday, December 20, 2026"},
        {2026, 12, 21, "Monday, December 21, 2026"},
        {2026, 12, 22, "Tuesday, December 22, 2026"},
        {2026, 12, 23, "Wednesday, December 23, 2026"},
        {2026, 12, 24, "Thursday, December 24, 2026"},
        {2026, 12, 25, "Friday, December 25, 2026"},
        {2026, 12, 26, "Saturday, December 26, 2026"},
        {2027, 1, 3, "Sunday, January 3, 2027"},
        {2000, 2, 29, "Tuesday, February 29, 2000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clockDateText(platform::dayNumber(c.year, c.month, c.day)), c.expected)
            << c.expected;
}

TEST(Clock, TimeOfDay) {
    struct {
        int hours, minutes, hundredths;
        const char* expected;
    } cases[] = {
        {0, 0, 0, "12:00AM"},  {0, 59, 5999, "12:59AM"}, {9, 5, 0, "9:05AM"},
        {12, 0, 0, "12:00PM"}, {13, 5, 42, "1:05PM"},    {23, 59, 5999, "11:59PM"},
    };
    // The argument counts hundredths of a second and is 1 at midnight: 9:05 gives (9 * 60 + 5) *
    // 6000 + 0 + 1 = 3270001.
    for (const auto& c : cases)
        EXPECT_EQ(clockTimeText((c.hours * 60 + c.minutes) * 6000 + c.hundredths + 1), c.expected)
            << c.expected;
}

TEST(startUp, OpenFileLimitIsRaisedNeverLowered) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(saved.rlim_max == RLIM_INFINITY || saved.rlim_max >= 1000);

    for (rlim_t before : {rlim_t{64}, rlim_t{254}, rlim_t{255}, rlim_t{1000}}) {
        // Starting from the saved copy keeps the hard limit; an unprivileged process could not
        // raise that again once lowered.
        rlimit lim = saved;
        lim.rlim_cur = before;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
        raiseOpenFileLimit();
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
        // 64 and 254 come back as 255, while 255 and 1000 stay as they were.
        EXPECT_EQ(lim.rlim_cur, std::max<rlim_t>(before, 255)) << before;
    }
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(startUp, FloatingPointRoundsToNearestWithoutTraps) {
    // Start from another mode, so that the check fails if initFloatingPoint leaves the rounding
    // alone.
    std::fesetround(FE_UPWARD);
    initFloatingPoint();
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // Overflow, division by zero and invalid results stay values, as the
    // database drivers expect.
    volatile double big = 1e308, zero = 0;
    EXPECT_TRUE(std::isinf(big * 10));
    EXPECT_TRUE(std::isinf(1 / zero));
    EXPECT_TRUE(std::isnan(zero / zero));
    volatile double tiny = 1e-300;
    // The product, 1e-600, is below the smallest subnormal double; rounding to nearest gives zero,
    // rounding upward would not.
    EXPECT_EQ(tiny * tiny, 0.0);
#if defined(__x86_64__) || defined(__i386__)
    // 64-bit mantissa: 1 + 2^-63 is distinct from 1 in extended precision.
    volatile long double one = 1, eps = std::ldexp(1.0L, -63);
    EXPECT_NE(one + eps, one);
#endif
    shutFloatingPoint();
}

TEST(startUp, ModuleHookClearsTheSharedVariablesOnCodeZeroOnly) {
    CallRequest() = 3;
    CallResponse() = 1;
    moduleHook(1);
    EXPECT_EQ(CallRequest(), 3);
    EXPECT_EQ(CallResponse(), 1);
    moduleHook(0);
    EXPECT_EQ(CallRequest(), 0);
    EXPECT_EQ(CallResponse(), 0);
}

}  // namespace
