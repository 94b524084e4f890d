/*
 * Drives a Qt program from inside its own process for tests: it sends windows and controls key and
 * mouse events and reads back what they show. Driver::runUntilIdle is the engine: it alternates
 * Qt's events with the program's strands until several passes in a row find nothing to do.
 * TestWindow pairs a driver with a window pointer, looks controls up through find, and brings the
 * window to the front before clicks and typing, because keys go to whatever has the focus. Its
 * input methods end in settle, which waits until no button is held down and the program is idle
 * again. Input methods return false when the user could not have done the same, such as on a
 * disabled control. List rows and popup items count from 1.
 */
#include "platform/testing/driver.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <cstdlib>
#include <map>

#include "platform/strands/qt_strands.h"
#include "platform/strands/threads.h"
#include "platform/windows/control_numbers_impl.h"
#include "platform/windows/message_box.h"
#include "platform/windows/std_actions.h"
#include "platform/windows/window_impl.h"
#include "platform/windows/window_list.h"

namespace platform::testing {

namespace {

// Built on first use and never deleted, so several drivers in one process share the one
// application. The arguments are static because QApplication keeps a reference to argc and the
// argv pointer for its whole life.
QApplication& application() {
    static int argc = 1;
    static char name[] = "students-test";
    static char* argv[] = {name, nullptr};
    // Qt reads the platform when the application object is constructed, so this has to come first.
    // A platform already set in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = [] {
        auto* made = new QApplication(argc, argv);
        detail::watchForLostDisplay();
        return made;
    }();
    return *app;
}

// Compares addresses only and never reads through w, so it can be asked about a window that has
// already been destroyed.
bool exists(WindowImpl* w) {
    const auto& all = detail::liveWindows();
    return std::find(all.begin(), all.end(), w) != all.end();
}

// Where the keyboard's input goes: the open popup menu, else the widget with
// the focus, else the active window.
QWidget* keyboardTarget() {
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget* w = QApplication::focusWidget()) return w;
    return QApplication::activeWindow();
}

// One key pressed and released as the window system delivers it, by the
// toolkit's test library: the shortcut map has it first (access keys, the
// help window's Escape), then the widget with the focus and, when that
// ignores it, its parents. The target is named: left to choose, the library
// would take the window it last saw get the focus, which can be one just
// hidden while the focus is already in another.
bool sendKey(int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    // False means that there was no popup, focused widget or active window to take the key.
    // Whether the target did anything with it is not reported.
    QWidget* target = keyboardTarget();
    if (!target) return false;
    QTest::sendKeyEvent(QTest::Click, target, Qt::Key(key), text, mods);
    return true;
}

// The text a keyboard gives with a key: none with Ctrl.
QString keyText(int key, Qt::KeyboardModifiers mods) {
    if (mods & (Qt::ControlModifier | Qt::MetaModifier)) return {};
    switch (key) {
        case Qt::Key_Space:
            return QStringLiteral(" ");
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("\r");
        case Qt::Key_Tab:
            return QStringLiteral("\t");
        case Qt::Key_Escape:
            return QStringLiteral("\x1b");
        default:
            break;
    }
    // Keys outside printable ASCII, such as the arrows and function keys, carry no text. Space is
    // below this range too but has been answered in the switch.
    if (key <= 0x20 || key >= 0x7f) return {};
    // Qt numbers letter keys by their capitals, so Key_A is 0x41 and gives "a" without Shift and
    // "A" with it. Digits have no case and come out the same either way.
    const QChar c(key);
    return (mods & Qt::ShiftModifier) ? c.toUpper() : c.toLower();
}

bool sendCombination(QKeyCombination k) {
    return sendKey(k.key(), k.keyboardModifiers(), keyText(k.key(), k.keyboardModifiers()));
}

// "Alt+S", "Tab, Tab": each combination pressed in turn.
bool sendCombinations(const std::string& combinations) {
    // A Qt key sequence holds at most four combinations, so longer input has to be split over
    // several calls.
    const QKeySequence keys =
        QKeySequence::fromString(QString::fromStdString(combinations), QKeySequence::PortableText);
    // An empty string counts as a failure, not as nothing to do, so a mistyped combination cannot
    // pass for a sent one.
    if (keys.isEmpty()) return false;
    for (int i = 0; i < keys.count(); ++i) {
        // Stops at the first combination that cannot be read or sent. Those before it have already
        // been delivered and are not taken back.
        if (keys[i].key() == Qt::Key_unknown || !sendCombination(keys[i])) return false;
    }
    return true;
}

// Each character as a key of its own, as a keyboard delivers one outside the basic plane.
bool sendText(const std::string& text) {
    // Works on whole code points: a character stored as two UTF-16 units would otherwise arrive as
    // two broken halves.
    for (const char32_t ch : QString::fromStdString(text).toUcs4()) {
        bool sent = false;
        if (ch == U'\n') {
            sent = sendKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        } else {
            // The key code is that of the capital, while the text carries the case: "a" and "A"
            // both send 0x41 and differ only in their text, with no Shift reported. A character
            // beyond ASCII goes with key 0 and its text alone.
            const int key = ch < 0x80 ? QChar(ch).toUpper().unicode() : 0;
            sent = sendKey(key, Qt::NoModifier, QString::fromUcs4(&ch, 1));
        }
        if (!sent) return false;
    }
    return true;
}

// How long input may take to land on a loaded machine: only a fault waits
// this long.
constexpr int InputWait = 10000;

// A button held down by its access key is released a moment later, and only
// then does it report the press.
bool buttonHeld() {
    // Looks through the widgets of the whole application, so a button still down in another window
    // holds up the wait as well.
    const QWidgetList all = QApplication::allWidgets();
    return std::any_of(all.begin(), all.end(), [](QWidget* w) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        return button && button->isDown();
    });
}

// Delivers one mouse event to target itself, with pos in the target's coordinates. The held
// buttons are those after the event, as Qt defines them: a press or double click includes its
// button, a release does not. Moves report no button, so a drag needs an event of its own, as in
// dragThumb.
void sendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                      ? Qt::NoButton
                                      : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    // Marks the event as coming from the window system. It then goes through notify directly,
    // because QCoreApplication::sendEvent would clear the mark again.
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(target, &e);
}

// The widget the user sees at the place pos of w, and that place in its own
// coordinates.
std::pair<QWidget*, QPoint> widgetAt(QWidget* w, QPoint pos) {
    QWidget* top = w->window();
    const QPoint global = w->mapToGlobal(pos);
    QWidget* target = top->childAt(top->mapFromGlobal(global));
    // childAt gives null where no visible child lies, and the window itself then takes the event.
    if (!target) target = top;
    return {target, target->mapFromGlobal(global)};
}

// The mouse moved to the place pos of w: moves enough for a menu to take
// the pointer's stop there for a choice.
void mouseMoveTo(QWidget* w, QPoint pos) {
    const auto [target, local] = widgetAt(w, pos);
    for (int i = 0; i < 8; ++i) sendMouse(target, QEvent::MouseMove, local, Qt::NoButton);
}

// A click at the place pos of w: the press and release go to the widget
// that lies there, and the press gives it the focus as its policy says.
void mouseAt(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton, bool twice = false) {
    const auto [target, local] = widgetAt(w, pos);
    // The press, or the click it completes, may delete the target, for instance by closing its
    // window. The guard turns null then, and the remaining events are dropped instead of going to
    // a dead widget.
    const QPointer<QWidget> guard(target);
    sendMouse(target, QEvent::MouseButtonPress, local, button);
    if (guard) sendMouse(target, QEvent::MouseButtonRelease, local, button);
    // A double click arrives as press, release, double click, release, so the target also sees the
    // ordinary single click that comes first.
    if (twice && guard) {
        sendMouse(target, QEvent::MouseButtonDblClick, local, button);
        if (guard) sendMouse(target, QEvent::MouseButtonRelease, local, button);
    }
}

// Where a click presses a button: a check box or radio button on its
// indicator, any other in its middle.
QPoint pressPoint(QAbstractButton* button) {
    const int indicator = qobject_cast<QRadioButton*>(button)
                              ? button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth)
                          : qobject_cast<QCheckBox*>(button)
                              ? button->style()->pixelMetric(QStyle::PM_IndicatorWidth)
                              : 0;
    if (indicator == 0) return button->rect().center();
    // A check box can be stretched far wider than its indicator and label, and its middle may then
    // be a place where a click does nothing. With an indicator 13 pixels wide the click lands at x
    // = 7.
    return {indicator / 2 + 1, button->height() / 2};
}

// Rebuilds from public getters what QScrollBar's own initStyleOption would fill in, since that one
// is protected. The style works out the thumb's place and length from the range, page step and
// slider position, so each of them has to be set before a part is measured.
QStyleOptionSlider sliderOption(const QScrollBar& bar) {
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar.orientation();
    if (bar.orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    opt.minimum = bar.minimum();
    opt.maximum = bar.maximum();
    opt.sliderPosition = bar.sliderPosition();
    opt.sliderValue = bar.value();
    opt.singleStep = bar.singleStep();
    opt.pageStep = bar.pageStep();
    opt.upsideDown = bar.invertedAppearance();
    return opt;
}

// The rectangle is in the bar's own coordinates, ready for a mouse event sent to the bar. It is
// empty for a part that has no room at the moment.
QRect scrollBarPart(const QScrollBar& bar, QStyle::SubControl part) {
    const QStyleOptionSlider opt = sliderOption(bar);
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, &bar);
}

// A list takes the keyboard in its inner view, not in the control's widget. The result is null for
// a control that has neither.
QWidget* focusTarget(Control* c) {
    if (c->list) return c->list->view();
    return c->widget;
}

}  // namespace

int controlNumber(const WindowDef& def, const std::string& use) {
    return detail::controlNumber(def, use);
}

// ---- Driver ------------------------------------------------------------------

Driver::Driver() {
    application();
}

// The order matters: the program first finishes what it can, then the strands still alive are
// unwound, and a last run delivers the events and deferred deletions this left behind. The timer
// flag is shared beyond this object, so it is put back for the next driver.
Driver::~Driver() {
    runUntilIdle();
    detail::unwindStrands();
    runUntilIdle();
    detail::timersHeld() = false;
}

// Returns once the new body is waiting for something or has ended, so a test can look for its
// windows straight away.
void Driver::start(std::function<void()> body, std::size_t stackSize) {
    detail::startMain(std::move(body), stackSize);
    runUntilIdle();
}

void Driver::startStrand(std::function<void()> body, std::size_t stackSize) {
    platform::startStrand(std::move(body), stackSize);
    runUntilIdle();
}

// Returns after three passes in a row with no strand ready and no awaited call in flight. One
// quiet pass is not enough, since an event handled in it may have posted another or made a strand
// ready. The limit on passes ends the loop for a program that never comes to rest.
void Driver::runUntilIdle() {
    int quiet = 0;
    for (int i = 0; i < 100000 && quiet < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents leaves objects given to deleteLater pending here, so their deletion is
        // asked for by name. Without it closed windows would linger.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Asked before the strands run, because running them is what uses up the readiness. Asked
        // afterwards, a pass that did work could count as quiet.
        const bool work = strandsReady();
        runReadyStrands();
        // Once the main body has ended, the strands that remain are unwound instead of being
        // waited for.
        if (detail::mainFinished() && detail::liveStrands() > 0) detail::unwindStrands();
        // The end of a call comes as an event.
        const bool calls = awaitCalls_ && detail::callsInFlight() > 0;
        // Blocks until an event arrives instead of spinning. It must not do so while a strand is
        // ready, as the event that strand would cause might be the one waited for.
        if (calls && !strandsReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        quiet = work || calls ? 0 : quiet + 1;
    }
}

int Driver::callsInFlight() const {
    return detail::callsInFlight();
}

// Lets real time pass, so that timers can run out. The short sleep keeps the loop from using a
// whole processor, and the last run handles what fell due during the final sleep. With 0 or less
// it is a single runUntilIdle.
void Driver::runFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        runUntilIdle();
        QThread::msleep(1);
    }
    runUntilIdle();
}

// The condition is only asked when the program is idle, and at least once even with a timeout of
// 0. On a timeout the result is false and the program stays as it is, with nothing undone.
bool Driver::runUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
    QElapsedTimer clock;
    clock.start();
    runUntilIdle();
    while (!done()) {
        if (clock.elapsed() > timeoutMilliseconds) return false;
        QThread::msleep(1);
        runUntilIdle();
    }
    return true;
}

bool Driver::ended() const {
    return detail::mainFinished();
}

void Driver::holdTimers(bool hold) {
    detail::timersHeld() = hold;
}

void Driver::printTo(const std::string& pdfPath) {
    QPrinter& printer = detail::chosenPrinter();
    // The format is set outright, so the file name needs no particular suffix to yield a PDF.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdfPath));
}

// Searches from the end of the list, so of several open windows with the same caption the one
// latest in the list is taken. When none matches, the handle holds a null pointer and converts to
// false, and callers can test it.
TestWindow Driver::window(const std::string& caption) {
    const auto& all = detail::liveWindows();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->isOpen && (*it)->def.caption == caption) return TestWindow(this, *it);
    return TestWindow(this, nullptr);
}

std::vector<std::string> Driver::captions() const {
    std::vector<std::string> out;
    for (WindowImpl* w : detail::liveWindows())
        if (w->isOpen) out.push_back(w->def.caption);
    return out;
}

// Sends to whatever has the keyboard now, be it a popup, a message box or a window, and brings
// nothing to the front. The wait for held buttons runs even when sending failed, because an
// earlier combination in the sequence may have pressed one.
bool Driver::keys(const std::string& combination) {
    const bool sent = sendCombinations(combination);
    const bool released = runUntil([] { return !buttonHeld(); }, InputWait);
    runUntilIdle();
    return sent && released;
}

bool Driver::messageOpen() const {
    return !detail::openMessages().empty();
}

// Describes the first entry of the open messages. With none open the result is a MessageInfo in
// its initial state, so ask messageOpen first to tell the two apart.
MessageInfo Driver::message() const {
    MessageInfo info;
    if (detail::openMessages().empty()) return info;
    QMessageBox* box = detail::openMessages().front().box;
    info.caption = box->windowTitle().toStdString();
    info.text = box->text().toStdString();
    // Translates the toolkit's buttons back into the program's own values and joins them as bits
    // of one number.
    for (const auto& [value, b] : detail::messageButtons)
        if (box->standardButtons() & b) info.buttons |= value;
    if (box->defaultButton())
        info.defaultButton = detail::buttonValue(box->standardButton(box->defaultButton()));
    info.icon = detail::iconOf(box->icon());
    return info;
}

// Clicks the button as a user would instead of closing the box directly. False means no box is
// open or it does not show that button. True says that the click was sent and its consequences
// have run.
bool Driver::answer(int button) {
    if (detail::openMessages().empty()) return false;
    QMessageBox* box = detail::openMessages().front().box;
    const QMessageBox::StandardButton b = detail::toolkitButton(button);
    QAbstractButton* qb = b != QMessageBox::NoButton ? box->button(b) : nullptr;
    if (!qb || !qb->isVisible()) return false;
    mouseAt(qb, qb->rect().center());
    runUntilIdle();
    return true;
}

bool Driver::popupOpen() const {
    return !detail::openPopups().empty();
}

// Only a menu whose parent is a menu bar counts, so an open context menu gives an empty string.
// The title keeps the & that marks its access key.
std::string Driver::barMenuOpen() const {
    const auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && qobject_cast<QMenuBar*>(menu->parentWidget()) ? menu->title().toStdString()
                                                                 : std::string();
}

// Separators are left out here and in choose, so an entry's position in the result plus one is the
// number to pass there. For "Open", a separator and "Delete", choose(2) takes "Delete".
std::vector<PopupItem> Driver::popupItems() const {
    std::vector<PopupItem> items;
    if (detail::openPopups().empty()) return items;
    for (QAction* a : detail::openPopups().front()->actions())
        if (!a->isSeparator()) items.push_back({a->text().toStdString(), a->isEnabled()});
    return items;
}

bool Driver::choose(int item) {
    if (detail::openPopups().empty()) return false;
    QMenu* menu = detail::openPopups().front();
    // Item 0 stands for leaving the menu without a choice.
    if (item == 0) return keys("Esc");
    int n = 0;
    for (QAction* a : menu->actions()) {
        // The order of the two tests matters: a separator is skipped before the counter moves, so
        // it uses up no number.
        if (a->isSeparator() || ++n != item) continue;
        if (!a->isEnabled()) return false;
        const QPoint at = menu->actionGeometry(a).center();
        // The menu has to see the pointer arrive on the item before the click, or it may not take
        // the click for a choice.
        mouseMoveTo(menu, at);
        mouseAt(menu, at);
        runUntilIdle();
        return true;
    }
    return false;
}

// ---- TestWindow --------------------------------------------------------------

bool TestWindow::live() const {
    // A handle can outlast the window it names, so the pointer is looked up among the live windows
    // before it is followed.
    return window_ && exists(window_);
}
TestWindow::operator bool() const {
    return live();
}
bool TestWindow::isOpen() const {
    return live() && window_->isOpen;
}
std::string TestWindow::title() const {
    return live() ? window_->def.caption : std::string();
}

// For a main window the state of its menu bar decides, not that of the frame widget. Any other
// window answers for itself.
bool TestWindow::inputEnabled() const {
    if (!isOpen()) return false;
    if (auto* frame = qobject_cast<QMainWindow*>(window_->topLevel()))
        return frame->menuBar()->isEnabled();
    return window_->topLevel() && window_->topLevel()->isEnabled();
}

bool TestWindow::insideFrame() const {
    return isOpen() && qobject_cast<QMdiSubWindow*>(window_->topLevel()) != nullptr;
}

// Input methods call this last. It is false without a driver, or when a button is still held down
// after the full wait.
bool TestWindow::settle() const {
    if (!driver_) return false;
    const bool released = driver_->runUntil([] { return !buttonHeld(); }, InputWait);
    driver_->runUntilIdle();
    return released;
}

// Follows the window pointer at once, so callers check isOpen first, as bringToFront does. An MDI
// child is active only if its frame is the active window and it is also the current child in the
// area.
bool TestWindow::isActive() const {
    QWidget* top = window_->topLevel();
    if (!top) return false;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(top))
        return QApplication::activeWindow() == sub->window() &&
               sub->mdiArea()->activeSubWindow() == sub;
    return QApplication::activeWindow() == top;
}

// Input goes to the active window: another one comes to the front first, as
// a click on it brings it there.
bool TestWindow::bringToFront() {
    if (!isOpen()) return false;
    if (isActive()) return true;
    // A window manager activates the window a moment later.
    return activate() && driver_->runUntil([this] { return isActive(); }, InputWait);
}

// Takes one of two routes: a menu item is reached by opening each menu above it, anything else
// must be a button and is clicked directly. The caller has already checked that the control is
// enabled and visible and that the window is in front.
bool TestWindow::clickControl(Control& control) {
    if (control.action) {
        // Through the menu bar and the menus down to the item, as a user opens them.
        std::vector<Control*> menus;
        // Walks from the item outwards and inserts at the front, so the outermost menu comes
        // first: an item in "Recent" under "File" gives File, Recent.
        for (Control* p = control.parent; p; p = p->parent)
            if (p->menu) menus.insert(menus.begin(), p);
        QMenuBar* bar = nullptr;
        if (auto* frame = qobject_cast<QMainWindow*>(window_->topLevel()))
            bar = frame->menuBar();
        else
            bar = window_->topLevel()->findChild<QMenuBar*>();
        if (!bar) return false;
        QWidget* in = bar;
        // The variable in is captured by reference and names the widget that shows the next entry:
        // first the bar, then each menu as it opens. An entry without a place on screen ends the
        // walk with false.
        auto clickAction = [&in, bar](QAction* a) {
            const QRect place =
                in == bar ? bar->actionGeometry(a) : static_cast<QMenu*>(in)->actionGeometry(a);
            if (place.isEmpty()) return false;
            mouseMoveTo(in, place.center());
            mouseAt(in, place.center());
            return true;
        };
        for (Control* m : menus) {
            if (!clickAction(m->menu->menuAction())) return false;
            QMenu* opened = m->menu;
            // The next entry's place is only meaningful once its menu is showing, so the walk
            // waits for that before going on.
            if (!driver_->runUntil([opened] { return opened->isVisible(); }, 2000)) return false;
            in = opened;
        }
        return clickAction(control.action);
    }
    auto* button = qobject_cast<QAbstractButton*>(control.widget);
    if (!button) return false;
    // Another widget over its place (a scroll bar of the frame's area, when
    // the window is larger than the area) takes the click instead.
    const QPoint at = pressPoint(button);
    if (widgetAt(button, at).first != button) return false;
    mouseAt(button, at);
    return true;
}

// Leaves the focus on the control without operating it: lists are clicked on their frame, entries
// in their middle, and the rest are reached by Tab, since a click would press a button.
bool TestWindow::focusControl(Control& control) {
    QWidget* target = focusTarget(&control);
    if (!target || !bringToFront()) return false;
    // Asked after bringToFront, because a widget in an inactive window never has the focus, and
    // activation may already have restored it. An entry that has it is not clicked again, so its
    // cursor stays where it was.
    if (target->hasFocus()) return true;
    if (control.list) {
        // On the list's frame, which moves no highlight.
        mouseAt(target, QPoint(0, 0));
    } else if (qobject_cast<QLineEdit*>(target) || qobject_cast<QPlainTextEdit*>(target)) {
        mouseAt(target, target->rect().center());
    } else {
        // Allows one more Tab than the window has controls, for instance 6 with 5 controls, so an
        // unreachable control ends the loop instead of tabbing forever.
        for (std::size_t i = 0; i <= window_->controls().size() && !target->hasFocus(); ++i)
            sendKey(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    }
    return settle() && driver_->runUntil([target] { return target->hasFocus(); }, InputWait);
}

// A use, when given, takes precedence over the number. The result is null once the window is gone,
// and callers test for that as for an unknown control.
Control* TestWindow::find(const Ctl& c) const {
    if (!live()) return nullptr;
    return c.use.empty() ? window_->control(c.number) : window_->controlByUse(c.use);
}

int TestWindow::number(const Ctl& c) const {
    Control* control = find(c);
    return control ? control->number : 0;
}

std::string TestWindow::text(const Ctl& c) const {
    Control* control = find(c);
    return control ? detail::controlText(*control) : std::string();
}

std::string TestWindow::description(const Ctl& c) const {
    Control* control = find(c);
    QAccessibleInterface* accessible = control && control->widget
                                           ? QAccessible::queryAccessibleInterface(control->widget)
                                           : nullptr;
    return accessible ? accessible->text(QAccessible::Description).toStdString() : std::string();
}

namespace {

// The role names the AT-SPI bridge gives Qt's roles; the rest go by Qt's name.
std::string atspiRole(QAccessible::Role role) {
    static const std::map<QAccessible::Role, const char*> names = {
        {QAccessible::Window, "frame"},
        {QAccessible::Dialog, "dialog"},
        {QAccessible::Client, "filler"},
        {QAccessible::Grouping, "panel"},
        {QAccessible::PushButton, "push button"},
        {QAccessible::CheckBox, "check box"},
        {QAccessible::RadioButton, "radio button"},
        {QAccessible::EditableText, "text"},
        {QAccessible::StaticText, "label"},
        {QAccessible::List, "list"},
        {QAccessible::Table, "table"},
        {QAccessible::PageTabList, "page tab list"},
        {QAccessible::PageTab, "page tab"},
        {QAccessible::ProgressBar, "progress bar"},
        {QAccessible::MenuBar, "menu bar"},
        {QAccessible::ToolBar, "tool bar"},
        {QAccessible::StatusBar, "status bar"},
        {QAccessible::ScrollBar, "scroll bar"},
    };
    // A role outside the table goes by its enumerator name, so QAccessible::Tree gives "Tree". A
    // value that has no name either is written as its number.
    if (auto it = names.find(role); it != names.end()) return it->second;
    const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return key ? key : std::to_string(role);
}

// Adds the node first and then its children, depth first, so parents precede their contents in the
// list. The within argument carries the use of the nearest named control above the node.
void collectAccessible(QAccessibleInterface* node, const WindowImpl& window,
                       const std::string& within, std::vector<AccessibleNode>& out) {
    if (!node || !node->isValid()) return;
    std::string control;
    // Only the control's own widget takes its name. An inner widget of the same control, or a node
    // with no widget behind it, stays unnamed and is placed by within instead.
    if (auto* widget = qobject_cast<QWidget*>(node->object()))
        if (Control* c = window.controlOfWidget(widget); c && c->widget == widget)
            control = c->def.use;
    out.push_back(
        {control, within, atspiRole(node->role()), node->text(QAccessible::Name).toStdString()});
    // A node without a name passes on what it was given. For a list with the use "L", the list
    // itself has control "L", while the parts below it have an empty control and are within "L".
    const std::string inside = control.empty() ? within : control;
    for (int i = 0; i < node->childCount(); ++i)
        collectAccessible(node->child(i), window, inside, out);
}

}  // namespace

std::vector<AccessibleNode> TestWindow::accessibleTree() const {
    std::vector<AccessibleNode> nodes;
    if (live())
        collectAccessible(QAccessible::queryAccessibleInterface(window_->topLevel()), *window_, {},
                          nodes);
    return nodes;
}

// A window that accepts no input makes its controls count as disabled, whatever their own state.
// Items and menus are asked through their action or menu, since they need not have a widget.
bool TestWindow::enabled(const Ctl& c) const {
    Control* control = find(c);
    if (!control || !inputEnabled()) return false;
    if (control->action) return control->action->isEnabled();
    if (control->menu) return control->menu->isEnabled();
    return control->widget && control->widget->isEnabled();
}

bool TestWindow::visible(const Ctl& c) const {
    Control* control = find(c);
    if (!control) return false;
    if (control->action) return control->action->isVisible();
    // Asks whether the control would show if the client area did, so a hidden window does not
    // matter, but a control inside a hidden container counts as not visible.
    return control->widget && control->widget->isVisibleTo(window_->client());
}

// Without a radio text this reads the control's own check mark. With one, the control is taken for
// a group and its child of that text is read. The access key marker is removed before comparing,
// so "&Yes" is found as "Yes". False also covers a text that is not there.
bool TestWindow::checked(const Ctl& c, const std::string& radio) const {
    Control* control = find(c);
    if (!control) return false;
    if (radio.empty()) {
        auto* box = qobject_cast<QAbstractButton*>(control->widget);
        return box && box->isChecked();
    }
    for (Control* r : control->children)
        if (auto* button = qobject_cast<QRadioButton*>(r->widget);
            button && button->text().remove('&').toStdString() == radio)
            return button->isChecked();
    return false;
}

int TestWindow::focus() const {
    return live() ? window_->focus() : 0;
}

bool TestWindow::click(const Ctl& c) {
    Control* control = find(c);
    // bringToFront stands last because it changes the state of the program, while the tests before
    // it only read. A refused click thus leaves the active window alone.
    if (!control || !enabled(c) || !visible(c) || !bringToFront()) return false;
    const bool clicked = clickControl(*control);
    // settle comes first in the expression so that it runs even after a failed click, which may
    // have opened some menus on its way.
    return settle() && clicked;
}

bool TestWindow::chooseRadio(const Ctl& group, const std::string& text) {
    Control* control = find(group);
    if (!control || !enabled(group)) return false;
    for (Control* r : control->children) {
        auto* radio = qobject_cast<QRadioButton*>(r->widget);
        if (!radio || radio->text().remove('&').toStdString() != text) continue;
        // The first radio button with the text decides: if it cannot be seen the result is false,
        // and no later one is tried.
        if (!radio->isVisible() || !bringToFront()) return false;
        mouseAt(radio, pressPoint(radio));
        return settle();
    }
    return false;
}

// Tabs count from 0, unlike list rows. The click goes to the tab itself, so the program hears of
// the change as it does from a user.
bool TestWindow::selectTab(const Ctl& sheet, int index) {
    Control* control = find(sheet);
    if (!control || !control->tabs || !enabled(sheet)) return false;
    if (index < 0 || index >= control->tabs->count()) return false;
    auto* bar = control->tabs->findChild<QTabBar*>();
    if (!bar || !bar->isVisible() || !bringToFront()) return false;
    mouseAt(bar, bar->tabRect(index).center());
    return settle();
}

// Replaces the whole content: everything is selected first, and the first character typed
// overwrites it. An empty text has no such character, so Delete clears the selection instead. A
// line break in the text is sent as Return.
bool TestWindow::type(const Ctl& entry, const std::string& text) {
    Control* control = find(entry);
    if (!control || !enabled(entry) || !visible(entry) || !focusControl(*control)) return false;
    sendCombination(QKeyCombination(Qt::ControlModifier, Qt::Key_A));  // select all
    const bool typed = text.empty() ? sendKey(Qt::Key_Delete, Qt::NoModifier) : sendText(text);
    return settle() && typed;
}

bool TestWindow::press(const Ctl& c, Key key) {
    Control* control = find(c);
    if (!control || !enabled(c) || !focusControl(*control)) return false;
    static constexpr struct {
        Key key;
        Qt::Key qtKey;
        Qt::KeyboardModifiers mods;
    } keys[] = {
        {Key::Up, Qt::Key_Up, Qt::NoModifier},
        {Key::Down, Qt::Key_Down, Qt::NoModifier},
        {Key::PageUp, Qt::Key_PageUp, Qt::NoModifier},
        {Key::PageDown, Qt::Key_PageDown, Qt::NoModifier},
        {Key::CtrlHome, Qt::Key_Home, Qt::ControlModifier},
        {Key::CtrlEnd, Qt::Key_End, Qt::ControlModifier},
        {Key::Insert, Qt::Key_Insert, Qt::NoModifier},
        {Key::Delete, Qt::Key_Delete, Qt::NoModifier},
        {Key::Enter, Qt::Key_Return, Qt::NoModifier},
        {Key::CtrlEnter, Qt::Key_Return, Qt::ControlModifier},
        {Key::Tab, Qt::Key_Tab, Qt::NoModifier},
        {Key::Escape, Qt::Key_Escape, Qt::NoModifier},
        {Key::Space, Qt::Key_Space, Qt::NoModifier},
    };
    // Stays false for a key that the table does not list, so a new Key value needs a row there
    // before it can be pressed.
    bool sent = false;
    for (const auto& k : keys)
        if (k.key == key) sent = sendCombination(QKeyCombination(k.mods, k.qtKey));
    return settle() && sent;
}

// Unlike Driver::keys this makes sure the window is in front. Within it the keys go to whichever
// control has the focus.
bool TestWindow::keys(const std::string& combination) {
    if (!bringToFront()) return false;
    const bool sent = sendCombinations(combination);
    return settle() && sent;
}

bool TestWindow::typeText(const std::string& text) {
    if (!bringToFront()) return false;
    const bool sent = sendText(text);
    return settle() && sent;
}

// Unlike type, nothing is selected first, so the text goes in at the cursor or replaces a
// selection that is already there. The clipboard keeps the text afterwards.
bool TestWindow::paste(const Ctl& c, const std::string& text) {
    Control* control = find(c);
    if (!control || !enabled(c) || !visible(c) || !focusControl(*control)) return false;
    QApplication::clipboard()->setText(QString::fromStdString(text));
    const bool pasted = sendCombination(QKeyCombination(Qt::ControlModifier, Qt::Key_V));
    return settle() && pasted;
}

namespace {
bool mouseOnRow(Control* control, int row, Qt::MouseButton button, bool twice) {
    if (!control || !control->list) return false;
    QTableView* view = control->list->view();
    // Row 1 is the model's row 0. Row 0 and rows past the end give an invalid index and go to the
    // branch for empty space.
    const QModelIndex index = control->list->model().index(row - 1, 0);
    QWidget* port = view->viewport();
    QPoint pos;
    if (index.isValid()) {
        // On the part of the row the user sees.
        const QRect shown = view->visualRect(index).intersected(port->rect());
        if (shown.isEmpty()) return false;
        pos = shown.center();
    } else {
        // The row just past the last one is the empty space below the rows.
        const int rows = control->list->model().rowCount();
        // With 3 rows only row 4 means the empty space, and in an empty list row 1 does. It is
        // refused when rows reach down to the bottom edge, because the click would then hit one of
        // them.
        if (row != rows + 1 || view->rowAt(port->height() - 2) >= 0) return false;
        pos = QPoint(4, port->height() - 2);
    }
    mouseAt(port, pos, button, twice);
    return true;
}
}  // namespace

bool TestWindow::rowClick(const Ctl& list, int row, bool right, bool twice) {
    const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    // Evaluated from left to right, so the mouse is used only on an enabled list in the front
    // window.
    if (!enabled(list) || !bringToFront() || !mouseOnRow(find(list), row, button, twice))
        return false;
    return settle();
}

bool TestWindow::clickRow(const Ctl& list, int row) {
    return rowClick(list, row, false, false);
}

bool TestWindow::rightClickRow(const Ctl& list, int row) {
    return rowClick(list, row, true, false);
}

bool TestWindow::doubleClickRow(const Ctl& list, int row) {
    return rowClick(list, row, false, true);
}

bool TestWindow::wheel(const Ctl& list, int notches) {
    Control* control = find(list);
    if (!control || !control->list || !enabled(list)) return false;
    QWidget* port = control->list->view()->viewport();
    const QPointF pos = port->rect().center();
    // Qt counts 120 units to one notch, so 2 notches send 240. Positive values turn the wheel away
    // from the user, which scrolls towards the first row.
    QWheelEvent e(pos, port->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(port, &e);
    return settle();
}

bool TestWindow::dragThumb(const Ctl& list, int position) {
    Control* control = find(list);
    if (!control || !control->list || !enabled(list)) return false;
    QScrollBar* bar = control->list->thumbBar();
    if (!bar || !bar->isVisibleTo(control->list) || !bringToFront()) return false;
    // Pressed on the thumb, moved along the groove to where the position lies,
    // released there.
    const QRect thumb = scrollBarPart(*bar, QStyle::SC_ScrollBarSlider);
    const QRect groove = scrollBarPart(*bar, QStyle::SC_ScrollBarGroove);
    // The distance the thumb's top edge can travel, which is what the range of values is spread
    // over.
    const int span = groove.height() - thumb.height();
    const QPoint grip = thumb.center();
    // Keeps the pointer at the same spot on the thumb. With the groove at 16 and 100 high, a thumb
    // of 20 at its top and a range of 0 to 100, the grip is at 25 and the span is 80. Position 50
    // lies 40 along it, so the pointer goes to 16 + 9 + 40 = 65.
    const QPoint to(grip.x(), groove.top() + (grip.y() - thumb.top()) +
                                  QStyle::sliderPositionFromValue(bar->minimum(), bar->maximum(),
                                                                  position, span));
    sendMouse(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton);
    // Built here because the move must report the left button as held: a scroll bar ignores a move
    // without it and the thumb would stay put.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(bar->mapToGlobal(to)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QSpontaneKeyEvent::setSpontaneous(&move);
    qApp->notify(bar, &move);
    sendMouse(bar, QEvent::MouseButtonRelease, to, Qt::LeftButton);
    return settle();
}

bool TestWindow::clickScrollBar(const Ctl& list, ScrollBarPart part) {
    Control* control = find(list);
    if (!control || !control->list || !enabled(list)) return false;
    QScrollBar* bar = control->list->thumbBar();
    // A list without a thumb bar of its own is scrolled by the view's bar, so the click goes
    // there.
    if (!bar) bar = control->list->view()->verticalScrollBar();
    if (!bar->isVisibleTo(control->list) || !bringToFront()) return false;
    QStyle::SubControl sub = QStyle::SC_None;
    switch (part) {
        case ScrollBarPart::ArrowUp:
            sub = QStyle::SC_ScrollBarSubLine;
            break;
        case ScrollBarPart::ArrowDown:
            sub = QStyle::SC_ScrollBarAddLine;
            break;
        case ScrollBarPart::PageUp:
            sub = QStyle::SC_ScrollBarSubPage;
            break;
        case ScrollBarPart::PageDown:
            sub = QStyle::SC_ScrollBarAddPage;
            break;
    }
    const QRect place = scrollBarPart(*bar, sub);
    if (place.isEmpty()) return false;  // the thumb fills that end of the groove
    mouseAt(bar, place.center());
    return settle();
}

bool TestWindow::activate() {
    if (!isOpen()) return false;
    QWidget* top = window_->topLevel();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(top)) {
        // An MDI child needs both steps: its frame becomes the active window, and the child
        // becomes the current one in the area.
        sub->mdiArea()->window()->activateWindow();
        sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        top->activateWindow();
    }
    // Activation may move the focus by itself, so its events are let through before the focus is
    // set below.
    if (!settle()) return false;
    // The client area remembers which child last had the focus, and that child gets it back. If
    // there was none, the client area takes it so that keys still reach this window.
    if (QWidget* w = window_->client()->focusWidget())
        w->setFocus(Qt::ActiveWindowFocusReason);
    else
        window_->client()->setFocus(Qt::ActiveWindowFocusReason);
    return settle();
}

// Posts the timer event to the window directly, so a test need not wait for a real interval to
// pass.
bool TestWindow::tick() {
    if (!isOpen()) return false;
    window_->postOnce(EVENT_Timer);
    return settle();
}

// The close button of a top-level window belongs to the window manager,
// whose request reaches the window where the window system delivers it. An
// MDI child has no window of its own there.
bool TestWindow::closeBox() {
    if (!isOpen()) return false;
    QWindow* handle = window_->topLevel()->windowHandle();
    // The handle is null until the window system's side of the window has been created. True from
    // this method means the request was delivered, not that the window agreed to close.
    if (!handle || qobject_cast<QMdiSubWindow*>(window_->topLevel())) return false;
    QCloseEvent request;
    QCoreApplication::sendEvent(handle, &request);
    return settle();
}

int TestWindow::rows(const Ctl& list) const {
    Control* control = find(list);
    return control && control->list ? control->list->model().rowCount() : 0;
}

// Row 1 is read from the model's row 0, one text per column. The cells come from the model, so the
// row need not be scrolled into view.
std::vector<std::string> TestWindow::row(const Ctl& list, int row) const {
    std::vector<std::string> cells;
    Control* control = find(list);
    if (!control || !control->list) return cells;
    ListModel& model = control->list->model();
    for (int col = 0; col < model.columnCount(); ++col)
        cells.push_back(model.cellText(row - 1, col));
    return cells;
}

int TestWindow::highlighted(const Ctl& list) const {
    Control* control = find(list);
    return control && control->list ? control->list->highlighted() : 0;
}

// True only if the whole height of the row shows. A row cut off at the top or bottom edge does not
// count, and the horizontal position is not considered.
bool TestWindow::rowInView(const Ctl& list, int row) const {
    Control* control = find(list);
    if (!control || !control->list) return false;
    QTableView* view = control->list->view();
    const QModelIndex index = control->list->model().index(row - 1, 0);
    if (!index.isValid()) return false;
    const QRect place = view->visualRect(index);
    const QRect port = view->viewport()->rect();
    return place.top() >= port.top() && place.bottom() <= port.bottom();
}

int TestWindow::listItems(const Ctl& list) const {
    Control* control = find(list);
    return control && control->list ? control->list->visibleRows() : 0;
}

int TestWindow::thumb(const Ctl& list) const {
    // Where the user sees it, not what the program last set.
    Control* control = find(list);
    if (!control || !control->list || !control->list->thumbBar()) return 0;
    // During a drag the slider position follows the mouse at once, while value() follows only if
    // the bar has tracking on.
    return control->list->thumbBar()->sliderPosition();
}

// Without a thumb bar of its own, the list answers from its scroll bar setting.
bool TestWindow::thumbVisible(const Ctl& list) const {
    Control* control = find(list);
    if (!control || !control->list) return false;
    if (QScrollBar* bar = control->list->thumbBar()) return bar->isVisibleTo(control->list);
    return control->list->vScroll();
}

std::string TestWindow::status(int zone) const {
    return live() ? window_->statusText(zone) : std::string();
}

std::string TestWindow::statusMessage() const {
    if (!live() || !window_->statusBar()) return {};
    return window_->statusBar()->currentMessage().toStdString();
}

std::vector<std::string> TestWindow::menuTitles() const {
    std::vector<std::string> titles;
    if (!live()) return titles;
    QMenuBar* bar = nullptr;
    if (auto* frame = qobject_cast<QMainWindow*>(window_->topLevel()))
        bar = frame->menuBar();
    else if (window_->topLevel())
        bar = window_->topLevel()->findChild<QMenuBar*>();
    if (!bar) return titles;
    // The titles keep their & markers, so a test compares them as they are written in the menu.
    for (QAction* a : bar->actions()) titles.push_back(a->text().toStdString());
    return titles;
}

// Announces the item as hovered and sends its status text to the window without opening the menu
// or moving the pointer. It also works on a disabled item, as only the action's existence is
// checked.
bool TestWindow::hover(const Ctl& menuItem) {
    Control* control = find(menuItem);
    if (!control || !control->action) return false;
    control->action->hover();
    control->action->showStatusText(window_->topLevel());
    return settle();
}

bool TestWindow::resize(int width, int height) {
    if (!live() || !window_->topLevel()) return false;
    QWidget* top = window_->topLevel();
    // The size asked for is that of the client area, so what surrounds it is added on. With a
    // window of 820 by 660 around a client of 800 by 600, asking for 500 by 400 sets 520 by 460.
    const QSize extra = top->size() - window_->client()->size();
    top->resize(width + extra.width(), height + extra.height());
    return settle();
}

int TestWindow::clientHeight() const {
    return live() && window_->client() ? window_->client()->height() : 0;
}

Place TestWindow::place(const Ctl& c) const {
    Control* control = find(c);
    if (!control || !control->widget) return {};
    // Measured from the client area's corner however deeply the control is nested, so places of
    // controls in different groups can be compared.
    const QRect r(control->widget->mapTo(window_->client(), QPoint(0, 0)), control->widget->size());
    return {r.x(), r.y(), r.width(), r.height()};
}

// Measures the given text in the control's font, not the text it now shows, so a test can check
// whether a string would fit.
int TestWindow::textWidth(const Ctl& c, const std::string& text) const {
    Control* control = find(c);
    if (!control || !control->widget) return 0;
    return QFontMetrics(control->widget->font()).horizontalAdvance(QString::fromStdString(text));
}

int TestWindow::clientWidth() const {
    return live() && window_->client() ? window_->client()->width() : 0;
}

bool TestWindow::screenshot(const std::string& pngPath) const {
    if (!live() || !window_->topLevel()) return false;
    // The window draws itself into the picture, so others lying over it do not appear. False also
    // means that the file could not be written.
    return window_->topLevel()->grab().save(QString::fromStdString(pngPath), "PNG");
}

}  // namespace platform::testing
