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

}  // namespace

void WinDataEntry::StartUp() {
    LOC_SQLStatement = "Select * from Student";
    RunStatement();
}

void WinDataEntry::RunStatement(bool freshList, const std::string& condition, int key) {
    if (condition.empty())
        Student().setSQL(LOC_SQLStatement);
    else
        Student().setQuery(key, condition);
    const std::string verb = verbOf(LOC_SQLStatement);
    if (errorCode() != NoError) {
        // The list, the row shown and the statement stay as they were; the
        // user learns why nothing came, or why nothing was changed, and no
        // save step follows a change that did not happen.
        if (verb == "UPDATE" || verb == "DELETE")
            RaiseWarning(31, verb == "UPDATE" ? "Put" : "Delete", "Student");
        else
            reportStatementFailure();
    } else {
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
// statement ends it. A typed statement that does not fit is run neither cut nor
// at all.
void WinDataEntry::ExecuteQuery() {
    disarm();
    if (characterCount(window.text(LOC_SQLSTATEMENT)) > StatementLength)
        return refuseLongStatement();
    if (verbOf(LOC_SQLStatement) != "SELECT") return RunStatement();
    // Each build stands on the entries alone: joined to nothing the box held.
    WhereStarted = 0;
    std::string condition;
    bool unwritten = false;
    auto clause = [&](const char* column, const TextField& value) {
        if (WhereStarted) condition += " And ";
        // Each value a literal of the data source's own, so that nothing typed
        // changes the statement.
        condition += std::string(column) + " Like " + Student().likePattern(value);
        unwritten = unwritten || errorCode() != NoError;
        WhereStarted = 1;
    };
    const StudentRecord& r = STU();
    if (!r.Surname.blank()) clause("Surname", r.Surname);
    if (!r.Initials.blank()) clause("Initials", r.Initials);
    if (!r.Address.blank()) clause("Address", r.Address);
    if (unwritten) return reportStatementFailure();
    if (condition.empty()) return RunStatement(true);
    // Three values at their widest, every character written out, stay far
    // below the statement's length: a build needs no check of its own.
    LOC_SQLStatement = "Select * From Student Where " + condition;
    // Listed in the order of the names when one is looked for, so that their
    // index finds each page where the last one ended; in student numbers
    // otherwise, whose key no row lacks.
    RunStatement(true, condition, r.Surname.blank() ? STU_PrimaryKey : STU_StudentNames);
}

void WinDataEntry::PrepareQuery() {
    // The entries are about to hold patterns, no longer a row's values.
    disarm();
    STU().clear();
    window.select(STU_SURNAME);
    refresh();
    window.setVisible(EXECSQL, true);
    window.setVisible(LOC_SQLSTATEMENT, true);
}

// False, with the error of the read that failed: a number left from an
// earlier read, or none, would be a number made up.
bool WinDataEntry::NextStudentNumber() {
    // After the first time it is already open.
    DUMMY().open(ReadWriteDenyWrite);
    if (errorCode() != NoError && errorCode() != ErrAlreadyOpen) return false;
    DUMMY().setSQL("Select MAX(Studnum) + 1 from Student");
    if (errorCode() != NoError) return false;
    DUMMY().next();
    if (errorCode() != NoError) return false;
    // An empty table has no maximum; its first student is number 1.
    STU().Studnum = DUM().Studnum != 0 ? DUM().Studnum : 1;
    return true;
}

void WinDataEntry::reportStatementFailure() {
    message(ErrorText(), "SQL Statement Error", Icon::Exclamation, BtnOK, BtnOK);
}

void WinDataEntry::refuseLongStatement() {
    message("The statement is longer than " + std::to_string(StatementLength) +
                " characters, so it was not run.",
            "SQL Statement Error", Icon::Exclamation, BtnOK, BtnOK);
}
