/*
 * Plays a user at the student browse and its form through `driver` and the TestWindow handles,
 * while `station` plays another client of the same STUDENT table. A test opens a browse, opens the
 * form with Insert or Change, types, presses OK or Cancel, and then compares the stored row with
 * what the user was told. Conflict tests slip a statement of the station between two user steps,
 * so the place of that statement in the test decides which case is tested. A message stays open
 * until it is answered, which lets a test look at the table while the program waits.
 */
#include <functional>
#include <string>

#include "form/update_student_form.h"
#include "tests/browse/browse_fixture.h"

namespace browsetest {
namespace {

// The form's code knows a control by its constant and the tests know it by its use label, so the
// two numberings must agree. This works on the window definition alone and needs neither the
// fixture nor a table.
TEST(UpdateStudentDefinition, EachControlNumberIsThatOfItsUseLabel) {
    using F = UpdateStudentForm;
    const std::pair<int, const char*> controls[] = {
        {F::CURRENTTAB, "?CURRENTTAB"},
        {F::STU_STUDNUM_PROMPT, "?STU:STUDNUM:PROMPT"},
        {F::STU_STUDNUM, "?STU:STUDNUM"},
        {F::STU_SURNAME, "?STU:SURNAME"},
        {F::STU_INITIALS, "?STU:INITIALS"},
        {F::STU_ADDRESS, "?STU:ADDRESS"},
        {F::STU_SEX, "?STU:SEX"},
        {F::OK, "?OK"},
        {F::CANCEL, "?CANCEL"},
        {F::HELP, "?HELP"},
    };
    // EXPECT lets the loop run on after a mismatch, and the streamed label tells which control is
    // out of step.
    for (const auto& [number, use] : controls)
        EXPECT_EQ(platform::testing::controlNumber(UpdateStudentWindow, use), number) << use;
}

using platform::BtnCancel;
using platform::BtnNo;
using platform::BtnOK;
using platform::BtnYes;

// One form serves both actions, so its caption is what tells an insert from a change when
// driver.window looks it up.
const std::string AddingCaption = "Adding a Student Record";
const std::string ChangingCaption = "Changing a Student Record";
const std::string ChangedByAnother = "This record was changed by another station.";

// Adds to the browse fixture the two steps the form tests repeat: answering a message and reading
// one stored column.
class UpdateFormTest : public BrowseTest {
protected:
    // Answers the open message after checking its caption and, when given, its text.
    void expectMessage(const std::string& caption, const std::string& text, int answer) {
        // An ASSERT in a helper leaves the helper, not the test, so the test runs on after a
        // failure here. The expected caption in the output tells which of several calls in a row
        // failed.
        ASSERT_TRUE(driver.messageOpen()) << "expected " << caption;
        EXPECT_EQ(driver.message().caption, caption);
        if (!text.empty()) {
            EXPECT_EQ(driver.message().text, text);
        }
        // The answer lets the program run on until it waits again, so a follow-up message is
        // already open when this returns and calls can simply be chained.
        ASSERT_TRUE(driver.answer(answer));
    }
    // Index counts from 0 in the order of the table: 1 is Surname, 2 Initials, 4 Birthdate and 5
    // Sex. A missing row and a NULL column both give "<null>", so a test that must tell them apart
    // has to ask station->student itself.
    std::string column(std::int32_t studnum, int index) {
        const auto row = station->student(studnum);
        return row && (*row)[index] ? *(*row)[index] : "<null>";
    }
};

TEST_F(UpdateFormTest, DuplicateNumberKeepsTheFormOpenOnStudnum) {
    seed(1, 3);
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.click("?INSERT:2"));
    TestWindow form = driver.window(AddingCaption);
    ASSERT_TRUE(form);
    // The seeded rows are 1 to 3, so 2 collides with the primary key.
    ASSERT_TRUE(form.type("?STU:STUDNUM", "2"));
    ASSERT_TRUE(form.type("?STU:SURNAME", "Duplicate"));
    ASSERT_TRUE(form.click("?OK"));
    expectMessage("Duplicate Key Error",
                  "Adding this record creates a duplicate entry for the key:Stu:PrimaryKey", BtnOK);
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(form.focus(), form.number("?STU:STUDNUM"));

    // Just the number is typed again. The surname has to survive the refused attempt, since row 4
    // is expected to hold it.
    ASSERT_TRUE(form.type("?STU:STUDNUM", "4"));
    ASSERT_TRUE(form.click("?OK"));
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(column(4, 1), "Duplicate");
    // The row that owned the number must not have been overwritten by the refused insert.
    EXPECT_EQ(column(2, 1), "Surname2");
    EXPECT_EQ(station->count(), 4);
}

// OK takes what was typed last into an entry, pressed by a click or by
// Space once Tab has brought the focus to it; Escape is Cancel.
TEST_F(UpdateFormTest, OkStoresWhatWasTypedAndEscapeCancels) {
    seed(1, 3);
    TestWindow w = openBrowse();
    // Two ways of pressing OK times two entries make four rounds, all on the highlighted row.
    const struct {
        const char* way;
        std::function<bool(TestWindow&)> press;
    } ways[] = {
        {"click", [](TestWindow& f) { return f.click("?OK"); }},
        {"Space", [](TestWindow& f) { return f.press("?OK", Key::Space); }},
    };
    // The initials entry turns its text to upper case, so typed and stored differ there.
    const struct {
        const char* use;
        int column;
        const char* typed;
        const char* stored;
    } entries[] = {
        {"?STU:SURNAME", 1, "Typed", "Typed"},
        {"?STU:INITIALS", 2, "xy", "XY"},
    };
    // The round number is added to the typed text, which makes each value new: "Typed1", then
    // "xy2" stored as "XY2", and so on. Without it a value left by an earlier round would pass for
    // a save that did nothing.
    int round = 0;
    for (const auto& way : ways) {
        for (const auto& e : entries) {
            SCOPED_TRACE(std::string(way.way) + " after " + e.use);
            const std::string n = std::to_string(++round);
            ASSERT_TRUE(w.click("?CHANGE:2"));
            TestWindow form = driver.window(ChangingCaption);
            ASSERT_TRUE(form);
            ASSERT_TRUE(form.type(e.use, e.typed + n));
            ASSERT_TRUE(way.press(form));
            EXPECT_FALSE(form.isOpen());
            EXPECT_EQ(column(highlightedNumber(w), e.column), e.stored + n);
        }
    }

    // Read after the four saves, because those have changed the seeded surname.
    const std::string before = column(highlightedNumber(w), 1);
    ASSERT_TRUE(w.click("?CHANGE:2"));
    TestWindow form = driver.window(ChangingCaption);
    ASSERT_TRUE(form.type("?STU:SURNAME", "Not kept"));
    ASSERT_TRUE(form.keys("Esc"));
    EXPECT_FALSE(form.isOpen());
    // Cancel drops the typed text without a question.
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(column(highlightedNumber(w), 1), before);
}

TEST_F(UpdateFormTest, FailedInsertWarnsAndKeepsTheFormOpen) {
    seed(1, 3);
    BrowseRun run;
    TestWindow w = openBrowse(run);
    ASSERT_TRUE(w.click("?INSERT:2"));
    TestWindow form = driver.window(AddingCaption);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:STUDNUM", "9"));
    // The table goes once the form is open, so the insert fails for a reason other than a
    // duplicate key and takes the general error path.
    testsupport::dropTable();
    ASSERT_TRUE(form.click("?OK"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Record Insert Error");
    // rfind from position 0 tests for a prefix. What follows "Error: " comes from the database and
    // differs from one to another.
    EXPECT_EQ(driver.message().text.rfind("An error was experienced during the update of record.  "
                                          "Error: ",
                                          0),
              0u);
    ASSERT_TRUE(driver.answer(BtnOK));
    EXPECT_TRUE(form.isOpen());
    EXPECT_EQ(form.focus(), form.number("?STU:STUDNUM"));

    // Back in the browse the page cannot be read again: it warns and closes.
    ASSERT_TRUE(form.click("?CANCEL"));
    expectMessage("Record Retrieval Error", "", BtnOK);
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.countAfter, run.countBefore);
}

TEST_F(UpdateFormTest, FormShowsFiveFieldsAndNeverChangesBirthdate) {
    // The row is stored directly because the form offers no way to enter a Birthdate; "80000" is
    // that column's value.
    ASSERT_TRUE(station->insertStudent(1, "Old", "AB", "Street", "80000", "F"));
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.click("?CHANGE:2"));
    TestWindow form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    EXPECT_EQ(form.text("?STU:SEX"), "F");
    // Number 0 means the window has no control with that label.
    EXPECT_EQ(form.number("?STU:BIRTHDATE"), 0);
    ASSERT_TRUE(form.type("?STU:INITIALS", "xy"));
    // The capitals show in the entry before OK, so the user sees what will be stored.
    EXPECT_EQ(form.text("?STU:INITIALS"), "XY");
    ASSERT_TRUE(form.type("?STU:SURNAME", "New"));
    ASSERT_TRUE(form.click("?OK"));
    EXPECT_EQ(column(1, 1), "New");
    EXPECT_EQ(column(1, 2), "XY");
    // The save must leave a column that the form does not show as it was.
    EXPECT_EQ(column(1, 4), "80000");

    // An insert writes the cleared buffer's empty Birthdate.
    ASSERT_TRUE(w.click("?INSERT:2"));
    form = driver.window(AddingCaption);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:STUDNUM", "2"));
    ASSERT_TRUE(form.type("?STU:SURNAME", "Second"));
    ASSERT_TRUE(form.click("?OK"));
    // An empty value may come back as an empty string or as NULL, depending on the database, and
    // both are accepted.
    const std::string birthdate = column(2, 4);
    EXPECT_TRUE(birthdate.empty() || birthdate == "<null>") << birthdate;
}

// The other station's change wins: the second save is refused with the
// changed-by-another-station message, and every retry goes through a new
// transaction that is refused the same way.
TEST_F(UpdateFormTest, ChangeRefusedWhenAnotherStationChangedTheRow) {
    seed(1, 5);
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.clickRow(List, 2));
    ASSERT_TRUE(w.click("?CHANGE:2"));
    TestWindow form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    // This falls between the form's reading of the row and its save, so the form now holds an
    // outdated copy.
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Surname = 'Other' WHERE Studnum = 2"));
    ASSERT_TRUE(form.type("?STU:SURNAME", "Mine"));
    ASSERT_TRUE(form.click("?OK"));
    // The refused write is rolled back before the message waits for the user,
    // so the other station is not held up meanwhile.
    ASSERT_TRUE(driver.messageOpen());
    // The new value also marks which write survives: the checks at the end expect "During",
    // neither "Other" nor "Mine".
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Surname = 'During' WHERE Studnum = 2"))
        << station->error();
    expectMessage("Update Operation Error", ChangedByAnother, BtnOK);
    expectMessage("Record Update Error",
                  "An error was experienced changing this record.  Do you want to try to save "
                  "again?",
                  BtnYes);
    // Yes saves again at once. The retry does not take over the other station's values, so it is
    // refused as before.
    expectMessage("Update Operation Error", ChangedByAnother, BtnOK);
    // An empty text leaves the wording unchecked, as the first round has compared it. No gives the
    // change up and closes the form.
    expectMessage("Record Update Error", "", BtnNo);
    EXPECT_FALSE(form.isOpen());
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(column(2, 1), "During");
    // The list has to show the other station's value as well, so the browse must not keep the row
    // it had before the form opened.
    EXPECT_EQ(w.row(List, w.highlighted(List)).at(1), "During");
}

// Values another client stored that the form's entries cannot show as they
// are: OK without an edit writes nothing of them, and an edit of one field
// writes that field alone; an entry that shows less than the stored value
// says so.
TEST_F(UpdateFormTest, OkWritesOnlyWhatWasTypedOverTheStoredRow) {
    const std::vector<std::int32_t> numbers = testsupport::storeRowsBeyondTheFields(*station);
    TestWindow w = openBrowse();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::int32_t n = numbers[i];
        SCOPED_TRACE(n);
        // Read once for both passes. The pass without an edit must leave the row as it was, so the
        // copy still holds for the second pass.
        const std::optional<testsupport::Row> before = station->student(n);
        ASSERT_TRUE(before);
        for (const bool edit : {false, true}) {
            // The rows are listed in the order of `numbers`, and list rows count from 1.
            ASSERT_TRUE(w.clickRow(List, static_cast<int>(i) + 1));
            ASSERT_TRUE(w.click("?CHANGE:2"));
            TestWindow form = driver.window(ChangingCaption);
            ASSERT_TRUE(form);
            // The description is where an entry says that it shows less than is stored. Row 1
            // alone has a surname that fits, and row 2 alone has an address that does not.
            EXPECT_EQ(form.description("?STU:SURNAME").empty(), n == 1);
            EXPECT_EQ(form.description("?STU:ADDRESS").empty(), n != 2);
            EXPECT_EQ(form.description("?STU:INITIALS"), "");
            if (edit) {
                ASSERT_TRUE(form.type("?STU:SEX", "X"));
            }
            ASSERT_TRUE(form.click("?OK"));
            EXPECT_FALSE(driver.messageOpen()) << driver.message().text;
            ASSERT_FALSE(form.isOpen());
            testsupport::Row expected = *before;
            // Sex is the one column replaced. Comparing the whole row then proves that the values
            // too long for their entries were not written back cut short.
            if (edit) expected[5] = "X";
            EXPECT_EQ(station->student(n), expected) << (edit ? "Sex typed" : "no edit");
        }
    }
}

TEST_F(UpdateFormTest, TwoBrowsesChangingOneRow) {
    seed(1, 5);
    TestWindow first = openBrowse();
    TestWindow second = openBrowse();
    // Both forms are opened before either saves, so both hold the same original row 1.
    ASSERT_TRUE(first.click("?CHANGE:2"));
    ASSERT_TRUE(second.click("?CHANGE:2"));
    // The newest form is the second browse's.
    TestWindow secondForm = driver.window(ChangingCaption);
    ASSERT_TRUE(secondForm);
    ASSERT_TRUE(secondForm.type("?STU:SURNAME", "Second"));
    ASSERT_TRUE(secondForm.click("?OK"));
    EXPECT_FALSE(secondForm.isOpen());
    EXPECT_EQ(column(1, 1), "Second");

    // With the second form closed, the same caption now finds the first browse's form.
    TestWindow firstForm = driver.window(ChangingCaption);
    ASSERT_TRUE(firstForm);
    ASSERT_TRUE(firstForm.type("?STU:SURNAME", "First"));
    ASSERT_TRUE(firstForm.click("?OK"));
    expectMessage("Update Operation Error", ChangedByAnother, BtnOK);
    // Cancel at the retry question goes back to the open form with the focus on Studnum, where No
    // would close it and Yes would save again.
    expectMessage("Record Update Error", "", BtnCancel);
    EXPECT_TRUE(firstForm.isOpen());
    EXPECT_EQ(firstForm.focus(), firstForm.number("?STU:STUDNUM"));

    // Going back to the form does not read the row anew, so pressing OK once more meets the same
    // refusal.
    ASSERT_TRUE(firstForm.click("?OK"));
    expectMessage("Update Operation Error", ChangedByAnother, BtnOK);
    expectMessage("Record Update Error", "", BtnNo);
    EXPECT_FALSE(firstForm.isOpen());
    EXPECT_EQ(column(1, 1), "Second");
    EXPECT_EQ(first.row(List, first.highlighted(List)).at(1), "Second");
}

TEST_F(UpdateFormTest, DeletingARowAnotherStationDeletedAsksToRetry) {
    seed(1, 5);
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.clickRow(List, 2));
    ASSERT_TRUE(w.click("?DELETE:2"));
    ASSERT_TRUE(driver.messageOpen());
    // Delete asks straight from the browse: no form has been opened.
    EXPECT_EQ(driver.captions(), std::vector<std::string>{BrowseCaption});
    // The row goes while the question is open, after the user chose it and before the delete runs.
    ASSERT_TRUE(station->exec("DELETE FROM STUDENT WHERE Studnum = 2"));
    expectMessage("Confirm Delete",
                  "You've selected to delete the highlighted record.  Press OK to confirm "
                  "deletion of this record.",
                  BtnOK);
    ASSERT_TRUE(driver.messageOpen());
    // The refused delete must hold no lock while its message waits. Where a write locks the whole
    // database, as in SQLite, even this change to another row would fail otherwise.
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Surname = 'During' WHERE Studnum = 3"))
        << station->error();
    EXPECT_EQ(driver.message().caption, "Delete Operation Error");
    EXPECT_NE(driver.message().text.find("from the file Student."), std::string::npos);
    ASSERT_TRUE(driver.answer(BtnOK));
    expectMessage("Record Update Error",
                  "An error was experienced deleting this record.  Do you want to try to save "
                  "again?",
                  BtnYes);
    // Yes tries the delete again and fails again, since the row is still gone.
    expectMessage("Delete Operation Error", "", BtnOK);
    expectMessage("Record Update Error", "", BtnCancel);
    EXPECT_FALSE(driver.messageOpen());
    // Once the question is cancelled the page is read again and no longer lists row 2.
    EXPECT_EQ(page(w), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(station->count(), 4);
}

// Another station deletes or renumbers the highlighted row before Change or
// Delete: the save is refused with its warning and retry question, and no
// other row is written or deleted instead.
TEST_F(UpdateFormTest, ARowGoneBeforeTheActionIsNeitherWrittenNorDeletedElsewhere) {
    // Both statements take number 3 away, but the second keeps the row under number 33, where a
    // write that looks for the wrong thing could still reach it.
    const char* meanwhile[] = {"DELETE FROM STUDENT WHERE Studnum = 3",
                               "UPDATE STUDENT SET Studnum = 33 WHERE Studnum = 3"};
    for (const char* other : meanwhile) {
        for (const bool change : {true, false}) {
            SCOPED_TRACE(std::string(other) + (change ? ", change" : ", delete"));
            // Each of the four rounds starts from rows 1 to 5 again; otherwise a row 33 or a
            // missing row 3 would be carried over.
            ASSERT_TRUE(station->exec("DELETE FROM STUDENT"));
            seed(1, 5);
            TestWindow w = openBrowse();
            ASSERT_TRUE(w.clickRow(List, 3));
            // The browse has read its page already and still shows row 3 as highlighted.
            ASSERT_TRUE(station->exec(other));
            if (change) {
                ASSERT_TRUE(w.click("?CHANGE:2"));
                TestWindow form = driver.window(ChangingCaption);
                ASSERT_TRUE(form);
                ASSERT_TRUE(form.type("?STU:SURNAME", "Typed"));
                ASSERT_TRUE(form.click("?OK"));
                ASSERT_TRUE(driver.messageOpen());
                EXPECT_EQ(driver.message().caption, "Update Operation Error");
                EXPECT_NE(driver.message().text.find("Probable Cause: Student."), std::string::npos)
                    << driver.message().text;
                ASSERT_TRUE(driver.answer(BtnOK));
                expectMessage("Record Update Error", "", BtnYes);
                expectMessage("Update Operation Error", "", BtnOK);
                expectMessage("Record Update Error", "", BtnNo);
                EXPECT_FALSE(form.isOpen());
            } else {
                ASSERT_TRUE(w.click("?DELETE:2"));
                expectMessage("Confirm Delete", "", BtnOK);
                expectMessage("Delete Operation Error", "", BtnOK);
                expectMessage("Record Update Error", "", BtnNo);
            }
            EXPECT_FALSE(driver.messageOpen());
            // A leading 'D' marks the DELETE statement: 5 - 1 = 4 rows remain. After the
            // renumbering it is 5 - 0 = 5, because the refused delete must not remove row 33.
            EXPECT_EQ(station->count(), 5 - (other[0] == 'D'));
            for (int n : {1, 2, 4, 5}) EXPECT_EQ(column(n, 1), "Surname" + std::to_string(n));
            // Covers the whole table, and so row 33 too, which the loop over the neighbours leaves
            // out.
            EXPECT_EQ(station->number("SELECT COUNT(*) FROM STUDENT WHERE Surname = 'Typed'"), 0);
            // The next round opens a browse of its own over the newly seeded rows.
            ASSERT_TRUE(w.click("?CLOSE"));
        }
    }
}

// The server refuses the commit (a deferred check of another program): the
// write is rolled back, and Yes after the cause is gone writes it.
TEST_F(UpdateFormTest, ASaveWhoseCommitFailedSucceedsWhenTriedAgain) {
    // The test relies on PostgreSQL's constraint triggers, which can wait until the commit.
    if (testsupport::testSource() != "postgres")
        GTEST_SKIP() << "needs a check deferred to the commit";
    seed(1, 5);
    ASSERT_TRUE(
        station->exec("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ BEGIN "
                      "RAISE EXCEPTION 'refused at commit'; END $$ LANGUAGE plpgsql"))
        << station->error();
    // INITIALLY DEFERRED lets the UPDATE or DELETE itself succeed and raises the exception at
    // COMMIT, so it is the commit that reports the failure.
    const std::string trigger =
        "CREATE CONSTRAINT TRIGGER refuse AFTER UPDATE OR DELETE ON STUDENT DEFERRABLE "
        "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse()";
    ASSERT_TRUE(station->exec(trigger)) << station->error();
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.clickRow(List, 2));
    ASSERT_TRUE(w.click("?CHANGE:2"));
    TestWindow form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:SURNAME", "Mine"));
    ASSERT_TRUE(form.click("?OK"));
    expectMessage("Update Operation Error", "", BtnOK);
    EXPECT_EQ(column(2, 1), "Surname2");
    // Dropped before the retry question is answered, so the save started by Yes finds nothing that
    // refuses it.
    ASSERT_TRUE(station->exec("DROP TRIGGER refuse ON STUDENT"));
    expectMessage("Record Update Error", "", BtnYes);
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(column(2, 1), "Mine");

    // The same course for a delete. The function is still there, as just the trigger was dropped.
    ASSERT_TRUE(station->exec(trigger));
    ASSERT_TRUE(w.clickRow(List, 3));
    ASSERT_TRUE(w.click("?DELETE:2"));
    expectMessage("Confirm Delete", "", BtnOK);
    expectMessage("Delete Operation Error", "", BtnOK);
    // The row is back after the failed commit, while the retry question is still waiting.
    EXPECT_TRUE(station->student(3));
    ASSERT_TRUE(station->exec("DROP TRIGGER refuse ON STUDENT"));
    expectMessage("Record Update Error", "", BtnYes);
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_FALSE(station->student(3));
}

// The server ends the program's connections (as a restart does) under an
// open browse and an open form: the browse reads on, and the save begins its
// transaction on a new connection.
TEST_F(UpdateFormTest, AConnectionLostUnderTheBrowseAndTheFormIsMadeAgain) {
    if (testsupport::testSource() == "sqlite") GTEST_SKIP() << "needs a server";
    // Sixty rows give the browse a full second page to read after the connection is lost.
    seed(1, 60);
    TestWindow w = openBrowse();
    // Ends the connections other than the station's own, which the test still needs for its
    // checks.
    const auto endConnections = [&] { station->endOtherConnections(); };
    const int p = w.listItems(List);
    endConnections();
    ASSERT_TRUE(w.press(List, Key::PageDown));
    EXPECT_FALSE(driver.messageOpen());
    // With p rows to a page, Page Down shows the next p: for p = 10 that is 11 to 20, with no row
    // skipped or repeated.
    EXPECT_EQ(page(w), range(p + 1, 2 * p));

    ASSERT_TRUE(w.click("?CHANGE:2"));
    TestWindow form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:SURNAME", "After"));
    // Ended again after the form has read its row, so this time the save is the first to meet the
    // dead connection.
    endConnections();
    ASSERT_TRUE(form.click("?OK"));
    EXPECT_FALSE(driver.messageOpen()) << driver.message().caption << ": " << driver.message().text;
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(column(highlightedNumber(w), 1), "After");
}

}  // namespace
}  // namespace browsetest
