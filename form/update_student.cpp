/*
 * Runs the form for one Student row in the strand's STU() buffer. A delete is only a confirmation
 * and a retry loop, with no form window opened; insert and change open the window, whose entries
 * are bound to STU(). OK starts an accept-all pass, and the EVENT_Completed that ends it calls
 * save(), which picks insert() or change() by FormRequest. FormResponse carries the outcome back
 * and becomes ResponseCompleted only after the table operation has succeeded.
 */
#include "form/update_student.h"

#include <cstdint>

#include "data/ri_update.h"
#include "data/student.h"
#include "form/update_student_form.h"
#include "platform/errors.h"
#include "platform/fields.h"
#include "platform/windows/window.h"
#include "procedure/globals.h"
#include "procedure/protocol.h"
#include "shared/warnings.h"

using namespace platform;

// The numbers in UpdateStudentForm::Controls follow the order here, depth first: the sheet is 1,
// the tab has no use name and no number, its ten controls are 2 to 11, then come OK 12, Cancel 13
// and Help 14. A parent takes a copy of its children, so a control must be complete before it is
// put in.
const WindowDef UpdateStudentWindow = [] {
    WindowDef w;
    w.label = "QuickWindow";
    w.caption = "Update the Student File";
    w.width = 229;
    w.height = 126;
    w.font = {"MS Sans Serif", 8, false};
    w.flags = WinMdiChild | WinCentered | WinSystemMenu;
    w.help = "UpdateStudent";

    const ControlKind prompt = ControlKind::Prompt, entry = ControlKind::Entry;
    ControlDef general = control(ControlKind::Tab, "", "General", 0, 0, DefaultSize, DefaultSize);
    general.children = {
        control(prompt, "?STU:STUDNUM:PROMPT", "Studnum:", 8, 20, 49, 10),
        control(entry, "?STU:STUDNUM", "", 61, 20, 56, 10, "n-13"),
        control(prompt, "?STU:SURNAME:PROMPT", "Surname:", 8, 34, 49, 10),
        control(entry, "?STU:SURNAME", "", 61, 34, 80, 10, "s20"),
        control(prompt, "?STU:INITIALS:PROMPT", "Initials:", 8, 48, 49, 10),
        control(entry, "?STU:INITIALS", "", 61, 48, 24, 10, "s6", CtlUpper),
        control(prompt, "?STU:ADDRESS:PROMPT", "Address:", 8, 62, 49, 10),
        control(entry, "?STU:ADDRESS", "", 61, 62, 160, 10, "s40"),
        control(prompt, "?STU:SEX:PROMPT", "Sex:", 8, 90, 49, 10),
        control(entry, "?STU:SEX", "", 61, 90, 13, 10, "s1"),
    };
    ControlDef sheet = control(ControlKind::Sheet, "?CURRENTTAB", "", 4, 4, 221, 100);
    sheet.children = {general};
    w.controls.push_back(sheet);

    const ControlKind button = ControlKind::Button;
    w.controls.push_back(control(button, "?OK", "OK", 82, 108, 45, 14));
    ControlDef cancel = control(button, "?CANCEL", "Cancel", 131, 108, 45, 14);
    cancel.key = ButtonKey::Escape;
    w.controls.push_back(cancel);
    ControlDef help = control(button, "?HELP", "Help", 180, 108, 45, 14);
    help.action = StdAction::Help;
    w.controls.push_back(help);
    return w;
}();

UpdateStudentForm::UpdateStudentForm() : window(UpdateStudentWindow), protocol(&window, true) {
    window.bind(CURRENTTAB, &CurrentTab);
    window.bind(STU_STUDNUM, &STU().Studnum);
    window.bind(STU_SURNAME, &STU().Surname);
    window.bind(STU_INITIALS, &STU().Initials);
    window.bind(STU_ADDRESS, &STU().Address);
    window.bind(STU_SEX, &STU().Sex);
}

void UpdateStudentForm::run() {
    if (FormRequest == RequestDelete) return deleteRecord();
    protocol.openWindow();
    if (FormRequest == RequestInsert)
        FormTitle = "Adding a Student Record";
    else if (FormRequest == RequestChange)
        FormTitle = "Changing a Student Record";
    window.setTitle(FormTitle);
    while (window.accept()) takeEvent();
}

// Declining the first question leaves FormResponse as it was on entry. After that each attempt
// starts out as cancelled, so giving up after a failure reports ResponseCancelled; Yes to warning
// 18 tries again.
void UpdateStudentForm::deleteRecord() {
    if (RaiseWarning(32) != BtnOK) return;
    for (;;) {
        FormResponse = ResponseCancelled;
        setCursor(Cursor::Wait);
        const std::int32_t failed = RIDeleteStudent();
        setCursor(Cursor::Normal);
        if (!failed) {
            FormResponse = ResponseCompleted;
            return;
        }
        if (RaiseWarning(18) != BtnYes) return;
    }
}

// A break in the first switch leads on to the second, so window events pass through the field
// cases too; that is why those test the event again. EVENT_Completed matches none of their tests.
void UpdateStudentForm::takeEvent() {
    const int event = window.event();
    switch (event) {
        case EVENT_OpenWindow:
            if (!protocol.windowInitialized) {
                refresh();
                protocol.windowInitialized = true;
            }
            window.select(STU_STUDNUM_PROMPT);
            break;
        case EVENT_GainFocus:
            refresh();
            protocol.windowInitialized = true;
            break;
        case EVENT_Completed:
            save();
            break;
    }
    switch (window.field()) {
        case CURRENTTAB:
            if (event == EVENT_Accepted || event == EVENT_NewSelection ||
                event == EVENT_TabChanging || event == EVENT_Selected)
                refresh();
            break;
        case OK:
            if (event != EVENT_Accepted) break;
            // Without the pass, save() could store values not yet taken from the controls. Other
            // requests have nothing to store and go to EVENT_Completed directly.
            if (FormRequest == RequestInsert || FormRequest == RequestChange)
                window.selectAll();
            else
                window.post(EVENT_Completed);
            break;
        case CANCEL:
            if (event != EVENT_Accepted) break;
            FormResponse = ResponseCancelled;
            window.post(EVENT_CloseWindow);
            break;
    }
}

void UpdateStudentForm::save() {
    if (FormRequest == RequestInsert)
        insert();
    else if (FormRequest == RequestChange)
        change();
}

// After a warning the window stays open with the typed values still in STU(), so the user can
// correct them and press OK again. FormResponse is untouched until an add succeeds.
void UpdateStudentForm::insert() {
    Student().add();
    const int error = errorCode();
    if (error == NoError) {
        FormResponse = ResponseCompleted;
        window.post(EVENT_CloseWindow);
        return;
    }
    if (error == ErrDuplicateKey) {
        if (!Student().duplicate(STU_PrimaryKey)) return;
        RaiseWarning(24, "Stu:PrimaryKey");
    } else {
        RaiseWarning(14);
    }
    window.select(STU_STUDNUM_PROMPT);
    window.cycle();
}

// The response is set to cancelled before each attempt, so it already fits if the user gives up.
// After a failure Yes repeats the update (continue applies to the loop, not the switch), No closes
// the window, and any other answer keeps it open for further editing.
void UpdateStudentForm::change() {
    for (;;) {
        FormResponse = ResponseCancelled;
        setCursor(Cursor::Wait);
        const std::int32_t failed = RIUpdateStudent();
        setCursor(Cursor::Normal);
        if (!failed) {
            FormResponse = ResponseCompleted;
            window.post(EVENT_CloseWindow);
            return;
        }
        switch (RaiseWarning(16)) {
            case BtnYes:
                continue;
            case BtnNo:
                window.post(EVENT_CloseWindow);
                return;
            default:
                window.display();
                window.select(STU_STUDNUM_PROMPT);
                return;
        }
    }
}

void UpdateStudentForm::refresh() {
    if (!window.inAcceptAll()) window.display();
}

void UpdateStudent() {
    UpdateStudentForm form;
    form.run();
}
