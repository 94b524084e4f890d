#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

namespace browsetest {

using platform::testing::Ctl;
using platform::testing::Key;
using platform::testing::TestWindow;

inline const std::string BrowseCaption = "Browse the Student File";
inline const Ctl List{"?BROWSE:1"};
constexpr int ListNumber = 2;

// What the strand that ran the browse saw around it.
struct BrowseRun {
    int countBefore = -1;
    int countAfter = -1;
    bool tableOpenAfter = false;
    bool ended = false;
};

class BrowseTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Students first..last, one apart by `step`, with generated values.
    void seed(int first, int last, int step = 1);
    // Starts the browse on a strand of its own, as the frame's menu does;
    // with `alreadyOpen` the strand has the table open and counted first.
    TestWindow openBrowse(BrowseRun& run, bool alreadyOpen = false);
    TestWindow openBrowse();

    // Student numbers of the page, top to bottom, and of the highlighted row.
    std::vector<int> page(const TestWindow& w) const;
    int highlightedNumber(const TestWindow& w) const;
    std::string surnameOf(std::int32_t studnum);

    platform::testing::Driver driver;
    std::optional<testsupport::Station> station;
    std::vector<std::unique_ptr<BrowseRun>> runs;
};

std::vector<int> range(int first, int last, int step = 1);

}  // namespace browsetest
