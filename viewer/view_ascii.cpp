/*
 * Runs the viewer window and loads its file into the line queue that the list shows. takeEvent
 * leads the opening and a gain of focus to RefreshViewer, which calls LoadTextFile only when the
 * file name differs from the last one loaded. LoadTextFile opens the progress window, whose timer
 * calls readChunk until the file ends or the user confirms a cancel. ViewerResponse is shared with
 * the search and, during loading, also signals the end of the file, so readChunk puts it back
 * before the window closes.
 */
#include "viewer/view_ascii.h"

#include <algorithm>
#include <cstdio>

#include "platform/errors.h"
#include "platform/format.h"
#include "procedure/globals.h"
#include "shared/warnings.h"
#include "viewer/ascii_file.h"
#include "viewer/ascii_viewer.h"

using namespace platform;

namespace {

constexpr std::int32_t ChunkLimit = 20000;  // bytes read per timer tick

}  // namespace

const WindowDef ViewWindowDefinition = [] {
    WindowDef w;
    w.label = "ViewWindow";
    w.caption = "View an ASCII File";
    w.x = 3;
    w.y = 7;
    w.width = 370;
    w.height = 136;
    w.font = {"MS Sans Serif", 8, false};
    w.flags = WinSystemMenu;
    w.help = "ViewASCII";
    ControlDef list =
        control(ControlKind::List, "?ASCIIBOX", "", 5, 5, 354, 110, "", CtlHScroll | CtlVScroll);
    list.font = {"FixedSys", 9, false};
    const ControlKind button = ControlKind::Button;
    // Kept in the order of ViewControls, whose numbers bind and address these controls.
    w.controls = {
        list,
        control(button, "?ASCIIPRINT", "&Print", 135, 120, 35, 10),
        control(button, "?ASCIISEARCH", "&Find...", 174, 120, 35, 10),
        control(button, "?ASCIIREPEAT", "Find Next", 213, 120, 39, 10),
        control(button, "?CLOSE", "&Close", 255, 120, 35, 10),
    };
    return w;
}();

const WindowDef ProgressWindowDefinition = [] {
    WindowDef w;
    w.label = "ProgressWindow";
    w.caption = "Progress...";
    w.width = 142;
    w.height = 59;
    w.font = {"MS Sans Serif", 8, false};
    // The timer drives the loading: LoadTextFile reads on EVENT_Timer alone.
    w.timer = 1;
    const ControlKind text = ControlKind::String;
    ControlDef cancel = control(ControlKind::Button, "?PROGRESS:CANCEL", "Cancel", 45, 42, 50, 15);
    cancel.key = ButtonKey::Escape;
    w.controls = {
        control(ControlKind::Progress, "?PROGRESS:THERMOMETER", "", 15, 15, 111, 12),
        control(text, "?PROGRESS:USERSTRING", "", 0, 3, 141, 10, "", CtlCentered),
        control(text, "?PROGRESS:PCTTEXT", "", 0, 30, 141, 10, "", CtlCentered),
        cancel,
    };
    return w;
}();

AsciiViewer::AsciiViewer()
    : ASC1_Report(ReportDefinition),
      ASC1_SearchWindow(SearchWindowDefinition),
      ViewWindow(ViewWindowDefinition),
      ProgressWindow(ProgressWindowDefinition),
      protocol(&ViewWindow, false) {
    ASC1_Report.bind(QUEUE_ASCII, &Queue_ASCII);
    ASC1_SearchWindow.bind(ASC1_SEARCHSTRING, &ASC1_SearchString);
    ASC1_SearchWindow.bind(ASC1_WHOLEWORD, &ASC1_WholeWord);
    ASC1_SearchWindow.bind(ASC1_MATCHCASE, &ASC1_MatchCase);
    ASC1_SearchWindow.bind(ASC1_DIRECTION, &ASC1_Direction);
    ViewWindow.bindList(ASCIIBOX, ASCIIQueue);
    ProgressWindow.bind(PROGRESS_THERMOMETER, &Progress_Thermometer);
}

void AsciiViewer::run() {
    protocol.openWindow();
    // Nothing has been searched for yet.
    ViewWindow.setEnabled(ASCIIREPEAT, false);
    while (ViewWindow.accept()) takeEvent();
}

void AsciiViewer::takeEvent() {
    switch (ViewWindow.event()) {
        case EVENT_OpenWindow:
            // Loading runs here, with the viewer already on the screen.
            if (!WindowInitialized) {
                // If a gain of focus came first, the file is loaded already, and WindowInitialized
                // keeps the opening from refreshing again.
                RefreshViewer();
                WindowInitialized = true;
            }
            ViewWindow.select(ASCIIBOX);
            break;
        case EVENT_GainFocus:
            RefreshPending = true;
            RefreshViewer();
            WindowInitialized = true;
            break;
        case EVENT_Accepted:
            switch (ViewWindow.field()) {
                case ASCIIPRINT:
                    PrintLines();
                    break;
                case ASCIISEARCH:
                    SearchDialog();
                    break;
                case ASCIIREPEAT:
                    SearchLines();
                    break;
                case CLOSE:
                    // Set here so that Close reports cancelled even after a search left
                    // ResponseCompleted; the close box does not pass here and keeps that value.
                    ViewerResponse = ResponseCancelled;
                    ViewWindow.post(EVENT_CloseWindow);
                    break;
            }
            break;
    }
}

void AsciiViewer::RefreshViewer() {
    if (ViewWindow.inAcceptAll()) return;
    ASC1_FileName = "Tumbly.ASC";
    // Both are blank-padded: equal texts up to their trailing blanks are equal.
    if (clip(ASC1_FileName.str()) != clip(ASC1_LastFileName.str())) {
        ASCIIFileName = ASC1_FileName.str();
        LoadTextFile();
        // Remembered even when loading failed or was cancelled, so regaining the focus neither
        // repeats the warning nor reads again.
        ASC1_LastFileName = ASC1_FileName;
    }
    ViewWindow.display();
    RefreshPending = false;
}

void AsciiViewer::LoadTextFile() {
    ASCIIQueue.free();
    if (ASCIIFileName.blank()) {
        ViewWindow.setEnabled(ASCIIBOX, false);
        return;
    }
    ViewWindow.setEnabled(ASCIIBOX, true);
    // From here the file is held exclusively, so each way out after a successful open has to close
    // it.
    ASCIIFile.open(ReadOnlyDenyAll);
    if (errorCode() != NoError) {
        ViewWindow.setEnabled(ASCIIBOX, false);
        RaiseWarning(26, ASC1_FileName);
        return;
    }
    ViewWindow.setEnabled(ASCIIBOX, true);
    Progress_FileSize = ASCIIFile.size();
    // Leaving here also keeps zero from becoming the divisor in readChunk. The file is closed
    // before the warning, so it is not held while the message waits.
    if (Progress_FileSize == 0) {
        ASCIIFile.close();
        ViewWindow.setEnabled(ASCIIBOX, false);
        RaiseWarning(28, ASC1_FileName);
        return;
    }
    ProgressWindow.open();
    Progress_Percent = 0;
    Progress_BytesRead = 0;
    ProgressWindow.setTitle("Reading File");
    Progress_Thermometer = 0;
    ProgressWindow.setText(PROGRESS_PCTTEXT, "0% Completed");
    ProgressWindow.setText(PROGRESS_USERSTRING, "SQL Information");
    LoadingEnded = false;
    while (ProgressWindow.accept()) {
        switch (ProgressWindow.event()) {
            case EVENT_OpenWindow:
                ASCIIFile.set();
                break;
            case EVENT_Timer:
                // A tick that came while the question was open reads nothing
                // once the answer has stopped the loading.
                if (!LoadingEnded) readChunk();
                break;
            case EVENT_Accepted:
                if (ProgressWindow.field() == PROGRESS_CANCEL &&
                    RaiseWarning(27, ASC1_FileName) == BtnOK)
                    endLoading();
                break;
            case EVENT_CloseWindow:
                // The close box stops the loading only as Cancel does: when
                // the question is answered with OK.
                if (!LoadingEnded) {
                    // Here the close event is already being handled, so OK just lets it through
                    // without endLoading, while cycle takes the window back into its loop.
                    if (RaiseWarning(27, ASC1_FileName) == BtnOK)
                        LoadingEnded = true;
                    else
                        ProgressWindow.cycle();
                }
                break;
        }
    }
    // The end of the file and a confirmed cancel both arrive here; the queue keeps the lines read
    // so far.
    ProgressWindow.close();
    ASCIIFile.close();
    // The keys move from the first line: without a highlight the first Down
    // would only reach it, and the list's own choice depends on when it
    // took the focus.
    if (ASCIIQueue.records() > 0 && ViewWindow.selected(ASCIIBOX) == 0)
        ViewWindow.setSelected(ASCIIBOX, 1);
}

void AsciiViewer::readChunk() {
    Progress_TickBytes = 0;
    // The limit is tested before a line, never within one, so a chunk may run over: with 150-byte
    // lines, 133 make 19,950 and the next brings 20,100.
    while (Progress_TickBytes < ChunkLimit) {
        ASCIIFile.next();
        if (errorCode() != NoError) {
            // While loading, the response marks the end of the file.
            ViewerResponse = ResponseCompleted;
            break;
        }
        const std::int32_t n = ASCIIFile.lineBytes();
        Progress_TickBytes += n;
        Progress_BytesRead += n;
        Queue_ASCII = ASCIIFile.Line;
        ASCIIQueue.add();
    }
    if (Progress_Percent < 100) {
        // Multiplied before the division, as whole numbers would otherwise give 0 until the end:
        // 20,100 of 286,200 bytes gives 7. The cap at 100 keeps the value within its 8 bits.
        Progress_Percent = static_cast<std::uint8_t>(
            std::min<std::int64_t>(100, Progress_BytesRead * 100 / Progress_FileSize));
        if (Progress_Thermometer != Progress_Percent) {
            Progress_Thermometer = Progress_Percent;
            char text[64];
            std::snprintf(text, sizeof text, "%3d%% Completed (%lld) bytes", Progress_Percent,
                          static_cast<long long>(Progress_BytesRead));
            ProgressWindow.setText(PROGRESS_PCTTEXT, text);
            ProgressWindow.display(PROGRESS_THERMOMETER);
            ProgressWindow.display(PROGRESS_PCTTEXT);
        }
    }
    if (ViewerResponse == ResponseCompleted) {
        // Restored so that closing the search dialog by its close box does not pass for a
        // completed search.
        ViewerResponse = ResponseCancelled;
        endLoading();
    }
}

void AsciiViewer::endLoading() {
    // Set before the post, so that the close event is not questioned and a tick still on its way
    // reads nothing.
    LoadingEnded = true;
    ProgressWindow.post(EVENT_CloseWindow);
}

void ViewASCII() {
    // The temporary lives until run returns and is then destroyed, so the protocol's return step
    // is done before the caller goes on.
    AsciiViewer().run();
}
