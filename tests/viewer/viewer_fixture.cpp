/*
 * Runs the viewer for the tests: SetUp makes a temporary directory the current one, so the
 * viewer's relative file name finds what writeFile puts there, and start calls ViewASCII on a
 * strand and stores what the caller sees in run.
 */
#include "tests/viewer/viewer_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "procedure/globals.h"
#include "viewer/view_ascii.h"

namespace viewertest {

void ViewerTest::SetUp() {
    home_ = std::filesystem::current_path();
    // mkdtemp replaces the six X's in place, so dir then holds the real name.
    dir = ::testing::TempDir() + "viewer-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

void ViewerTest::TearDown() {
    // The process steps out before its current directory is deleted.
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir);
}

void ViewerTest::writeFile(const std::string& bytes) const {
    std::ofstream(path(), std::ios::binary | std::ios::trunc) << bytes;
}

void ViewerTest::writeLines(const std::vector<std::string>& lines) const {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    writeFile(bytes);
}

TestWindow ViewerTest::start() {
    driver.startStrand([this] {
        CallRequest() = 2;
        ViewASCII();
        run.request = CallRequest();
        run.response = CallResponse();
        run.ended = true;
    });
    return driver.window(ViewCaption);
}

TestWindow ViewerTest::startLoaded() {
    TestWindow w = start();
    EXPECT_TRUE(driver.runUntil([&] { return !driver.window(ProgressCaption); }));
    return w;
}

std::vector<std::string> ViewerTest::lines(const TestWindow& w) const {
    std::vector<std::string> out;
    // Rows count from 1, columns from 0.
    for (int row = 1; row <= w.rows(List); ++row) out.push_back(w.row(List, row).at(0));
    return out;
}

}  // namespace viewertest
