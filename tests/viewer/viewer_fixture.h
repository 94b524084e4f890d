#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/driver.h"

namespace viewertest {

using platform::testing::Ctl;
using platform::testing::Driver;
using platform::testing::TestWindow;

inline const std::string ViewCaption = "View an ASCII File";
inline const std::string ProgressCaption = "Reading File";
inline const std::string SearchCaption = "Searching Text...";
inline const Ctl List{"?ASCIIBOX"};

// What the strand that called the viewer saw after it returned.
struct ViewerRun {
    bool ended = false;
    std::int32_t response = -1;
    std::int32_t request = -1;
};

// Each test runs in a directory of its own, where the viewer finds its file.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path() const { return dir + "/Tumbly.ASC"; }
    void writeFile(const std::string& bytes) const;
    void writeLines(const std::vector<std::string>& lines) const;

    // Calls the viewer on a strand of its own, as the data-entry window does,
    // with CallRequest set to 2 first; returns once it waits for the user, a
    // message or (with timers held) a tick.
    TestWindow start();
    // Also waits until the file has loaded.
    TestWindow startLoaded();

    // Every line of the list, top to bottom.
    std::vector<std::string> lines(const TestWindow& w) const;

    Driver driver;
    ViewerRun run;
    std::string dir;

private:
    std::string home_;
};

}  // namespace viewertest
