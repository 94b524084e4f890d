#include <functional>
#include <string>

#include "tests/dataentry/dataentry_fixture.h"

namespace dataentrytest {
namespace {

using DataEntryKeysTest = DataEntryTest;

// Add and Change done with keys and clicks as a user does them: whatever
// presses Save, what was typed last, still in its entry, is what is stored.
TEST_F(DataEntryKeysTest, SaveStoresWhatWasTypedHoweverItIsPressed) {
    seed(1, 3);
    TestWindow w = open();
    const struct {
        const char* way;
        std::function<bool()> save;
    } ways[] = {
        {"Alt+S", [&] { return w.keys("Alt+S"); }},
        {"Space", [&] { return w.press("?SAVE", Key::Space); }},
        {"click", [&] { return w.click("?SAVE"); }},
    };
    int next = 4;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        // Add: the upper-casing Initials typed first, the Surname last.
        ASSERT_TRUE(w.keys("Alt+A"));
        ASSERT_EQ(w.focus(), w.number("?STU:SURNAME"));
        ASSERT_TRUE(w.type("?STU:INITIALS", "ab"));
        ASSERT_TRUE(w.type("?STU:SURNAME", std::string("Added by ") + way.way));
        ASSERT_TRUE(way.save());
        EXPECT_FALSE(driver.messageOpen()) << answerNotice();
        EXPECT_EQ(station->student(next),
                  (testsupport::Row{std::to_string(next), std::string("Added by ") + way.way, "AB",
                                    "", "", ""}));
        // Change: the Initials typed last.
        ASSERT_TRUE(w.keys("Alt+C"));
        ASSERT_TRUE(w.type("?STU:ADDRESS", way.way));
        ASSERT_TRUE(w.type("?STU:INITIALS", "cd"));
        ASSERT_TRUE(way.save());
        EXPECT_FALSE(driver.messageOpen()) << answerNotice();
        const auto row = station->student(next);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->at(2), "CD");
        EXPECT_EQ(row->at(3), way.way);
        ++next;
    }
}

// The notices close with the focus on Surname, where the window last asked
// for it: the next key goes there, not to View Ascii Information.
TEST_F(DataEntryKeysTest, AfterANoticeTheFocusIsOnSurname) {
    seed(1, 2);
    TestWindow w = open();
    const struct {
        const char* notice;
        std::function<void()> raise;
    } notices[] = {
        {"At the First Record selected", [&] { ASSERT_TRUE(w.keys("PgUp")); }},
        {"At the Last Record Selected", [&] { ASSERT_TRUE(w.keys("PgDown, PgDown")); }},
        {"SQL Statement Error",
         [&] {
             ASSERT_TRUE(w.keys("Alt+Q"));
             ASSERT_TRUE(w.type("?LOC:SQLSTATEMENT", "Select nonsense from nowhere"));
             ASSERT_TRUE(w.click("?EXECSQL"));
         }},
    };
    for (const auto& n : notices) {
        SCOPED_TRACE(n.notice);
        n.raise();
        ASSERT_TRUE(driver.messageOpen());
        EXPECT_NE((driver.message().caption + driver.message().text).find(n.notice),
                  std::string::npos);
        ASSERT_TRUE(driver.keys("Enter"));
        ASSERT_FALSE(driver.messageOpen());
        EXPECT_EQ(w.focus(), w.number("?STU:SURNAME"));
        ASSERT_TRUE(w.typeText(" typed"));
        EXPECT_FALSE(driver.window("View an ASCII File"));
    }
}

}  // namespace
}  // namespace dataentrytest
