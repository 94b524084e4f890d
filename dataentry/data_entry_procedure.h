#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "data/student.h"
#include "platform/errors.h"
#include "platform/fields.h"
#include "platform/queue.h"
#include "platform/tables/table.h"
#include "platform/windows/window.h"
#include "procedure/protocol.h"

// One row read from the current statement's result, with its position token in Student.
using FetchedRow = StudentRow;

extern const platform::WindowDef DataEntryWindow;

// The state and routines of one call of Win_DataEntry.
class WinDataEntry {
public:
    WinDataEntry();
    void run();

    enum Controls : int {
        STRING1 = 1,
        BUTTON10 = 2,
        STU_SURNAME = 3,
        STU_SURNAME_PROMPT = 4,
        STU_INITIALS = 5,
        STU_INITIALS_PROMPT = 6,
        STU_ADDRESS = 7,
        STU_ADDRESS_PROMPT = 8,
        STU_SEX = 9,
        PREVIOUS = 10,
        LOC_SQLSTATEMENT = 11,
        CHANGE = 12,
        NEXT = 13,
        ADD = 14,
        DELETE = 15,
        EXECSQL = 16,
        SQL = 17,
        SAVE = 18,
        EXIT = 19,
        STU_SEX_PROMPT = 20,
    };
    enum Actions : std::uint8_t { NoAction = 0, AddAction = 1, ChangeAction = 2, DeleteAction = 3 };
    // What the SQL box and its statement hold at most.
    static constexpr int StatementLength = 2047;

private:
    // Window, event loop, row list and navigation.
    void takeEvent();
    void Previous();
    void Next();
    void ShowRow();
    void FetchPage();
    void StoreRow();
    void UpdateListRow();
    void refresh();

    // Statements.
    void StartUp();
    // With freshList the list is emptied once the statement has run. With a
    // condition, the statement is the query built from it, read in the key's
    // order.
    void RunStatement(bool freshList = false, const std::string& condition = {},
                      int key = STU_PrimaryKey);
    void ExecuteQuery();
    void PrepareQuery();
    bool NextStudentNumber();
    void reportStatementFailure();
    void refuseLongStatement();

    // Row actions and save.
    void AddRow();
    void ChangeRow();
    void DeleteRow();
    void armOnShownRow(Actions action);
    // afterStatement: called for a typed UPDATE or DELETE that has already run.
    void SaveAction(bool afterStatement = false);
    bool carryOut();
    bool refused(const char* operation, int error);
    bool unread(const char* operation);
    void rearm(const StudentRecord& now, const platform::HeldRow& row);
    void disarm();
    void addWithFreshNumber();
    void removeFromList(const std::string& position);
    void rewriteInList(const std::string& position);
    void rereadShownRow();

    // Built in this order and disposed of in reverse: the protocol's return
    // step closes the window and the table, then the window object goes, and
    // last the list and the statement buffer.
    platform::Queue<FetchedRow> FetchedRows;
    platform::Text<StatementLength> LOC_SQLStatement;
    platform::Window window;
    WindowProcedure protocol;

    std::int32_t ShownRow = 0;
    Actions PendingAction = NoAction;
    std::uint8_t WhereStarted = 0;
    // The row that Change or Delete re-read: as the list showed it, as the
    // re-read found it, whether that is the row listed, and with the table's
    // change detection, for Save whatever is read meanwhile.
    FetchedRow ArmedEntry;
    StudentRecord ArmedRead;
    bool ArmedAsListed = false;
    platform::HeldRow ArmedRow;
    std::optional<platform::SavedError> ArmedFailure;
    bool& WindowInitialized = protocol.windowInitialized;
};
