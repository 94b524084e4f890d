/*
 * Hands insert, change and delete requests to UpdateStudent, then brings the page back in line
 * with the table. Alert keys and the popup menu only post Accepted to a button, so they take the
 * same route through takeEvent as a click, including its fetch of the highlighted row.
 */
#include "browse/browse_procedure.h"
#include "form/update_student.h"
#include "procedure/globals.h"

using namespace platform;

void BrwStudents::CallUpdateForm() {
    // The view is closed before the form runs and reopened only after the response has been
    // copied.
    view.close();
    CallRequest() = ActionRequest;
    UpdateStudent();
    BrowseResponse = CallResponse();
    ReopenView();
}

void BrwStudents::InsertRow() {
    // Without both clears the form would start an insert from the row last read.
    Student().clearCurrent();
    STU().clear();
    ActionRequest = RequestInsert;
    CallUpdateForm();
    afterForm();
}

void BrwStudents::ChangeRow() {
    ActionRequest = RequestChange;
    CallUpdateForm();
    afterForm();
}

// The page follows an insert or a change: it starts at the row the form left
// in the record buffer; after a cancel it is read again from the same first row.
void BrwStudents::afterForm() {
    if (CallResponse() == ResponseCompleted)
        LocateOnKey();
    else
        RebuildPage(PageStart::SamePage);
    Finish();
}

void BrwStudents::DeleteRow() {
    ActionRequest = RequestDelete;
    CallUpdateForm();
    if (CallResponse() == ResponseCompleted) {
        // The entry and its count go together, so RowCount still matches the queue when the page
        // is rebuilt.
        BrowseQueue.remove();
        --RowCount;
    }
    RebuildPage(PageStart::SamePage);
    Finish();
}

void BrwStudents::Finish() {
    ComputeThumbStops();
    PostSelectionChange();
    window.select(BROWSE_1);
    // ActionRequest refers to protocol.request, so the form's request must not outlast the action.
    ActionRequest = EntryRequest;
    UpdateDisplay();
}

void BrwStudents::OnAlertKey() {
    const int key = keyCode();
    if (RowCount > 0) {
        switch (key) {
            case KeyDoubleClick:
                window.post(EVENT_Accepted, CHANGE_2);
                RowToRecord();
                break;
            case KeyInsert:
                window.post(EVENT_Accepted, INSERT_2);
                break;
            case KeyDelete:
                window.post(EVENT_Accepted, DELETE_2);
                break;
            case KeyCtrlEnter:
                window.post(EVENT_Accepted, CHANGE_2);
                break;
        }
    } else if (key == KeyInsert) {
        window.post(EVENT_Accepted, INSERT_2);
    }
    PostSelectionChange();
}

void BrwStudents::popupMenu() {
    SelectionPosted = false;
    MenuText.clear();
    // Both texts keep the same three positions, so results 1 to 3 map alike; any other result
    // posts nothing.
    MenuText = RowCount > 0 ? "&Insert|&Change|&Delete" : "&Insert|~&Change|~&Delete";
    switch (popup(MenuText)) {
        case 1:
            window.post(EVENT_Accepted, INSERT_2);
            break;
        case 2:
            window.post(EVENT_Accepted, CHANGE_2);
            break;
        case 3:
            window.post(EVENT_Accepted, DELETE_2);
            break;
    }
}
