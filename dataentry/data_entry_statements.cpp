#include "dataentry/data_entry_procedure.h"
#include "dataentry/dummy.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/tables/table.h"
#include "shared/warnings.h"

using namespace platform;

namespace {

std::string verbOf(const std::string& statement) {
    return upper(sub(statement, 1, 6));
}

// A typed value inside a string literal: every single quote doubled.
std::string literal(const std::string& value) {
    std::string out;
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

}  // namespace

void WinDataEntry::StartUp() {
    LOC_SQLStatement = "Select * from Student";
    RunStatement();
}

void WinDataEntry::RunStatement(bool freshList) {
    Student().setSQL(LOC_SQLStatement);
    if (errorCode() != NoError) {
        // The list stays as it was; the user learns why nothing came.
        reportStatementFailure();
    } else {
        const std::string verb = verbOf(LOC_SQLStatement);
        if (verb == "SELECT") {
            if (freshList) {
                FetchedRows.free();
                ShownRow = 0;
            }
            FetchPage();
        } else if (verb == "UPDATE") {
            PendingAction = ChangeAction;
            SaveAction(true);
        } else if (verb == "DELETE") {
            PendingAction = DeleteAction;
            SaveAction(true);
        }
    }
    window.setVisible(EXECSQL, false);
    refresh();
}

// The result being replaced needs no restart of its own: setting the new
// statement ends it.
void WinDataEntry::ExecuteQuery() {
    if (verbOf(LOC_SQLStatement) != "SELECT") return RunStatement();
    const char* const start = "Select * From Student Where";
    auto append = [this](const std::string& text) {
        LOC_SQLStatement = clip(LOC_SQLStatement.str()) + text;
    };
    // A clause after the first is joined to it; the surname always starts afresh.
    auto clause = [&](const char* opening, const TextField& value, bool joined) {
        if (!joined)
            LOC_SQLStatement = start;
        else
            append(" And");
        append(opening + literal(value) + "'");
    };
    const StudentRecord& r = STU();
    if (!r.Surname.blank()) {
        clause(" Surname Like '", r.Surname, false);
        WhereStarted = 1;
    }
    if (!r.Initials.blank()) {
        clause(" Initials Like '", r.Initials, WhereStarted != 0);
        WhereStarted = 1;
    }
    if (!r.Address.blank()) clause(" Address Like '", r.Address, WhereStarted != 0);
    RunStatement(true);
}

void WinDataEntry::PrepareQuery() {
    STU().clear();
    window.select(STU_SURNAME);
    refresh();
    window.setVisible(EXECSQL, true);
    window.setVisible(LOC_SQLSTATEMENT, true);
}

void WinDataEntry::NextStudentNumber() {
    // Not tested: after the first time it is already open.
    DUMMY().open(ReadWriteDenyWrite);
    DUMMY().setSQL("Select MAX(Studnum) + 1 from Student");
    DUMMY().next();
    // An empty table has no maximum; its first student is number 1.
    STU().Studnum = DUM().Studnum != 0 ? DUM().Studnum : 1;
}

void WinDataEntry::reportStatementFailure() {
    message(ErrorText(), "SQL Statement Error", Icon::Exclamation, BtnOK, BtnOK);
}
