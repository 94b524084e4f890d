#include <sys/stat.h>
#include <unistd.h>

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
    // A saved delete of Surname<studnum>: gone from the table and from the
    // list, which shows its first row again.
    void expectDeleted(TestWindow& w, int studnum, int rowsLeft) {
        const std::string surname = "Surname" + std::to_string(studnum);
        EXPECT_FALSE(station->student(studnum));
        EXPECT_EQ(station->count(), rowsLeft);
        EXPECT_EQ(shown(w), "Surname1");
        const std::vector<std::string> rest = walkToEnd(w);
        EXPECT_EQ(rest.size(), static_cast<std::size_t>(rowsLeft - 1));
        EXPECT_EQ(std::count(rest.begin(), rest.end(), surname), 0);
    }
    // The browse's Change on a row of it, a new Surname typed and OK.
    void renameInBrowse(TestWindow& browse, int row, const std::string& surname) {
        ASSERT_TRUE(browse.clickRow("?BROWSE:1", row));
        ASSERT_TRUE(browse.click("?CHANGE:2"));
        TestWindow form = driver.window("Changing a Student Record");
        ASSERT_TRUE(form);
        ASSERT_TRUE(form.type("?STU:SURNAME", surname));
        ASSERT_TRUE(form.click("?OK"));
        EXPECT_FALSE(form.isOpen());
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
    expectDeleted(w, 7, 19);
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

// A query that finds nobody empties the list: Change and Delete then have no
// row to act on, whichever row the list held before.
TEST_F(DataEntryActionsTest, WithTheListEmptyChangeAndDeleteReachNoRow) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?SQL"));
    ASSERT_TRUE(w.type("?STU:SURNAME", "Nobody"));
    ASSERT_TRUE(w.click("?EXECSQL"));
    EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
    for (const char* action : {"?CHANGE", "?DELETE"}) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(w.click(action));
        ASSERT_TRUE(w.type("?STU:ADDRESS", "Moved"));
        ASSERT_TRUE(w.click("?SAVE"));
        EXPECT_TRUE(driver.messageOpen());
        while (driver.messageOpen()) answerNotice();
        EXPECT_EQ(station->count(), 3);
        for (int n = 1; n <= 3; ++n) EXPECT_NE(addressOf(n), "Moved") << n;
        if (w.visible("?SAVE")) {
            ASSERT_TRUE(w.click("?SQL"));
        }
    }
}

// A student number beyond the field (stored by another program) is not read
// as the number it would wrap to: the read says which number it met, the
// list passes it by, and Delete on the row shown deletes that row, never
// student 1.
TEST_F(DataEntryActionsTest, ANumberBeyondTheFieldIsToldAndDeletesNoOtherRow) {
    seed(1, 2);
    testsupport::storeWideStudents({{4294967297, "Big64"}});
    TestWindow w = open();
    EXPECT_EQ(answerNotice(),
              "SQL Statement Error: The stored Studnum 4294967297 does not fit its field "
              "(-2147483648 to 2147483647) (22003)");
    EXPECT_EQ(walkToEnd(w), (std::vector<std::string>{"Surname2"}));
    ASSERT_TRUE(w.click("?DELETE"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_EQ(answerNotice(), "");
    EXPECT_FALSE(station->student(2));
    EXPECT_EQ(station->student(1), (testsupport::Row{"1", "Surname1", "AB", "Address 1", "", "M"}));
    EXPECT_EQ(station->count(), 2);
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

    // A row just added and changed at once stays on the window after its save,
    // and Next goes on from the row shown before the add.
    ASSERT_TRUE(w.click("?ADD"));
    ASSERT_TRUE(w.type("?STU:SURNAME", "Newcomer"));
    ASSERT_TRUE(w.click("?SAVE"));
    ASSERT_TRUE(w.click("?CHANGE"));
    ASSERT_TRUE(w.type("?STU:ADDRESS", "Its Address"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(shown(w), "Newcomer");
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Its Address");
    EXPECT_EQ(station->student(4)->at(3), "Its Address");
    ASSERT_TRUE(w.click("?NEXT"));
    EXPECT_EQ(shown(w), "Surname3");
}

// Moving on between Change and Save, over a page read and a row another
// station deleted: the write goes to the row Change re-read, with the values
// on the window and that row's own number, and rewrites that row's entry.
TEST_F(DataEntryActionsTest, ChangeThenPagesReadThenSaveWritesTheRowReRead) {
    seed(1, 120);
    TestWindow w = open();
    for (int i = 1; i < 50; ++i) ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_EQ(shown(w), "Surname50");
    ASSERT_TRUE(w.click("?CHANGE"));
    ASSERT_TRUE(w.click("?NEXT"));  // reads rows 51 to 100
    ASSERT_EQ(shown(w), "Surname51");
    ASSERT_TRUE(station->exec("DELETE FROM STUDENT WHERE Studnum = 51"));
    ASSERT_TRUE(w.click("?PREVIOUS"));
    enter(w, "?STU:ADDRESS", "Changed");
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(buttons(w), AtRest);
    EXPECT_EQ(station->student(50),
              (testsupport::Row{"50", "Surname50", "AB", "Changed", "", "M"}));
    EXPECT_EQ(addressOf(100), "Address 100");
    EXPECT_EQ(station->count(), 119);
    EXPECT_EQ(shown(w), "Surname50");
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Changed");
}

// Delete on row 50, Next reads the next page, Save: row 50 goes, from the
// table and the list, and row 100 stays.
TEST_F(DataEntryActionsTest, DeleteThenAPageReadThenSaveDeletesTheRowReRead) {
    seed(1, 120);
    TestWindow w = open();
    for (int i = 1; i < 50; ++i) ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?DELETE"));
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_TRUE(station->student(100));
    expectDeleted(w, 50, 119);
}

// S&QL and Exec Sql put the armed action away: the entries then hold a
// query's patterns, the list another result.
TEST_F(DataEntryActionsTest, AQueryDisarmsTheAction) {
    seed(1, 20);
    TestWindow w = open();
    for (int i = 1; i < 7; ++i) ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?DELETE"));
    ASSERT_TRUE(w.click("?SQL"));
    EXPECT_EQ(buttons(w), AtRest);
    enter(w, "?STU:SURNAME", "Surname1%");
    ASSERT_TRUE(w.click("?EXECSQL"));
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(shown(w), "Surname1");
    // Change fills the entries with the row it re-reads, which Exec Sql then looks for.
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?CHANGE"));
    ASSERT_TRUE(w.press("?LOC:SQLSTATEMENT", Key::Tab));
    ASSERT_TRUE(w.click("?EXECSQL"));
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(buttons(w), AtRest);
    EXPECT_FALSE(w.click("?SAVE"));
    EXPECT_EQ(station->count(), 20);
    EXPECT_EQ(shown(w), "Surname10");
}

// Another station renumbers the shown student and gives the number to
// another, before the action is armed or after: Save writes and deletes
// neither, says that the student listed is not there (the one under the
// number is another, and the one listed is found under another number), and
// the student leaves the list.
TEST_F(DataEntryActionsTest, ARowRenumberedByAnotherStationIsNotWritten) {
    for (const char* action : {"?CHANGE", "?DELETE"}) {
        for (const bool beforeArming : {true, false}) {
            SCOPED_TRACE(std::string(action) + (beforeArming ? " after" : " before"));
            ASSERT_TRUE(station->exec("DELETE FROM STUDENT"));
            ASSERT_TRUE(station->insertStudent(301, "Alice", "A", "1 Alice Road"));
            ASSERT_TRUE(station->insertStudent(302, "Bob", "B", "2 Bob Road"));
            ASSERT_TRUE(station->insertStudent(303, "Carol", "C", "3 Carol Road"));
            TestWindow w = open();
            ASSERT_EQ(shown(w), "Alice");
            const auto renumber = [&] {
                ASSERT_TRUE(station->exec("UPDATE STUDENT SET Studnum = 401 WHERE Studnum = 301"));
                ASSERT_TRUE(station->exec("UPDATE STUDENT SET Studnum = 301 WHERE Studnum = 302"));
            };
            if (beforeArming) renumber();
            ASSERT_TRUE(w.click(action));
            if (!beforeArming) renumber();
            enter(w, "?STU:ADDRESS", "Typed");
            ASSERT_TRUE(w.click("?SAVE"));
            ASSERT_TRUE(driver.messageOpen());
            EXPECT_NE(driver.message().text.find("Record not available (33)"), std::string::npos)
                << driver.message().text;
            ASSERT_TRUE(driver.answer(platform::BtnOK));
            EXPECT_EQ(
                station->query("SELECT Studnum, Surname, Address FROM STUDENT ORDER BY Studnum"),
                (std::vector<testsupport::Row>{{"301", "Bob", "2 Bob Road"},
                                               {"303", "Carol", "3 Carol Road"},
                                               {"401", "Alice", "1 Alice Road"}}));
            EXPECT_EQ(buttons(w), AtRest);
            EXPECT_EQ(shown(w), "Bob");
            EXPECT_EQ(walkToEnd(w), std::vector<std::string>{"Carol"});
            ASSERT_TRUE(w.click("?EXIT"));
        }
    }
}

// Another station changes the row, between Change and Save or before
// Change: the save is refused as a change by another station, the typed
// values stay, the list takes the row as it now is, and the action stays
// armed on it, so that the next Save writes what the entries show.
TEST_F(DataEntryActionsTest, AChangeByAnotherStationRefusesTheSaveOnceAndKeepsTheTyping) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?CHANGE"));
    enter(w, "?STU:ADDRESS", "Kept");
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Sex = 'F' WHERE Studnum = 1"));
    ASSERT_TRUE(w.click("?SAVE"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Process PUT Error");
    EXPECT_EQ(driver.message().text,
              "An error was experienced when making changes to the Student file.  Error: Record "
              "changed by another station (89)");
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Kept");
    EXPECT_EQ(w.text("?STU:SEX"), "F");
    EXPECT_EQ(buttons(w), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(station->student(1), (testsupport::Row{"1", "Surname1", "AB", "Address 1", "", "F"}));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->student(1), (testsupport::Row{"1", "Surname1", "AB", "Kept", "", "F"}));
    EXPECT_EQ(buttons(w), AtRest);

    // Previous and Next keep the action armed, and show the list's rows,
    // which hold the row as it was found at the refusal.
    ASSERT_TRUE(w.click("?CHANGE"));
    enter(w, "?STU:ADDRESS", "Lost");
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Sex = 'M' WHERE Studnum = 1"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_NE(answerNotice().find("(89)"), std::string::npos);
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_TRUE(w.visible("?SAVE"));
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Kept");
    EXPECT_EQ(w.text("?STU:SEX"), "M");
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->student(1), (testsupport::Row{"1", "Surname1", "AB", "Kept", "", "M"}));

    // A change before Change, in a column the window does not show: refused
    // once, then the save keeps what it does not type.
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Birthdate = '2001-02-03' WHERE Studnum = 2"));
    ASSERT_TRUE(w.click("?CHANGE"));
    enter(w, "?STU:ADDRESS", "Mine");
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_NE(answerNotice().find("(89)"), std::string::npos);
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Mine");
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->student(2),
              (testsupport::Row{"2", "Surname2", "AB", "Mine", "2001-02-03", "M"}));
}

// A failed delete: the other station's change refuses it, arming another
// action puts it away, and that one is carried out.
TEST_F(DataEntryActionsTest, AnotherActionArmedAfterAFailedSaveTakesItsPlace) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?DELETE"));
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Sex = 'F' WHERE Studnum = 1"));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_EQ(answerNotice(),
              "Process DELETE Error: An error was experienced when deleting a record from the "
              "Student file.  Error: Record changed by another station (89)");
    EXPECT_TRUE(station->student(1));
    ASSERT_TRUE(w.click("?ADD"));
    enter(w, "?STU:SURNAME", "Added");
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->count(), 4);
    EXPECT_EQ(buttons(w), AtRest);
}

// The shown row is gone before Change or Delete re-reads it, or before Save:
// Save is refused, writes or deletes no other row in its place, and the row
// leaves the list, which shows its first row.
TEST_F(DataEntryActionsTest, ARowGoneIsNeitherWrittenNorDeletedElsewhereAndLeavesTheList) {
    for (const char* action : {"?CHANGE", "?DELETE"}) {
        for (const bool beforeArming : {true, false}) {
            SCOPED_TRACE(std::string(action) + (beforeArming ? " after" : " before"));
            ASSERT_TRUE(station->exec("DELETE FROM STUDENT"));
            seed(1, 3);
            TestWindow w = open();
            ASSERT_TRUE(w.click("?NEXT"));
            const char* const remove = "DELETE FROM STUDENT WHERE Studnum = 2";
            if (beforeArming) {
                ASSERT_TRUE(station->exec(remove));
            }
            ASSERT_TRUE(w.click(action));
            if (!beforeArming) {
                ASSERT_TRUE(station->exec(remove));
            }
            enter(w, "?STU:ADDRESS", "Typed");
            ASSERT_TRUE(w.click("?SAVE"));
            ASSERT_TRUE(driver.messageOpen());
            EXPECT_NE(driver.message().text.find("Record not available (33)"), std::string::npos)
                << driver.message().text;
            ASSERT_TRUE(driver.answer(platform::BtnOK));
            EXPECT_EQ(station->count(), 2);
            EXPECT_EQ(station->number("SELECT COUNT(*) FROM STUDENT WHERE Address = 'Typed'"), 0);
            EXPECT_EQ(buttons(w), AtRest);
            EXPECT_EQ(shown(w), "Surname1");
            EXPECT_EQ(walkToEnd(w), std::vector<std::string>{"Surname3"});
            ASSERT_TRUE(w.click("?EXIT"));
        }
    }
}

// Another station takes every number the window draws: the add fails, the
// typed surname stays, and Save succeeds once numbers are free again.
// Past the largest number there is no next one: Add says so and adds no
// student under a number of its own making (the first free one, or one left
// from an earlier read).
TEST_F(DataEntryActionsTest, AnAddWithNoNextNumberAddsNobody) {
    ASSERT_TRUE(station->insertStudent(2147483647, "Last"));
    TestWindow w = open();
    ASSERT_TRUE(w.click("?ADD"));
    ASSERT_TRUE(w.type("?STU:SURNAME", "Typed"));
    ASSERT_TRUE(w.click("?SAVE"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Record Insert Error");
    EXPECT_EQ(driver.message().text.find("Creates duplicate key"), std::string::npos)
        << driver.message().text;
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    EXPECT_EQ(shown(w), "Typed");
    EXPECT_EQ(station->count(), 1);
}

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
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    EXPECT_EQ(shown(w), "Typed");
    EXPECT_EQ(buttons(w), (std::vector<bool>{true, true, true, true}));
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

// At Change the entries show the row as re-read, here changed by another
// station since it was listed; the save is refused once for that, and then
// writes what the entries show: the typing over the row re-read.
TEST_F(DataEntryActionsTest, ChangeShowsTheRowReReadAndSaveWritesWhatTheEntriesShow) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_EQ(w.text("?STU:ADDRESS"), "Address 1");
    ASSERT_TRUE(
        station->exec("UPDATE STUDENT SET Address = 'Elsewhere', Sex = 'F' WHERE Studnum = 1"));
    ASSERT_TRUE(w.click("?CHANGE"));
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Elsewhere");
    EXPECT_EQ(w.text("?STU:SEX"), "F");
    enter(w, "?STU:INITIALS", "XY");
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_EQ(answerNotice(),
              "Process PUT Error: An error was experienced when making changes to the Student "
              "file.  Error: Record changed by another station (89)");
    EXPECT_EQ(station->student(1), (testsupport::Row{"1", "Surname1", "AB", "Elsewhere", "", "F"}));
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    const testsupport::Row stored{"1", "Surname1", "XY", "Elsewhere", "", "F"};
    EXPECT_EQ(station->student(1), stored);
    const auto entries = [&] {
        return testsupport::Row{
            "1", w.text("?STU:SURNAME"), w.text("?STU:INITIALS"), w.text("?STU:ADDRESS"),
            "",  w.text("?STU:SEX")};
    };
    EXPECT_EQ(entries(), stored);

    // Change pressed again over typing: the entries show the row as stored,
    // which is what Save then writes.
    ASSERT_TRUE(w.click("?CHANGE"));
    enter(w, "?STU:SURNAME", "TypedOnce");
    ASSERT_TRUE(w.click("?CHANGE"));
    EXPECT_EQ(entries(), stored);
    enter(w, "?STU:ADDRESS", "Typed twice");
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->student(1),
              (testsupport::Row{"1", "Surname1", "XY", "Typed twice", "", "F"}));
    EXPECT_EQ(entries(), station->student(1));
}

// Another station, or a browse of this program, renames the shown student:
// the row is still there under its number, changed. The save is refused as
// such, the typed values stay, the list takes the new surname, and the next
// Save writes.
TEST_F(DataEntryActionsTest, ARenamedRowIsAChangedRowNotAMissingOne) {
    for (const bool byBrowse : {false, true}) {
        SCOPED_TRACE(byBrowse ? "renamed in a browse" : "renamed by another station");
        ASSERT_TRUE(station->exec("DELETE FROM STUDENT"));
        seed(1, 3);
        TestWindow w = open();
        ASSERT_TRUE(w.click("?NEXT"));
        ASSERT_EQ(shown(w), "Surname2");
        if (byBrowse) {
            driver.startStrand(Brw_Students);
            TestWindow browse = driver.window("Browse the Student File");
            ASSERT_TRUE(browse);
            renameInBrowse(browse, 2, "Renamed");
            if (HasFatalFailure()) return;
            ASSERT_TRUE(browse.closeBox());
            ASSERT_TRUE(w.activate());
        } else {
            ASSERT_TRUE(station->exec("UPDATE STUDENT SET Surname = 'Renamed' WHERE Studnum = 2"));
        }
        ASSERT_EQ(station->student(2),
                  (testsupport::Row{"2", "Renamed", "AB", "Address 2", "", "M"}));
        ASSERT_TRUE(w.click("?CHANGE"));
        EXPECT_EQ(shown(w), "Renamed");
        enter(w, "?STU:ADDRESS", "Typed");
        ASSERT_TRUE(w.click("?SAVE"));
        EXPECT_EQ(answerNotice(),
                  "Process PUT Error: An error was experienced when making changes to the Student "
                  "file.  Error: Record changed by another station (89)");
        EXPECT_EQ(shown(w), "Renamed");
        EXPECT_EQ(w.text("?STU:ADDRESS"), "Typed");
        EXPECT_EQ(station->student(2),
                  (testsupport::Row{"2", "Renamed", "AB", "Address 2", "", "M"}));
        ASSERT_TRUE(w.click("?SAVE"));
        EXPECT_FALSE(driver.messageOpen()) << answerNotice();
        EXPECT_EQ(station->student(2), (testsupport::Row{"2", "Renamed", "AB", "Typed", "", "M"}));
        ASSERT_TRUE(w.click("?PREVIOUS"));
        EXPECT_EQ(walkToEnd(w), (std::vector<std::string>{"Renamed", "Surname3"}));
        ASSERT_TRUE(w.click("?PREVIOUS"));
        EXPECT_EQ(w.text("?STU:ADDRESS"), "Typed");
        ASSERT_TRUE(w.click("?EXIT"));
    }
}

// Twins alike in surname and initials, listed by a query; another station
// swaps their numbers, before Change or Delete re-reads the shown one or
// after. Save writes and deletes neither twin: the number now holds the
// other, and the one listed is under the other number.
TEST_F(DataEntryActionsTest, TwinsRenumberedAreNeitherOverwrittenNorDeleted) {
    for (const char* action : {"?CHANGE", "?DELETE"}) {
        for (const bool beforeArming : {true, false}) {
            SCOPED_TRACE(std::string(action) + (beforeArming ? " after" : " before"));
            ASSERT_TRUE(station->exec("DELETE FROM STUDENT"));
            ASSERT_TRUE(station->insertStudent(9001, "Twin", "T", "first addr"));
            ASSERT_TRUE(station->insertStudent(9002, "Twin", "T", "second addr"));
            TestWindow w = open();
            query(w, "Twin");
            ASSERT_FALSE(driver.messageOpen()) << answerNotice();
            ASSERT_EQ(w.text("?STU:ADDRESS"), "first addr");
            const auto swap = [&] {
                ASSERT_TRUE(
                    station->exec("UPDATE STUDENT SET Studnum = 9003 WHERE Studnum = 9001"));
                ASSERT_TRUE(
                    station->exec("UPDATE STUDENT SET Studnum = 9001 WHERE Studnum = 9002"));
                ASSERT_TRUE(
                    station->exec("UPDATE STUDENT SET Studnum = 9002 WHERE Studnum = 9003"));
            };
            if (beforeArming) swap();
            ASSERT_TRUE(w.click(action));
            if (!beforeArming) swap();
            enter(w, "?STU:ADDRESS", "Edited");
            ASSERT_TRUE(w.click("?SAVE"));
            const std::string notice = answerNotice();
            EXPECT_NE(notice.find("Record not available (33)"), std::string::npos) << notice;
            EXPECT_EQ(
                station->query("SELECT Studnum, Surname, Initials, Address FROM STUDENT ORDER "
                               "BY Studnum"),
                (std::vector<testsupport::Row>{{"9001", "Twin", "T", "second addr"},
                                               {"9002", "Twin", "T", "first addr"}}));
            EXPECT_EQ(buttons(w), AtRest);
            ASSERT_TRUE(w.click("?EXIT"));
        }
    }
}

// Values another client stored that the entries cannot show as they are: a
// Change that types only the Sex writes only the Sex; the rest stays as
// stored, and an entry that shows less than the stored value says so.
TEST_F(DataEntryActionsTest, AChangeWritesOnlyWhatWasTypedOverTheStoredRow) {
    const std::vector<std::int32_t> numbers = testsupport::storeRowsBeyondTheFields(*station);
    TestWindow w = open();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::int32_t n = numbers[i];
        SCOPED_TRACE(n);
        if (i > 0) {
            ASSERT_TRUE(w.click("?NEXT"));
        }
        const std::optional<testsupport::Row> before = station->student(n);
        ASSERT_TRUE(before);
        EXPECT_EQ(w.description("?STU:SURNAME").empty(), n == 1);
        EXPECT_EQ(w.description("?STU:ADDRESS").empty(), n != 2);
        EXPECT_EQ(w.description("?STU:SEX"), "");
        ASSERT_TRUE(w.click("?CHANGE"));
        EXPECT_EQ(w.description("?STU:SURNAME").empty(), n == 1);
        enter(w, "?STU:SEX", "X");
        ASSERT_TRUE(w.click("?SAVE"));
        EXPECT_FALSE(driver.messageOpen()) << answerNotice();
        testsupport::Row expected = *before;
        expected[5] = "X";
        EXPECT_EQ(station->student(n), expected);
    }
}

// A data-entry window and a browse on strands of their own: what one saves
// the other reads next time, and a message in one blocks only its own strand.
// The server ends the window's idle connections (its timeout of idle
// sessions, or an administrator): a page read, a save and a query by example
// each find theirs closed before they send anything, run on a new one, and
// say nothing.
TEST_F(DataEntryActionsTest, ConnectionsTheServerEndedWhileIdleAreMadeAgainWithoutAWord) {
    if (testsupport::testSource() == "sqlite") GTEST_SKIP() << "needs a server";
    seed(1, 60);
    TestWindow w = open();
    for (int i = 1; i < 50; ++i) ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_EQ(shown(w), "Surname50");

    ASSERT_GE(station->endOtherConnections(), 1);
    ASSERT_TRUE(w.click("?NEXT"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(shown(w), "Surname51");

    ASSERT_TRUE(w.click("?CHANGE"));
    ASSERT_TRUE(w.type("?STU:ADDRESS", "After the end"));
    ASSERT_GE(station->endOtherConnections(), 1);
    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(buttons(w), AtRest);
    EXPECT_EQ(addressOf(51), "After the end");

    ASSERT_GE(station->endOtherConnections(), 1);
    query(w, "Surname7");
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(shown(w), "Surname7");
    EXPECT_EQ(w.text("?STU:ADDRESS"), *station->student(7)->at(3));
}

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
    renameInBrowse(browse, 3, "Changed there");
    if (HasFatalFailure()) return;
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
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    EXPECT_TRUE(entry.inputEnabled());

    ASSERT_TRUE(browse.click("?DELETE:2"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Confirm Delete");
    EXPECT_FALSE(browse.inputEnabled());
    EXPECT_TRUE(entry.inputEnabled());
    ASSERT_TRUE(entry.click("?PREVIOUS"));
    ASSERT_TRUE(driver.messageOpen());
    ASSERT_TRUE(driver.answer(platform::BtnCancel));  // the oldest: the browse's question
    EXPECT_EQ(answerNotice(), "HEY YOU: " + FirstNotice);
    EXPECT_EQ(station->count(), 30);
}

// A Surname that holds a NUL: the list, read as the statement gives it, stops
// there, the re-read keeps all of it. It is the student listed: the change is
// saved, the Surname kept as stored, and the row stays in the list.
TEST_F(DataEntryActionsTest, ASurnameHoldingANulIsTheStudentListed) {
    const std::string source = testsupport::testSource();
    if (source == "postgres") GTEST_SKIP() << "PostgreSQL stores no NUL in a text";
    seed(1, 3);
    ASSERT_TRUE(station->exec(
        source == "sqlite"
            ? "UPDATE STUDENT SET Surname = 'Ab' || char(0) || 'cd' WHERE Studnum = 2"
            : "UPDATE STUDENT SET Surname = CONCAT('Ab', CHAR(0), 'cd') WHERE Studnum = 2"))
        << station->error();
    const std::string stored("Ab\0cd", 5);
    const auto storedSurname = [&] {
        return station->number(source == "sqlite"
                                   ? "SELECT Surname = 'Ab' || char(0) || 'cd' FROM STUDENT "
                                     "WHERE Studnum = 2"
                                   : "SELECT Surname = CONCAT('Ab', CHAR(0), 'cd') FROM STUDENT "
                                     "WHERE Studnum = 2");
    };
    TestWindow w = open();
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?CHANGE"));
    enter(w, "?STU:ADDRESS", "Typed");
    ASSERT_TRUE(w.click("?SAVE"));
    // The Surname, untouched, is not written: MariaDB, which takes no NUL
    // from the program, keeps the one stored.
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(addressOf(2), "Typed");
    EXPECT_EQ(buttons(w), AtRest);
    EXPECT_EQ(storedSurname(), 1);
    EXPECT_EQ(station->count(), 3);
    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_EQ(shown(w), "Surname1");
    const std::vector<std::string> rest = walkToEnd(w);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].substr(0, 2), "Ab");
    EXPECT_EQ(rest[1], "Surname3");
}

// The database file damaged under the window (cut to half its length): the
// row cannot be read again, and Save says so in the driver's words, not that
// no row was there; the row stays in the list.
TEST_F(DataEntryActionsTest, ADamagedDatabaseFileIsToldAsSuch) {
    if (testsupport::testSource() != "sqlite") GTEST_SKIP() << "a database file of SQLite's";
    seed(1, 300);
    // Everything in the file itself, none of it left in the write-ahead log.
    ASSERT_EQ(station->query("PRAGMA wal_checkpoint(TRUNCATE)").size(), 1u);
    const std::string file = testsupport::testDirectory() + "/sample.db";
    TestWindow w = open();
    query(w, "Surname290");
    ASSERT_EQ(shown(w), "Surname290");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    ASSERT_EQ(truncate(file.c_str(), st.st_size / 2), 0);
    // Another station's write (to a row in the half still whole): the
    // window's connection, which has read the shown row already, then reads
    // it again from the file and not from what it kept of it.
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Sex = 'F' WHERE Studnum = 1"))
        << station->error();
    for (const char* action : {"?CHANGE", "?DELETE"}) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(w.click(action));
        enter(w, "?STU:ADDRESS", "Typed");
        ASSERT_TRUE(w.click("?SAVE"));
        ASSERT_TRUE(driver.messageOpen());
        const std::string text = driver.message().text;
        EXPECT_NE(text.find("malformed"), std::string::npos) << text;
        EXPECT_EQ(text.find("(33)"), std::string::npos) << text;
        ASSERT_TRUE(driver.answer(platform::BtnOK));
        EXPECT_EQ(buttons(w), AtRest);
        ASSERT_TRUE(w.click("?PREVIOUS"));
        EXPECT_EQ(answerNotice(), "HEY YOU: " + FirstNotice);
        EXPECT_EQ(shown(w), "Surname290");
    }
}

}  // namespace
}  // namespace dataentrytest
