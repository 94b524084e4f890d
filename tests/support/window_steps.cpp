/*
 * Two walks through open windows, driven as a user would: one clears whatever messages are up, the
 * other goes from the frame to an unsaved Address edit.
 */
#include "tests/support/window_steps.h"

#include <gtest/gtest.h>

using platform::testing::Driver;
using platform::testing::TestWindow;

namespace testsupport {

std::vector<std::string> answerMessages(Driver& driver) {
    std::vector<std::string> seen;
    // The cap ends the loop even if each answer brings up another message; one may then still be
    // open.
    while (driver.messageOpen() && seen.size() < 10) {
        seen.push_back(driver.message().caption + ": " + driver.message().text);
        EXPECT_TRUE(driver.answer(driver.message().defaultButton));
    }
    return seen;
}

// A failed ASSERT returns from this function alone, so the caller goes on unless it checks
// HasFatalFailure().
void typeAddressInTheForm(Driver& driver, TestWindow& frame, TestWindow& browse, TestWindow& form,
                          int row, const std::string& text) {
    ASSERT_TRUE(frame.click("?Students"));
    browse = driver.window("Browse the Student File");
    ASSERT_TRUE(browse);
    ASSERT_TRUE(browse.clickRow({"?BROWSE:1"}, row));
    ASSERT_TRUE(browse.click("?CHANGE:2"));
    form = driver.window("Changing a Student Record");
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:ADDRESS", text));
}

}  // namespace testsupport
