/*
 * Fills and scrolls the page of the browse. BrowseQueue holds at most a page of rows, each with
 * its position in the view. Every fill goes through ReadRows(), which is steered by RowsToRead,
 * ReadForward and AddRows and leaves in RowsToRead the number of rows it could not find.
 * RebuildPage() replaces the page, the scroll functions extend it at one end, and LocateOnKey()
 * starts it at the key in the record buffer. Scrolling ends in PostSelectionChange(), whose event
 * makes OnNewSelection() load the row, set the thumb and redraw.
 */
#include <algorithm>

#include "browse/browse_procedure.h"
#include "platform/errors.h"
#include "shared/range_step.h"
#include "shared/warnings.h"

using namespace platform;

void BrwStudents::UpdateDisplay() {
    SyncPage();
    window.setThumb(BROWSE_1, ThumbPosition);
    window.display();
    ForceRefresh = false;
}

// Takes one of three ways: a built page with no refresh pending only gets its highlighted row back
// into the record buffer, the first call fills from the start, and a refresh rereads the
// highlighted row and locates the page on its key.
void BrwStudents::SyncPage() {
    if (PageBuilt && !ForceRefresh) {
        if (RowCount > 0) {
            BrowseQueue.get(CurrentRow);
            RowToRecord();
        }
        return;
    }
    const bool firstBuild = !PageBuilt;
    PageBuilt = true;
    FetchHighlighted();
    ReopenView();
    if (firstBuild) {
        RebuildPage(PageStart::FromStart);
        PostSelectionChange();
    } else {
        LocateOnKey();
    }
    if (RowCount > 0) {
        BrowseQueue.get(CurrentRow);
        RowToRecord();
    }
    ComputeThumbStops();
}

void BrwStudents::FetchHighlighted() {
    if (RowCount == 0) return;
    CurrentRow = window.selected(BROWSE_1);
    BrowseQueue.get(CurrentRow);
    Student().watch();
    Student().reget(BrowseQueue.buffer.RowPosition);
}

void BrwStudents::ReopenView() {
    view.close();
    view.set();
    view.setFilter("");
    view.open();
}

void BrwStudents::LocateOnKey() {
    view.close();
    view.setFromBuffer();
    view.setFilter("");
    view.open();
    BrowseQueue.free();
    RowCount = 0;
    // Probes for one row from the key onwards without adding it to the queue. A row found brings
    // RowsToRead to 0 and the fill starts at it; with 50 the highest number, a search for 60
    // leaves it at 1 and the last page is shown.
    RowsToRead = 1;
    ReadForward = true;
    AddRows = false;
    ReadRows();
    RebuildPage(RowsToRead == 1 ? PageStart::LastPage : PageStart::FromLocatedRow);
    PostSelectionChange();
}

void BrwStudents::RebuildPage(PageStart start) {
    setCursor(Cursor::Wait);
    if (start == PageStart::FromLocatedRow) {
        TargetPosition = view.position();
        view.reset(TargetPosition);
    } else if (BrowseQueue.records() > 0) {
        if (!BrowseQueue.get(CurrentRow)) BrowseQueue.get(BrowseQueue.records());
        TargetPosition = BrowseQueue.buffer.RowPosition;
        BrowseQueue.get(1);
        view.reset(BrowseQueue.buffer.RowPosition);
    } else {
        TargetPosition.clear();
        ReopenView();
    }

    BrowseQueue.free();
    RowCount = 0;
    RowsToRead = pageSize();
    ReadForward = start != PageStart::LastPage;
    ReadRows();
    // With a page of 10 and only 4 rows from the first one to the table's end, RowsToRead is 6,
    // and the second pass adds up to 6 rows above them.
    if (!TargetPosition.blank() && RowsToRead > 0) {
        // The table ended before the page was full: complete it on the other side.
        if (RowCount == 0) ReopenView();
        ReadForward = !ReadForward;
        ReadRows();
    }

    if (RowCount > 0) {
        if (!TargetPosition.blank()) {
            // Stands if the target row did not come back into the page.
            CurrentRow = RowCount;
            for (int i = 1; i <= RowCount; ++i) {
                BrowseQueue.get(i);
                if (BrowseQueue.buffer.RowPosition.str() == TargetPosition.str()) {
                    CurrentRow = i;
                    break;
                }
            }
        } else {
            CurrentRow = start == PageStart::LastPage ? RowCount : 1;
        }
        window.setSelected(BROWSE_1, CurrentRow);
        BrowseQueue.get(CurrentRow);
        RowToRecord();
        window.setEnabled(CHANGE_2, true);
        window.setEnabled(DELETE_2, true);
    } else {
        STU().clear();
        CurrentRow = 0;
        window.setEnabled(CHANGE_2, false);
        window.setEnabled(DELETE_2, false);
    }
    setCursor(Cursor::Normal);
}

void BrwStudents::readError() {
    ReadFailed = true;
    RaiseWarning(35, "Student");
    window.post(EVENT_CloseWindow);
}

void BrwStudents::ReadRows() {
    if (ReadFailed) return;
    if (RowCount > 0) {
        // Continues from the edge row of the page. The extra next() reads that row again and its
        // result is dropped, so the loop starts with the neighbour.
        BrowseQueue.get(ReadForward ? BrowseQueue.records() : 1);
        view.reset(BrowseQueue.buffer.RowPosition);
        view.next();
        if (errorCode() != NoError && errorCode() != ErrNoRow) return readError();
    }
    const int page = pageSize();
    while (RowsToRead > 0) {
        if (ReadForward)
            view.next();
        else
            view.previous();
        if (errorCode() == ErrNoRow) break;
        if (errorCode() != NoError) return readError();
        if (AddRows) {
            // A list made lower since the last fill drops every row beyond its page.
            while (RowCount > 0 && RowCount >= page) {
                BrowseQueue.get(ReadForward ? 1 : BrowseQueue.records());
                BrowseQueue.remove();
                --RowCount;
            }
            RecordToRow();
            if (ReadForward)
                BrowseQueue.add();
            else
                BrowseQueue.add(1);
            ++RowCount;
        }
        --RowsToRead;
    }
    // The probe in LocateOnKey() turns adding off for one call only.
    AddRows = true;
}

void BrwStudents::OnScroll() {
    if (RowCount == 0) return;
    switch (window.event()) {
        case EVENT_ScrollUp:
        case EVENT_ScrollDown:
            ScrollOneRow();
            break;
        case EVENT_PageUp:
        case EVENT_PageDown:
            ScrollOnePage();
            break;
        default:
            ScrollToEnd();
            break;
    }
    window.setSelected(BROWSE_1, CurrentRow);
    PostSelectionChange();
}

void BrwStudents::ScrollOneRow() {
    const bool up = window.event() == EVENT_ScrollUp;
    if (up && CurrentRow > 1) {
        --CurrentRow;
    } else if (!up && CurrentRow < RowCount) {
        ++CurrentRow;
    } else {
        // At the edge of a full page ReadRows() drops the row at the far end, so the rows move and
        // CurrentRow stays.
        RowsToRead = 1;
        ReadForward = !up;
        ReadRows();
    }
}

void BrwStudents::ScrollOnePage() {
    const bool up = window.event() == EVENT_PageUp;
    RowsToRead = pageSize();
    ReadForward = !up;
    ReadRows();
    // A short read moves the highlight by the missing rows: if only 3 of 10 rows were found above
    // and row 9 was highlighted, 7 are missing and row 2 is next.
    if (RowsToRead > 0) {
        if (up)
            CurrentRow = std::max(1, CurrentRow - RowsToRead);
        else
            CurrentRow = std::min(RowCount, CurrentRow + RowsToRead);
    }
}

void BrwStudents::ScrollToEnd() {
    const bool top = window.event() == EVENT_ScrollTop;
    BrowseQueue.free();
    RowCount = 0;
    ReopenView();
    RowsToRead = pageSize();
    ReadForward = top;
    ReadRows();
    CurrentRow = top ? 1 : RowCount;
}

void BrwStudents::OnThumbDrag() {
    const int p = window.thumb(BROWSE_1);
    if (p <= 1) {
        window.post(EVENT_ScrollTop, BROWSE_1);
    } else if (p >= 100) {
        window.post(EVENT_ScrollBottom, BROWSE_1);
    } else {
        // Stop p sits at index p - 1, the same pairing that thumbEstimate() uses.
        STU().Studnum = ThumbStops[p - 1];
        LocateOnKey();
    }
}

void BrwStudents::OnNewSelection() {
    if (keyCode() == KeyRightButton) return popupMenu();
    SelectionPosted = false;
    if (RowCount == 0) return;
    CurrentRow = window.selected(BROWSE_1);
    BrowseQueue.get(CurrentRow);
    RowToRecord();
    if (RowCount == pageSize()) {
        if (!window.vScroll(BROWSE_1)) window.setVScroll(BROWSE_1, true);
        ThumbPosition = thumbEstimate(ThumbStops, STU().Studnum);
    } else if (window.vScroll(BROWSE_1)) {
        window.setVScroll(BROWSE_1, false);
    }
    UpdateDisplay();
}

// With stops 10, 20 and so on to 1000, the number 25 gives 3, 10 or less gives 0, and 1001 gives
// 101.
std::uint8_t thumbEstimate(const std::array<std::int32_t, 100>& stops, std::int32_t studnum) {
    for (int i = 1; i <= 100; ++i)
        if (stops[i - 1] >= studnum) return i == 1 ? 0 : i;
    return 101;
}

bool BrwStudents::readEdgeRow(bool forward, std::int32_t& studnum) {
    ReopenView();
    if (forward)
        view.next();
    else
        view.previous();
    if (errorCode() == ErrNoRow) return false;
    if (errorCode() != NoError) {
        readError();
        return false;
    }
    studnum = STU().Studnum;
    return true;
}

// Keeps the old stops when the table is empty. Its reads move the view and leave the lowest
// student in the record buffer, until SyncPage() or the next selection event loads the highlighted
// row again.
void BrwStudents::ComputeThumbStops() {
    if (ReadFailed) return;
    std::int32_t high = 0, low = 0;
    if (!readEdgeRow(false, high) || !readEdgeRow(true, low)) return;
    RangeStepStart(low, high);
    for (std::int32_t& stop : ThumbStops) stop = static_cast<std::int32_t>(RangeStepNext());
}

void BrwStudents::PostSelectionChange() {
    if (SelectionPosted) return;
    SelectionPosted = true;
    window.post(EVENT_NewSelection, BROWSE_1);
}
