/*
 * Turns plain window definitions into live Qt widgets and lets a strand run its window as a loop
 * over numbered events. Qt signals, event filters and the timer do not call the window's
 * procedure: they queue an event and mark the strand ready, and accept() hands the events out one
 * by one, first carrying out the default action of the one before. Values pass between widgets and
 * bound variables in both directions, by commitEntry() and the click handlers on the way in and by
 * display() on the way out. Windows of one strand form a stack of which the newest takes input,
 * and none does while a message waits. The stacks, the list of live windows and the frame's child
 * area are shared by the whole program. Controls can be bound as soon as the window is
 * constructed, and open() then fills and shows it.
 */
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <variant>

#include "platform/format.h"
#include "platform/std_actions.h"
#include "platform/window_impl.h"
#include "platform/window_list.h"

namespace platform {

namespace {

// Holds an entry to a number of characters: QLineEdit's own limit counts
// UTF-16 units, which would let a field take half as many characters outside
// the basic plane as it holds.
class CharacterLimit : public QValidator {
public:
    CharacterLimit(int characters, QObject* parent) : QValidator(parent), limit_(characters) {}
    State validate(QString& input, int&) const override {
        // Counts code points, so a character outside the basic plane counts as one. Invalid makes
        // the line edit refuse the change; an input within the limit, the empty one included, is
        // Acceptable, which QLineEdit requires before it emits editingFinished.
        return input.toUcs4().size() <= limit_ ? Acceptable : Invalid;
    }

private:
    qsizetype limit_;
};

// A character takes at most two UTF-16 units, so the edit's own limit is set to twice the count
// and the validator does the exact counting. With 10 characters the edit allows 20 units: ten
// characters from outside the basic plane fit, and an eleventh plain letter is refused by the
// validator.
void limitEntry(QLineEdit* edit, int characters) {
    edit->setMaxLength(2 * characters);
    // A second call replaces the validator in use; the earlier one stays a child of the edit and
    // is deleted with it.
    edit->setValidator(new CharacterLimit(characters, edit));
}

// Windows that exist, open or not, in the order they were built. The constructor adds and the
// destructor removes an entry; the list owns nothing.
std::vector<WindowImpl*>& windows() {
    static std::vector<WindowImpl*> w;
    return w;
}

// The child area of the frame that is open, null without one. As a QPointer it also turns null
// when Qt deletes the area.
QPointer<QMdiArea>& theFrameArea() {
    static QPointer<QMdiArea> area;
    return area;
}

// Per strand: its open windows, newest last, and how many messages wait.
struct StrandUi {
    // The last element is the window that takes input.
    std::vector<WindowImpl*> stack;
    // A count, not a flag, because messages can nest.
    int modal = 0;
};
// Looking a strand up with [] creates its entry, so code that may leave an empty one behind has to
// end with forgetIfIdle(). References to an entry survive the insertion of others, but not its own
// erasure.
std::map<StrandId, StrandUi>& strandUis() {
    static std::map<StrandId, StrandUi> m;
    return m;
}

// Sets the input state of the strand's whole stack from scratch. With three windows and no message
// the result is off, off, on; with a message waiting it is off for all three.
void refreshInput(StrandId strand) {
    StrandUi& ui = strandUis()[strand];
    for (std::size_t i = 0; i < ui.stack.size(); ++i)
        ui.stack[i]->setInputEnabled(i + 1 == ui.stack.size() && ui.modal == 0);
}

// A strand's entry lasts while it has a window open or a message waiting:
// strands come and go all the time, and none comes back.
void forgetIfIdle(StrandId strand) {
    auto it = strandUis().find(strand);
    if (it != strandUis().end() && it->second.stack.empty() && it->second.modal == 0)
        strandUis().erase(it);
}

// The strand whose window last had the keyboard focus; -1 before any.
StrandId focusStrand = -1;

// Dynamic properties that lead from a Qt widget back to its Control and its WindowImpl, stored as
// untyped pointers. The outer widgets of a window carry just the window property, so a lookup that
// ends there finds a window but no control.
const char* controlProperty = "platformControl";
const char* windowProperty = "platformWindow";

// Takes the access key marks out of a label, which is how labels are stored in variables and
// compared with them. "&Save && Exit" becomes "Save & Exit": the first mark is dropped, the
// doubled one leaves a single character. A lone mark at the end is dropped too.
std::string plainText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

bool isNumericPicture(const std::string& picture) {
    // The test for empty is needed: strchr also finds the terminating zero, so an empty picture
    // would otherwise count as numeric.
    return !picture.empty() && std::strchr("ndDT", picture[0]);
}

// The character count of a text picture: "s20" gives 20. Pictures that do not start with s, such
// as "n-13", give 0, which callers take as no width given.
int pictureWidth(const std::string& picture) {
    if (picture.size() < 2 || picture[0] != 's') return 0;
    return std::atoi(picture.c_str() + 1);
}

// Strips blanks at both ends and leaves other white space alone. For "  ab " the first character
// kept is at 2 and the last at 3, so two characters are copied; a text of blanks gives an empty
// one.
std::string trimmed(std::string s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// Climbs from the newly focused widget to the nearest one that carries a window, since the focus
// often sits on an inner part of a control. The control is read from that same widget. When the
// program loses the focus, now is null and nothing is posted.
void onFocusChanged(QWidget*, QWidget* now) {
    WindowImpl* window = nullptr;
    Control* c = nullptr;
    for (QWidget* w = now; w && !window; w = w->parentWidget()) {
        window = static_cast<WindowImpl*>(w->property(windowProperty).value<void*>());
        if (window) c = static_cast<Control*>(w->property(controlProperty).value<void*>());
    }
    if (!window || !window->isOpen) return;
    // Comes before the control's own event, so that the strand sees EVENT_GainFocus ahead of
    // EVENT_Selected.
    window->noteFocus();
    if (!c) return;
    // Radio buttons have number 0 and report through the option box they belong to.
    Control* target = c->number == 0 && c->parent ? c->parent : c;
    if (target->number != 0) window->post(EVENT_Selected, target->number);
    if (!c->def.status.empty()) {
        if (QStatusBar* bar = window->statusBar())
            bar->showMessage(QString::fromStdString(c->def.status));
        else if (QMdiArea* area = theFrameArea())
            if (auto* frame = qobject_cast<QMainWindow*>(area->window()))
                frame->statusBar()->showMessage(QString::fromStdString(c->def.status));
    }
}

// Page Up / Page Down press the button that carries the key, whichever control
// of its window has the focus (lists and text boxes would take them otherwise).
class ButtonKeys : public QObject {
public:
    using QObject::QObject;
    // Installed on the application, so it sees a key before the focused widget does; returning
    // true keeps the key from that widget.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k != Qt::Key_PageUp && k != Qt::Key_PageDown) return false;
        const ButtonKey wanted = k == Qt::Key_PageUp ? ButtonKey::PageUp : ButtonKey::PageDown;
        for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
            auto* window = static_cast<WindowImpl*>(w->property(windowProperty).value<void*>());
            // Inner parts of a control carry no window property, so the search goes on with the
            // parent.
            if (!window) continue;
            for (Control* c : window->controls())
                if (c->def.kind == ControlKind::Button && c->def.key == wanted &&
                    c->widget->isEnabled() && c->widget->isVisible()) {
                    // Goes through click(), so the key has the same effect as the mouse and posts
                    // EVENT_Accepted from the button's handler.
                    static_cast<QPushButton*>(c->widget)->click();
                    return true;
                }
            // The nearest window settles the matter. Without a usable button for the key, the key
            // goes on to the focused widget, and an enclosing frame is not searched.
            return false;
        }
        return false;
    }
};

// Called by every window's constructor but takes effect once: a second connection would post each
// focus event twice. Without an application object it returns before setting the flag, so that a
// later window tries again.
void watchFocus() {
    static bool watching = false;
    if (watching || !qApp) return;
    watching = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, &onFocusChanged);
    qApp->installEventFilter(new ButtonKeys(qApp));
}

}  // namespace

namespace detail {
// The registry itself, not a copy: building or destroying a window while going through it
// invalidates the iteration.
const std::vector<WindowImpl*>& liveWindows() {
    return windows();
}
QMdiArea* frameArea() {
    return theFrameArea();
}

// Needs a matching endModal(). With two nested messages the count goes 1, 2, 1, 0, and the
// strand's top window takes input again at 0.
void beginModal(StrandId strand) {
    ++strandUis()[strand].modal;
    refreshInput(strand);
}
void endModal(StrandId strand) {
    StrandUi& ui = strandUis()[strand];
    --ui.modal;
    refreshInput(strand);
    // As the last message closes, the strand's window is active again. One
    // raised while that window handles its regained focus belongs to that
    // handling: telling it again would refill and warn in a loop.
    if (ui.modal == 0 && !ui.stack.empty()) {
        WindowImpl* back = ui.stack.back();
        if (back->isOpen && !back->handling(EVENT_GainFocus)) back->postOnce(EVENT_GainFocus);
    }
    // Has to stay last, because it may erase the entry that ui refers to.
    forgetIfIdle(strand);
}
// Counts entries, so a strand that has just a message waiting and no window is included.
std::size_t strandsWithWindows() {
    return strandUis().size();
}

// Returned by reference so that callers can set it. While it is true, open() and setTimer() start
// no timer. Changing it neither stops a timer that is running nor starts one that was held back.
bool& timersHeld() {
    static bool held = false;
    return held;
}

QSizeF dialogUnit(const QFont& font) {
    const QFontMetricsF fm(font);
    // The average character width that dialog units are counted in: the mean
    // advance of the 52 letters. The font's own average figure runs narrower,
    // and texts laid out by it overran their controls.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // A horizontal unit is a quarter of the average character width, a vertical one an eighth of
    // the font's height. With an average of 8 pixels and a height of 16 both come to 2 pixels, so
    // a control 50 units wide gets 100 pixels.
    return {fm.horizontalAdvance(letters) / letters.size() / 4.0, fm.height() / 8.0};
}

// The two special names replace the base font altogether, its size included, by a font of the
// system. Another name changes the family alone, and an empty one keeps the base's.
QFont mapFont(const FontDef& f, const QFont& base) {
    QFont font = base;
    if (f.name == "MS Sans Serif") {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    } else if (f.name == "FixedSys" || f.name == "Fixedsys") {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else if (!f.name.empty()) {
        font.setFamily(QString::fromStdString(f.name));
    }
    if (f.points > 0) font.setPointSize(f.points);
    // Set in either case, so a definition without bold also takes the bold off a base font that
    // has it.
    font.setBold(f.bold);
    return font;
}
}  // namespace detail

// ---- WindowImpl --------------------------------------------------------------

WindowImpl::WindowImpl(const WindowDef& d)
    : def(d), strand(currentStrand()), timerHundredths(std::max(0, d.timer)) {
    // Done here because a window is the first thing that needs the application-wide hooks.
    watchFocus();
    build();
    windows().push_back(this);
    // The timer is a member that also has a parent. Members are destroyed before the QObject base
    // deletes its children, so by then the timer has taken itself off the list and is not deleted
    // twice.
    timer_.setParent(this);
    // Hundredths of a second to milliseconds: 150 becomes 1500.
    timer_.setInterval(timerHundredths * 10);
    // A tick is dropped while an earlier one still waits in the queue, so a slow procedure does
    // not find a pile of them.
    connect(&timer_, &QTimer::timeout, this, [this] { postOnce(EVENT_Timer); });
}

WindowImpl::~WindowImpl() {
    // Closing first takes the window off its strand's stack and lets the window beneath take input
    // again, while the widgets still exist.
    close();
    // The subwindow owns the widget placed in it, so deleting it takes top_ along; top_ is deleted
    // directly just when there is no subwindow. Both pointers turn null if Qt has deleted the
    // widgets already, as when the frame went first.
    std::erase(windows(), this);
    if (sub_)
        delete sub_.data();
    else if (top_)
        delete top_.data();
}

QFont WindowImpl::fontFor(const FontDef& f) const {
    return detail::mapFont(f, QApplication::font());
}

// The order of the steps counts. The units come first, since every size and position is multiplied
// by them. The client widget must exist before controls are made as its children. The base
// geometry is recorded last, because layoutForResize() measures each later size against it.
void WindowImpl::build() {
    const QFont font = fontFor(def.font);
    const QSizeF unit = detail::dialogUnit(font);
    dux_ = unit.width();
    duy_ = unit.height();
    const int width = static_cast<int>(def.width * dux_);
    const int height = static_cast<int>(def.height * duy_);
    if (def.flags & WinMdiFrame) {
        frame_ = new QMainWindow;
        top_ = frame_;
        frame_->setFont(font);
        mdi_ = new QMdiArea(frame_);
        // A child window wider or taller than the frame's area stays reachable.
        mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        frame_->setCentralWidget(mdi_);
        if (!def.menus.empty()) buildMenus(frame_->menuBar());
        auto* tools = frame_->addToolBar(QString());
        tools->setMovable(false);
        tools->setFloatable(false);
        // The tool area spans the frame's width: margins would widen the frame.
        tools->layout()->setContentsMargins(0, 0, 0, 0);
        // In a frame the client is a widget of fixed size inside the tool bar: the frame's own
        // controls lie there, while the centre belongs to the child windows.
        client_ = new QWidget;
        client_->setFixedSize(width, static_cast<int>(def.toolbarHeight * duy_));
        tools->addWidget(client_);
        tools->setVisible(!def.toolbar.empty() || !def.controls.empty());
        if (!def.statusZones.empty() || (def.flags & WinStatusBar))
            statusBar_ = frame_->statusBar();
        frame_->resize(width, height);
    } else {
        top_ = new QWidget;
        top_->setFont(font);
        auto* layout = new QVBoxLayout(top_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (!def.menus.empty()) {
            auto* bar = new QMenuBar(top_);
            layout->setMenuBar(bar);
            buildMenus(bar);
        }
        client_ = new QWidget(top_);
        // A minimum, not a fixed size: the window can be made larger, and layoutForResize() then
        // spreads the gain.
        client_->setMinimumSize(width, height);
        layout->addWidget(client_, 1);
        if (!def.statusZones.empty() || (def.flags & WinStatusBar)) {
            statusBar_ = new QStatusBar(top_);
            layout->addWidget(statusBar_);
        }
        // A child window is left out here because its border belongs to the subwindow that open()
        // wraps around it, which gets its flags there.
        if (!(def.flags & WinSystemMenu) && !(def.flags & WinMdiChild))
            top_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    }
    top_->setWindowTitle(QString::fromStdString(def.caption));
    // Tags both outer widgets, so that climbing from a widget inside finds this window. A child
    // window's own tags lie nearer to its controls than those of the frame around it.
    for (QWidget* w : {static_cast<QWidget*>(top_), static_cast<QWidget*>(client_)})
        w->setProperty(windowProperty, QVariant::fromValue(static_cast<void*>(this)));
    top_->installEventFilter(this);
    client_->installEventFilter(this);

    // Controls count up from 1 in definition order.
    int next = 1;
    buildControls(def.controls, nullptr, next, false);
    // Toolbar controls go on below the lowest menu number. If the menus used -1 to -5, the minimum
    // found here is -6, which the first toolbar control gets; without numbered menus it is -1.
    int nextMenu = -1;
    for (Control* c : all_)
        if (c->number < 0) nextMenu = std::min(nextMenu, c->number - 1);
    buildControls(def.toolbar, nullptr, nextMenu, true);

    if (statusBar_) {
        // A negative zone stretches, another has a fixed width in dialog units. setStatusText()
        // counts the zones from 1 in definition order, whichever end of the bar they were added
        // to.
        for (int zone : def.statusZones) {
            auto* label = new QLabel(statusBar_);
            if (zone < 0) {
                statusBar_->addWidget(label, 1);
            } else {
                label->setFixedWidth(static_cast<int>(zone * dux_));
                statusBar_->addPermanentWidget(label);
            }
            zones_.push_back(label);
        }
    }

    // A prompt hands its access key and its focus to the control after it.
    for (std::size_t i = 0; i < all_.size(); ++i) {
        if (all_[i]->def.kind != ControlKind::Prompt) continue;
        for (std::size_t j = i + 1; j < all_.size(); ++j) {
            // Numbers above 0 leave out menus and toolbar controls, which are negative, and tabs
            // and radio buttons, which are 0. A prompt followed by another prompt looks past it.
            if (all_[j]->number > 0 && all_[j]->widget &&
                all_[j]->def.kind != ControlKind::Prompt) {
                static_cast<QLabel*>(all_[i]->widget)->setBuddy(all_[j]->widget);
                break;
            }
        }
    }
    // Tabs are added with their signals blocked, so the handler for a tab change has not run yet.
    // This sets the visibility and the stacking of the controls on each sheet for its current tab.
    for (Control* c : all_)
        if (c->def.kind == ControlKind::Sheet) showTabChildren(*c);
    baseWidth_ = width;
    baseHeight_ = height;
    // Menus, menu items and tabs have no widget and therefore no entry, which layoutForResize()
    // checks for.
    for (Control* c : all_)
        if (c->widget) baseGeometry_[c] = c->widget->geometry();
}

// Numbers run down from -1 in depth-first order. Items get one each, separators none, and a menu
// or submenu gets one just when it has a use. For a menu without a use that holds an item, a
// separator, a submenu with a use around one item, and a last item, the numbers are -1 for the
// item, -2 for the submenu, -3 for the item in it and -4 for the last.
void WindowImpl::buildMenus(QMenuBar* bar) {
    int next = -1;
    // A std::function because it calls itself for submenus. It refers to local variables, so it
    // must not outlive this call.
    std::function<void(QMenu*, const std::vector<ControlDef>&)> items =
        [&](QMenu* menu, const std::vector<ControlDef>& defs) {
            for (const ControlDef& d : defs) {
                if (d.kind == ControlKind::Separator) {
                    menu->addSeparator();
                    continue;
                }
                auto c = std::make_unique<Control>();
                c->def = d;
                // The copy drops the nested definitions, as they become controls of their own.
                c->def.children.clear();
                if (d.kind == ControlKind::Menu) {
                    QMenu* sub = menu->addMenu(QString::fromStdString(d.text));
                    c->menu = sub;
                    if (!d.status.empty())
                        sub->menuAction()->setStatusTip(QString::fromStdString(d.status));
                    if (!d.use.empty()) c->number = next--;
                    Control* raw = c.get();
                    owned_.push_back(std::move(c));
                    all_.push_back(raw);
                    if (raw->number) byNumber_[raw->number] = raw;
                    items(sub, d.children);
                    continue;
                }
                QAction* action = menu->addAction(QString::fromStdString(d.text));
                if (!d.status.empty()) action->setStatusTip(QString::fromStdString(d.status));
                c->action = action;
                c->number = next--;
                // Captured by value: the counter goes on changing and ends with this function,
                // while the handler lives as long as the action.
                const int number = c->number;
                connect(action, &QAction::triggered, this, [this, number] {
                    if (isOpen) post(EVENT_Accepted, number);
                });
                Control* raw = c.get();
                owned_.push_back(std::move(c));
                all_.push_back(raw);
                byNumber_[raw->number] = raw;
            }
        };
    for (const ControlDef& d : def.menus) {
        QMenu* menu = bar->addMenu(QString::fromStdString(d.text));
        auto c = std::make_unique<Control>();
        c->def = d;
        c->def.children.clear();
        c->menu = menu;
        if (!d.status.empty()) menu->menuAction()->setStatusTip(QString::fromStdString(d.status));
        if (!d.use.empty()) c->number = next--;
        Control* raw = c.get();
        owned_.push_back(std::move(c));
        all_.push_back(raw);
        if (raw->number) byNumber_[raw->number] = raw;
        items(menu, d.children);
    }
}

// Parents are numbered before their children, and the counter is passed by reference so that it
// runs on through all levels. Tabs and radio buttons get 0, as their sheet or option box reports
// for them: an option box with two radio buttons and an entry after it are numbered 1, 0, 0 and 2.
void WindowImpl::buildControls(const std::vector<ControlDef>& defs, Control* parent, int& next,
                               bool negative) {
    for (const ControlDef& d : defs) {
        int number = 0;
        if (d.kind != ControlKind::Tab && d.kind != ControlKind::Radio)
            number = negative ? next-- : next++;
        Control* c = makeControl(d, parent, number);
        buildControls(d.children, c, next, negative);
    }
}

// Registers the control, builds its widget, then sets font, state, position and visibility. The
// window owns the control through owned_, and all_ keeps the order of creation, on which prompts,
// select() and the search for a control by its use rely.
Control* WindowImpl::makeControl(const ControlDef& d, Control* parent, int number) {
    auto owned = std::make_unique<Control>();
    Control* c = owned.get();
    owned_.push_back(std::move(owned));
    all_.push_back(c);
    c->number = number;
    c->def = d;
    c->def.children.clear();
    c->parent = parent;
    c->shown = !(d.flags & CtlHidden);
    if (parent) parent->children.push_back(c);
    // Number 0 is not entered, so tabs and radio buttons cannot be looked up by number.
    if (number) byNumber_[number] = c;
    const QString text = QString::fromStdString(d.text);
    // A control without a font of its own takes the client's; otherwise its definition is applied
    // on top of the client's font, so what it leaves open is inherited.
    const QFont font = d.font.name.empty() && d.font.points == 0 && !d.font.bold
                           ? client_->font()
                           : detail::mapFont(d.font, client_->font());
    switch (d.kind) {
        case ControlKind::String: {
            auto* label = new QLabel(client_);
            // Keeps Qt from reading a text that looks like markup as rich text.
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            if (d.flags & CtlCentered) label->setAlignment(Qt::AlignCenter);
            c->widget = label;
            break;
        }
        case ControlKind::Prompt: {
            auto* label = new QLabel(text, client_);
            label->setTextFormat(Qt::PlainText);
            c->widget = label;
            break;
        }
        case ControlKind::Entry: {
            auto* edit = new QLineEdit(client_);
            if (const int w = pictureWidth(d.picture)) limitEntry(edit, w);
            if (d.flags & CtlUpper) {
                // textEdited comes from typing and not from setText(), so the handler does not
                // call itself. setText() clears the modified mark and moves the cursor; both are
                // put back, because without the mark the handler for editingFinished would ignore
                // the entry.
                connect(edit, &QLineEdit::textEdited, this, [edit](const QString& t) {
                    const QString up = t.toUpper();
                    if (up == t) return;
                    const int pos = edit->cursorPosition();
                    edit->setText(up);
                    edit->setModified(true);
                    edit->setCursorPosition(pos);
                });
            }
            // Qt emits this on Enter and again when the focus leaves. The modified mark lets a
            // changed entry through once: commitEntry() clears it on success, and after a refused
            // text it stays, so the next attempt checks again.
            connect(edit, &QLineEdit::editingFinished, this, [this, c, edit] {
                if (!isOpen || !edit->isModified()) return;
                if (commitEntry(*c)) post(EVENT_Accepted, c->number);
            });
            c->widget = edit;
            break;
        }
        case ControlKind::TextBox: {
            auto* edit = new QPlainTextEdit(client_);
            edit->setTabChangesFocus(true);
            // A text box has no signal for a finished edit, so eventFilter() watches for the focus
            // leaving it.
            edit->installEventFilter(this);
            c->widget = edit;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(text, client_);
            // Enter is dealt with in eventFilter(), which goes by the CtlDefault flag.
            button->setAutoDefault(false);
            if (d.flags & CtlDefault) button->setDefault(true);
            if (d.icon == "help") {
                button->setIcon(button->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
                button->setToolTip(QStringLiteral("Help"));
            }
            connect(button, &QPushButton::clicked, this, [this, c] {
                if (isOpen) post(EVENT_Accepted, c->number);
            });
            c->widget = button;
            break;
        }
        case ControlKind::Check: {
            auto* box = new QCheckBox(text, client_);
            // clicked comes from the user and not from setChecked(), so display() can set the box
            // without posting an event. The variable is written before the event is queued: "1" or
            // "0" for a text, 1 or 0 for a number.
            connect(box, &QCheckBox::clicked, this, [this, c](bool checked) {
                if (c->variable)
                    std::visit(
                        [&](auto* p) {
                            using T = std::remove_pointer_t<decltype(p)>;
                            if constexpr (std::is_same_v<T, TextField>)
                                p->assign(checked ? "1" : "0");
                            else
                                *p = checked ? 1 : 0;
                        },
                        *c->variable);
                if (isOpen) post(EVENT_Accepted, c->number);
            });
            c->widget = box;
            break;
        }
        case ControlKind::Option: {
            auto* box = new QGroupBox((d.flags & CtlBoxed) ? text : QString(), client_);
            box->setFlat(!(d.flags & CtlBoxed));
            if (!(d.flags & CtlBoxed)) box->setStyleSheet(QStringLiteral("QGroupBox{border:0}"));
            c->widget = box;
            break;
        }
        case ControlKind::Radio: {
            auto* radio = new QRadioButton(text, client_);
            // The radio buttons of the whole window share the client as parent, so Qt would treat
            // them as a single group. The handler below keeps them exclusive within their own
            // option box instead, and also checks a button again that a second click has just
            // cleared.
            radio->setAutoExclusive(false);
            connect(radio, &QRadioButton::clicked, this, [this, c] {
                Control* group = c->parent;
                for (Control* r : group ? group->children : std::vector<Control*>{c})
                    static_cast<QRadioButton*>(r->widget)->setChecked(r == c);
                // A text variable receives the label without its access key mark, the form
                // display() compares with later.
                if (group && group->variable)
                    if (auto* t = std::get_if<TextField*>(&*group->variable))
                        (*t)->assign(plainText(c->def.text));
                if (isOpen && group) post(EVENT_Accepted, group->number);
            });
            c->widget = radio;
            break;
        }
        case ControlKind::List: {
            // The list gets two callbacks: one queues its events under this control's number while
            // the window is open, the other tells whether a key is alerted. The second looks at
            // the control's set at each call, so keys added after the list was built count too.
            auto* list = new ListControl(
                client_, d.format, d.flags & CtlImmediate, d.flags & CtlVScroll,
                d.flags & CtlHScroll, font, dux_,
                [this, c](int event, int key) {
                    if (isOpen) post(event, c->number, key);
                },
                [c](int key) { return c->alerts.count(key) > 0; });
            c->list = list;
            c->widget = list;
            break;
        }
        case ControlKind::Sheet: {
            auto* tabs = new QTabWidget(client_);
            c->tabs = tabs;
            c->widget = tabs;
            // Runs after the page has changed, for a click as well as for a change by code with
            // signals on. The variable is set before the two events are queued, so the procedure
            // finds the new tab in it.
            connect(tabs, &QTabWidget::currentChanged, this, [this, c](int index) {
                showTabChildren(*c);
                if (c->variable && index >= 0)
                    if (auto* t = std::get_if<TextField*>(&*c->variable))
                        (*t)->assign(plainText(c->tabs->tabText(index).toStdString()));
                if (!isOpen) return;
                post(EVENT_TabChanging, c->number);
                post(EVENT_NewSelection, c->number);
            });
            break;
        }
        case ControlKind::Tab: {
            if (parent && parent->tabs) {
                // The first tab added becomes the current one, which would run the handler while
                // the sheet is still being built. The page itself stays an empty widget: the
                // controls of a tab are children of the client lying over it, and
                // applyVisibility() decides which of them show.
                const QSignalBlocker block(parent->tabs);
                parent->tabs->addTab(new QWidget, text);
            }
            break;
        }
        case ControlKind::Progress: {
            auto* bar = new QProgressBar(client_);
            bar->setRange(0, 100);
            bar->setValue(0);
            c->widget = bar;
            break;
        }
        // These have no widget; buildMenus() makes their actions and menus.
        case ControlKind::Menu:
        case ControlKind::MenuItem:
        case ControlKind::Separator:
            break;
    }
    if (c->widget) {
        c->widget->setProperty(controlProperty, QVariant::fromValue(static_cast<void*>(c)));
        c->widget->setProperty(windowProperty, QVariant::fromValue(static_cast<void*>(this)));
        if (c->widget != client_ && d.kind != ControlKind::List) c->widget->setFont(font);
        // Added to whatever font the control has by now, so it works with an inherited font as
        // well.
        if (d.flags & CtlBold) {
            QFont bold = c->widget->font();
            bold.setBold(true);
            c->widget->setFont(bold);
        }
        if (d.flags & CtlDisabled) c->widget->setEnabled(false);
        // Comes after the fonts, since size hints and the default width of an entry are measured
        // with them.
        placeControl(*c);
        applyVisibility(*c);
    }
    return c;
}

// Converts dialog units to pixels, dropping fractions. A DefaultSize width or height comes from
// the widget's size hint.
void WindowImpl::placeControl(Control& c) {
    const QSize hint = c.widget->sizeHint();
    int w = c.def.width == DefaultSize ? hint.width() : static_cast<int>(c.def.width * dux_);
    int h = c.def.height == DefaultSize ? hint.height() : static_cast<int>(c.def.height * duy_);
    if (c.def.kind == ControlKind::Entry && c.def.width == DefaultSize) {
        // An entry without a width is sized by its picture, with room for two characters more and
        // never for fewer than eight. "s20" gives 22 average characters, 154 pixels at 7 pixels
        // each; without a width in the picture it is 6 + 2, or 56 pixels.
        const int chars = std::max(pictureWidth(c.def.picture), 6);
        w = QFontMetrics(c.widget->font()).averageCharWidth() * (chars + 2);
    }
    c.widget->setGeometry(static_cast<int>(c.def.x * dux_), static_cast<int>(c.def.y * duy_), w, h);
}

// A control shows when it is switched on itself and so is every ancestor. A tab among the
// ancestors counts as on while it is the sheet's current one. Children are worked out again
// afterwards, as each depends on the whole chain above it.
void WindowImpl::applyVisibility(Control& c) {
    bool visible = c.shown;
    for (Control* p = c.parent; p && visible; p = p->parent) {
        if (p->def.kind == ControlKind::Tab && p->parent && p->parent->tabs) {
            // The tab's place among the sheet's children is also its index in the tab widget,
            // because each tab was added there in the order of definition.
            const auto& tabs = p->parent->children;
            const int index =
                static_cast<int>(std::find(tabs.begin(), tabs.end(), p) - tabs.begin());
            if (p->parent->tabs->currentIndex() != index) visible = false;
        } else if (!p->shown) {
            visible = false;
        }
    }
    if (c.widget) {
        c.widget->setVisible(visible);
        // The sheet and the controls on it are siblings under the client. Raising a parent before
        // its children, as the recursion does, keeps the controls above the sheet.
        if (visible) c.widget->raise();
    }
    if (c.action) c.action->setVisible(c.shown);
    for (Control* child : c.children) applyVisibility(*child);
}

void WindowImpl::showTabChildren(Control& sheet) {
    for (Control* tab : sheet.children) applyVisibility(*tab);
}

Control* WindowImpl::control(int number) const {
    // Once the frame has taken the widgets down with it, no control is left.
    if (!top_) return nullptr;
    auto it = byNumber_.find(number);
    return it == byNumber_.end() ? nullptr : it->second;
}

// Compares without regard to case and returns the first match in order of creation, so with
// duplicates a menu comes before a control and a control before a toolbar one.
Control* WindowImpl::controlByUse(const std::string& use) const {
    auto upper = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return s;
    };
    const std::string wanted = upper(use);
    for (Control* c : all_)
        if (!c->def.use.empty() && upper(c->def.use) == wanted) return c;
    return nullptr;
}

// Climbs to the nearest widget tagged with this window and returns its control. The result is null
// when the climb ends at the window's own outer widgets, outside the window, or when w is null.
Control* WindowImpl::controlOfWidget(QWidget* w) const {
    for (; w; w = w->parentWidget()) {
        if (w->property(windowProperty).value<void*>() != this) continue;
        return static_cast<Control*>(w->property(controlProperty).value<void*>());
    }
    return nullptr;
}

QWidget* WindowImpl::topLevel() const {
    if (sub_) return sub_;
    return top_;
}

void WindowImpl::setInputEnabled(bool enabled) {
    if (frame_) {
        // The frame's area holds other strands' windows: only its own parts stop.
        frame_->menuBar()->setEnabled(enabled);
        client_->setEnabled(enabled);
    } else if (sub_) {
        sub_->setEnabled(enabled);
    } else if (top_) {
        top_->setEnabled(enabled);
    }
}

// Told by onFocusChanged() whenever a widget of this window gets the focus. If the focus goes from
// strand 1 to strand 2 and back, focusStrand is 2 on the return, so strand 1's window gets
// EVENT_GainFocus, unless one is waiting already. Moves within a strand post nothing here.
void WindowImpl::noteFocus() {
    // Coming back from another strand's window is regaining the focus; the
    // first focus after opening is not.
    if (focusedSinceOpen_ && focusStrand != -1 && focusStrand != strand &&
        std::none_of(queue_.begin(), queue_.end(),
                     [](const PendingEvent& e) { return e.event == EVENT_GainFocus; }))
        post(EVENT_GainFocus, 0);
    focusedSinceOpen_ = true;
    focusStrand = strand;
}

// Queues the event and wakes the strand that may be waiting in accept(); the procedure runs when
// accept() returns it. A negative key code means that no key belongs to the event.
void WindowImpl::post(int event, int control, int keyCode) {
    queue_.push_back({event, control, keyCode});
    markReady(strand);
}

// Compares the event alone, not the control. The event accept() handed out last has left the
// queue, so the same one can be posted again while it is being handled.
void WindowImpl::postOnce(int event) {
    for (const PendingEvent& e : queue_)
        if (e.event == event) return;
    post(event, 0);
}

// Does nothing for a window that is open or whose widgets are gone. The same window can be opened
// again after close(), so the state of the previous run is reset here.
void WindowImpl::open() {
    if (isOpen || !top_) return;
    isOpen = true;
    haveCurrent_ = false;
    acceptAll = false;
    focusedSinceOpen_ = false;
    // Fills the controls from their variables before the window shows.
    display(0);
    QMdiArea* area = theFrameArea();
    if ((def.flags & WinMdiChild) && area) {
        // The subwindow is made at the first opening and kept for later ones, so it is wrapped and
        // fitted once.
        if (!sub_) {
            sub_ = area->addSubWindow(top_);
            if (!(def.flags & WinSystemMenu))
                sub_->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            sub_->installEventFilter(this);
            sub_->adjustSize();
        }
        if (def.flags & WinCentered) {
            const QSize s = sub_->size();
            const QRect r = area->viewport()->rect();
            // Not below zero, so that a window larger than the area keeps its top left corner in
            // view: 1000 pixels in an area of 800 would give -100 and are placed at 0.
            sub_->move(std::max(0, (r.width() - s.width()) / 2),
                       std::max(0, (r.height() - s.height()) / 2));
        } else if (def.x != DefaultSize && def.y != DefaultSize) {
            sub_->move(static_cast<int>(def.x * dux_), static_cast<int>(def.y * duy_));
        }
        sub_->show();
        area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(sub_));
    } else {
        // The frame keeps the size its definition gave it: fitted to its
        // contents it would take the size its multiple-document area asks for,
        // two thirds of the screen.
        if (!frame_) top_->adjustSize();
        if (def.flags & WinCentered) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect r = screen->availableGeometry();
                top_->move(r.center() - QPoint(top_->width() / 2, top_->height() / 2));
            }
        } else if (def.x != DefaultSize && def.y != DefaultSize) {
            top_->move(static_cast<int>(def.x * dux_), static_cast<int>(def.y * duy_));
        } else if (const StrandUi& ui = strandUis()[strand];
                   !ui.stack.empty() && ui.stack.back()->topLevel()) {
            // Placed by nothing else, it opens over the middle of the window it covers.
            const QRect under = ui.stack.back()->topLevel()->frameGeometry();
            top_->move(under.center() - QPoint(top_->width() / 2, top_->height() / 2));
        }
        top_->show();
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) top_->raise();
        top_->activateWindow();
    }
    // The first frame to open provides the area for child windows; a further one does not replace
    // it. A child window opened while there is no area becomes an ordinary window.
    if (frame_ && !theFrameArea()) theFrameArea() = mdi_;
    StrandUi& ui = strandUis()[strand];
    // Added after the placement above, which needs the end of the stack to be the window still
    // beneath this one.
    ui.stack.push_back(this);
    refreshInput(strand);
    // Goes to the front, because showing the window may already have queued focus or size events,
    // and the procedure has to see EVENT_OpenWindow before them.
    queue_.push_front({EVENT_OpenWindow, 0, -1});
    if (timerHundredths > 0 && !detail::timersHeld()) timer_.start();
    // The event was put in without post(), so the strand has to be woken here.
    markReady(strand);
}

// Harmless on a closed window. Events still waiting are dropped, and the widgets are hidden, not
// deleted, so the window can open again.
void WindowImpl::close() {
    if (!isOpen) return;
    // Cleared before hiding: the focus changes that hiding causes run handlers which post nothing
    // once the window counts as closed.
    isOpen = false;
    timer_.stop();
    queue_.clear();
    closing_ = true;
    if (sub_)
        sub_->hide();
    else if (top_)
        top_->hide();
    closing_ = false;
    if (frame_ && theFrameArea() == mdi_) theFrameArea() = nullptr;
    StrandUi& ui = strandUis()[strand];
    // Worked out before the window leaves the stack. Only the closing of the top window hands the
    // focus to the one beneath; closing a covered window tells nobody.
    const bool wasActive = !ui.stack.empty() && ui.stack.back() == this;
    std::erase(ui.stack, this);
    // Enables the uncovered window before it is activated below, since a disabled widget cannot
    // take the focus.
    refreshInput(strand);
    if (wasActive && !ui.stack.empty()) {
        WindowImpl* back = ui.stack.back();
        back->post(EVENT_GainFocus, 0);
        if (QWidget* w = back->topLevel()) w->activateWindow();
    }
    // May erase the entry behind ui, so nothing after this may use it.
    forgetIfIdle(strand);
    // Wakes a strand waiting in accept(), which then sees that the window is closed and returns
    // false.
    markReady(strand);
}

void WindowImpl::runStandardAction(StdAction action) {
    if (action == StdAction::None) return;
    if (action == StdAction::Close) {
        // Queued and not carried out at once, so the procedure gets EVENT_CloseWindow and can
        // still keep the window open with cycle().
        post(EVENT_CloseWindow, 0);
        return;
    }
    detail::runStandardAction(action, frame_ ? static_cast<QWidget*>(frame_) : top_.data(),
                              def.help);
}

// Finishes the event returned last, then waits for the next. A click on a button with the Close
// action first returns EVENT_Accepted; the next call queues EVENT_CloseWindow and returns it once
// its turn comes; the call after that closes the window and returns false. A cycle() between two
// calls skips the default step of the event in hand.
bool WindowImpl::accept() {
    if (haveCurrent_) {
        haveCurrent_ = false;
        const int finished = event;
        // Accept-all mode ends here even when the procedure cycled.
        if (finished == EVENT_Completed) acceptAll = false;
        if (!cycled_) {
            if (finished == EVENT_CloseWindow)
                close();
            else
                runStandardAction(pendingAction_);
        }
    }
    pendingAction_ = StdAction::None;
    cycled_ = false;
    // Refreshed before each wait, so that what the procedure changed in a list's queue shows up.
    if (top_)
        for (Control* c : all_)
            if (c->list) c->list->refresh();
    while (isOpen && queue_.empty()) waitUntilReady();
    // close() also ends the wait and has emptied the queue by then, so this has to be tested
    // before an event is taken.
    if (!isOpen) return false;
    const PendingEvent e = queue_.front();
    queue_.pop_front();
    event = e.event;
    field = e.control;
    if (e.keyCode >= 0) setKeyCode(e.keyCode);
    // Only noted here. The action runs at the start of the next call, after the procedure has
    // dealt with the event.
    if (event == EVENT_Accepted)
        if (Control* c = control(field)) pendingAction_ = c->def.action;
    haveCurrent_ = true;
    return true;
}

// Checks the text of an entry and moves it into the variable. A refused text leaves the variable
// as it was, keeps what was typed and marks the entry red. Controls that are not entries pass as
// valid.
bool WindowImpl::commitEntry(Control& c) {
    auto* edit = qobject_cast<QLineEdit*>(c.widget);
    if (!edit) return true;
    const std::string text = edit->text().toStdString();
    bool ok = true;
    if (c.variable) {
        ok = std::visit(
            [&](auto* p) -> bool {
                using T = std::remove_pointer_t<decltype(p)>;
                if constexpr (std::is_same_v<T, TextField>) {
                    // A text variable with a numeric picture has to hold a number too, but it
                    // receives the text as typed. Blank is accepted.
                    if (isNumericPicture(c.def.picture) && !trimmed(text).empty()) {
                        if (!parseNumber(text, c.def.picture)) return false;
                    }
                    p->assign(text);
                    return true;
                } else {
                    // Blank means zero for a number.
                    if (trimmed(text).empty()) {
                        *p = 0;
                        return true;
                    }
                    const auto n =
                        parseNumber(text, c.def.picture.empty() ? "n-13" : c.def.picture);
                    // Checked before the conversion, which would otherwise cut the value: 40000 in
                    // a signed 16-bit variable, whose largest value is 32767, is refused instead
                    // of turning negative.
                    if (!n || *n < std::numeric_limits<T>::min() ||
                        *n > std::numeric_limits<T>::max())
                        return false;
                    *p = static_cast<T>(*n);
                    return true;
                }
            },
            *c.variable);
    }
    c.invalid = !ok;
    if (!ok) {
        edit->setStyleSheet(QStringLiteral("QLineEdit{background:#ffd0d0;border:1px solid red}"));
        edit->setToolTip(QStringLiteral("Not a valid number"));
        return false;
    }
    edit->setStyleSheet(QString());
    edit->setToolTip(QString());
    // Shows the value as the variable now holds it, put in form by the picture.
    if (c.variable) {
        const QSignalBlocker block(edit);
        edit->setText(QString::fromStdString(trimmed(variableText(*c.variable, c.def.picture))));
    }
    // The text now matches the variable, so the next editingFinished posts nothing.
    edit->setModified(false);
    return true;
}

// Takes over the text boxes and entries in order of creation and queues EVENT_Completed if every
// entry is valid. The first refused one gets the focus and ends the run without that event;
// variables of the controls before it have been written by then.
void WindowImpl::selectAll() {
    if (!top_) return;
    acceptAll = true;
    for (Control* c : all_) {
        if (c->def.kind == ControlKind::TextBox && c->variable) {
            if (auto* t = std::get_if<TextField*>(&*c->variable))
                (*t)->assign(static_cast<QPlainTextEdit*>(c->widget)->toPlainText().toStdString());
            continue;
        }
        if (c->def.kind != ControlKind::Entry) continue;
        if (!commitEntry(*c)) {
            acceptAll = false;
            select(c->number);
            return;
        }
    }
    post(EVENT_Completed, 0);
}

// The way from variables to widgets, for one control or with 0 for all. Text typed into an entry
// or text box but not yet taken over is replaced.
void WindowImpl::display(int number) {
    if (!top_) return;
    for (Control* c : all_) {
        if (number != 0 && c->number != number) continue;
        if (c->list) {
            c->list->refresh();
            continue;
        }
        if (!c->variable || !c->widget) continue;
        const FieldRef& v = *c->variable;
        // Setting a value by code must not run the handlers that react to the user, such as that
        // of a sheet, which would write the variable and post events.
        const QSignalBlocker block(c->widget);
        switch (c->def.kind) {
            case ControlKind::Entry: {
                auto* edit = static_cast<QLineEdit*>(c->widget);
                std::string text = variableText(v, c->def.picture);
                // Numbers lose the blanks on both sides, texts just those at the end: "  ab  "
                // shows as "  ab". For a text of blanks find_last_not_of gives npos, and adding 1
                // wraps to 0, which leaves it empty.
                text = isNumericPicture(c->def.picture) || !std::holds_alternative<TextField*>(v)
                           ? trimmed(text)
                           : text.substr(0, text.find_last_not_of(' ') + 1);
                edit->setText(QString::fromStdString(text));
                edit->setModified(false);
                c->invalid = false;
                edit->setStyleSheet(QString());
                break;
            }
            case ControlKind::TextBox:
                static_cast<QPlainTextEdit*>(c->widget)->setPlainText(
                    QString::fromStdString(variableText(v, {})));
                static_cast<QPlainTextEdit*>(c->widget)->document()->setModified(false);
                break;
            case ControlKind::String:
            case ControlKind::Prompt:
                static_cast<QLabel*>(c->widget)->setText(
                    QString::fromStdString(variableText(v, c->def.picture)));
                break;
            case ControlKind::Check: {
                const std::string value = trimmed(variableText(v, {}));
                // Blank and "0" show as unchecked, other values as checked.
                static_cast<QCheckBox*>(c->widget)->setChecked(!value.empty() && value != "0");
                break;
            }
            case ControlKind::Option: {
                const std::string value = trimmed(variableText(v, {}));
                // Compares with the labels without their marks. If none matches, the whole group
                // is left unchecked.
                for (Control* r : c->children)
                    static_cast<QRadioButton*>(r->widget)->setChecked(plainText(r->def.text) ==
                                                                      value);
                break;
            }
            case ControlKind::Sheet: {
                const std::string value = trimmed(variableText(v, {}));
                // If two tabs have the same label, the later one is taken.
                int found = -1;
                for (int i = 0; i < c->tabs->count(); ++i)
                    if (plainText(c->tabs->tabText(i).toStdString()) == value) found = i;
                if (found >= 0 && found != c->tabs->currentIndex()) {
                    c->tabs->setCurrentIndex(found);
                    // Needed because the sheet's signals are blocked, so its handler does not
                    // switch the controls.
                    showTabChildren(*c);
                } else if (found < 0 && c->tabs->currentIndex() >= 0) {
                    // With no tab of that name the variable follows the sheet: an empty variable
                    // receives the label of the current tab.
                    if (auto* t = std::get_if<TextField*>(&v))
                        (*t)->assign(
                            plainText(c->tabs->tabText(c->tabs->currentIndex()).toStdString()));
                }
                break;
            }
            case ControlKind::Progress:
                // Held to the bar's range: 130 shows as 100, and a text without a leading number
                // as 0.
                static_cast<QProgressBar*>(c->widget)->setValue(
                    std::clamp(std::atoi(variableText(v, {}).c_str()), 0, 100));
                break;
            default:
                break;
        }
    }
}

void WindowImpl::select(int number) {
    Control* c = control(number);
    if (!c) return;
    // Texts take no focus: it goes on to the next control that can.
    auto takesNoFocus = [](const Control* t) {
        return t->def.kind == ControlKind::Prompt || t->def.kind == ControlKind::String;
    };
    if (takesNoFocus(c)) {
        // Looks on from the control's own place. Radio buttons and tabs, numbered 0, are passed
        // over, and if nothing suitable follows, the focus stays where it is.
        auto it = std::find(all_.begin(), all_.end(), c);
        for (++it; it != all_.end(); ++it)
            if ((*it)->number > number && (*it)->widget && !takesNoFocus(*it))
                return select((*it)->number);
        return;
    }
    if (c->list) {
        c->list->view()->setFocus(Qt::OtherFocusReason);
    } else if (c->def.kind == ControlKind::Option) {
        // An option box passes the focus to its checked radio button, or to the last one if none
        // is checked.
        for (Control* r : c->children)
            if (static_cast<QRadioButton*>(r->widget)->isChecked() || r == c->children.back()) {
                r->widget->setFocus(Qt::OtherFocusReason);
                break;
            }
    } else if (c->widget) {
        c->widget->setFocus(Qt::OtherFocusReason);
    }
}

// The number of the focused control, 0 for none. While the focus is outside this window, the
// widget that would get it back on the window's return counts. A radio button answers with its
// option box.
int WindowImpl::focus() const {
    QWidget* w = QApplication::focusWidget();
    if (!w || !top_ || !top_->isAncestorOf(w)) w = top_ ? top_->focusWidget() : nullptr;
    Control* c = controlOfWidget(w);
    if (c && c->number == 0 && c->parent) c = c->parent;
    return c ? c->number : 0;
}

std::string WindowImpl::statusText(int zone) const {
    if (!top_ || zone < 1 || zone > static_cast<int>(zones_.size())) return {};
    return zones_[zone - 1]->text().toStdString();
}

void WindowImpl::setStatusText(int zone, const std::string& text) {
    if (!top_ || zone < 1 || zone > static_cast<int>(zones_.size())) return;
    zones_[zone - 1]->setText(QString::fromStdString(text));
}

// Zero or less stops the timer. On a closed window the value is just kept, and open() starts the
// timer with it.
void WindowImpl::setTimer(int hundredths) {
    timerHundredths = std::max(0, hundredths);
    if (timerHundredths == 0) {
        timer_.stop();
    } else {
        timer_.setInterval(timerHundredths * 10);
        if (isOpen && !detail::timersHeld()) timer_.start();
    }
}

// Works from the geometry recorded by build(), not from the current one, so repeated resizing adds
// up no errors. If a client of 400 by 300 grows to 500 by 360, a list becomes 100 wider and 60
// higher; a button below it moves down 60, and also 100 to the right if it starts right of the
// lists' middle. A frame is left out, as its client has a fixed size.
void WindowImpl::layoutForResize() {
    if (!client_ || frame_) return;
    const int dy = client_->height() - baseHeight_;
    const int dx = client_->width() - baseWidth_;
    int listBottom = -1;
    QRect listArea;
    for (Control* c : all_)
        if (c->list) {
            listBottom = std::max(listBottom, baseGeometry_[c].bottom());
            listArea = listArea.united(baseGeometry_[c]);
        }
    // Without a list there is nothing to stretch, and the controls stay where they are.
    if (listBottom < 0) return;
    // Lists (and the sheets around them) follow the window; what lies below moves with it.
    for (Control* c : all_) {
        if (!c->widget || !baseGeometry_.count(c)) continue;
        QRect g = baseGeometry_[c];
        // A sheet is stretched when it encloses the area of the lists taken together, so one that
        // holds just some of them keeps its size.
        if (c->list || (c->tabs && g.contains(listArea))) {
            g.setWidth(std::max(10, g.width() + dx));
            g.setHeight(std::max(10, g.height() + dy));
        } else if (g.top() > listBottom) {
            // Buttons on the right-hand side keep their distance to the right edge.
            g.translate(g.left() > listArea.center().x() ? dx : 0, dy);
        }
        c->widget->setGeometry(g);
    }
    // The procedure refills what its lists show.
    if (isOpen && dy != lastSizedDy_) {
        // A change of width alone posts nothing, and while one EVENT_Sized waits, further steps of
        // a drag add none.
        lastSizedDy_ = dy;
        postOnce(EVENT_Sized);
    }
}

bool WindowImpl::eventFilter(QObject* watched, QEvent* e) {
    // The close button does not close the window but asks for it: the Qt event is stopped, and
    // EVENT_CloseWindow is queued if this is its strand's top window and no message waits. The
    // window goes when accept() finishes that event.
    if ((watched == top_ || watched == sub_) && e->type() == QEvent::Close) {
        if (closing_) return false;
        e->ignore();
        if (isOpen) {
            const StrandUi& ui = strandUis()[strand];
            if (!ui.stack.empty() && ui.stack.back() == this && ui.modal == 0)
                post(EVENT_CloseWindow, 0);
        }
        return true;
    }
    if (e->type() == QEvent::FocusOut) {
        // A text box hands its text over when the focus leaves it, as an entry does.
        if (auto* box = qobject_cast<QPlainTextEdit*>(watched);
            box && box->document()->isModified()) {
            Control* c = controlOfWidget(box);
            if (c && c->variable)
                if (auto* t = std::get_if<TextField*>(&*c->variable))
                    (*t)->assign(box->toPlainText().toStdString());
            // Cleared so that leaving the box again without a change posts no second event.
            box->document()->setModified(false);
            if (c && isOpen) post(EVENT_Accepted, c->number);
        }
        return false;
    }
    if (watched == client_ && e->type() == QEvent::Resize) {
        layoutForResize();
        return false;
    }
    // Keys reach the client when the focused control has left them unhandled. Enter then presses
    // the focused button or, without one, the default button that is visible and enabled; with
    // Ctrl it is left alone.
    if (watched == client_ && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ControlModifier)) {
            if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
                focused && client_->isAncestorOf(focused)) {
                focused->click();
                return true;
            }
            for (Control* c : all_)
                if (c->def.kind == ControlKind::Button && (c->def.flags & CtlDefault) &&
                    c->widget->isEnabled() && c->widget->isVisible()) {
                    static_cast<QPushButton*>(c->widget)->click();
                    return true;
                }
        }
    }
    return QObject::eventFilter(watched, e);
}

// ---- Window ------------------------------------------------------------------

Window::Window(const WindowDef& def) : impl_(std::make_unique<WindowImpl>(def)) {}
Window::~Window() = default;

// The control keeps a pointer, so the variable must live as long as the window uses it. The value
// shows at the next display(), which open() also calls. An unknown number is ignored.
void Window::bind(int number, FieldRef variable) {
    Control* c = impl_->control(number);
    if (!c) return;
    c->variable = variable;
    if (auto* edit = qobject_cast<QLineEdit*>(c->widget)) {
        if (auto* t = std::get_if<TextField*>(&variable)) {
            const int w = pictureWidth(c->def.picture);
            // The smaller of picture and variable sets the limit: "s30" on a text of 20 characters
            // allows 20, and without a width in the picture the capacity alone counts.
            limitEntry(edit, w > 0 ? std::min(w, (*t)->capacity()) : (*t)->capacity());
        }
    }
}

// Hands the list's model the address of the queue. Numbers of other controls are ignored.
void Window::bindList(int number, QueueBase& queue) {
    Control* c = impl_->control(number);
    if (!c || !c->list) return;
    c->list->model().setQueue(&queue);
    c->list->refresh();
}

void Window::open() {
    impl_->open();
}
void Window::close() {
    impl_->close();
}
bool Window::isOpen() const {
    return impl_->isOpen;
}
bool Window::accept() {
    return impl_->accept();
}
int Window::event() const {
    return impl_->event;
}
int Window::field() const {
    return impl_->field;
}
// To be called between the accept() that returned an event and the next one, which skips that
// event's default action and clears the flag.
void Window::cycle() {
    impl_->cycled_ = true;
}
void Window::post(int event, int control) {
    impl_->post(event, control);
}
void Window::selectAll() {
    impl_->selectAll();
}
// True from selectAll() until accept() has finished EVENT_Completed; a refused entry ends it at
// once.
bool Window::inAcceptAll() const {
    return impl_->acceptAll;
}
void Window::select(int control) {
    impl_->select(control);
}
int Window::focus() const {
    return impl_->focus();
}
void Window::display(int control) {
    impl_->display(control);
}

void Window::setTitle(const std::string& title) {
    // Kept in the definition as well, so title() has an answer when the widget is gone.
    impl_->def.caption = title;
    if (QWidget* w = impl_->top_) w->setWindowTitle(QString::fromStdString(title));
}
std::string Window::title() const {
    return impl_->def.caption;
}

// Changes what the control shows, not its bound variable, so the next display() of a bound entry
// or label replaces it.
void Window::setText(int number, const std::string& text) {
    Control* c = impl_->control(number);
    if (!c) return;
    const QString t = QString::fromStdString(text);
    // text() falls back on this copy for menus and option boxes, which it does not read from Qt.
    c->def.text = text;
    if (auto* label = qobject_cast<QLabel*>(c->widget))
        label->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(c->widget))
        button->setText(t);
    else if (auto* edit = qobject_cast<QLineEdit*>(c->widget))
        edit->setText(t);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(c->widget))
        box->setPlainText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(c->widget))
        group->setTitle(t);
    else if (c->action)
        c->action->setText(t);
    else if (c->menu)
        c->menu->setTitle(t);
}

// For entries and text boxes this is what stands on the screen, including typing the variable has
// not received yet.
std::string Window::text(int number) const {
    Control* c = impl_->control(number);
    if (!c) return {};
    if (auto* label = qobject_cast<QLabel*>(c->widget)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(c->widget))
        return button->text().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(c->widget)) return edit->text().toStdString();
    if (auto* box = qobject_cast<QPlainTextEdit*>(c->widget))
        return box->toPlainText().toStdString();
    if (c->tabs && c->tabs->currentIndex() >= 0)
        return c->tabs->tabText(c->tabs->currentIndex()).toStdString();
    if (c->action) return c->action->text().toStdString();
    return c->def.text;
}

void Window::setEnabled(int number, bool enabled) {
    Control* c = impl_->control(number);
    if (!c) return;
    if (c->widget) c->widget->setEnabled(enabled);
    if (c->action) c->action->setEnabled(enabled);
    if (c->menu) c->menu->setEnabled(enabled);
}

bool Window::enabled(int number) const {
    Control* c = impl_->control(number);
    if (!c) return false;
    // Asks for the control's own setting. isEnabled() would also be false while the window as a
    // whole is switched off, covered by another or behind a message.
    if (c->widget) return !c->widget->testAttribute(Qt::WA_ForceDisabled);
    if (c->action) return c->action->isEnabled();
    if (c->menu) return c->menu->isEnabled();
    return false;
}

void Window::setVisible(int number, bool visible) {
    Control* c = impl_->control(number);
    if (!c) return;
    // Records the wish; whether the control can be seen also depends on its parents and the
    // current tab. visible() returns this wish.
    c->shown = visible;
    impl_->applyVisibility(*c);
}

bool Window::visible(int number) const {
    Control* c = impl_->control(number);
    return c && c->shown;
}

void Window::setStatus(int zone, const std::string& text) {
    impl_->setStatusText(zone, text);
}
std::string Window::status(int zone) const {
    return impl_->statusText(zone);
}
void Window::setTimer(int hundredths) {
    impl_->setTimer(hundredths);
}
int Window::timer() const {
    return impl_->timerHundredths;
}

namespace {
// Null for an unknown number and for a control that is not a list. The functions below then return
// 0 or false, or do nothing.
ListControl* listOf(const WindowImpl& w, int number) {
    Control* c = w.control(number);
    return c ? c->list : nullptr;
}
}  // namespace

int Window::listItems(int control) const {
    ListControl* l = listOf(*impl_, control);
    return l ? l->visibleRows() : 0;
}
int Window::selected(int control) const {
    ListControl* l = listOf(*impl_, control);
    return l ? l->highlighted() : 0;
}
void Window::setSelected(int control, int row) {
    if (ListControl* l = listOf(*impl_, control)) l->setHighlighted(row);
}
bool Window::vScroll(int control) const {
    ListControl* l = listOf(*impl_, control);
    return l && l->vScroll();
}
void Window::setVScroll(int control, bool shown) {
    if (ListControl* l = listOf(*impl_, control)) l->setVScroll(shown);
}
int Window::thumb(int control) const {
    ListControl* l = listOf(*impl_, control);
    return l ? l->thumb() : 0;
}
void Window::setThumb(int control, int position) {
    if (ListControl* l = listOf(*impl_, control)) l->setThumb(position);
}
void Window::alert(int control, int keyCode) {
    // Takes effect at once, because the list asks for this set through its callback.
    if (Control* c = impl_->control(control)) c->alerts.insert(keyCode);
}

}  // namespace platform
