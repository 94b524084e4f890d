/*
 * Defines the browse window and runs its event loop over a view of the Student table in primary
 * key order. The constructor ties the queue and tab text to the window, run opens it and alerts
 * the keys, and takeEvent sends each event on to the paging or record routines. Rows travel
 * between the queue buffer and the record buffer through RowToRecord and RecordToRow.
 */
#include "browse/brw_students.h"

#include <algorithm>

#include "browse/browse_procedure.h"
#include "procedure/globals.h"

using namespace platform;

const WindowDef BrwStudentsWindow = [] {
    WindowDef w;
    w.label = "QuickWindow";
    w.caption = "Browse the Student File";
    w.width = 358;
    w.height = 188;
    w.font = {"MS Sans Serif", 8, false};
    w.flags = WinMdiChild | WinCentered | WinSystemMenu;
    w.help = "Brw:Students";

    ControlDef sheet = control(ControlKind::Sheet, "?CURRENTTAB", "", 4, 4, 350, 162);
    sheet.children = {
        control(ControlKind::Tab, "", "Student Number", 0, 0, DefaultSize, DefaultSize),
        control(ControlKind::Tab, "", "By Name", 0, 0, DefaultSize, DefaultSize)};
    // The Controls enum numbers 1 to 7 follow the order in which controls are added here, from the
    // sheet to the help button; the two tabs are children of the sheet and have no number there. A
    // control inserted in between would break that match.
    w.controls.push_back(sheet);

    ControlDef list = control(ControlKind::List, "?BROWSE:1", "", 8, 20, 342, 124, "",
                              CtlImmediate | CtlVScroll | CtlHScroll);
    // The six columns stand in the order of the first six fields of StudentRow. Its seventh,
    // RowPosition, has no column and stays out of sight.
    list.format =
        "56L|M~Studnum~@n-13@80L|M~Surname~@s20@24L|M~Initials~@s6@100L|M~Address~@s40@"
        "100L|M~Birthdate~@d11@4L|M~Sex~@s1@";
    list.status = "Browsing Records";
    w.controls.push_back(list);

    w.controls.push_back(
        control(ControlKind::Button, "?INSERT:2", "&Insert", 245, 148, 34, 12, "", CtlBold));
    w.controls.push_back(
        control(ControlKind::Button, "?CHANGE:2", "&Change", 280, 148, 34, 12, "", CtlBold));
    w.controls.push_back(
        control(ControlKind::Button, "?DELETE:2", "&Delete", 316, 148, 34, 12, "", CtlBold));
    w.controls.push_back(
        control(ControlKind::Button, "?CLOSE", "E&xit", 301, 169, 34, 12, "", CtlBold));
    ControlDef help = control(ControlKind::Button, "?HELP", "", 338, 169, 15, 12);
    help.icon = "help";
    help.action = StdAction::Help;
    w.controls.push_back(help);
    return w;
}();

// The protocol receives the window's address and so depends on the window being declared before it
// in the class: members are built in declaration order, whatever this list says.
BrwStudents::BrwStudents()
    : window(BrwStudentsWindow), protocol(&window, true), view(Student(), STU_PrimaryKey) {
    window.bind(CURRENTTAB, &CurrentTab);
    window.bindList(BROWSE_1, BrowseQueue);
}

void BrwStudents::run() {
    protocol.openWindow();
    AddRows = true;
    RowCount = 0;
    // These are the four keys that OnAlertKey handles; a key added there has to be alerted here
    // too.
    for (int key : {KeyDoubleClick, KeyInsert, KeyDelete, KeyCtrlEnter})
        window.alert(BROWSE_1, key);
    while (window.accept()) takeEvent();
}

void BrwStudents::takeEvent() {
    switch (window.event()) {
        case EVENT_OpenWindow:
            // Whichever of OpenWindow and GainFocus comes first fills the page and sets the flag.
            // If focus came first, opening only selects the list.
            if (!WindowInitialized) {
                UpdateDisplay();
                WindowInitialized = true;
            }
            window.select(BROWSE_1);
            return;
        case EVENT_GainFocus:
            // Set before UpdateDisplay, since regaining focus asks for a refresh even when the
            // page is already built.
            ForceRefresh = true;
            UpdateDisplay();
            WindowInitialized = true;
            return;
        case EVENT_Sized:
            // The list now shows a different number of rows: read the page
            // again from its first row, keeping the highlighted one.
            if (!PageBuilt) return;
            RebuildPage(PageStart::SamePage);
            PostSelectionChange();
            return;
    }
    const int event = window.event();
    switch (window.field()) {
        case CURRENTTAB:
            if (event == EVENT_Accepted || event == EVENT_NewSelection ||
                event == EVENT_TabChanging || event == EVENT_Selected)
                UpdateDisplay();
            break;
        case BROWSE_1:
            switch (event) {
                case EVENT_NewSelection:
                    OnNewSelection();
                    break;
                case EVENT_ScrollUp:
                case EVENT_ScrollDown:
                case EVENT_PageUp:
                case EVENT_PageDown:
                case EVENT_ScrollTop:
                case EVENT_ScrollBottom:
                    OnScroll();
                    break;
                case EVENT_AlertKey:
                    OnAlertKey();
                    break;
                case EVENT_ScrollDrag:
                    OnThumbDrag();
                    break;
            }
            break;
        case INSERT_2:
            if (event == EVENT_Accepted) {
                // Runs before the action on purpose: InsertRow clears the record afterwards, while
                // DeleteRow removes the queue's current entry without naming an index.
                FetchHighlighted();
                InsertRow();
            }
            break;
        case CHANGE_2:
            if (event == EVENT_Accepted) {
                FetchHighlighted();
                ChangeRow();
            }
            break;
        case DELETE_2:
            if (event == EVENT_Accepted) {
                FetchHighlighted();
                DeleteRow();
            }
            break;
        case CLOSE:
            if (event == EVENT_Accepted) {
                FetchHighlighted();
                // BrowseResponse refers to protocol.response, so the outcome is in place before
                // the close is posted. The loop in run goes on until accept returns false.
                BrowseResponse = ResponseCancelled;
                window.post(EVENT_CloseWindow);
            }
            break;
        case HELP:
            if (event == EVENT_Accepted) FetchHighlighted();
            break;
    }
}

// Copies the six columns only; the entry's RowPosition is left behind, so this alone does not make
// the row current in the table.
void BrwStudents::RowToRecord() {
    copyStudentColumns(BrowseQueue.buffer, STU());
}

// The token comes from the view, not the record, so the view must still stand on the row that
// STU() holds. Only the queue's buffer is filled; storing it as an entry is left to the caller.
void BrwStudents::RecordToRow() {
    copyStudentColumns(STU(), BrowseQueue.buffer);
    BrowseQueue.buffer.RowPosition = view.position();
}

// A list too low for one whole row still shows one, so that paging can move.
int BrwStudents::pageSize() const {
    // A list reporting 0 items gives a page of 1, one reporting 12 gives 12.
    return std::max(1, window.listItems(BROWSE_1));
}

// All browse state lives in this local object, so each call starts afresh and cleans up on return.
void Brw_Students() {
    BrwStudents procedure;
    procedure.run();
}
