/*
 * Drives the browse through insert, change and delete, started by buttons, alerted keys, a double
 * click or the popup menu, and checks both the list and the stored rows afterwards. A test seeds
 * the table if it needs rows, opens the browse, starts an action, then finishes the form or
 * message through the fixture's helpers. What the list shows is read through the window, what was
 * stored through the station. After an action the browse regains the focus and starts its page at
 * the highlighted row, so row positions shift between steps and later steps have to allow for
 * that.
 */
#include <functional>

#include "tests/browse/browse_fixture.h"

namespace browsetest {
namespace {

using platform::BtnCancel;
using platform::BtnOK;

const std::string AddingCaption = "Adding a Student Record";
const std::string ChangingCaption = "Changing a Student Record";

// Helpers that finish a form or message already opened by the test. A failed ASSERT in them
// returns from the helper alone, so the calling test goes on with its next line.
class BrowseActionsTest : public BrowseTest {
protected:
    // Fills in and saves the form that the browse has opened.
    void saveForm(const std::string& caption, const std::string& studnum,
                  const std::string& surname) {
        TestWindow form = driver.window(caption);
        ASSERT_TRUE(form) << caption;
        // An empty studnum leaves the number field as the form shows it, which is how a change
        // keeps the student's key.
        if (!studnum.empty()) {
            ASSERT_TRUE(form.type("?STU:STUDNUM", studnum));
        }
        ASSERT_TRUE(form.type("?STU:SURNAME", surname));
        ASSERT_TRUE(form.click("?OK"));
        EXPECT_FALSE(form.isOpen());
    }
    void cancelForm(const std::string& caption) {
        TestWindow form = driver.window(caption);
        ASSERT_TRUE(form) << caption;
        // Type something first, so that a cancel which saved after all would show up in the stored
        // surname.
        ASSERT_TRUE(form.type("?STU:SURNAME", "Typed but not saved"));
        ASSERT_TRUE(form.click("?CANCEL"));
        EXPECT_FALSE(form.isOpen());
    }
    void confirmDelete(int answer) {
        ASSERT_TRUE(driver.messageOpen());
        EXPECT_EQ(driver.message().caption, "Confirm Delete");
        // BtnOK lets the deletion go ahead and BtnCancel keeps the row; the caption is checked
        // first, so an error message is not mistaken for the question.
        ASSERT_TRUE(driver.answer(answer));
    }
};

TEST_F(BrowseActionsTest, InsertOnAnEmptyTableShowsTheNewRow) {
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.click("?INSERT:2"));
    TestWindow form = driver.window(AddingCaption);
    ASSERT_TRUE(form);
    // The form for a new record starts with the number 0, which saveForm then types over.
    EXPECT_EQ(form.text("?STU:STUDNUM"), "0");
    saveForm(AddingCaption, "7", "Seven");
    EXPECT_EQ(page(w), std::vector<int>{7});
    EXPECT_EQ(w.highlighted(List), 1);
    // Change and Delete are disabled while the list is empty, so finding them enabled shows that
    // the browse noticed its first row.
    EXPECT_TRUE(w.enabled("?CHANGE:2"));
    EXPECT_TRUE(w.enabled("?DELETE:2"));
    EXPECT_EQ(w.focus(), ListNumber);
    EXPECT_EQ(surnameOf(7), "Seven");
}

TEST_F(BrowseActionsTest, InsertCompletedStartsThePageAtTheNewRow) {
    seed(10, 400, 10);
    TestWindow w = openBrowse();
    const int p = w.listItems(List);
    // Leave the first page, so that 15, which sorts between 10 and 20, is not on the page shown
    // when the insert starts.
    ASSERT_TRUE(w.press(List, Key::PageDown));
    ASSERT_TRUE(w.click("?INSERT:2"));
    saveForm(AddingCaption, "15", "Fifteen");
    EXPECT_EQ(highlightedNumber(w), 15);
    EXPECT_EQ(w.highlighted(List), 1);
    EXPECT_EQ(page(w).size(), static_cast<std::size_t>(p));
    EXPECT_EQ(w.focus(), ListNumber);

    // Fewer than a page follow the new row: the page ends at the last row.
    ASSERT_TRUE(w.click("?INSERT:2"));
    saveForm(AddingCaption, "395", "Near the end");
    EXPECT_EQ(page(w).back(), 400);
    EXPECT_EQ(highlightedNumber(w), 395);
    // The table now ends 390, 395, 400. A full page ending at 400 has 395 second from the bottom,
    // hence p - 1 and not row 1.
    EXPECT_EQ(w.highlighted(List), p - 1);
}

TEST_F(BrowseActionsTest, ChangeCompletedWritesAndHighlightsTheRow) {
    seed(1, 40);
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.clickRow(List, 3));
    ASSERT_TRUE(w.click("?CHANGE:2"));
    TestWindow form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    EXPECT_EQ(form.text("?STU:SURNAME"), "Surname3");
    saveForm(ChangingCaption, "", "Changed");
    EXPECT_EQ(surnameOf(3), "Changed");
    // Row 3 was highlighted when the form opened, so the page that started at student 1 now starts
    // at student 3 and the highlight is row 1.
    EXPECT_EQ(page(w).front(), 3);
    EXPECT_EQ(w.highlighted(List), 1);
    EXPECT_EQ(w.row(List, 1).at(1), "Changed");
    EXPECT_EQ(w.focus(), ListNumber);
}

// A cancelled form writes nothing; the page is read again and, once the
// browse has the focus back, starts at the row that stayed highlighted.
TEST_F(BrowseActionsTest, CancelledFormsWriteNothing) {
    seed(1, 40);
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.clickRow(List, 3));
    ASSERT_TRUE(w.click("?CHANGE:2"));
    cancelForm(ChangingCaption);
    EXPECT_EQ(surnameOf(3), "Surname3");
    EXPECT_EQ(highlightedNumber(w), 3);
    EXPECT_EQ(w.focus(), ListNumber);

    // The page starts at student 3 since the first cancel. This insert is cancelled as well, so
    // both the count of 40 and the highlight on 3 must survive it.
    ASSERT_TRUE(w.click("?INSERT:2"));
    TestWindow form = driver.window(AddingCaption);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:STUDNUM", "99"));
    cancelForm(AddingCaption);
    EXPECT_EQ(station->count(), 40);
    EXPECT_EQ(highlightedNumber(w), 3);
    EXPECT_EQ(w.focus(), ListNumber);

    ASSERT_TRUE(w.click("?CHANGE:2"));
    form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:SURNAME", "Closed away"));
    // Closing the form by its close box must drop the typed surname just as the Cancel button
    // does.
    ASSERT_TRUE(form.closeBox());
    driver.runUntilIdle();
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(surnameOf(3), "Surname3");
    EXPECT_EQ(w.row(List, w.highlighted(List)).at(1), "Surname3");
}

// The delete reads the page again from the same first row and highlights the
// row that followed; as its message closes the browse regains the focus and
// starts the page at the highlighted row.
TEST_F(BrowseActionsTest, DeleteCompletedRereadsFromTheSameFirstRow) {
    seed(1, 60);
    TestWindow w = openBrowse();
    const int p = w.listItems(List);

    ASSERT_TRUE(w.clickRow(List, 5));
    ASSERT_TRUE(w.click("?DELETE:2"));
    confirmDelete(BtnOK);
    // With p = 10 the page was 1 to 10; without student 5 it starts at 6, the row that followed,
    // and runs to 15.
    EXPECT_EQ(page(w), range(6, 5 + p));
    EXPECT_EQ(w.highlighted(List), 1);
    EXPECT_EQ(w.focus(), ListNumber);
    EXPECT_FALSE(station->student(5));

    ASSERT_TRUE(w.clickRow(List, p));
    // The page is 6 to 5 + p, so row p - 1 holds 4 + p. Its number is read before the delete,
    // because the rows move afterwards.
    const int above = std::stoi(w.row(List, p - 1).at(0));
    ASSERT_TRUE(w.click("?DELETE:2"));
    confirmDelete(BtnOK);
    // With the bottom row deleted, the highlight goes to the row above it instead of one that
    // follows: for p = 10, deleting 15 leaves 14 highlighted.
    EXPECT_EQ(highlightedNumber(w), above);
    EXPECT_EQ(page(w).front(), above);
    EXPECT_EQ(station->count(), 58);

    ASSERT_TRUE(w.clickRow(List, 2));
    const int second = highlightedNumber(w);
    ASSERT_TRUE(w.click("?DELETE:2"));
    confirmDelete(BtnCancel);
    EXPECT_EQ(highlightedNumber(w), second);
    // Cancelling the question deletes nothing, but the browse still regains the focus, so the row
    // that was second on the page is now its first.
    EXPECT_EQ(w.highlighted(List), 1);
    EXPECT_EQ(station->count(), 58);
    EXPECT_FALSE(driver.messageOpen());
}

TEST_F(BrowseActionsTest, DeletingTheOnlyRowEmptiesTheList) {
    seed(1, 1);
    TestWindow w = openBrowse();
    // No row is clicked first: the only row is highlighted as soon as the browse opens.
    ASSERT_TRUE(w.click("?DELETE:2"));
    confirmDelete(BtnOK);
    EXPECT_EQ(w.rows(List), 0);
    EXPECT_FALSE(w.enabled("?CHANGE:2"));
    EXPECT_FALSE(w.enabled("?DELETE:2"));
    EXPECT_EQ(station->count(), 0);
    EXPECT_EQ(w.focus(), ListNumber);
}

TEST_F(BrowseActionsTest, AlertedKeysOpenTheMatchingAction) {
    seed(1, 10);
    TestWindow w = openBrowse();

    ASSERT_TRUE(w.doubleClickRow(List, 2));
    TestWindow form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    EXPECT_EQ(form.text("?STU:STUDNUM"), "2");
    cancelForm(ChangingCaption);

    // The page now starts at the row the form was opened on.
    ASSERT_TRUE(w.clickRow(List, 3));
    // After the first cancel the page starts at student 2, so row 3 holds student 4. Reading the
    // number from the row avoids relying on that shift.
    const std::string third = std::to_string(std::stoi(w.row(List, 3).at(0)));
    ASSERT_TRUE(w.press(List, Key::CtrlEnter));
    form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    EXPECT_EQ(form.text("?STU:STUDNUM"), third);
    cancelForm(ChangingCaption);

    ASSERT_TRUE(w.press(List, Key::Insert));
    ASSERT_TRUE(driver.window(AddingCaption));
    cancelForm(AddingCaption);

    ASSERT_TRUE(w.press(List, Key::Delete));
    confirmDelete(BtnCancel);
    EXPECT_EQ(station->count(), 10);
    EXPECT_EQ(w.focus(), ListNumber);
}

TEST_F(BrowseActionsTest, OnAnEmptyListOnlyInsertRuns) {
    TestWindow w = openBrowse();
    // Neither key may open a message or a form here, since there is no row to delete or change.
    ASSERT_TRUE(w.press(List, Key::Delete));
    EXPECT_FALSE(driver.messageOpen());
    ASSERT_TRUE(w.press(List, Key::CtrlEnter));
    EXPECT_FALSE(driver.window(ChangingCaption));

    ASSERT_TRUE(w.rightClickRow(List, 1));
    ASSERT_TRUE(driver.popupOpen());
    const auto items = driver.popupItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "&Insert");
    EXPECT_TRUE(items[0].enabled);
    EXPECT_FALSE(items[1].enabled);
    EXPECT_FALSE(items[2].enabled);
    // The driver's choice counts from 1 while items counts from 0, so 1 picks items[0], the Insert
    // entry.
    ASSERT_TRUE(driver.choose(1));
    saveForm(AddingCaption, "3", "From the menu");
    EXPECT_EQ(page(w), std::vector<int>{3});

    // Once the table has a row, the Insert key must still open the form.
    ASSERT_TRUE(w.press(List, Key::Insert));
    EXPECT_TRUE(driver.window(AddingCaption));
}

TEST_F(BrowseActionsTest, PopupMenuOnARowRunsTheChosenAction) {
    seed(1, 10);
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.rightClickRow(List, 3));
    ASSERT_TRUE(driver.popupOpen());
    for (const auto& item : driver.popupItems()) EXPECT_TRUE(item.enabled) << item.text;
    // Choice 2 is the second entry, which opens the form for changing student 3.
    ASSERT_TRUE(driver.choose(2));
    TestWindow form = driver.window(ChangingCaption);
    ASSERT_TRUE(form);
    EXPECT_EQ(form.text("?STU:STUDNUM"), "3");
    cancelForm(ChangingCaption);
    EXPECT_FALSE(driver.popupOpen());

    ASSERT_TRUE(w.rightClickRow(List, 2));
    // Choice 0 dismisses the menu without picking an entry, so no form or message may follow.
    ASSERT_TRUE(driver.choose(0));
    EXPECT_FALSE(driver.window(ChangingCaption));
    EXPECT_FALSE(driver.messageOpen());

    // A dismissed menu stays closed whatever input comes next.
    TestWindow other = openBrowse();
    // The entries are stored as functions so that each runs after its own dismissed menu, not
    // while the list is built. The last one moves the focus to another browse and back.
    const std::vector<std::function<bool()>> next = {
        [&] { return w.press(List, Key::Down); },
        [&] { return w.wheel(List, -1); },
        [&] { return other.activate() && w.activate(); },
    };
    for (std::size_t i = 0; i < next.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(w.rightClickRow(List, 2));
        ASSERT_TRUE(driver.choose(0));
        ASSERT_TRUE(next[i]());
        EXPECT_FALSE(driver.popupOpen());
    }
}

// Another window deletes the row this browse has highlighted; coming back to
// this browse rebuilds its page from the next higher number, or shows the last
// page when no higher number is left.
TEST_F(BrowseActionsTest, RegainingTheFocusAfterAnotherWindowDeletedTheHighlightedRow) {
    seed(1, 60);
    TestWindow first = openBrowse();
    TestWindow second = openBrowse();
    const int p = first.listItems(List);

    // The second browse opened last, so the first must be brought forward before its row is
    // clicked.
    ASSERT_TRUE(first.activate());
    ASSERT_TRUE(first.clickRow(List, 4));
    ASSERT_TRUE(second.activate());
    ASSERT_TRUE(second.clickRow(List, 4));
    ASSERT_TRUE(second.click("?DELETE:2"));
    confirmDelete(BtnOK);
    ASSERT_TRUE(first.activate());
    driver.runUntilIdle();
    // Student 4 is gone, so the page starts at the next higher number: for p = 10 it is 5 to 14.
    EXPECT_EQ(page(first), range(5, 4 + p));
    EXPECT_EQ(highlightedNumber(first), 5);

    ASSERT_TRUE(first.press(List, Key::CtrlEnd));
    EXPECT_EQ(highlightedNumber(first), 60);
    ASSERT_TRUE(second.activate());
    // Both browses now highlight student 60, so the delete in the second removes the row the first
    // stands on.
    ASSERT_TRUE(second.press(List, Key::CtrlEnd));
    ASSERT_TRUE(second.press(List, Key::Delete));
    confirmDelete(BtnOK);
    ASSERT_TRUE(first.activate());
    driver.runUntilIdle();
    // No number above 60 exists, so the last page is shown with the highlight at its bottom: for p
    // = 10 it is 50 to 59 with row 10 highlighted.
    EXPECT_EQ(page(first), range(60 - p, 59));
    EXPECT_EQ(highlightedNumber(first), 59);
    EXPECT_EQ(first.highlighted(List), p);
}
}  // namespace
}  // namespace browsetest
