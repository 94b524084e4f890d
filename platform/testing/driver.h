#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/windows/window.h"

// Drives the program's windows in-process, as a user would, for tests: every
// action runs the scheduler until every strand waits again.
namespace platform {
class WindowImpl;
struct Control;
}  // namespace platform

namespace platform::testing {

// A control by use label ("?INSERT:2", any case) or by number.
struct Ctl {
    Ctl(int n) : number(n) {}
    Ctl(const char* label) : use(label) {}
    Ctl(std::string label) : use(std::move(label)) {}
    int number = 0;
    std::string use;
};

enum class Key {
    Up,
    Down,
    PageUp,
    PageDown,
    CtrlHome,
    CtrlEnd,
    Insert,
    Delete,
    Enter,
    CtrlEnter,
    Tab,
    Escape,
    Space,
};

enum class ScrollBarPart { ArrowUp, ArrowDown, PageUp, PageDown };

struct MessageInfo {
    std::string caption;
    std::string text;
    int buttons = 0;  // sum of the Btn values shown
    int defaultButton = 0;
    Icon icon = Icon::None;
};

// A rectangle in pixels as the toolkit reports it.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool overlaps(const Place& o) const {
        return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
    }
    bool contains(const Place& o) const {
        return x <= o.x && y <= o.y && o.right() <= right() && o.bottom() <= bottom();
    }
};

// One object of a window's accessible tree, as the accessibility bridge
// exports it to a screen reader.
struct AccessibleNode {
    std::string control;  // its control's use label; empty for the window and unlabelled parts
    std::string within;   // the use label of the nearest control it lies inside; empty for none
    std::string role;     // as AT-SPI names it: "frame", "dialog", "push button", "text", ...
    std::string name;
};

struct PopupItem {
    std::string text;
    bool enabled = true;
};

// The number the window built from def gives the control with this use label
// (in any case), 0 for none; no window is built.
int controlNumber(const WindowDef& def, const std::string& use);

class Driver;

class TestWindow {
public:
    TestWindow() = default;
    TestWindow(Driver* driver, WindowImpl* window) : driver_(driver), window_(window) {}

    explicit operator bool() const;  // the window still exists
    bool isOpen() const;
    std::string title() const;
    // Takes input: not blocked by another window or message of its strand.
    bool inputEnabled() const;
    bool insideFrame() const;  // a child window in the frame's area

    int number(const Ctl& c) const;  // 0 when there is no such control
    std::string text(const Ctl& c) const;
    // What a screen reader is told of the control beside its name and text.
    std::string description(const Ctl& c) const;
    // The window and everything inside it, depth first, the window first.
    std::vector<AccessibleNode> accessibleTree() const;
    bool enabled(const Ctl& c) const;  // as the user sees it
    bool visible(const Ctl& c) const;
    // A check box is checked; for an option group, its radio button `radio` is chosen.
    bool checked(const Ctl& c, const std::string& radio = {}) const;
    int focus() const;

    // Actions, delivered as the window system delivers input: a click lands on
    // whatever lies at the control's place (and moves the focus there), keys go
    // to the widget that has the focus. False when the user could not do it
    // (no such control, hidden or disabled).
    [[nodiscard]] bool click(const Ctl& c);  // button, check box, menu item, toolbar item
    [[nodiscard]] bool chooseRadio(const Ctl& group, const std::string& text);
    [[nodiscard]] bool selectTab(const Ctl& sheet, int index);  // from 0
    // Clicks into the entry or text box unless it has the focus, selects its
    // text and types the replacement; the focus stays there, so that the text
    // is handed over only by what hands it over for a user (Tab, Enter, a
    // button, a click elsewhere).
    [[nodiscard]] bool type(const Ctl& entry, const std::string& text);
    // The control takes the focus (a click on an entry or on a list's frame,
    // Tab for other controls) unless it has it, then the key goes to it.
    [[nodiscard]] bool press(const Ctl& c, Key key);
    // Puts the text on the clipboard and pastes it with Ctrl+V where the
    // control's cursor is; the focus stays in the control.
    [[nodiscard]] bool paste(const Ctl& c, const std::string& text);
    // Keys in this window: the window comes to the front first unless it is
    // the active one. A combination in the toolkit's portable form, "Alt+S",
    // "Tab", "Shift+Tab", "Esc", "Enter", "Space", "F1", "Ctrl+End", "PgDown";
    // several separated by ", " are pressed in turn.
    [[nodiscard]] bool keys(const std::string& combination);
    // Types the text into whatever has the focus in this window.
    [[nodiscard]] bool typeText(const std::string& text);
    [[nodiscard]] bool clickRow(const Ctl& list, int row);  // rows from 1
    [[nodiscard]] bool rightClickRow(const Ctl& list, int row);
    [[nodiscard]] bool doubleClickRow(const Ctl& list, int row);
    [[nodiscard]] bool wheel(const Ctl& list, int notches);  // positive: away from the user (up)
    [[nodiscard]] bool dragThumb(const Ctl& list, int position);
    [[nodiscard]] bool clickScrollBar(const Ctl& list, ScrollBarPart part);
    [[nodiscard]] bool closeBox();  // the window's close button
    [[nodiscard]] bool tick();      // one event of the window's timer
    [[nodiscard]] bool activate();  // bring it to the front, as a click on it would

    // Lists.
    int rows(const Ctl& list) const;
    std::vector<std::string> row(const Ctl& list, int row) const;
    int highlighted(const Ctl& list) const;
    bool rowInView(const Ctl& list, int row) const;  // wholly inside the list's visible area
    int listItems(const Ctl& list) const;
    int thumb(const Ctl& list) const;
    bool thumbVisible(const Ctl& list) const;

    std::string status(int zone) const;
    std::string statusMessage() const;  // the transient text (item help)
    std::vector<std::string> menuTitles() const;
    // Hover a menu item so that its status text shows.
    [[nodiscard]] bool hover(const Ctl& menuItem);

    // Where the control lies in the window's client area; empty for none.
    Place place(const Ctl& c) const;
    // The text's width in the control's font, in pixels.
    int textWidth(const Ctl& c, const std::string& text) const;

    [[nodiscard]] bool resize(int width, int height);  // pixels of the window's client area
    int clientHeight() const;
    int clientWidth() const;
    [[nodiscard]] bool screenshot(const std::string& pngPath) const;

    WindowImpl* impl() const { return window_; }

private:
    Control* find(const Ctl& c) const;
    bool live() const;
    // Runs the program until the input just given has been handled; false when
    // a button it pressed was never released.
    [[nodiscard]] bool settle() const;
    bool isActive() const;
    bool bringToFront();
    bool clickControl(Control& control);
    bool rowClick(const Ctl& list, int row, bool right, bool twice);
    bool focusControl(Control& control);

    Driver* driver_ = nullptr;
    WindowImpl* window_ = nullptr;
};

class Driver {
public:
    Driver();   // creates the application object (offscreen) once per process
    ~Driver();  // unwinds whatever still runs
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Run body as Main, the program's first strand; returns once every strand waits.
    void start(std::function<void()> body, std::size_t stackSize = 32678);
    // Start another strand as the program would.
    void startStrand(std::function<void()> body, std::size_t stackSize = 25000);
    // Until every strand waits for events, a call it waits for (a server's
    // answer) returned first unless told otherwise below.
    void runUntilIdle();
    // While false, a strand that waits for a call counts as waiting: input goes
    // on to the other windows meanwhile.
    void awaitCalls(bool await) { awaitCalls_ = await; }
    // Strands waiting for a call now.
    int callsInFlight() const;
    // Let timers run for a while (window timers, progress ticks).
    void runFor(int milliseconds);
    // The time out is a bound for a state that never comes: a loaded machine
    // may take seconds to reach one that does.
    [[nodiscard]] bool runUntil(const std::function<bool()>& done, int timeoutMilliseconds = 30000);
    bool ended() const;  // Main has returned
    // While held, window timers tick only through TestWindow::tick(), those
    // already running too.
    void holdTimers(bool hold);
    // Reports print into this PDF file; an empty path leaves the PDF printer
    // without a file, as when no printer is set up.
    void printTo(const std::string& pdfPath);

    TestWindow window(const std::string& caption);  // the newest open one
    std::vector<std::string> captions() const;      // open windows, oldest first

    // Keys to whatever has the focus (a message box, the help window, a
    // popup menu), in the form TestWindow::keys takes.
    [[nodiscard]] bool keys(const std::string& combination);

    bool messageOpen() const;
    MessageInfo message() const;            // the oldest open message box
    [[nodiscard]] bool answer(int button);  // clicks that button of the oldest message box

    bool popupOpen() const;
    // The title of the menu open from a menu bar ("&File"); empty where none is.
    std::string barMenuOpen() const;
    std::vector<PopupItem> popupItems() const;
    [[nodiscard]] bool choose(int item);  // from 1, clicked; 0 dismisses the menu with Escape

private:
    bool awaitCalls_ = true;
};

}  // namespace platform::testing
