#pragma once

#include <array>
#include <cstdint>

#include "data/student.h"
#include "platform/fields.h"
#include "platform/queue.h"
#include "platform/tables/table.h"
#include "platform/windows/window.h"
#include "procedure/protocol.h"

// One row of the visible page, with its position token in the view.
using BrowseEntry = StudentRow;

extern const platform::WindowDef BrwStudentsWindow;

// The thumb position for a student number: the first of the 100 stops at or
// above it (the first stop stands for 0), 101 when it lies beyond the last.
std::uint8_t thumbEstimate(const std::array<std::int32_t, 100>& stops, std::int32_t studnum);

// The state and routines of one call of Brw_Students.
class BrwStudents {
public:
    BrwStudents();
    void run();

    enum Controls : int {
        CURRENTTAB = 1,
        BROWSE_1 = 2,
        INSERT_2 = 3,
        CHANGE_2 = 4,
        DELETE_2 = 5,
        CLOSE = 6,
        HELP = 7,
    };

private:
    enum class PageStart { FromLocatedRow, SamePage, FromStart, LastPage };

    // Window, state and event loop.
    void takeEvent();
    void RowToRecord();
    void RecordToRow();
    int pageSize() const;

    // Page filling and scrolling.
    void UpdateDisplay();
    void SyncPage();
    void FetchHighlighted();
    void ReopenView();
    void LocateOnKey();
    void RebuildPage(PageStart start);
    void ReadRows();
    void readError();
    void OnScroll();
    void ScrollOneRow();
    void ScrollOnePage();
    void ScrollToEnd();
    void OnThumbDrag();
    void OnNewSelection();
    void ComputeThumbStops();
    bool readEdgeRow(bool forward, std::int32_t& studnum);
    void PostSelectionChange();

    // Record actions.
    void InsertRow();
    void ChangeRow();
    void DeleteRow();
    void CallUpdateForm();
    void afterForm();
    void Finish();
    void OnAlertKey();
    void popupMenu();

    // Members are built in this order and disposed of in reverse: the view
    // goes first, then the protocol's return step closes the window and the
    // table, then the window object, and last the page it showed.
    platform::Queue<BrowseEntry> BrowseQueue;
    platform::Text<80> CurrentTab;
    platform::Window window;
    WindowProcedure protocol;
    platform::View view;

    std::int32_t RowCount = 0;
    std::int32_t CurrentRow = 0;
    const std::int32_t& EntryRequest = protocol.entryRequest;
    std::int32_t& ActionRequest = protocol.request;
    std::int32_t& BrowseResponse = protocol.response;
    bool& WindowOpened = protocol.windowOpened;
    bool& WindowInitialized = protocol.windowInitialized;
    bool& ForceRefresh = protocol.refreshPending;
    bool PageBuilt = false;
    bool SelectionPosted = false;
    std::uint8_t ThumbPosition = 0;
    std::array<std::int32_t, 100> ThumbStops{};
    platform::Text<512> TargetPosition;
    std::int32_t RowsToRead = 0;
    bool ReadForward = true;
    bool AddRows = false;
    platform::Text<128> MenuText;
    // Set once a read error has been reported: the window is closing, and the
    // fills still running in this handling read nothing more.
    bool ReadFailed = false;
};
