/*
 * Lays out the listing and prints the loaded lines from the queue, one detail for each, under a
 * wait cursor.
 */
#include "viewer/ascii_viewer.h"

using namespace platform;

const ReportDef ReportDefinition = [] {
    ReportDef r;
    r.label = "ASC1:Report";
    // The print queue shows the file the listing is of.
    r.title = "Tumbly.ASC";
    r.x = 1000;
    r.y = 2500;
    r.width = 6000;
    r.height = 6000;
    r.font = {"Fixedsys", 9, false};
    r.detail.height = 167;
    r.detail.controls = {
        control(ControlKind::String, "?QUEUE:ASCII", "", 104, 0, DefaultSize, DefaultSize, "s255")};
    return r;
}();

void AsciiViewer::PrintLines() {
    setCursor(Cursor::Wait);
    PrintCounter = 0;
    ASC1_Report.open();
    for (;;) {
        // Raised before the test, the counter runs from 1 to records(), and an empty queue prints
        // no line.
        if (++PrintCounter > ASCIIQueue.records()) break;
        ASCIIQueue.get(PrintCounter);
        ASC1_Report.print();
    }
    ASC1_Report.close();
    setCursor(Cursor::Normal);
}
