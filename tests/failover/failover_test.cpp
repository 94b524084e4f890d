#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/main_frame.h"
#include "platform/tables/dialect.h"
#include "platform/tables/table.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"
#include "tests/support/window_steps.h"

using platform::testing::Ctl;
using platform::testing::Driver;
using platform::testing::Key;
using platform::testing::TestWindow;

namespace {

const Ctl BrowseList{"?BROWSE:1"};

// Before the cases that fail the primary over, which start the pair again.
// The standby, once promoted, gives its sessions numbers that the primary's
// had: a session that the primary named is neither listed nor ended there,
// though a session of that number runs there.
TEST(PairSessionTest, ASessionThatThePrimaryNamedIsNoSessionOfTheStandby) {
    if (!testsupport::usePostgresPair())
        GTEST_SKIP() << "no PostgreSQL pair could start: " << testsupport::pairUnavailable();
    const auto postgres = platform::odbc::describeDialect("PostgreSQL", "psqlodbcw.so");
    const std::string onStandby = "DSN=Sample;pqopt=target_session_attrs=standby;";
    testsupport::Station primary;
    testsupport::Station victim(onStandby);
    testsupport::Station standby(onStandby);
    // The first column of the query's first row.
    const auto first = [](testsupport::Station& s, const std::string& sql) {
        const std::vector<testsupport::Row> rows = s.query(sql);
        return rows.empty() || rows[0].empty() ? std::nullopt : rows[0][0];
    };
    const std::string ofPrimary = first(primary, postgres.sessionQuery()).value_or("");
    const std::string ofVictim = first(victim, postgres.sessionQuery()).value_or("");
    ASSERT_NE(ofPrimary.find('@'), std::string::npos) << ofPrimary << primary.error();
    ASSERT_NE(ofVictim.find('@'), std::string::npos) << ofVictim << victim.error();
    const std::string forged =
        ofVictim.substr(0, ofVictim.find('@')) + ofPrimary.substr(ofPrimary.find('@'));
    EXPECT_EQ(first(standby, postgres.sessionListed(forged)), "0") << standby.error();
    EXPECT_TRUE(standby.exec(postgres.endSession(forged))) << standby.error();
    EXPECT_TRUE(victim.exec(postgres.aliveCheck)) << victim.error();
    EXPECT_EQ(first(standby, postgres.sessionListed(ofVictim)), "1") << standby.error();
}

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
    std::vector<std::string> answerMessages() { return testsupport::answerMessages(driver); }
    void typeAddressInTheForm(int row, const std::string& text) {
        testsupport::typeAddressInTheForm(driver, frame, browse, form, row, text);
    }

    std::optional<testsupport::Station> station;
    Driver driver;
    TestWindow frame, browse, form;
};

// The primary waits for the standby, which confirms nothing; the program's
// session is ended there meanwhile: its commit has landed, and its answer
// is lost with the connection.
TEST_F(FailoverTest, ACommitWhoseAnswerWasLostIsFoundToHaveLandedBeforeItIsReported) {
    ASSERT_TRUE(frame.click("?AddHundredStudents"));
    ASSERT_EQ(answerMessages(), std::vector<std::string>{});
    typeAddressInTheForm(2, "Landed");
    if (HasFatalFailure()) return;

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

// The primary fails as the update form's write goes out; the standby is
// promoted at once. The form's transaction is reported as failed and saved
// again; the data-entry window and Add 100 Students carry on at their next
// operation, on the same connections' successors, without a restart.
TEST_F(FailoverTest, StationsCarryOnAgainstThePromotedStandby) {
    ASSERT_TRUE(frame.click("?AddHundredStudents"));
    ASSERT_EQ(answerMessages(), std::vector<std::string>{});
    ASSERT_TRUE(frame.click("?DataEntryForm"));
    TestWindow entry = driver.window("Caption");
    ASSERT_TRUE(entry);
    // It shows the first row.
    ASSERT_TRUE(entry.click("?CHANGE"));
    ASSERT_TRUE(entry.type("?STU:ADDRESS", "Before the failure"));
    ASSERT_TRUE(entry.click("?SAVE"));
    ASSERT_EQ(answerMessages(), std::vector<std::string>{});
    ASSERT_TRUE(entry.click("?NEXT"));
    ASSERT_TRUE(entry.click("?CHANGE"));
    ASSERT_TRUE(entry.type("?STU:ADDRESS", "Entered"));

    typeAddressInTheForm(3, "Formed");
    if (HasFatalFailure()) return;
    bool failed = false;
    platform::observeStatements([&](const std::string& sql) {
        if (failed || sql.rfind("UPDATE", 0) != 0) return;
        failed = true;
        testsupport::killPairPrimary();
        testsupport::promotePairStandby();
    });
    ASSERT_TRUE(form.click("?OK"));
    platform::observeStatements({});
    ASSERT_TRUE(failed);
    station.emplace();
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Update Operation Error");
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Record Update Error");
    // The write in flight landed nowhere; saved again, it lands once.
    EXPECT_EQ(address(3), "Address No:0003");
    ASSERT_TRUE(driver.answer(platform::BtnYes));
    EXPECT_EQ(answerMessages(), std::vector<std::string>{});
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(address(3), "Formed");
    EXPECT_EQ(browse.row(BrowseList, browse.highlighted(BrowseList)).at(3), "Formed");

    // Committed before the failure, it is on the new primary.
    EXPECT_EQ(address(1), "Before the failure");
    // Its connection went with the old primary, closed before the save sent
    // anything: made again on the new primary without a word, and the save
    // lands there, once.
    ASSERT_TRUE(entry.click("?SAVE"));
    EXPECT_EQ(answerMessages(), std::vector<std::string>{});
    EXPECT_EQ(address(2), "Entered");

    ASSERT_TRUE(frame.click("?AddHundredStudents"));
    EXPECT_EQ(answerMessages(), std::vector<std::string>{});
    ASSERT_TRUE(frame.click("?AddHundredStudents"));
    EXPECT_EQ(answerMessages(), std::vector<std::string>{});
    EXPECT_EQ(station->count(), 300);
    EXPECT_EQ(station->number("SELECT COUNT(DISTINCT Studnum) FROM STUDENT"), 300);
    EXPECT_EQ(station->number("SELECT MAX(Studnum) FROM STUDENT"), 300);

    // Both read again on the new connection.
    ASSERT_TRUE(browse.press(BrowseList, Key::CtrlEnd));
    EXPECT_EQ(answerMessages(), std::vector<std::string>{});
    ASSERT_GT(browse.rows(BrowseList), 0);
    EXPECT_EQ(std::stoi(browse.row(BrowseList, browse.highlighted(BrowseList)).at(0)), 300);
    // A row added after the failure is one the window can only have read since.
    for (int i = 0; i < 300 && entry.text("?STU:SURNAME") != "Student0150"; ++i) {
        ASSERT_TRUE(entry.click("?NEXT"));
        ASSERT_EQ(answerMessages(), std::vector<std::string>{});
    }
    EXPECT_EQ(entry.text("?STU:SURNAME"), "Student0150");
    EXPECT_EQ(entry.text("?STU:ADDRESS"), "Address No:0150");
}

}  // namespace
