/*
 * Tests how the browse pages, scrolls, resizes, shares the table and reports read errors. Most
 * tests seed consecutive student numbers, act on the window and compare the page with a range of
 * numbers, so a skipped, repeated or misplaced row shows up at once. The page size comes from the
 * window at run time and is called p; expected values are worked out from it. Rows removed through
 * the station change the table behind the browse's back, which separates what it holds on its page
 * from what it reads anew.
 */
#include <QHeaderView>
#include <QTableView>
#include <functional>

#include "browse/browse_procedure.h"
#include "platform/windows/window_impl.h"
#include "platform/windows/window_list.h"
#include "shared/range_step.h"
#include "tests/browse/browse_fixture.h"

namespace browsetest {
namespace {

// The numbers the browse compares events with are those its definition gives
// the controls.
TEST(BrwStudentsDefinition, EachControlNumberIsThatOfItsUseLabel) {
    const std::pair<int, const char*> controls[] = {
        {BrwStudents::CURRENTTAB, "?CURRENTTAB"},
        {BrwStudents::BROWSE_1, "?BROWSE:1"},
        {BrwStudents::INSERT_2, "?INSERT:2"},
        {BrwStudents::CHANGE_2, "?CHANGE:2"},
        {BrwStudents::DELETE_2, "?DELETE:2"},
        {BrwStudents::CLOSE, "?CLOSE"},
        {BrwStudents::HELP, "?HELP"},
    };
    // Look each label up in the window definition: a constant that differs would make the browse
    // react to another control's events.
    for (const auto& [number, use] : controls)
        EXPECT_EQ(platform::testing::controlNumber(BrwStudentsWindow, use), number) << use;
}

TEST_F(BrowseTest, EmptyTableShowsAnEmptyPageAndScrollsDoNothing) {
    TestWindow w = openBrowse();
    ASSERT_TRUE(w);
    EXPECT_EQ(w.rows(List), 0);
    EXPECT_EQ(w.highlighted(List), 0);
    EXPECT_TRUE(w.enabled("?INSERT:2"));
    EXPECT_FALSE(w.enabled("?CHANGE:2"));
    EXPECT_FALSE(w.enabled("?DELETE:2"));
    // With no rows there is nothing to scroll to, so no key may add a row or end in an error
    // message.
    for (Key k : {Key::Down, Key::Up, Key::PageDown, Key::PageUp, Key::CtrlEnd, Key::CtrlHome}) {
        ASSERT_TRUE(w.press(List, k));
        EXPECT_EQ(w.rows(List), 0);
    }
    EXPECT_FALSE(driver.messageOpen());
}

// Each case seeds students 1..rows (rows given by the page size P), acts on
// the list, and names the first number of the page, the highlighted row and
// whether the scroll bar shows.
struct PagingCase {
    const char* name;
    // Takes the page size and gives the number of students to seed, so that a case can ask for
    // exactly one page or three rows more.
    std::function<int(int)> rows;
    std::function<void(TestWindow&, int)> act;
    // First student number expected on the page. Numbers are consecutive from 1, so with the page
    // size and the row count it fixes the whole page.
    std::function<int(int)> first;
    // Expected row on the page, counted from 1, not a student number. In the case with p + 3 rows
    // and p = 10, page down gives 4 to 13 and row 8, which is student 11, the first of the three
    // rows that came in.
    std::function<int(int)> highlighted;
    bool barShown;
};

TEST_F(BrowseTest, PagingFollowsTheScrollRequests) {
    const PagingCase cases[] = {
        {"fewer rows than a page: scrolls past either end stay", [](int p) { return p - 2; },
         [](TestWindow& w, int p) {
             // Both upward keys act on row 1, the initial highlight. The click then moves to the
             // last row, p - 2, so that the two downward keys meet the other end.
             ASSERT_TRUE(w.press(List, Key::Up));
             ASSERT_TRUE(w.press(List, Key::PageUp));
             ASSERT_TRUE(w.clickRow(List, p - 2));
             ASSERT_TRUE(w.press(List, Key::Down));
             ASSERT_TRUE(w.press(List, Key::PageDown));
         },
         [](int) { return 1; }, [](int p) { return p - 2; }, false},
        {"exactly a page shows the bar", [](int p) { return p; }, [](TestWindow&, int) {},
         [](int) { return 1; }, [](int) { return 1; }, true},
        {"one row down on the bottom row", [](int p) { return 2 * p; },
         [](TestWindow& w, int p) {
             // For p = 10, Down on row 10 drops student 1 and brings in 11; the page is 2 to 11
             // and the highlight stays on row 10.
             ASSERT_TRUE(w.clickRow(List, p));
             ASSERT_TRUE(w.press(List, Key::Down));
         },
         [](int) { return 2; }, [](int p) { return p; }, true},
        {"one row up on the top row", [](int p) { return 2 * p; },
         [](TestWindow& w, int) {
             // The last page of 2p rows starts at p + 1. Up on its top row brings in student p, so
             // the page is p to 2p - 1.
             ASSERT_TRUE(w.press(List, Key::CtrlEnd));
             ASSERT_TRUE(w.clickRow(List, 1));
             ASSERT_TRUE(w.press(List, Key::Up));
         },
         [](int p) { return p; }, [](int) { return 1; }, true},
        {"page down with only 3 more rows", [](int p) { return p + 3; },
         [](TestWindow& w, int) { ASSERT_TRUE(w.press(List, Key::PageDown)); },
         [](int) { return 4; }, [](int p) { return p - 2; }, true},
        {"page up on the first page", [](int p) { return 2 * p; },
         [](TestWindow& w, int) {
             // There is no earlier page, so the highlight alone moves, from row 5 to row 1.
             ASSERT_TRUE(w.clickRow(List, 5));
             ASSERT_TRUE(w.press(List, Key::PageUp));
         },
         [](int) { return 1; }, [](int) { return 1; }, true},
        {"page down twice then page up", [](int p) { return 3 * p; },
         [](TestWindow& w, int) {
             // For p = 10 the pages start at 11, then 21, then 11 again, with the first row
             // highlighted after the page up.
             ASSERT_TRUE(w.press(List, Key::PageDown));
             ASSERT_TRUE(w.press(List, Key::PageDown));
             ASSERT_TRUE(w.press(List, Key::PageUp));
         },
         [](int p) { return p + 1; }, [](int) { return 1; }, true},
        {"to the bottom", [](int p) { return 2 * p + 1; },
         [](TestWindow& w, int) { ASSERT_TRUE(w.press(List, Key::CtrlEnd)); },
         [](int p) { return p + 2; }, [](int p) { return p; }, true},
        {"to the bottom and back to the top", [](int p) { return 2 * p + 1; },
         [](TestWindow& w, int) {
             // The bottom page of 2p + 1 rows starts at p + 2, so the jump back has to replace the
             // page and not just move the highlight.
             ASSERT_TRUE(w.press(List, Key::CtrlEnd));
             ASSERT_TRUE(w.press(List, Key::CtrlHome));
         },
         [](int) { return 1; }, [](int) { return 1; }, true},
    };
    // The cases are expressed in the page size, so a browse on the empty table is opened to
    // measure it and closed before the first case.
    int p = 0;
    {
        TestWindow probe = openBrowse();
        p = probe.listItems(List);
        ASSERT_TRUE(probe.click("?CLOSE"));
        driver.runUntilIdle();
    }
    ASSERT_GE(p, 6) << "the cases need a page of at least 6 rows";
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases seed from student 1 again, so the rows of the case before must go first.
        ASSERT_TRUE(station->exec("DELETE FROM STUDENT"));
        seed(1, c.rows(p));
        TestWindow w = openBrowse();
        // The expected values were worked out for the measured p and hold only if this window has
        // the same page size.
        ASSERT_EQ(w.listItems(List), p);
        c.act(w, p);
        const std::vector<int> shown = page(w);
        ASSERT_FALSE(shown.empty());
        // The page ends at the last student or after p rows, whichever comes first: for p = 10,
        // the short case has 8 rows from 1, so min(8, 10) = 8.
        const int last = std::min(c.rows(p), c.first(p) + p - 1);
        EXPECT_EQ(shown, range(c.first(p), last));
        EXPECT_EQ(w.highlighted(List), c.highlighted(p));
        EXPECT_EQ(w.thumbVisible(List), c.barShown);
        EXPECT_LE(w.rows(List), p);
        // Close the browse, so that the next case's delete and seed do not happen under an open
        // window.
        ASSERT_TRUE(w.click("?CLOSE"));
        driver.runUntilIdle();
        EXPECT_FALSE(w.isOpen());
    }
}

// The bottom row was deleted by another station: scrolling on from it brings
// in the row that follows it, none skipped.
TEST_F(BrowseTest, ScrollingPastARowDeletedAtTheEdgeSkipsNone) {
    seed(1, 30);
    TestWindow w = openBrowse();
    const int p = w.listItems(List);
    // Deleted behind the browse's back: student p stays on its page as the bottom row.
    ASSERT_TRUE(station->exec("DELETE FROM STUDENT WHERE Studnum = " + std::to_string(p)));
    ASSERT_TRUE(w.clickRow(List, p));
    ASSERT_TRUE(w.press(List, Key::Down));
    // The deleted p is still on the page, one row higher, because only the row coming in is new.
    // Searching for what follows p finds p + 1.
    EXPECT_EQ(page(w), range(2, p + 1));
    EXPECT_EQ(highlightedNumber(w), p + 1);
    ASSERT_TRUE(station->exec("DELETE FROM STUDENT WHERE Studnum = 2"));
    ASSERT_TRUE(w.clickRow(List, 1));
    // The same at the top edge: the deleted student 2 is the top row, and going up from it brings
    // in student 1.
    ASSERT_TRUE(w.press(List, Key::Up));
    EXPECT_EQ(page(w), range(1, p));
}

TEST_F(BrowseTest, ThumbReleaseJumpsByTheSampledNumbers) {
    seed(1, 100);
    TestWindow w = openBrowse();
    const int p = w.listItems(List);
    // A drag to 50 must find a full page from student 50 on; with 100 rows that needs a p below
    // about 50.
    ASSERT_LT(p, 50);
    EXPECT_EQ(w.thumb(List), 0);

    // With students 1 to 100 the hundred sampled numbers are 1 to 100 themselves, so position 50
    // leads to student 50.
    ASSERT_TRUE(w.dragThumb(List, 50));
    EXPECT_EQ(page(w), range(50, 50 + p - 1));
    EXPECT_EQ(w.highlighted(List), 1);
    EXPECT_EQ(w.thumb(List), 50);

    ASSERT_TRUE(w.dragThumb(List, 100));
    // No full page starts at 100, so the last page is shown with its bottom row highlighted: for p
    // = 10 it is 91 to 100.
    EXPECT_EQ(page(w), range(101 - p, 100));
    EXPECT_EQ(w.highlighted(List), p);
    EXPECT_EQ(w.thumb(List), 100);

    ASSERT_TRUE(w.dragThumb(List, 1));
    EXPECT_EQ(page(w), range(1, p));
    EXPECT_EQ(w.highlighted(List), 1);
    // The highlighted student 1 is at the first stop, for which the thumb rests at 0, not at the 1
    // it was dragged to.
    EXPECT_EQ(w.thumb(List), 0);
}

TEST(thumbEstimate, FirstStopAtOrAboveTheNumber) {
    std::array<std::int32_t, 100> stops{};
    // RangeStepStart must come before the calls to RangeStepNext, which hand out the stops in
    // turn; here they are 1, 2, 3 up to 100.
    RangeStepStart(1, 100);
    for (auto& s : stops) s = static_cast<std::int32_t>(RangeStepNext());
    // A number at or below the first stop gives 0, the top of the bar. Otherwise the result is the
    // stop's position counted from 1, and 101 when the number lies above every stop.
    EXPECT_EQ(thumbEstimate(stops, -5), 0);
    EXPECT_EQ(thumbEstimate(stops, 1), 0);
    EXPECT_EQ(thumbEstimate(stops, 2), 2);
    EXPECT_EQ(thumbEstimate(stops, 50), 50);
    EXPECT_EQ(thumbEstimate(stops, 100), 100);
    EXPECT_EQ(thumbEstimate(stops, 101), 101);

    RangeStepStart(1, 1000);  // stops 1, 11, 21, ...: 12 falls to the third
    for (auto& s : stops) s = static_cast<std::int32_t>(RangeStepNext());
    EXPECT_EQ(thumbEstimate(stops, 11), 2);
    EXPECT_EQ(thumbEstimate(stops, 12), 3);
}

// However narrow its column's contents, each header shows its whole text.
TEST_F(BrowseTest, EveryColumnShowsItsWholeHeader) {
    TestWindow w = openBrowse();
    // Reach through the window to the Qt header itself, as the test compares real column widths
    // with the width Qt asks for to show the header.
    const QHeaderView* header =
        w.impl()->controlByUse("?BROWSE:1")->list->view()->horizontalHeader();
    ASSERT_EQ(header->count(), 6);
    for (int i = 0; i < header->count(); ++i)
        EXPECT_GE(header->sectionSize(i), header->sectionSizeHint(i))
            << header->model()->headerData(i, Qt::Horizontal).toString().toStdString();
}

TEST_F(BrowseTest, ChoosingATabKeepsTheRowsAndTheHighlight) {
    seed(1, 5);
    TestWindow w = openBrowse();
    ASSERT_TRUE(w.clickRow(List, 3));
    ASSERT_TRUE(w.selectTab("?CURRENTTAB", 1));
    EXPECT_EQ(page(w), range(1, 5));
    EXPECT_EQ(w.highlighted(List), 3);
    ASSERT_TRUE(w.selectTab("?CURRENTTAB", 0));
    EXPECT_EQ(page(w), range(1, 5));
    EXPECT_EQ(w.highlighted(List), 3);
}

TEST_F(BrowseTest, TwoBrowsesKeepTheirOwnPages) {
    seed(1, 60);
    TestWindow first = openBrowse();
    TestWindow second = openBrowse();
    ASSERT_NE(first.impl(), second.impl());
    const int p = first.listItems(List);
    // Page and highlight are both moved in the second browse, so state shared between the two
    // would show in the first, which must stay on 1 to p and row 1.
    ASSERT_TRUE(second.press(List, Key::PageDown));
    ASSERT_TRUE(second.clickRow(List, 2));
    EXPECT_EQ(page(first), range(1, p));
    EXPECT_EQ(first.highlighted(List), 1);
    EXPECT_EQ(page(second), range(p + 1, 2 * p));
    EXPECT_EQ(second.highlighted(List), 2);
}

// The browse leaves its strand's count of users of the table as it found it,
// however the window closes, and closes the table only when it opened it.
TEST_F(BrowseTest, StudentOpenCountIsRestoredHoweverTheWindowCloses) {
    seed(1, 30);
    struct CloseCase {
        const char* name;
        // Also the expected result: a table that was open before the browse must be open after it,
        // and one the browse opened itself must be closed.
        bool alreadyOpen;
        std::function<void(TestWindow&)> close;
    };
    const CloseCase cases[] = {
        {"Exit", false, [](TestWindow& w) { ASSERT_TRUE(w.click("?CLOSE")); }},
        {"Exit with the table already open", true,
         [](TestWindow& w) { ASSERT_TRUE(w.click("?CLOSE")); }},
        {"close box", false, [](TestWindow& w) { ASSERT_TRUE(w.closeBox()); }},
        {"close box with the table already open", true,
         [](TestWindow& w) { ASSERT_TRUE(w.closeBox()); }},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The strand writes to this local record, so the window has to be closed and the strand
        // ended before the loop goes round.
        BrowseRun run;
        TestWindow w = openBrowse(run, c.alreadyOpen);
        ASSERT_TRUE(w);
        c.close(w);
        driver.runUntilIdle();
        // Checked before the counts, because countAfter stays at -1 until Brw_Students has
        // returned.
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.countAfter, run.countBefore);
        EXPECT_EQ(run.tableOpenAfter, c.alreadyOpen);
    }
}

TEST_F(BrowseTest, ReadErrorWarnsOnceAndClosesTheWindow) {
    seed(1, 30);
    BrowseRun run;
    TestWindow w = openBrowse(run);
    ASSERT_TRUE(w);
    // The first page is already loaded, so the browse notices the lost table only when Ctrl+End
    // makes it read again.
    testsupport::dropTable();
    ASSERT_TRUE(w.press(List, Key::CtrlEnd));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Record Retrieval Error");
    EXPECT_NE(driver.message().text.find("from the Student file.  Returning to previous window."),
              std::string::npos);
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    // Answering the message must not bring up a second one from another failed read while the
    // window closes.
    EXPECT_FALSE(driver.messageOpen());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.countAfter, run.countBefore);
    EXPECT_FALSE(run.tableOpenAfter);
}

// Another program stored a student number beyond the field (Big64): the
// browse says which and closes, rather than show it as student 1 and let
// Change and Delete reach that row.
TEST_F(BrowseTest, ANumberBeyondTheFieldIsReportedAndNeverShownAsAnother) {
    seed(1, 30);
    // 4294967297 is 2^32 + 1, so keeping only its low 32 bits would give 1, the number of a
    // student who exists.
    testsupport::storeWideStudents({{4294967297, "Big64"}});
    BrowseRun run;
    // The returned window is not used: the first page already meets the stored number, so the
    // message is up as soon as the driver is idle.
    openBrowse(run);
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Record Retrieval Error");
    EXPECT_EQ(driver.message().text,
              "Error: (The stored Studnum 4294967297 does not fit its field (-2147483648 to "
              "2147483647) (22003)) attempting to access a record from the Student file.  "
              "Returning to previous window.");
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    EXPECT_FALSE(driver.messageOpen());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.countAfter, run.countBefore);
    // The 30 seeded students and the wide one are all still there; reporting the number changes
    // nothing in the table.
    EXPECT_EQ(station->count(), 31);
    EXPECT_EQ(surnameOf(1), "Surname1");
}

// A taller window shows a longer page from the same first row and keeps the
// highlight; a shorter one drops rows at the bottom, the highlight with them.
TEST_F(BrowseTest, ResizingTheWindowRefillsThePageFromItsFirstRow) {
    seed(1, 100);
    TestWindow w = openBrowse();
    const int p = w.listItems(List);
    ASSERT_TRUE(w.press(List, Key::PageDown));
    ASSERT_TRUE(w.clickRow(List, 3));
    // After one page down this is p + 1, so a refill that went back to student 1 would be noticed.
    const int first = page(w).front();
    const int width = w.clientWidth(), height = w.clientHeight();

    ASSERT_TRUE(w.resize(width, height + 200));
    driver.runUntilIdle();
    const int taller = w.listItems(List);
    ASSERT_GT(taller, p);
    // For p = 10 and a taller page of 18 rows, the page is 11 to 28; rows are added below and row
    // 3 stays highlighted.
    EXPECT_EQ(page(w), range(first, first + taller - 1));
    EXPECT_EQ(w.highlighted(List), 3);
    EXPECT_TRUE(w.thumbVisible(List));

    // Highlight the bottom row, which the smaller window has no room for.
    ASSERT_TRUE(w.clickRow(List, taller));
    ASSERT_TRUE(w.resize(width, height));
    driver.runUntilIdle();
    EXPECT_EQ(page(w), range(first, first + p - 1));
    // The highlighted row was dropped, so the highlight lands on the last row that is left, row p.
    EXPECT_EQ(w.highlighted(List), p);
}
}  // namespace
}  // namespace browsetest
