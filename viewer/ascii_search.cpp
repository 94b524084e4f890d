#include "platform/format.h"
#include "procedure/globals.h"
#include "shared/warnings.h"
#include "viewer/ascii_viewer.h"

using namespace platform;

const WindowDef SearchWindowDefinition = [] {
    WindowDef w;
    w.label = "ASC1:SearchWindow";
    w.caption = "Searching Text...";
    w.x = 43;
    w.y = 25;
    w.width = 267;
    w.height = 60;
    w.font = {"MS Sans Serif", 8, false};
    w.flags = WinSystemMenu;
    w.help = "ASC1:SearchWindow";
    ControlDef direction =
        control(ControlKind::Option, "?ASC1:DIRECTION", "Direction", 111, 28, 81, 26, "", CtlBoxed);
    direction.children = {
        control(ControlKind::Radio, "", "Up", 117, 39),
        control(ControlKind::Radio, "", "Down", 149, 39),
    };
    const ControlKind button = ControlKind::Button;
    ControlDef cancel = control(button, "?ASC1:CANCELSEARCH", "Cancel", 208, 25, 53, 15);
    cancel.key = ButtonKey::Escape;
    w.controls = {
        control(ControlKind::Prompt, "?ASC1:TEXTPROMPT", "Find What:", 11, 5),
        control(ControlKind::Entry, "?ASC1:SEARCHSTRING", "", 53, 5, 149, 15, "s20"),
        control(ControlKind::Check, "?ASC1:WHOLEWORD", "Match &Whole Word Only", 11, 30),
        control(ControlKind::Check, "?ASC1:MATCHCASE", "Match &Case", 11, 44),
        direction,
        control(button, "?ASC1:SEARCH", "Find", 208, 5, 53, 15, "", CtlDefault),
        cancel,
    };
    return w;
}();

void AsciiViewer::SearchDialog() {
    ASC1_SearchWindow.open();
    while (ASC1_SearchWindow.accept()) {
        switch (ASC1_SearchWindow.event()) {
            case EVENT_OpenWindow:
                // Every opening starts with an empty Find What; the other settings stay.
                ASC1_SearchString.clear();
                ASC1_SearchWindow.display(ASC1_SEARCHSTRING);
                break;
            case EVENT_Accepted:
                if (ASC1_SearchWindow.field() == ASC1_SEARCH) {
                    ViewerResponse = ResponseCompleted;
                    ASC1_SearchWindow.post(EVENT_CloseWindow);
                } else if (ASC1_SearchWindow.field() == ASC1_CANCELSEARCH) {
                    ViewerResponse = ResponseCancelled;
                    ASC1_SearchWindow.post(EVENT_CloseWindow);
                }
                break;
            case EVENT_CloseWindow:
                ASC1_SearchWindow.close();
                break;
        }
    }
    // Closed another way, the dialog repeats the outcome of the one before.
    if (ViewerResponse == ResponseCompleted) {
        SearchLines();
        ViewWindow.setEnabled(ASCIIREPEAT, true);
    } else {
        ViewWindow.setEnabled(ASCIIREPEAT, false);
    }
}

// The occurrence at ASC1_MatchPosition has a blank, the start of the line or
// the end of its text on either side, in the line as stored.
bool AsciiViewer::wholeWordAt(int length) const {
    const std::string& line = Queue_ASCII.str();
    auto blankAt = [&](int position) {
        const std::string c = sub(line, position, 1);
        return c.empty() || c == " ";  // past the stored text lies the padding
    };
    if (ASC1_MatchPosition > 1 && !blankAt(ASC1_MatchPosition - 1)) return false;
    const int after = ASC1_MatchPosition + length;
    return after > len(clip(line)) || blankAt(after);
}

void AsciiViewer::SearchLines() {
    ASC1_LinePointer = ViewWindow.selected(ASCIIBOX);
    setCursor(Cursor::Wait);
    const bool down = ASC1_Direction.str() == "Down";
    const std::string pattern =
        ASC1_MatchCase ? ASC1_SearchString.str() : upperEach(ASC1_SearchString.str());
    const int length = len(clip(ASC1_SearchString.str()));
    // An empty text occurs nowhere: rather than pass after pass of questions,
    // there is nothing to look for.
    while (!pattern.empty()) {
        if (down) {
            if (++ASC1_LinePointer > ASCIIQueue.records()) {
                if (RaiseWarning(29, "Down") != BtnYes) break;
                ASC1_LinePointer = 1;
            }
        } else if (--ASC1_LinePointer < 1) {
            // Also with no row highlighted, which would otherwise never reach line 0.
            if (RaiseWarning(29, "Up") != BtnYes) break;
            ASC1_LinePointer = ASCIIQueue.records();
        }
        ASCIIQueue.get(ASC1_LinePointer);
        // The subject is the whole blank-padded record, upper-cased unless the case matters.
        ASC1_MatchPosition =
            instringPadded(pattern, Queue_ASCII.str(), Queue_ASCII.capacity(), !ASC1_MatchCase);
        if (ASC1_MatchPosition == 0) continue;
        // Only the first occurrence counts: a later one in the same line is not looked for.
        if (ASC1_WholeWord && !wholeWordAt(length)) continue;
        ViewWindow.setSelected(ASCIIBOX, ASC1_LinePointer);
        break;
    }
    setCursor(Cursor::Normal);
}
