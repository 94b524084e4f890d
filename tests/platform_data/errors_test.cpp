/*
 * Checks that error state belongs to the strand that set it, and that a driver error can be saved,
 * cleared and restored with its details.
 */
#include "platform/errors.h"

#include <gtest/gtest.h>

#include "platform/strands/threads.h"

using namespace platform;

namespace {

TEST(ErrorState, EachStrandHasItsOwn) {
    int seenBySecond = -1;
    StrandId first = 0;
    int firstAfterwards = -1;
    startStrand(
        [&] {
            first = currentStrand();
            setError(ErrRowChanged);
            // Waiting here lets the second strand run between setting the error and reading it
            // back. That strand sets an error of its own before it wakes this one.
            waitUntilReady();
            firstAfterwards = errorCode();
        },
        64 * 1024);
    startStrand(
        [&] {
            seenBySecond = errorCode();
            setDriverError(Diag{"08S01", 0, "lost"});
            markReady(first);
        },
        64 * 1024);
    runReadyStrands();
    EXPECT_EQ(seenBySecond, NoError);
    EXPECT_EQ(firstAfterwards, ErrRowChanged);
}

TEST(ErrorState, DriverErrorsKeepEveryRecordAndReportTheFirst) {
    setDriverError(std::vector<Diag>{{"23000", 19, "constraint failed"}, {"01000", 0, "note"}});
    EXPECT_EQ(errorCode(), ErrDriver);
    EXPECT_EQ(driverErrorCode(), "23000/19");
    EXPECT_EQ(driverErrorMessage(), "constraint failed");
    EXPECT_EQ(diagnostics().size(), 2u);

    const SavedError saved = saveError();
    clearError();
    EXPECT_EQ(driverErrorCode(), "");
    restoreError(saved);
    EXPECT_EQ(errorCode(), ErrDriver);
    EXPECT_EQ(driverErrorMessage(), "constraint failed");

    // A plain error replaces the driver error, so the old driver message must go too.
    setError(ErrNoRow);
    EXPECT_EQ(driverErrorMessage(), "");
}

}  // namespace
