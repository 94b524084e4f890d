#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fields.h"
#include "platform/queue.h"

// Windows built from plain-data definitions, each with an event queue that
// the owning strand's procedure takes one event at a time.
namespace platform {

// ---- definitions ----------------------------------------------------------

struct FontDef {
    std::string name;  // "MS Sans Serif", "FixedSys"/"Fixedsys"; empty inherits
    int points = 0;    // 0 inherits
    bool bold = false;
};

enum class ControlKind {
    Menu,  // a menu of the menu bar; children are its items
    MenuItem,
    Separator,  // between menu items
    String,     // static text
    Prompt,     // label of the next control; focus on it passes to the next control
    Entry,      // one-line entry with a picture
    TextBox,    // multi-line text
    Button,
    Check,
    Option,  // option group; children are its Radio buttons
    Radio,
    List,      // shows a bound queue; format gives the columns
    Sheet,     // tab sheet; children are its Tab controls
    Tab,       // children are the controls on that tab
    Progress,  // progress bar 0..100, bound to a number
};

// Standard actions the services carry out after an event unless the
// procedure ends the event early.
enum class StdAction {
    None,
    Close,
    PrintSetup,
    Cut,
    Copy,
    Paste,
    Tile,
    Cascade,
    ArrangeIcons,
    HelpContents,
    HelpSearch,
    HelpOnHelp,
    Help,  // the window's help topic
};

enum ControlFlags : unsigned {
    CtlBold = 1u << 0,
    CtlDefault = 1u << 1,    // the default button (Enter presses it)
    CtlImmediate = 1u << 2,  // list reports scroll requests as events instead of scrolling
    CtlVScroll = 1u << 3,
    CtlHScroll = 1u << 4,
    CtlHidden = 1u << 5,
    CtlCentered = 1u << 6,  // centred text
    CtlUpper = 1u << 7,     // entry converts typed text to upper case
    CtlDisabled = 1u << 8,
    CtlBoxed = 1u << 9,  // option group drawn with a box
};

constexpr int DefaultSize = -1;

// A key that presses a button wherever the focus is in its window: Escape
// marks the button that cancels a dialog.
enum class ButtonKey { None, PageUp, PageDown, Escape };

struct ControlDef {
    ControlKind kind = ControlKind::String;
    std::string use;   // use label, e.g. "?INSERT:2"; menus without one get no number
    std::string text;  // caption, or the entry's prompt text
    int x = 0, y = 0, width = DefaultSize, height = DefaultSize;  // dialog units
    std::string picture;                                          // "n-13", "s20", ...
    unsigned flags = 0;
    std::string format;  // list column format, e.g. "56L|M~Studnum~@n-13@..."
    std::string status;  // status-bar text while highlighted or focused
    std::string icon;    // button icon: "help" (question mark), ...
    StdAction action = StdAction::None;
    ButtonKey key = ButtonKey::None;
    FontDef font;
    std::vector<ControlDef> children;
};

enum WindowFlags : unsigned {
    WinMdiFrame = 1u << 0,  // multiple-document frame: child windows open inside it
    WinMdiChild = 1u << 1,  // child window of the frame
    WinCentered = 1u << 2,
    WinSystemMenu = 1u << 3,
    WinStatusBar = 1u << 4,
    WinRemembered = 1u << 5,  // opens at the size and place the user left it in the last run
};

// A control as the window tables give it: kind, use label, text, position
// and size in dialog units, picture and flags.
inline ControlDef control(ControlKind kind, std::string use, std::string text, int x, int y,
                          int width = DefaultSize, int height = DefaultSize,
                          std::string picture = {}, unsigned flags = 0) {
    ControlDef c;
    c.kind = kind;
    c.use = std::move(use);
    c.text = std::move(text);
    c.x = x, c.y = y, c.width = width, c.height = height;
    c.picture = std::move(picture);
    c.flags = flags;
    return c;
}

struct WindowDef {
    std::string label;
    std::string caption;
    int x = DefaultSize, y = DefaultSize;  // DefaultSize: where the services put new windows
    int width = 0, height = 0;             // dialog units
    FontDef font;
    unsigned flags = 0;
    std::string help;                 // help topic
    int timer = 0;                    // hundredths of a second; 0 none
    std::vector<int> statusZones;     // status-bar zone widths; -1 takes the rest
    std::vector<ControlDef> menus;    // menu bar: numbered -1, -2, ... in order
    std::vector<ControlDef> toolbar;  // tool area: numbered on after the menu items
    int toolbarHeight = 0;
    std::vector<ControlDef> controls;  // numbered 1, 2, ... in definition order
    // A frame's child windows: with no remembered place it opens large
    // enough to show the largest of them whole, as far as the screen allows.
    std::vector<const WindowDef*> childWindows;
};

// ---- events ----------------------------------------------------------------

enum Events : int {
    EVENT_Accepted = 1,
    EVENT_NewSelection = 2,
    EVENT_ScrollUp = 3,
    EVENT_ScrollDown = 4,
    EVENT_PageUp = 5,
    EVENT_PageDown = 6,
    EVENT_ScrollTop = 7,
    EVENT_ScrollBottom = 8,
    EVENT_AlertKey = 15,
    EVENT_ScrollDrag = 20,
    EVENT_TabChanging = 21,
    EVENT_Selected = 257,
    EVENT_CloseWindow = 513,
    EVENT_CloseDown = 514,
    EVENT_OpenWindow = 515,
    EVENT_GainFocus = 518,
    EVENT_Timer = 523,
    EVENT_Sized = 524,  // the window's height changed, and with it what its lists can show
    EVENT_Completed = 549,
};

enum KeyCodes : int {
    KeyNone = 0,  // input that is neither a key nor a button (the wheel), or none yet
    KeyLeftButton = 1,
    KeyRightButton = 2,
    KeyDoubleClick = 5,
    KeyPageUp = 33,
    KeyPageDown = 34,
    KeyUp = 38,
    KeyDown = 40,
    KeyInsert = 45,
    KeyDelete = 46,
    KeyCtrlEnter = 525,
    KeyCtrlEnd = 547,
    KeyCtrlHome = 548,
};

// ---- windows -----------------------------------------------------------------

class WindowImpl;

// A control number that the definition gives no control is a programming
// error: a debug build stops on it, a release build ignores the call.
class Window {
public:
    // Builds the window object (not shown yet) for the running strand.
    explicit Window(const WindowDef& def);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void bind(int control, FieldRef variable);
    void bindList(int control, QueueBase& queue);

    // Show the window; it becomes the active window of its strand (the
    // strand's other windows take no input until it closes) and gets
    // EVENT_OpenWindow first.
    void open();
    void close();
    bool isOpen() const;

    // The event loop: carries out the standard action of the previous event
    // (unless it was ended early), then waits for the next one. False once the
    // window has closed.
    bool accept();
    int event() const;
    int field() const;  // control of the current event, 0 for the window
    void cycle();       // end the current event early
    void post(int event, int control = 0);

    // Accept-all pass: copies and checks every control; ends by delivering
    // EVENT_Completed, or stops on the first control that fails.
    void selectAll();
    bool inAcceptAll() const;

    void select(int control);  // give the focus
    int focus() const;
    void display(int control = 0);  // copy variables into controls; 0 all

    void setTitle(const std::string& title);
    std::string title() const;
    void setText(int control, const std::string& text);
    std::string text(int control) const;
    void setEnabled(int control, bool enabled);
    bool enabled(int control) const;
    void setVisible(int control, bool visible);
    bool visible(int control) const;

    void setStatus(int zone, const std::string& text);  // zones from 1
    std::string status(int zone) const;
    void setTimer(int hundredths);
    int timer() const;

    // Lists.
    int listItems(int control) const;  // rows fully visible at the list's height
    int selected(int control) const;   // highlighted row from 1, 0 none
    void setSelected(int control, int row);
    bool vScroll(int control) const;
    void setVScroll(int control, bool shown);
    int thumb(int control) const;  // 0..100
    void setThumb(int control, int position);
    void alert(int control, int keyCode);

private:
    std::unique_ptr<WindowImpl> impl_;
};

// The last key or mouse code of the running strand's input, readable and resettable.
int keyCode();
void setKeyCode(int code);

// ---- messages, menus, cursor -------------------------------------------------

enum Buttons : int { BtnOK = 1, BtnYes = 2, BtnNo = 4, BtnRetry = 16, BtnCancel = 64 };
enum class Icon { None, Hand, Question, Exclamation };

// Modal on the running strand only: its windows take no input while it waits;
// other strands' windows keep working. Returns the button pressed.
int message(const std::string& text, const std::string& caption, Icon icon, int buttons,
            int defaultButton);

// Show the text, then end the process at once with status 0.
[[noreturn]] void halt(const std::string& text);

// "|"-separated items, "&" marks the access key, "~" in front disables an item.
// Returns the chosen item's number from 1, 0 for none. The menu takes the
// input that closes it: the last key code is KeyNone afterwards, so the right
// click that opened it is not taken for one again.
int popup(const std::string& items);

enum class Cursor { Normal, Wait };
void setCursor(Cursor cursor);

// ---- help ----------------------------------------------------------------------

struct HelpPage {
    std::string topic;  // "Contents", a window's help topic, ...
    std::string title;
    std::string html;  // a link "help:<topic>" opens that topic's page
};
void registerHelp(std::vector<HelpPage> pages);

// ---- the application ---------------------------------------------------------

// Create the application object (offscreen in tests), run main in the first
// strand, and return 0 when it has returned and every strand has been unwound.
// SIGTERM, SIGINT and SIGHUP end the program the same way, as if main had
// returned. The toolkit gets a fixed command line. When there is no display
// to start on, the process says so in one line on standard error and ends
// through exit(1); when the display goes away later, the toolkit ends it so,
// and the strands are unwound first.
int runApplication(std::function<void()> main, std::size_t mainStack);

}  // namespace platform
