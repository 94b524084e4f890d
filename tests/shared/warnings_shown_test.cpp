/*
 * Raises warnings through RaiseWarning in a child process, answers the message boxes by way of the
 * Driver, and checks what the user would have seen. The child prints what it saw to stderr and
 * ends with an exit code; EXPECT_EXIT in the parent compares that code and matches the printed
 * text. Status 0 has to come from the halt, since raiseAndAnswer itself exits with 3 to 6.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "platform/testing/driver.h"
#include "platform/windows/window.h"
#include "shared/warnings.h"

// Every test runs its program in a child process: a halt ends the process, and
// the child must be forked before any window object exists.
namespace {

using platform::testing::Driver;

void report(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s %s\n", what, text.c_str());
    // std::_Exit need not flush stdio buffers, so the text is pushed out here, before the child
    // can end.
    std::fflush(stderr);
}

// Raises the warning as the program would, answers it with `button` and
// reports what the user saw; a halt message is answered too, which ends the
// process.
void raiseAndAnswer(int id, int button, int errorCode = 0) {
    Driver driver;
    // Stays -1 until RaiseWarning returns, so "NO MESSAGE 0" proves that the call came back with
    // 0.
    int returned = -1;
    driver.start([&] {
        platform::setError(errorCode);
        returned = RaiseWarning(id, "STUDENT   ", "Student");
    });
    if (!driver.messageOpen()) {
        report("NO MESSAGE", std::to_string(returned));
        std::_Exit(3);
    }
    const auto shown = driver.message();
    report("WARNING", shown.caption + ": " + shown.text);
    // A failed ASSERT returns from this function without ending the child, which EXPECT_EXIT
    // reports as a failure.
    ASSERT_TRUE(driver.answer(button));
    if (driver.messageOpen()) {
        report("HALT", driver.message().text);
        ASSERT_TRUE(driver.answer(platform::BtnOK));
        report("STILL RUNNING", "");
        std::_Exit(4);
    }
    report("RETURNED", std::to_string(returned));
    // 5 says the caller got the very button that was pressed, 6 that it got some other value.
    std::_Exit(returned == button ? 5 : 6);
}

TEST(WarningsShown, FatalWarningsHaltWithStatusZeroAfterTheHaltText) {
    struct {
        int id;
        int answer;
        const char* pattern;
    } cases[] = {
        {1, platform::BtnOK,
         "WARNING Invalid File: Error: \\(.* \\(0\\)\\) accessing STUDENT\\.  Press OK to end this "
         "application\\..*HALT Invalid File!"},
        {2, platform::BtnNo,
         "WARNING Invalid Key: STUDENT key file is invalid\\.  Do you want to rebuild the "
         "key\\?.*HALT Invalid Key!"},
        {3, platform::BtnOK, "WARNING Key Rebuild Error: .*HALT Error Rebuilding Key!"},
        {4, platform::BtnOK,
         "WARNING File Creation Error: .* creating STUDENT\\..*HALT File Creation Error!"},
        {5, platform::BtnOK,
         "WARNING File Creation Error: .* opening created file:STUDENT\\..*HALT File Creation "
         "Error!"},
        {22, platform::BtnOK,
         "WARNING File Creation Not Allowed: The File STUDENT was not found.*HALT File "
         "Creation Error!"},
    };
    // The .* before HALT has to run across the line break between the two reports. Warning 2 is
    // answered with No here, because Yes makes it return, as the next test shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EXIT(raiseAndAnswer(c.id, c.answer), ::testing::ExitedWithCode(0), c.pattern);
    }
}

TEST(WarningsShown, ReturnsTheButtonPressed) {
    struct {
        int id;
        int answer;
        const char* pattern;
    } cases[] = {
        {2, platform::BtnYes, "WARNING Invalid Key: .*RETURNED 2"},
        {16, platform::BtnNo, "WARNING Record Update Error: .*RETURNED 4"},
        {25, platform::BtnRetry, "WARNING Auto Increment Error: .*RETURNED 16"},
        {32, platform::BtnCancel, "WARNING Confirm Delete: .*RETURNED 64"},
        {29, platform::BtnYes, "WARNING Beginning of File Error: .*RETURNED 2"},
    };
    // Warning 29 receives STUDENT as its first text, not "Down", hence the beginning-of-file
    // caption.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EXIT(raiseAndAnswer(c.id, c.answer), ::testing::ExitedWithCode(5), c.pattern);
    }
}

// The \n after the full stop pins the end of the message: STUDENT, passed as the first text, must
// not follow it.
TEST(WarningsShown, ChangedByAnotherStationShowsWhateverText1Holds) {
    EXPECT_EXIT(raiseAndAnswer(15, platform::BtnOK, platform::ErrRowChanged),
                ::testing::ExitedWithCode(5),
                "WARNING Update Operation Error: This record was changed by another station\\.\n");
}

TEST(WarningsShown, NumberOutsideTheCatalogueShowsNothing) {
    EXPECT_EXIT(raiseAndAnswer(36, platform::BtnOK), ::testing::ExitedWithCode(3),
                "NO MESSAGE 0\n");
}

}  // namespace
