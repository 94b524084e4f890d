/*
 * Lays out the data-entry window and drives its event loop and row navigation. run() opens the
 * window, executes the start-up query, then passes events to takeEvent() until accept() returns
 * false. Rows read from the Student result are appended to FetchedRows a page at a time; ShownRow
 * is the one-based number of the entry on screen, 0 when there is none. The entry controls are
 * bound to the STU() buffer, which table reads fill as well, so after a fetch ShowRow() has to
 * copy the shown entry back from the list.
 */
#include "dataentry/win_data_entry.h"

#include <algorithm>

#include "dataentry/data_entry_procedure.h"
#include "platform/errors.h"
#include "platform/tables/table.h"
#include "viewer/view_ascii.h"

using namespace platform;

namespace {

// Upper limit of rows read by one FetchPage() call; the rest of a longer result is read when
// Next() reaches the end of the list.
constexpr int PageRows = 50;

ControlDef button(const char* use, const char* text, int x, int y, int width, int height,
                  ButtonKey key = ButtonKey::None) {
    ControlDef c = control(ControlKind::Button, use, text, x, y, width, height, "", CtlBold);
    c.key = key;
    return c;
}

}  // namespace

// The order of the controls matters: each one's place, counted from 1, equals its number in
// WinDataEntry::Controls, from STRING1 = 1 to STU_SEX_PROMPT = 20. A control inserted or moved
// here needs the enum changed with it.
const WindowDef DataEntryWindow = [] {
    WindowDef w;
    w.label = "Window";
    w.caption = "Caption";
    w.width = 309;
    w.height = 166;
    w.font = {"MS Sans Serif", 8, false};
    w.flags = WinSystemMenu;
    w.help = "Win:DataEntry";

    const ControlKind entry = ControlKind::Entry, prompt = ControlKind::Prompt;
    w.controls = {
        control(ControlKind::String, "?STRING1", "THis is the SQL statement Result from Query", 161,
                2),
        control(ControlKind::Button, "?BUTTON10", "View Ascii Information", 36, 10),
        control(entry, "?STU:SURNAME", "", 38, 39, DefaultSize, DefaultSize, "s20"),
        control(prompt, "?STU:SURNAME:PROMPT", "Surname:", 7, 40),
        control(entry, "?STU:INITIALS", "", 38, 54, DefaultSize, DefaultSize, "s6", CtlUpper),
        control(prompt, "?STU:INITIALS:PROMPT", "Initials:", 16, 54),
        control(entry, "?STU:ADDRESS", "", 38, 68, DefaultSize, DefaultSize, "s40"),
        control(prompt, "?STU:ADDRESS:PROMPT", "Address:", 10, 68),
        control(entry, "?STU:SEX", "", 38, 82, DefaultSize, DefaultSize, "s1"),
        button("?PREVIOUS", "Previous - PgUp", 45, 135, 67, 12, ButtonKey::PageUp),
        control(ControlKind::TextBox, "?LOC:SQLSTATEMENT", "", 186, 12, 114, 134),
        button("?CHANGE", "&Change", 5, 133, 34, 12),
        button("?NEXT", "Next -      PgDn", 45, 148, 67, 12, ButtonKey::PageDown),
        button("?ADD", "&Add", 5, 118, 34, 12),
        button("?DELETE", "&Delete", 5, 148, 34, 12),
        button("?EXECSQL", "Exec Sql", 155, 150, 38, 12),
        button("?SQL", "S&QL", 234, 150, 34, 12),
        button("?SAVE", "&Save", 196, 150, 34, 12),
        button("?EXIT", "E&xit", 270, 150, 34, 12),
        control(prompt, "?STU:SEX:PROMPT", "Sex:", 23, 82),
    };
    return w;
}();

WinDataEntry::WinDataEntry() : window(DataEntryWindow), protocol(&window, true) {
    window.bind(STU_SURNAME, &STU().Surname);
    window.bind(STU_INITIALS, &STU().Initials);
    window.bind(STU_ADDRESS, &STU().Address);
    window.bind(STU_SEX, &STU().Sex);
    window.bind(LOC_SQLSTATEMENT, &LOC_SQLStatement);
}

void WinDataEntry::run() {
    protocol.openWindow();
    StartUp();
    while (window.accept()) takeEvent();
}

// Window events are handled first and return. The SQL box comes next and swallows its own events,
// so they do not reach the button cases; merely selecting it brings up Exec Sql. What remains acts
// on EVENT_Accepted only.
void WinDataEntry::takeEvent() {
    switch (window.event()) {
        case EVENT_OpenWindow:
            window.setVisible(EXECSQL, false);
            window.setVisible(SAVE, false);
            if (!WindowInitialized) {
                refresh();
                WindowInitialized = true;
            }
            window.select(STRING1);
            return;
        case EVENT_GainFocus:
            refresh();
            WindowInitialized = true;
            return;
    }
    if (window.field() == LOC_SQLSTATEMENT) {
        if (window.event() == EVENT_Selected) window.setVisible(EXECSQL, true);
        return;
    }
    if (window.event() != EVENT_Accepted) return;
    switch (window.field()) {
        case BUTTON10:
            ViewASCII();
            refresh();
            break;
        case PREVIOUS:
            Previous();
            break;
        case CHANGE:
            ChangeRow();
            break;
        case NEXT:
            Next();
            break;
        case ADD:
            AddRow();
            break;
        case DELETE:
            DeleteRow();
            break;
        case EXECSQL:
            ExecuteQuery();
            break;
        case SQL:
            PrepareQuery();
            break;
        case SAVE:
            SaveAction();
            break;
        case EXIT:
            window.post(EVENT_CloseWindow);
            break;
    }
}

void WinDataEntry::Previous() {
    if (ShownRow == 1) {
        message("At the First Record selected", "HEY YOU", Icon::Hand, BtnOK, BtnOK);
        window.select(STU_SURNAME);
    } else {
        --ShownRow;
    }
    ShowRow();
}

// With 50 entries listed and row 50 shown, a page is fetched first and ShownRow becomes 51. If the
// fetch added nothing, ShowRow() finds no entry 51, tells the user and steps back to 50.
void WinDataEntry::Next() {
    if (ShownRow == FetchedRows.records()) FetchPage();
    ++ShownRow;
    ShowRow();
}

void WinDataEntry::ShowRow() {
    if (!FetchedRows.get(ShownRow)) {
        message("At the Last Record Selected", " OH MY GOD", Icon::Hand, BtnOK, BtnOK);
        // Never below "none shown": Previous on an empty list would otherwise
        // leave a number that no later Next can walk back from.
        ShownRow = std::max(0, ShownRow - 1);
        return;
    }
    copyStudentColumns(FetchedRows.buffer, STU());
    refresh();
    window.select(STU_SURNAME);
}

void WinDataEntry::FetchPage() {
    for (int i = 0; i < PageRows; ++i) {
        Student().next();
        if (errorCode() != NoError) {
            // The end of the result is the normal end of a page; anything
            // else (a lost connection) the user is told.
            if (errorCode() != ErrNoRow) reportStatementFailure();
            break;
        }
        StoreRow();
    }
    // Zero means that no row is on screen, as after start-up or when the list has just been
    // emptied, so the first entry is shown. Otherwise the caller moves ShownRow.
    if (ShownRow == 0) {
        ShownRow = 1;
        ShowRow();
    }
    window.select(STU_SURNAME);
}

void WinDataEntry::StoreRow() {
    copyStudentColumns(STU(), FetchedRows.buffer);
    // Taken straight after the read, while this row is still the table's current one.
    FetchedRows.buffer.RowPosition = Student().position();
    FetchedRows.add();
}

// put() is given no entry number: the entry to rewrite must already be the queue's current one.
// RowPosition is not set here, unlike in StoreRow().
void WinDataEntry::UpdateListRow() {
    copyStudentColumns(STU(), FetchedRows.buffer);
    FetchedRows.put();
}

void WinDataEntry::refresh() {
    if (!window.inAcceptAll()) window.display();
}

void Win_DataEntry() {
    WinDataEntry procedure;
    procedure.run();
}
