#include "dataentry/data_entry_procedure.h"
#include "platform/errors.h"
#include "platform/tables/table.h"
#include "shared/warnings.h"

using namespace platform;

namespace {

// Numbers drawn for one add: another station may take each before it is used.
constexpr int AddAttempts = 5;

// A record's text ends at its first NUL: a statement's rows that stop there
// list the student that a re-read, which keeps what follows, finds.
std::string_view asRecordText(const std::string& text) {
    return std::string_view(text).substr(0, text.find('\0'));
}

// The row as listed, in every column: a row that another station has
// changed since, or whose number it has given to another student (twins
// alike in their names, say), is not the one the user chose.
bool asListed(const StudentRecord& read, const FetchedRow& listed) {
    const auto same = [](const auto& a, const auto& b) {
        return asRecordText(a.str()) == asRecordText(b.str());
    };
    return read.Studnum == listed.Studnum && same(read.Surname, listed.Surname) &&
           same(read.Initials, listed.Initials) && same(read.Address, listed.Address) &&
           same(read.Birthdate, listed.Birthdate) && same(read.Sex, listed.Sex);
}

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
    armOnShownRow(ChangeAction);
    window.setEnabled(ADD, false);
    window.setEnabled(DELETE, false);
    window.setVisible(SAVE, true);
    window.select(STU_SURNAME);
}

void WinDataEntry::DeleteRow() {
    armOnShownRow(DeleteAction);
    window.setVisible(SAVE, true);
}

// Re-reads the row last shown with change detection armed, and keeps it with
// the action: Save reaches that row, and only as re-read, whatever the window
// reads in between. The entries then show the row as re-read, which is what
// Save writes where nothing is typed over it.
void WinDataEntry::armOnShownRow(Actions action) {
    PendingAction = action;
    // The list's current entry is the row shown (a row just added is one, apart
    // from the count Next goes on from). With none (the list emptied) the
    // list's buffer still holds the last row it read, which may be any
    // student: there is none to re-read, and Save is refused.
    const bool shown = FetchedRows.pointer() != 0 && FetchedRows.get(FetchedRows.pointer());
    ArmedEntry = shown ? FetchedRows.buffer : FetchedRow{};
    Student().watch();
    if (shown)
        Student().reget(ArmedEntry.RowPosition);
    else
        Student().clearCurrent();
    // What kept the row from being read (a damaged database file) is what
    // Save tells, not that no row was current.
    ArmedFailure.reset();
    if (errorCode() != NoError && errorCode() != ErrNoRow) ArmedFailure = saveError();
    const bool reread = shown && errorCode() == NoError;
    ArmedAsListed = reread && asListed(STU(), ArmedEntry);
    ArmedRead = STU();
    ArmedRow = Student().hold();
    if (reread) refresh();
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
    } else if (!carryOut()) {
        // Armed as before, the typed values still in the entries: Save can be
        // pressed again, or another action armed in its place.
        window.setEnabled(ADD, true);
        window.setEnabled(DELETE, true);
        window.setEnabled(CHANGE, true);
        window.select(STU_SURNAME);
        return;
    }
    window.display();
    window.select(STU_SURNAME);
    disarm();
    refresh();
}

void WinDataEntry::disarm() {
    PendingAction = NoAction;
    ArmedRow = {};
    ArmedFailure.reset();
    window.setEnabled(ADD, true);
    window.setEnabled(DELETE, true);
    window.setEnabled(CHANGE, true);
    window.setVisible(SAVE, false);
}

// Carries out the armed action on the table and then on the list; a failure
// changes neither the list nor the entries and is reported. False while the
// action stays armed.
bool WinDataEntry::carryOut() {
    switch (PendingAction) {
        case AddAction:
            addWithFreshNumber();
            if (errorCode() != NoError) {
                RaiseWarning(14);
                return false;
            }
            StoreRow();
            return true;
        case ChangeAction: {
            if (ArmedFailure) return unread("Put");
            if (!ArmedAsListed) return refused("Put", ErrRowChanged);
            // Neither is on the window: they stay the row's own, whichever row
            // the entries have shown since.
            STU().Studnum = ArmedRead.Studnum;
            STU().Birthdate = ArmedRead.Birthdate;
            Student().takeUp(ArmedRow);
            Student().put();
            if (errorCode() != NoError) return refused("Put", errorCode());
            // The row changed stays on the window while it is the entry shown
            // (a row just added is not the one Next goes on from).
            const int current = FetchedRows.pointer();
            const bool stillShown = current != 0 && FetchedRows.buffer.RowPosition.str() ==
                                                        ArmedEntry.RowPosition.str();
            rewriteInList(ArmedEntry.RowPosition);
            if (stillShown)
                FetchedRows.get(current);
            else
                ShowRow();
            return true;
        }
        case DeleteAction:
            if (ArmedFailure) return unread("Delete");
            if (!ArmedAsListed) return refused("Delete", ErrRowChanged);
            Student().takeUp(ArmedRow);
            Student().remove();
            if (errorCode() != NoError) return refused("Delete", errorCode());
            removeFromList(ArmedEntry.RowPosition);
            ShownRow = 1;
            ShowRow();
            return true;
        case NoAction:
            // Save shows only while an action is armed: nothing to carry out.
            break;
    }
    return true;
}

// A save refused. The row gone, or its number given to another student
// (the one listed is found under another number), it leaves the list, which
// then shows its first row, and the action goes with it (33). Changed by
// another station, its list entries show it as it now is and the action stays
// armed on it, with what the user typed kept (89). What went otherwise (a
// lost connection) leaves all as it was.
bool WinDataEntry::refused(const char* operation, int error) {
    if (error != ErrRowChanged && error != ErrNoRow) {
        RaiseWarning(31, operation, "Student");
        return false;
    }
    const StudentRecord typed = STU();
    Student().watch();
    Student().reget(ArmedEntry.RowPosition);
    bool gone = errorCode() == ErrNoRow;
    const StudentRecord now = STU();
    const HeldRow nowHeld = Student().hold();
    if (errorCode() == NoError && !asListed(now, ArmedEntry)) {
        copyStudentColumns(ArmedEntry, STU());
        gone = Student().elsewhere();
    }
    STU() = typed;
    if (errorCode() != NoError && errorCode() != ErrNoRow) {
        RaiseWarning(31, operation, "Student");
        return false;
    }
    setError(gone ? ErrNoRow : ErrRowChanged);
    RaiseWarning(31, operation, "Student");
    if (!gone) {
        rearm(now, nowHeld);
        return false;
    }
    removeFromList(ArmedEntry.RowPosition);
    ShownRow = 1;
    ShowRow();
    return true;
}

// The row could not be read when the action was armed: Save tells why and
// puts the action away, the list as it was; arming it again reads the row again.
bool WinDataEntry::unread(const char* operation) {
    restoreError(*ArmedFailure);
    RaiseWarning(31, operation, "Student");
    return true;
}

// Armed again on the row as it now is, which its list entries take. Shown,
// its entries show it too, but for what the user typed over the row first
// re-read.
void WinDataEntry::rearm(const StudentRecord& now, const HeldRow& row) {
    const int current = FetchedRows.pointer();
    const bool shown = current != 0 && FetchedRows.get(current) &&
                       FetchedRows.buffer.RowPosition.str() == ArmedEntry.RowPosition.str();
    const StudentRecord typed = STU();
    STU() = now;
    rewriteInList(ArmedEntry.RowPosition);
    if (current != 0) FetchedRows.get(current);
    if (shown) {
        const auto keepTyped = [](TextField& field, const TextField& typedField,
                                  const TextField& first) {
            if (typedField.str() != first.str()) field = typedField;
        };
        keepTyped(STU().Surname, typed.Surname, ArmedRead.Surname);
        keepTyped(STU().Initials, typed.Initials, ArmedRead.Initials);
        keepTyped(STU().Address, typed.Address, ArmedRead.Address);
        keepTyped(STU().Sex, typed.Sex, ArmedRead.Sex);
    } else {
        STU() = typed;
    }
    copyStudentColumns(now, ArmedEntry);
    ArmedRead = now;
    ArmedAsListed = true;
    ArmedRow = row;
    refresh();
}

// Two stations can be handed the same number: the one whose add meets the
// other's row draws again.
void WinDataEntry::addWithFreshNumber() {
    for (int attempt = 0; attempt < AddAttempts; ++attempt) {
        if (!NextStudentNumber()) return;
        Student().add();
        if (errorCode() != ErrDuplicateKey) return;
    }
}

// Every entry of the row leaves the list, wherever the user has moved since
// the action was armed.
void WinDataEntry::removeFromList(const std::string& position) {
    for (int n = FetchedRows.records(); n >= 1; --n) {
        FetchedRows.get(n);
        if (FetchedRows.buffer.RowPosition.str() == position) FetchedRows.remove();
    }
}

// Every entry of the row takes the values written.
void WinDataEntry::rewriteInList(const std::string& position) {
    for (int n = 1; n <= FetchedRows.records(); ++n) {
        FetchedRows.get(n);
        if (FetchedRows.buffer.RowPosition.str() == position) UpdateListRow();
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
