/*
 * Builds the application's frame window and runs its event loop, from which the program's
 * activities are started. makeAppFrame describes menus, toolbar and status bar as data, AppFrame
 * keeps the one copy, and MainProcedure opens a window on it and takes events until accept returns
 * false. The menu items defined with StdAction::None are the ones takeEvent answers itself. The
 * browse and the data-entry window run on strands of their own, while Add 100 Students runs inside
 * the loop.
 */
#include "app/main_frame.h"

#include "browse/browse_procedure.h"
#include "browse/brw_students.h"
#include "data/add_hundred_students.h"
#include "dataentry/win_data_entry.h"
#include "form/update_student_form.h"
#include "platform/format.h"
#include "platform/strands/threads.h"
#include "platform/windows/window.h"
#include "procedure/protocol.h"

using namespace platform;

namespace {

// Asked for each browse and data-entry strand. It lies below the 1 MiB minimum noted in
// startup.cpp, so that minimum is what counts.
constexpr std::size_t ProcedureStack = 25000;
constexpr int DefaultTick = 100;
// Seven cells of nine characters, the length of Wednesday, so that clockDateText can find a name
// by position. Dropping one padding blank would shift every later name.
constexpr const char* DayNames = "Sunday   Monday   Tuesday  WednesdayThursday Friday   Saturday ";

ControlDef menu(const char* use, const char* text, const char* status,
                std::vector<ControlDef> items) {
    ControlDef c;
    c.kind = ControlKind::Menu;
    c.use = use;
    c.text = text;
    c.status = status;
    c.children = std::move(items);
    return c;
}

ControlDef item(const char* use, const char* text, const char* status, StdAction action) {
    ControlDef c;
    c.kind = ControlKind::MenuItem;
    c.use = use;
    c.text = text;
    c.status = status;
    c.action = action;
    return c;
}

ControlDef separator() {
    ControlDef c;
    c.kind = ControlKind::Separator;
    return c;
}

ControlDef staticText(const char* use, int x, int y, const char* text, int width = DefaultSize,
                      int height = DefaultSize) {
    return control(ControlKind::String, use, text, x, y, width, height);
}

WindowDef makeAppFrame() {
    WindowDef w;
    w.label = "AppFrame";
    w.caption = "Application";
    w.width = 310;
    w.height = 334;
    w.font = {"MS Sans Serif", 8, true};
    // The user who enlarged it for the browse finds it so next time.
    w.flags = WinMdiFrame | WinSystemMenu | WinStatusBar | WinRemembered;
    // Four zones, numbered from 1: setClock writes the date to the third, 120 wide, and the time
    // to the fourth, 45 wide.
    w.statusZones = {-1, 80, 120, 45};
    // On a first start the browse and its form fit in it whole.
    w.childWindows = {&BrwStudentsWindow, &UpdateStudentWindow};
    // Counting named entries down from ?FileMenu as -1, and skipping the separator, gives -3, -4
    // and -5 for the three items without a standard action, which agrees with AppFrameControls.
    // Check those values when adding or moving an entry ahead of them.
    w.menus = {
        menu("?FileMenu", "&File", "",
             {item("?PrintSetup", "P&rint Setup...", "Setup Printer", StdAction::PrintSetup),
              separator(), item("?Students", "Students", "", StdAction::None),
              item("?AddHundredStudents", "Add 100 Students", "", StdAction::None),
              item("?DataEntryForm", "Data entry Form", "", StdAction::None),
              item("?Exit", "E&xit", "Exit this application", StdAction::Close)}),
        menu("?EditMenu", "&Edit", "",
             {item("?Cut", "Cu&t", "Remove item to Windows Clipboard", StdAction::Cut),
              item("?Copy", "&Copy", "Copy item to Windows Clipboard", StdAction::Copy),
              item("?Paste", "&Paste", "Paste contents of Windows Clipboard", StdAction::Paste)}),
        menu("", "&Window", "Create and Arrange windows",
             {item("?Tile", "T&ile", "Make all open windows visible", StdAction::Tile),
              item("?Cascade", "&Cascade", "Stack all open windows", StdAction::Cascade),
              item("?ArrangeIcons", "&Arrange Icons", "Align all window icons",
                   StdAction::ArrangeIcons)}),
        menu("", "&Help", "Windows Help",
             {item("?HelpContents", "&Contents", "View the contents of the help file",
                   StdAction::HelpContents),
              item("?HelpSearch", "&Search for Help On...", "Search for help on a subject",
                   StdAction::HelpSearch),
              item("?HelpOnHelp", "&How to Use Help", "How to use Windows Help",
                   StdAction::HelpOnHelp)}),
    };
    w.toolbarHeight = 138;
    // The entries are not in reading order; the y coordinate, from 4 to 113, decides which line
    // stands where.
    w.toolbar = {
        staticText(
            "?STRING1", 2, 4,
            "This is a Small 1 table program with both methods of operation, Vantro browse, ", 297,
            10),
        staticText("?STRING8", 3, 25,
                   "The first procedure is a Window that uses a queue with SQL syntax"),
        staticText("?STRING2", 2, 52, "There is also a Hand coded browse using SQL syntax."),
        staticText("?STRING9", 2, 15,
                   "This will allow a user to select records and scroll through the records"),
        staticText("?STRING3", 2, 63, "This will show the usages of the SQL property syntax "),
        staticText("?STRING10", 3, 34,
                   "This allows the user to change add and update a set of records"),
        staticText("?STRING4", 2, 73,
                   "The Hand coded Browse does not utilize and advanced features of page level "
                   "loading,",
                   306, 10),
        staticText("?STRING5", 3, 103, "Written by the Students team", 161, 12),
        staticText("?STRING7", 2, 84,
                   "This program uses existing Test Tables within respective RDBMS"),
        staticText("?STRING6", 3, 113, "Students Software"),
    };
    return w;
}

class MainProcedure {
public:
    MainProcedure() : window_(AppFrame()), protocol_(&window_, true) {}

    void run() {
        protocol_.openWindow();
        // A timer outside 1 to 100 is replaced by the default: 0 and 101 both become 100, while 50
        // is kept. Without ticks the clock would stay at the text set below.
        if (window_.timer() < 1 || window_.timer() > 100) window_.setTimer(DefaultTick);
        setClock();
        while (window_.accept()) takeEvent();
    }

private:
    void takeEvent() {
        switch (window_.event()) {
            case EVENT_OpenWindow:
                // A focus event may come first and has then already drawn the window and set the
                // flag, so the opening event does not draw it again.
                if (!protocol_.windowInitialized) {
                    refresh();
                    protocol_.windowInitialized = true;
                }
                break;
            case EVENT_GainFocus:
                refresh();
                protocol_.windowInitialized = true;
                break;
            case EVENT_Timer:
                setClock();
                break;
        }
        if (window_.event() != EVENT_Accepted) return;
        switch (window_.field()) {
            case MenuStudents:
                startStrand(Brw_Students, ProcedureStack);
                refresh();
                break;
            case MenuAddHundredStudents:
                // Called directly, not on a strand: the loop takes its next event only after this
                // returns.
                AddHundredStudents();
                refresh();
                break;
            case MenuDataEntryForm:
                startStrand(Win_DataEntry, ProcedureStack);
                refresh();
                break;
        }
    }

    void setClock() {
        window_.setStatus(3, clockDateText(today()));
        window_.setStatus(4, clockTimeText(clockTime()));
    }

    void refresh() {
        if (!window_.inAcceptAll()) window_.display();
    }

    // Declared before protocol_, which holds its address: members are built in this order and
    // destroyed in reverse, so the window outlives its user.
    Window window_;
    WindowProcedure protocol_;
};

}  // namespace

const WindowDef& AppFrame() {
    static const WindowDef def = makeAppFrame();
    return def;
}

// The weekday is the day number modulo 7, with 0 as Sunday; adding 7 keeps negative days in range,
// so -1 gives 6, Saturday. Day 80000 leaves 4, so the name is cut from position 37, Thursday, and
// clip drops its padding before the comma.
std::string clockDateText(std::int32_t day) {
    const int weekday = ((day % 7) + 7) % 7;
    return clip(sub(DayNames, weekday * 9 + 1, 9)) + ", " + formatNumber(day, "D4");
}

std::string clockTimeText(std::int32_t time) {
    return formatNumber(time, "T3");
}

void Main() {
    MainProcedure().run();
}
