#pragma once

#ifndef STUDENTS_WINDOWS_INTERNAL
#error "an internal header of the windows service: include platform/windows/window.h"
#endif

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/strands/threads.h"
#include "platform/windows/printout.h"
#include "platform/windows/window.h"

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QMessageBox;
class QStatusBar;
class QTabWidget;

namespace platform {

class ListControl;

struct Control {
    int number = 0;  // 0 for the unnumbered (tabs, radios)
    ControlDef def;
    Control* parent = nullptr;  // the menu, sheet, tab or option group it belongs to
    QWidget* widget = nullptr;
    QAction* action = nullptr;  // menu items
    QMenu* menu = nullptr;      // menus
    ListControl* list = nullptr;
    QTabWidget* tabs = nullptr;
    std::vector<Control*> children;
    std::optional<FieldRef> variable;
    std::set<int> alerts;
    bool shown = true;     // as the procedure set it; tabs may still hide it
    bool invalid = false;  // an entry whose text was rejected
};

struct PendingEvent {
    int event = 0;
    int control = 0;
    int keyCode = -1;  // -1 leaves the strand's key code alone
};

// One window: built from its definition (window_build.cpp), its variables
// bound to its controls (window_binding.cpp), and its event queue, opening and
// closing, modality and focus (window_events.cpp). Window is its facade.
class WindowImpl : public QObject {
public:
    explicit WindowImpl(const WindowDef& def);
    ~WindowImpl() override;

    // The controls and widgets built from the definition.
    // Null for an unknown number, and for every number once the frame has
    // taken the widgets down with it.
    Control* control(int number) const;
    // The definition numbers a control so, whether its widgets still exist or not.
    bool numbers(int number) const { return byNumber_.count(number) > 0; }
    Control* controlByUse(const std::string& use) const;
    const std::vector<Control*>& controls() const { return all_; }  // in definition order
    // The control whose visible window is this widget (for focus and key routing).
    Control* controlOfWidget(QWidget* w) const;
    QWidget* topLevel() const;  // what the user sees as the window
    QWidget* client() const { return client_; }
    QStatusBar* statusBar() const { return top_ ? statusBar_ : nullptr; }
    void setCaption(const std::string& caption);
    void showTabChildren(Control& sheet);
    void applyVisibility(Control& c);
    void layoutForResize();

    // Variables and controls.
    void bind(Control& c, FieldRef variable);
    void display(int control);  // 0 all
    // Entry text back into its variable; false when the picture rejects it.
    bool commitEntry(Control& c);
    // A text box's text into its variable.
    void commitTextBox(Control& c);
    // What was typed into the entry or text box c goes to its variable and
    // posts its accepted event, as when the focus leaves it; nothing when it
    // is unchanged.
    void handOver(Control& c);
    // The same for whichever of this window's entries has the focus: a button
    // pressed while it keeps the focus (access key, Page key, Escape, menu
    // command) then reports after it.
    void handOverFocused();
    void selectAll();

    // Events, opening and closing, modality and focus.
    // Queue an event for the procedure and wake its strand.
    void post(int event, int control, int keyCode = -1);
    // A window event that says only that something happened: one waiting is enough.
    void postOnce(int event);
    void open();
    void close();
    bool accept();
    void cycle() { cycled_ = true; }
    // The procedure is handling this event now.
    bool handling(int e) const { return haveCurrent_ && event == e; }
    // The keyboard focus went to one of this window's widgets.
    void noteFocus();
    void select(int control);
    int focus() const;
    // The widget of this window's control that has the focus, or would have
    // it were the window active; null for none.
    QWidget* focusedWidget() const;
    // A control that had the focus has just been hidden or disabled: the
    // control of the last focus request takes it, rather than whichever
    // comes next in the tab order.
    void focusAwayFrom(QWidget* hidden);
    // Input on or off (modality inside the strand).
    void setInputEnabled(bool enabled);
    // The standard action "help for a window", for this window.
    void showHelp() { runStandardAction(StdAction::Help); }
    std::string statusText(int zone) const;
    void setStatusText(int zone, const std::string& text);
    void setTimer(int hundredths);
    bool eventFilter(QObject* watched, QEvent* event) override;

    WindowDef def;
    StrandId strand = 0;
    bool isOpen = false;
    bool acceptAll = false;
    int event = 0, field = 0;
    int timerHundredths = 0;

private:
    void build();
    Control* addControl(const ControlDef& d, Control* parent, int number);
    void makeMenuEntry(Control* c, QMenuBar* bar);
    void makeWidget(Control* c);
    void placeControl(Control& c);
    // A control of default width (an entry of its picture's width, a text of
    // its own) ends before the control to its right rather than run under it.
    void keepClearOfRight(Control& c);
    void runStandardAction(StdAction action);
    // The frame grows to hold its largest child window, with its frame.
    void makeRoomForChildWindows();

    std::deque<std::unique_ptr<Control>> owned_;
    std::vector<Control*> all_;  // every control but separators, in definition order
    std::map<int, Control*> byNumber_;
    // Guarded: the frame's destruction takes the child windows inside it along.
    QPointer<QMainWindow> frame_;
    QPointer<QMdiArea> mdi_;
    // The QMdiSubWindow, held as the widget it is: the event filter compares
    // it while it is destroyed, when it is no longer a QMdiSubWindow.
    QPointer<QWidget> sub_;
    QPointer<QWidget> top_;
    QPointer<QWidget> client_;
    QStatusBar* statusBar_ = nullptr;
    std::vector<QLabel*> zones_;
    QTimer timer_;
    std::deque<PendingEvent> queue_;
    bool haveCurrent_ = false;
    bool cycled_ = false;
    StdAction pendingAction_ = StdAction::None;
    bool closing_ = false;
    bool focusedSinceOpen_ = false;
    bool inputEnabled_ = true;
    // While input is off (a message or another window of the strand is
    // open), the control that will have the focus when it comes back on.
    QPointer<QWidget> focusKept_;
    int focusAsked_ = 0;  // the control of the last focus request
    double dux_ = 1, duy_ = 1;
    int baseWidth_ = 0, baseHeight_ = 0;
    int lastSizedDy_ = 0;  // the height change last reported as EVENT_Sized
    std::map<Control*, QRect> baseGeometry_;
};

namespace detail {

// Every window object that exists, in creation order (the test driver looks here).
const std::vector<WindowImpl*>& liveWindows();

// The message boxes and popup menus waiting for an answer, oldest first.
struct OpenMessage {
    QMessageBox* box;
    StrandId strand;
};
const std::vector<OpenMessage>& openMessages();
const std::vector<QMenu*>& openPopups();

// The frame's multiple-document area, if a frame is open.
QMdiArea* frameArea();

// A message or popup waits on the strand: its windows take no input meanwhile.
void beginModal(StrandId strand);
void endModal(StrandId strand);
// Strands with a window open or a message waiting.
std::size_t strandsWithWindows();

// One dialog unit across and down, in pixels, for a window's font.
QSizeF dialogUnit(const QFont& font);

// While held, window timers do not run by themselves (the test driver ticks them).
bool& timersHeld();

// Once the application object exists: a display that goes away ends the
// process through exit(1) on every platform, so that the strands are unwound.
void watchForLostDisplay();

// A control's text or title as the user sees it, by kind.
std::string controlText(const Control& c);
void setControlText(Control& c, const std::string& text);
// Enabled as the procedure set it; the window's modality aside.
void setControlEnabled(Control& c, bool enabled);
bool controlEnabled(const Control& c);

// Ties the window's prompts to the controls they name and names what shows
// no text of its own, for screen readers; once its controls are placed.
void describeForScreenReaders(WindowImpl& window);

// Holds an entry to a number of characters.
void limitEntry(QLineEdit* edit, int characters);

// Focus changes and page keys go to the window they happen in; once per application.
void watchFocus();

// The window and the control a widget belongs to, as the builder marks them.
inline constexpr const char* ControlProperty = "platformControl";
inline constexpr const char* WindowProperty = "platformWindow";

}  // namespace detail
}  // namespace platform
