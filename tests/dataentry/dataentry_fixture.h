#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

namespace dataentrytest {

using platform::testing::Ctl;
using platform::testing::Key;
using platform::testing::TestWindow;

inline const std::string Caption = "Caption";
inline const std::string LastNotice = "At the Last Record Selected";
inline const std::string FirstNotice = "At the First Record selected";

class DataEntryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Students first..last with the surname "Surname<n>" and generated values.
    void seed(int first, int last);
    // Starts the window on a strand of its own, as the frame's menu does.
    TestWindow open();

    // The surname entry: which row is shown.
    static std::string shown(const TestWindow& w);
    // The caption and text of the open message, after which it is answered
    // with OK; empty when none is open.
    std::string answerNotice();
    // Next until the last-record notice; the surnames shown on the way.
    std::vector<std::string> walkToEnd(TestWindow& w);
    // S&QL, the values typed into the entries, then Exec Sql.
    void query(TestWindow& w, const std::string& surname, const std::string& initials = {},
               const std::string& address = {});
    // Typed into an entry, then Tab, which leaves it as a user would.
    void enter(TestWindow& w, const std::string& use, const std::string& text);
    // A statement typed into the SQL box and run with Exec Sql.
    void typeStatement(TestWindow& w, const std::string& sql);

    platform::testing::Driver driver;
    std::optional<testsupport::Station> station;
};

}  // namespace dataentrytest
