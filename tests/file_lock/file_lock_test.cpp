#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "app/main_frame.h"
#include "data/student.h"
#include "platform/errors.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"
#include "tests/support/window_steps.h"

using platform::testing::Ctl;
using platform::testing::Key;
using platform::testing::TestWindow;

namespace {

// The SQLite driver waits for a lock that another process holds for as long
// as its data source's Timeout: long here, so that only the release ends the
// wait. Before the process's first connection: unixODBC reads its set-up once.
void lengthenTheLockWait() {
    const std::string path = testsupport::testDirectory() + "/odbc.ini";
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::string ini = text.str();
    const std::string timeout = "Timeout = 2000";
    const std::size_t at = ini.find(timeout);
    ASSERT_NE(at, std::string::npos) << ini;
    ini.replace(at, timeout.size(), "Timeout = 30000");
    std::ofstream(path) << ini;
}

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testsupport::testSource() != "sqlite")
            GTEST_SKIP() << "a server's lock wait is a call to the server, waited for on a "
                            "thread of its own as every such call is";
        STUDENTS_USE_TEST_DATA_SOURCE();
        ASSERT_NO_FATAL_FAILURE(lengthenTheLockWait());
        Student().create();
        ASSERT_EQ(platform::errorCode(), platform::NoError);
        station.emplace();
        for (int n = 1; n <= 4; ++n)
            ASSERT_TRUE(station->insertStudent(n, "Surname" + std::to_string(n), "AB",
                                               "Address" + std::to_string(n)))
                << station->error();
    }

    std::optional<std::string> address(int studnum) {
        const auto row = station->student(studnum);
        return row ? (*row)[3] : std::nullopt;
    }

    platform::testing::Driver driver;
    // Another station on the same file: its locks are the file's, as another
    // process's are. It ends before the driver, so that a save a failed test
    // left waiting for its lock goes on as the strands end.
    std::optional<testsupport::Station> station;
};

// The station holds the file's write lock in an open transaction while the
// update form saves, and then while the data-entry window does: the other
// window answers meanwhile, on a connection of its own, the saving one takes
// no keys, and each save lands once the lock is released.
TEST_F(FileLockTest, ASaveWaitingForTheFilesLockFreezesNoOtherWindow) {
    driver.start(Main);
    TestWindow frame = driver.window("Application");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame.resize(1024, 768));
    ASSERT_TRUE(frame.click("?DataEntryForm"));
    TestWindow entry = driver.window("Caption");
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry.text("?STU:SURNAME"), "Surname1");
    TestWindow browse, form;
    ASSERT_NO_FATAL_FAILURE(
        testsupport::typeAddressInTheForm(driver, frame, browse, form, 3, "Formed"));
    const Ctl list{"?BROWSE:1"};
    driver.awaitCalls(false);

    const auto saveWhileLocked = [&](TestWindow& saving, const std::string& save,
                                     const std::string& typed,
                                     const std::function<void()>& otherAnswers) {
        ASSERT_TRUE(station->begin());
        // Any write takes the file's lock; this one changes nothing.
        ASSERT_TRUE(station->exec("UPDATE STUDENT SET Sex = Sex WHERE Studnum = 4"))
            << station->error();
        ASSERT_TRUE(saving.click(save));
        ASSERT_TRUE(driver.runUntil([&] { return driver.callsInFlight() == 1; }));
        otherAnswers();
        // Keys in the saving window go nowhere: the focus stays, nothing is typed.
        const int focused = saving.focus();
        ASSERT_TRUE(saving.keys("Shift+Tab"));
        ASSERT_TRUE(saving.typeText("zz"));
        EXPECT_EQ(saving.focus(), focused);
        EXPECT_EQ(saving.text("?STU:ADDRESS"), typed);
        EXPECT_EQ(driver.callsInFlight(), 1);
        ASSERT_TRUE(station->end(true)) << station->error();
        ASSERT_TRUE(driver.runUntil([&] { return driver.callsInFlight() == 0; }));
        EXPECT_FALSE(driver.messageOpen()) << driver.message().text;
    };

    ASSERT_NO_FATAL_FAILURE(saveWhileLocked(form, "?OK", "Formed", [&] {
        EXPECT_TRUE(entry.click("?NEXT"));
        EXPECT_EQ(entry.text("?STU:SURNAME"), "Surname2");
    }));
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(address(3), "Formed");

    ASSERT_TRUE(entry.click("?CHANGE"));
    ASSERT_TRUE(entry.type("?STU:ADDRESS", "Entered"));
    ASSERT_NO_FATAL_FAILURE(saveWhileLocked(entry, "?SAVE", "Entered", [&] {
        const int highlighted = browse.highlighted(list);
        EXPECT_TRUE(browse.press(list, Key::Down));
        EXPECT_EQ(browse.highlighted(list), highlighted + 1);
    }));
    EXPECT_EQ(address(2), "Entered");
}

}  // namespace
