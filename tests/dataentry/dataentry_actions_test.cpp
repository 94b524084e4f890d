#include <algorithm>
#include <string>

#include "browse/brw_students.h"
#include "platform/tables/table.h"
#include "tests/dataentry/dataentry_fixture.h"

namespace dataentrytest {
namespace {

// Add, Change, Delete and Save enabled or shown, in that order.
std::vector<bool> buttons(const TestWindow& w) {
    return {w.enabled("?ADD"), w.enabled("?CHANGE"), w.enabled("?DELETE"), w.visible("?SAVE")};
}
const std::vector<bool> AtRest{true, true, true, false};

class DataEntryActionsTest : public DataEntryTest {
protected:
    std::string addressOf(int studnum) {
        auto row = station->student(studnum);
        return row && (*row)[3] ? *(*row)[3] : "<none>";
    }
};

// Adds through the window: the next number, appended to the list, shown in
// the entries; Next goes on from the row shown before.
TEST_F(DataEntryActionsTest, AddTakesTheNextNumberAndAppendsTheRow) {
    seed(1, 3);
    ASSERT_TRUE(station->insertStudent(40, "Surname40"));
    TestWindow w = open();
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?ADD"));
    EXPECT_EQ(buttons(w), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(shown(w), "");
    EXPECT_EQ(w.focus(), 3);
    ASSERT_TRUE(w.type("?STU:SURNAME", "Newcomer"));
    ASSERT_TRUE(w.type("?STU:SEX", "F"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(buttons(w), AtRest);
    EXPECT_EQ(shown(w), "Newcomer");
    EXPECT_EQ(station->student(41), (testsupport::Row{"41", "Newcomer", "", "", "", "F"}));
    EXPECT_EQ(walkToEnd(w), (std::vector<std::string>{"Surname3", "Surname40", "Newcomer"}));

    // A second add in the same window sees the first.
    ASSERT_TRUE(w.click("?ADD"));
    ASSERT_TRUE(w.type("?STU:SURNAME", "Second"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->student(42)->at(1), "Second");
}

TEST_F(DataEntryActionsTest, AddOnAnEmptyTableNumbersFromOne) {
    TestWindow w = open();
    answerNotice();
    ASSERT_TRUE(w.click("?ADD"));
    ASSERT_TRUE(w.type("?STU:SURNAME", "First"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->student(1)->at(1), "First");
}

TEST_F(DataEntryActionsTest, DeleteAndSaveOnRowSevenOfTwentyShowsRowOne) {
    seed(1, 20);
    TestWindow w = open();
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_EQ(shown(w), "Surname7");
    ASSERT_TRUE(w.click("?DELETE"));
    EXPECT_EQ(buttons(w), (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(station->student(7));  // nothing deleted before Save
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(buttons(w), AtRest);
    EXPECT_FALSE(station->student(7));
    EXPECT_EQ(station->count(), 19);
    EXPECT_EQ(shown(w), "Surname1");
    const std::vector<std::string> rest = walkToEnd(w);
    EXPECT_EQ(rest.size(), 18u);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), "Surname7"), 0);
}

TEST_F(DataEntryActionsTest, DeleteAndSaveOnTheOnlyRowEmptiesTheList) {
    seed(1, 1);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?DELETE"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
    EXPECT_EQ(station->count(), 0);
    EXPECT_EQ(buttons(w), AtRest);
    ASSERT_TRUE(w.click("?NEXT"));
    EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
}

// Moving on between Delete and Save: the row deleted is the one Delete was
// pressed on, and that is the row that leaves the list.
TEST_F(DataEntryActionsTest, DeleteThenNextThenSaveDropsTheDeletedRow) {
    seed(1, 4);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?DELETE"));
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(station->student(2));
    EXPECT_TRUE(station->student(3));
    EXPECT_EQ(shown(w), "Surname1");
    EXPECT_EQ(walkToEnd(w), (std::vector<std::string>{"Surname3", "Surname4"}));
}

TEST_F(DataEntryActionsTest, ChangeWritesTheTypedAddressToTheTableAndTheList) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?CHANGE"));
    EXPECT_EQ(buttons(w), (std::vector<bool>{false, true, false, true}));
    ASSERT_TRUE(w.type("?STU:ADDRESS", "New Address"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(buttons(w), AtRest);
    EXPECT_EQ(addressOf(2), "New Address");
    EXPECT_EQ(station->student(2)->at(1), "Surname2");
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_EQ(w.text("?STU:ADDRESS"), "New Address");
}

// A save that fails says why and changes neither the list nor the entries;
// Save is still there to press again.
TEST_F(DataEntryActionsTest, AFailedChangeKeepsTheTypedValuesAndTellsWhy) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?CHANGE"));
    ASSERT_TRUE(w.type("?STU:ADDRESS", "Kept"));
    ASSERT_TRUE(station->exec("DELETE FROM STUDENT WHERE Studnum = 1"));
    ASSERT_TRUE(w.click("?SAVE"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Process PUT Error");
    EXPECT_EQ(driver.message().text,
              "An error was experienced when making changes to the Student file.  Error: Record "
              "changed by another station (89)");
    driver.answer(platform::BtnOK);
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Kept");
    EXPECT_EQ(buttons(w), (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(station->count(), 2);
}

// The shown row is gone before Change or Delete re-reads it: Save is refused
// and writes or deletes no other row in its place.
TEST_F(DataEntryActionsTest, ARowGoneBeforeTheActionIsNeitherWrittenNorDeletedElsewhere) {
    for (const char* action : {"?CHANGE", "?DELETE"}) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(station->exec("DELETE FROM STUDENT"));
        seed(1, 3);
        TestWindow w = open();
        ASSERT_TRUE(w.click("?NEXT"));
        ASSERT_TRUE(station->exec("DELETE FROM STUDENT WHERE Studnum = 2"));
        ASSERT_TRUE(w.click(action));
        ASSERT_TRUE(w.type("?STU:ADDRESS", "Typed"));
        ASSERT_TRUE(w.click("?SAVE"));
        ASSERT_TRUE(driver.messageOpen());
        EXPECT_NE(driver.message().text.find("(33)"), std::string::npos) << driver.message().text;
        driver.answer(platform::BtnOK);
        EXPECT_EQ(station->count(), 2);
        EXPECT_EQ(station->number("SELECT COUNT(*) FROM STUDENT WHERE Address = 'Typed'"), 0);
        ASSERT_TRUE(w.click("?EXIT"));
    }
}

// Another station takes every number the window draws: the add fails, the
// typed surname stays, and Save succeeds once numbers are free again.
TEST_F(DataEntryActionsTest, AFailedAddKeepsTheTypedValuesAndTellsWhy) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?ADD"));
    ASSERT_TRUE(w.type("?STU:SURNAME", "Typed"));
    bool taking = true;
    platform::observeStatements([&](const std::string& sql) {
        if (taking && sql.rfind("INSERT INTO STUDENT", 0) == 0) {
            const std::int64_t next = station->number("SELECT MAX(Studnum) FROM STUDENT") + 1;
            station->insertStudent(static_cast<std::int32_t>(next), "Taken");
        }
    });
    ASSERT_TRUE(w.click("?SAVE"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Record Insert Error");
    EXPECT_EQ(driver.message().text,
              "An error was experienced during the update of record.  Error: Creates duplicate "
              "key (40).");
    driver.answer(platform::BtnOK);
    EXPECT_EQ(shown(w), "Typed");
    EXPECT_EQ(buttons(w), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(station->number("SELECT COUNT(*) FROM STUDENT WHERE Surname = 'Typed'"), 0);
    EXPECT_EQ(walkToEnd(w), (std::vector<std::string>{"Surname2", "Surname3"}));

    taking = false;
    ASSERT_TRUE(w.type("?STU:SURNAME", "Typed"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->number("SELECT COUNT(*) FROM STUDENT WHERE Surname = 'Typed'"), 1);
    EXPECT_EQ(buttons(w), AtRest);
}

// Two stations add at the same moment: the window's number is taken just
// before its add, so it draws again and both rows are stored.
TEST_F(DataEntryActionsTest, AnAddThatMeetsAnotherStationsNumberDrawsAgain) {
    seed(1, 5);
    TestWindow first = open();
    TestWindow second = open();
    ASSERT_TRUE(first && second && first.impl() != second.impl());
    bool once = true;
    platform::observeStatements([&](const std::string& sql) {
        if (once && sql.rfind("INSERT INTO STUDENT", 0) == 0) {
            once = false;
            station->insertStudent(6, "Other station");
        }
    });
    for (TestWindow* w : {&first, &second}) {
        ASSERT_TRUE(w->click("?ADD"));
        ASSERT_TRUE(w->type("?STU:SURNAME", w == &first ? "First" : "Second"));
        ASSERT_TRUE(w->click("?SAVE"));
        EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    }
    EXPECT_EQ(station->student(6)->at(1), "Other station");
    EXPECT_EQ(station->student(7)->at(1), "First");
    EXPECT_EQ(station->student(8)->at(1), "Second");
}

// A data-entry window and a browse on strands of their own: what one saves
// the other reads next time, and a message in one blocks only its own strand.
TEST_F(DataEntryActionsTest, BesideABrowseNeitherBlocksTheOther) {
    seed(1, 30);
    TestWindow entry = open();
    driver.startStrand(Brw_Students);
    TestWindow browse = driver.window("Browse the Student File");
    ASSERT_TRUE(browse);
    ASSERT_EQ(browse.row("?BROWSE:1", 2).at(1), "Surname2");

    ASSERT_TRUE(entry.activate());
    ASSERT_TRUE(entry.click("?NEXT"));
    ASSERT_TRUE(entry.click("?CHANGE"));
    ASSERT_TRUE(entry.type("?STU:SURNAME", "Changed here"));
    ASSERT_TRUE(entry.click("?SAVE"));
    ASSERT_TRUE(browse.activate());
    EXPECT_EQ(browse.row("?BROWSE:1", 2).at(1), "Changed here");

    // The browse's change, read by the window when it shows that row again.
    browse.clickRow("?BROWSE:1", 3);
    ASSERT_TRUE(browse.click("?CHANGE:2"));
    TestWindow form = driver.window("Changing a Student Record");
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:SURNAME", "Changed there"));
    ASSERT_TRUE(form.click("?OK"));
    ASSERT_TRUE(entry.activate());
    ASSERT_TRUE(entry.click("?SQL"));
    typeStatement(entry, "Select * from Student where Studnum = 3");
    EXPECT_EQ(shown(entry), "Changed there");

    // A notice open in the window leaves the browse working, and back.
    ASSERT_TRUE(entry.click("?NEXT"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_FALSE(entry.inputEnabled());
    EXPECT_TRUE(browse.inputEnabled());
    const int before = browse.highlighted("?BROWSE:1");
    ASSERT_TRUE(browse.press("?BROWSE:1", Key::Down));
    EXPECT_EQ(browse.highlighted("?BROWSE:1"), before + 1);
    driver.answer(platform::BtnOK);
    EXPECT_TRUE(entry.inputEnabled());

    ASSERT_TRUE(browse.click("?DELETE:2"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Confirm Delete");
    EXPECT_FALSE(browse.inputEnabled());
    EXPECT_TRUE(entry.inputEnabled());
    ASSERT_TRUE(entry.click("?PREVIOUS"));
    ASSERT_TRUE(driver.messageOpen());
    driver.answer(platform::BtnCancel);  // the oldest: the browse's question
    EXPECT_EQ(answerNotice(), "HEY YOU: " + FirstNotice);
    EXPECT_EQ(station->count(), 30);
}

}  // namespace
}  // namespace dataentrytest
