#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/main_frame.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

using platform::testing::Ctl;
using platform::testing::Driver;
using platform::testing::Key;
using platform::testing::TestWindow;

namespace {

const Ctl BrowseList{"?BROWSE:1"};
const std::string ChangingCaption = "Changing a Student Record";

// The program as its user starts it, its frame's menu at hand, on the pair.
class FailoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::usePostgresPair())
            GTEST_SKIP() << "no PostgreSQL pair could start: " << testsupport::pairUnavailable();
        station.emplace();
        driver.start(Main);
        frame = driver.window("Application");
        ASSERT_TRUE(frame);
        // Room for the browse and its buttons in the frame.
        ASSERT_TRUE(frame.resize(1024, 768));
    }

    std::optional<std::string> address(int studnum) {
        const auto row = station->student(studnum);
        return row ? (*row)[3] : std::nullopt;
    }
    // What each message said, answered with its default button, until none is open.
    std::vector<std::string> answerMessages() {
        std::vector<std::string> seen;
        while (driver.messageOpen() && seen.size() < 10) {
            seen.push_back(driver.message().caption + ": " + driver.message().text);
            EXPECT_TRUE(driver.answer(driver.message().defaultButton));
        }
        return seen;
    }

    std::optional<testsupport::Station> station;
    Driver driver;
    TestWindow frame;
};

// The primary waits for the standby, which confirms nothing; the program's
// session is ended there meanwhile: its commit has landed, and its answer
// is lost with the connection.
TEST_F(FailoverTest, ACommitWhoseAnswerWasLostIsFoundToHaveLandedBeforeItIsReported) {
    ASSERT_TRUE(frame.click("?AddHundredStudents"));
    ASSERT_EQ(answerMessages(), std::vector<std::string>{});
    ASSERT_TRUE(frame.click("?Students"));
    TestWindow browse = driver.window("Browse the Student File");
    ASSERT_TRUE(browse);
    ASSERT_TRUE(browse.clickRow(BrowseList, 2));
    ASSERT_TRUE(browse.click("?CHANGE:2"));
    TestWindow form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:ADDRESS", "Landed"));

    testsupport::Station watcher;
    testsupport::pausePairStandby();
    bool ended = false;
    std::thread endSession([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            // The wait for the standby is the state this waits for.
            ended = watcher.number(
                        "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity "
                        "WHERE wait_event = 'SyncRep'") > 0;
        }
        testsupport::resumePairStandby();
    });
    const bool clicked = form.click("?OK");
    endSession.join();
    ASSERT_TRUE(clicked);
    ASSERT_TRUE(ended) << "the commit never waited for the standby";

    EXPECT_EQ(answerMessages(), std::vector<std::string>{});
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(address(2), "Landed");
    EXPECT_EQ(browse.row(BrowseList, browse.highlighted(BrowseList)).at(3), "Landed");
}

}  // namespace
