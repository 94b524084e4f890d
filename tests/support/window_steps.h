#pragma once

#include <string>
#include <vector>

#include "platform/testing/driver.h"

// Steps through the program's windows that tests of whole stations share.
namespace testsupport {

// What each message said ("caption: text"), answered with its default
// button, until none is open (ten at most).
std::vector<std::string> answerMessages(platform::testing::Driver& driver);

// From the frame: File > Students, then the update form on a row of the
// browse with a new Address typed, not yet saved. Fails the test (fatally)
// where a window does not come up or input goes nowhere.
void typeAddressInTheForm(platform::testing::Driver& driver, platform::testing::TestWindow& frame,
                          platform::testing::TestWindow& browse,
                          platform::testing::TestWindow& form, int row, const std::string& text);

}  // namespace testsupport
