#pragma once

#include <cstdint>
#include <string>

#include "platform/fields.h"
#include "platform/textfiles/line_queue.h"
#include "platform/textfiles/report.h"
#include "platform/textfiles/textfile.h"
#include "platform/windows/window.h"
#include "procedure/protocol.h"

// The definitions: the viewer's and the progress window's lie with the loading,
// the search dialog's and the listing's beside their routines.
extern const platform::WindowDef ViewWindowDefinition;
extern const platform::WindowDef ProgressWindowDefinition;
extern const platform::WindowDef SearchWindowDefinition;
extern const platform::ReportDef ReportDefinition;

// The state and routines of one call of ViewASCII.
class AsciiViewer {
public:
    AsciiViewer();
    void run();

    enum ViewControls : int {
        ASCIIBOX = 1,
        ASCIIPRINT = 2,
        ASCIISEARCH = 3,
        ASCIIREPEAT = 4,
        CLOSE = 5,
    };
    enum ProgressControls : int {
        PROGRESS_THERMOMETER = 1,
        PROGRESS_USERSTRING = 2,
        PROGRESS_PCTTEXT = 3,
        PROGRESS_CANCEL = 4,
    };
    enum SearchControls : int {
        ASC1_TEXTPROMPT = 1,
        ASC1_SEARCHSTRING = 2,
        ASC1_WHOLEWORD = 3,
        ASC1_MATCHCASE = 4,
        ASC1_DIRECTION = 5,
        ASC1_SEARCH = 6,
        ASC1_CANCELSEARCH = 7,
    };
    enum ReportControls : int { QUEUE_ASCII = 1 };

private:
    // Viewing and loading.
    void takeEvent();
    void RefreshViewer();
    void LoadTextFile();
    void readChunk();
    void endLoading();  // the progress window closes without another question

    // The search.
    void SearchDialog();
    void SearchLines();
    bool wholeWordAt(int length) const;

    // The listing.
    void PrintLines();

    platform::Text<80> ASC1_FileName;
    platform::Text<80> ASC1_LastFileName;
    std::uint8_t Progress_Thermometer = 0;
    std::uint8_t Progress_Percent = 0;
    // 64 bits, so that neither a file over 2 GiB nor the percentage of one over
    // 21 MB overflows.
    std::int64_t Progress_FileSize = 0;
    std::int64_t Progress_BytesRead = 0;
    std::int32_t Progress_TickBytes = 0;
    bool LoadingEnded = false;  // the progress window's close is on its way

    platform::Text<79> ASC1_SearchString;
    std::uint8_t ASC1_WholeWord = 0;
    std::uint8_t ASC1_MatchCase = 0;
    platform::Text<4> ASC1_Direction{"Down"};
    std::int32_t ASC1_LinePointer = 0;
    std::int32_t ASC1_MatchPosition = 0;

    std::int32_t PrintCounter = 0;

    // Built in this order and disposed of in reverse: the protocol's return
    // step first, then the windows, the report and last the lines.
    platform::LineQueue ASCIIQueue{platform::TextFile::LineSize};
    platform::TextField& Queue_ASCII = ASCIIQueue.buffer;
    platform::Report ASC1_Report;
    platform::Window ASC1_SearchWindow;
    platform::Window ViewWindow;
    platform::Window ProgressWindow;
    WindowProcedure protocol;

    std::int32_t& ViewerResponse = protocol.response;
    bool& WindowInitialized = protocol.windowInitialized;
    bool& RefreshPending = protocol.refreshPending;
};
