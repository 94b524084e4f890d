#include "dataentry/data_entry_procedure.h"
#include "platform/errors.h"
#include "platform/tables/table.h"
#include "shared/warnings.h"

using namespace platform;

namespace {

// Numbers drawn for one add: another station may take each before it is used.
constexpr int AddAttempts = 5;

}  // namespace

void WinDataEntry::AddRow() {
    PendingAction = AddAction;
    STU().clear();
    refresh();
    window.setEnabled(CHANGE, false);
    window.setEnabled(DELETE, false);
    window.setVisible(SAVE, true);
    window.select(STU_SURNAME);
}

void WinDataEntry::ChangeRow() {
    PendingAction = ChangeAction;
    Student().reget(FetchedRows.buffer.RowPosition);
    window.setEnabled(ADD, false);
    window.setEnabled(DELETE, false);
    window.setVisible(SAVE, true);
    window.select(STU_SURNAME);
}

void WinDataEntry::DeleteRow() {
    PendingAction = DeleteAction;
    Student().reget(FetchedRows.buffer.RowPosition);
    window.setVisible(SAVE, true);
}

void WinDataEntry::SaveAction(bool afterStatement) {
    if (afterStatement) {
        // The typed statement has left no row current, so the table part of
        // the save changes nothing, as meant; what the list shows is then
        // brought in line with the table.
        if (PendingAction == ChangeAction)
            Student().put();
        else
            Student().remove();
        rereadShownRow();
    } else if (!saveToTable()) {
        // Armed as before, the typed values still in the entries: Save can be
        // pressed again.
        window.select(STU_SURNAME);
        return;
    }
    window.display();
    window.select(STU_SURNAME);
    PendingAction = NoAction;
    window.setEnabled(ADD, true);
    window.setEnabled(DELETE, true);
    window.setEnabled(CHANGE, true);
    window.setVisible(SAVE, false);
    refresh();
}

// Carries out the armed action on the table and then on the list; a failure
// changes neither the list nor the entries and is reported.
bool WinDataEntry::saveToTable() {
    switch (PendingAction) {
        case AddAction:
            addWithFreshNumber();
            if (errorCode() != NoError) {
                RaiseWarning(14);
                return false;
            }
            StoreRow();
            return true;
        case ChangeAction:
            Student().put();
            if (errorCode() != NoError) {
                RaiseWarning(31, "Put", "Student");
                return false;
            }
            UpdateListRow();
            return true;
        case DeleteAction: {
            const std::string position = Student().position();
            Student().remove();
            if (errorCode() != NoError) {
                RaiseWarning(31, "Delete", "Student");
                return false;
            }
            removeFromList(position);
            ShownRow = 1;
            ShowRow();
            return true;
        }
    }
    return true;
}

// Two stations can be handed the same number: the one whose add meets the
// other's row draws again.
void WinDataEntry::addWithFreshNumber() {
    for (int attempt = 0; attempt < AddAttempts; ++attempt) {
        NextStudentNumber();
        Student().add();
        if (errorCode() != ErrDuplicateKey) return;
    }
}

// Every entry of the deleted row leaves the list, wherever the user has
// moved since Delete was pressed.
void WinDataEntry::removeFromList(const std::string& position) {
    for (int n = FetchedRows.records(); n >= 1; --n) {
        FetchedRows.get(n);
        if (FetchedRows.buffer.RowPosition.str() == position) FetchedRows.remove();
    }
}

// After a typed UPDATE or DELETE: the shown row as the table now holds it,
// or, when the statement removed it, out of the list with the first row shown.
void WinDataEntry::rereadShownRow() {
    if (FetchedRows.pointer() == 0) return;
    Student().reget(FetchedRows.buffer.RowPosition);
    if (errorCode() == NoError) {
        UpdateListRow();
    } else if (errorCode() == ErrNoRow) {
        FetchedRows.remove();
        ShownRow = 1;
        ShowRow();
    }
}
