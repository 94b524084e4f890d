#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTableView>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "platform/windows/std_actions.h"
#include "platform/windows/window_impl.h"
#include "platform/windows/window_list.h"
#include "platform/windows/window_place.h"

namespace platform {

namespace {

QPointer<QMdiArea>& theFrameArea() {
    static QPointer<QMdiArea> area;
    return area;
}

// The window a widget is part of, if any.
WindowImpl* windowOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* window =
                static_cast<WindowImpl*>(w->property(detail::WindowProperty).value<void*>()))
            return window;
    return nullptr;
}

// Per strand: its open windows, newest last, and how many messages wait.
struct StrandUi {
    std::vector<WindowImpl*> stack;
    int modal = 0;
};
std::map<StrandId, StrandUi>& strandUis() {
    static std::map<StrandId, StrandUi> m;
    return m;
}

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

// Clicks the window's first enabled, visible button whose definition is wanted.
template <class Wanted>
bool pressButton(const WindowImpl& window, Wanted wanted) {
    for (Control* c : window.controls())
        if (c->def.kind == ControlKind::Button && wanted(c->def) && c->widget->isEnabled() &&
            c->widget->isVisible()) {
            static_cast<QPushButton*>(c->widget)->click();
            return true;
        }
    return false;
}

void onFocusChanged(QWidget*, QWidget* now) {
    WindowImpl* window = nullptr;
    Control* c = nullptr;
    for (QWidget* w = now; w && !window; w = w->parentWidget()) {
        window = static_cast<WindowImpl*>(w->property(detail::WindowProperty).value<void*>());
        if (window) c = static_cast<Control*>(w->property(detail::ControlProperty).value<void*>());
    }
    if (!window || !window->isOpen) return;
    window->noteFocus();
    if (!c) return;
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

// The window that takes the keyboard when a top-level window closes. The
// window system may still have the closed window's activation queued when it
// goes: the toolkit then takes the hidden window for the active one while the
// keyboard is on the one beneath, which hears no keys until it is clicked.
QPointer<QWidget>& takesOverFromClosed() {
    static QPointer<QWidget> w;
    return w;
}

void onFocusWindowChanged(QWindow* now) {
    QWidget* next = takesOverFromClosed();
    if (!now || now->isVisible() || !next || !next->isVisible()) return;
    QApplication::setActiveWindow(next);
}

// Keys that mean the same wherever the focus is in a window: Page Up and Page
// Down press the button that carries them (lists and text boxes would take
// them otherwise), Escape presses the button that cancels, F1 asks for the
// window's help.
class WindowKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        auto* key = static_cast<QKeyEvent*>(e);
        const bool plain = !(key->modifiers() & ~Qt::KeypadModifier);
        ButtonKey wanted = ButtonKey::None;
        switch (key->key()) {
            case Qt::Key_PageUp:
                wanted = ButtonKey::PageUp;
                break;
            case Qt::Key_PageDown:
                wanted = ButtonKey::PageDown;
                break;
            case Qt::Key_Escape:
                if (!plain) return false;
                wanted = ButtonKey::Escape;
                break;
            case Qt::Key_F1:
                if (!plain) return false;
                break;
            default:
                return false;
        }
        WindowImpl* window = windowOf(static_cast<QWidget*>(watched));
        if (!window) return false;
        if (wanted == ButtonKey::None) {
            window->showHelp();
            return true;
        }
        return pressButton(*window, [wanted](const ControlDef& d) { return d.key == wanted; });
    }
};

// Whether the key is the access key of a menu of the frame whose strand is
// not busy: a child window of the frame that waits keeps it from no one.
bool opensFreeFrameMenu(const QKeyEvent& key) {
    QMdiArea* area = theFrameArea();
    auto* frame = area ? qobject_cast<QMainWindow*>(area->window()) : nullptr;
    if (!frame) return false;
    const WindowImpl* owner = windowOf(frame->menuBar());
    if (!owner || waitsForCall(owner->strand)) return false;
    const QKeySequence pressed(key.keyCombination());
    const QList<QAction*> menus = frame->menuBar()->actions();
    return std::any_of(menus.begin(), menus.end(), [&](const QAction* menu) {
        return menu->isVisible() && menu->isEnabled() &&
               QKeySequence::mnemonic(menu->text()) == pressed;
    });
}

// A strand that waits for a call (a server that is slow to answer) is busy:
// its windows take no input until the call returns, as before the event loop
// went on meanwhile, while the other strands' windows answer. A request to
// close one goes on to it, and is handled once its strand is back.
class BusyWindows : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
                break;
            default:
                return false;
        }
        if (!watched->isWidgetType()) return false;
        const WindowImpl* window = windowOf(static_cast<QWidget*>(watched));
        if (!window || !waitsForCall(window->strand)) return false;
        // Not taken, so that the frame's menu acts on it, and only the frame's:
        // the busy window's own shortcuts are refused the key below.
        if (e->type() == QEvent::ShortcutOverride &&
            opensFreeFrameMenu(*static_cast<QKeyEvent*>(e)))
            return false;
        // Taken, so that no shortcut of the window acts on the key either.
        e->accept();
        return true;
    }
};

}  // namespace

namespace detail {

void watchFocus() {
    static bool watching = false;
    if (watching || !qApp) return;
    watching = true;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, &onFocusChanged);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &onFocusWindowChanged);
    qApp->installEventFilter(new WindowKeys(qApp));
    // The newest filter is asked first.
    qApp->installEventFilter(new BusyWindows(qApp));
}

QMdiArea* frameArea() {
    return theFrameArea();
}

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
    forgetIfIdle(strand);
}
std::size_t strandsWithWindows() {
    return strandUis().size();
}

bool& timersHeld() {
    static bool held = false;
    return held;
}

}  // namespace detail

void WindowImpl::setInputEnabled(bool enabled) {
    // Disabled, the toolkit drops the window's focus, and gives it back to the
    // first control that takes it: the focus is kept here instead.
    if (!enabled && inputEnabled_) focusKept_ = focusedWidget();
    const bool resumed = enabled && !inputEnabled_;
    inputEnabled_ = enabled;
    if (frame_) {
        // The frame's area holds other strands' windows: only its own parts stop.
        frame_->menuBar()->setEnabled(enabled);
        client_->setEnabled(enabled);
    } else if (sub_) {
        sub_->setEnabled(enabled);
    } else if (top_) {
        top_->setEnabled(enabled);
    }
    if (!resumed) return;
    QWidget* kept = focusKept_;
    focusKept_ = nullptr;
    if (kept && kept->isVisibleTo(top_) && kept->isEnabled())
        kept->setFocus(Qt::OtherFocusReason);
    else
        focusAwayFrom(kept);
}

QWidget* WindowImpl::focusedWidget() const {
    if (!top_) return nullptr;
    QWidget* w = QApplication::focusWidget();
    if (!w || !top_->isAncestorOf(w)) w = top_->focusWidget();
    return controlOfWidget(w) ? w : nullptr;
}

void WindowImpl::focusAwayFrom(QWidget* hidden) {
    Control* asked = control(focusAsked_);
    if (asked && asked->widget != hidden) select(focusAsked_);
}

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

void WindowImpl::post(int event, int control, int keyCode) {
    queue_.push_back({event, control, keyCode});
    markReady(strand);
}

void WindowImpl::postOnce(int event) {
    for (const PendingEvent& e : queue_)
        if (e.event == event) return;
    post(event, 0);
}

void WindowImpl::open() {
    if (isOpen || !top_) return;
    isOpen = true;
    haveCurrent_ = false;
    acceptAll = false;
    focusedSinceOpen_ = false;
    display(0);
    // Opened again, a window starts as a new one does, on its first control
    // that takes the focus, not on the one that had it when it closed.
    for (Control* c : all_) {
        QWidget* w = c->list ? c->list->view() : c->widget;
        if (w && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(top_)) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    QMdiArea* area = theFrameArea();
    if ((def.flags & WinMdiChild) && area) {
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
        if (detail::restorePlace(top_, def)) {
            // Where the user left it.
        } else if (frame_) {
            makeRoomForChildWindows();
        } else if (def.flags & WinCentered) {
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
        detail::fitToScreen(top_);
        top_->show();
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) top_->raise();
        top_->activateWindow();
    }
    if (frame_ && !theFrameArea()) theFrameArea() = mdi_;
    StrandUi& ui = strandUis()[strand];
    ui.stack.push_back(this);
    refreshInput(strand);
    queue_.push_front({EVENT_OpenWindow, 0, -1});
    if (timerHundredths > 0) timer_.start();
    markReady(strand);
}

void WindowImpl::close() {
    if (!isOpen) return;
    isOpen = false;
    timer_.stop();
    queue_.clear();
    closing_ = true;
    if (!sub_ && top_) detail::rememberPlace(top_, def);
    if (sub_) {
        sub_->hide();
        // The status text a child window's control put there goes with the last of them.
        if (QMdiArea* area = theFrameArea()) {
            const auto open = area->subWindowList();
            if (std::none_of(open.begin(), open.end(),
                             [](const QMdiSubWindow* w) { return w->isVisible(); }))
                if (auto* frame = qobject_cast<QMainWindow*>(area->window()))
                    frame->statusBar()->clearMessage();
        }
    } else if (top_) {
        top_->hide();
    }
    closing_ = false;
    if (frame_ && theFrameArea() == mdi_) theFrameArea() = nullptr;
    StrandUi& ui = strandUis()[strand];
    const bool wasActive = !ui.stack.empty() && ui.stack.back() == this;
    std::erase(ui.stack, this);
    refreshInput(strand);
    if (wasActive && !ui.stack.empty()) {
        WindowImpl* back = ui.stack.back();
        back->post(EVENT_GainFocus, 0);
        if (QWidget* w = back->topLevel()) {
            w->activateWindow();
            takesOverFromClosed() = w;
            if (QApplication::activeWindow() == top_) QApplication::setActiveWindow(w);
        }
    }
    forgetIfIdle(strand);
    markReady(strand);
}

void WindowImpl::makeRoomForChildWindows() {
    QStyle* style = mdi_->style();
    QStyleOptionTitleBar title;
    title.initFrom(mdi_);
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, mdi_);
    const int titleBar = style->pixelMetric(QStyle::PM_TitleBarHeight, &title, mdi_);
    QSize child;
    for (const WindowDef* d : def.childWindows) {
        const QSizeF unit = detail::dialogUnit(detail::mapFont(d->font, QApplication::font()));
        child = child.expandedTo(
            QSize(static_cast<int>(std::ceil(d->width * unit.width())) + 2 * border,
                  static_cast<int>(std::ceil(d->height * unit.height())) + titleBar + 2 * border));
    }
    if (child.isEmpty()) return;
    // What the frame holds besides its area: menu bar, tool area, status bar
    // and the area's own border.
    int around = 2 * mdi_->frameWidth();
    for (QWidget* part :
         {static_cast<QWidget*>(frame_->menuBar()),
          static_cast<QWidget*>(frame_->findChild<QToolBar*>()), static_cast<QWidget*>(statusBar_)})
        if (part && !part->isHidden()) around += part->sizeHint().height();
    QSize wanted(child.width() + 2 * mdi_->frameWidth(), child.height() + around);
    // Room in the status bar's first zone for the longest status text.
    if (statusBar_) {
        std::vector<const ControlDef*> open;
        for (const ControlDef& m : def.menus) open.push_back(&m);
        for (const WindowDef* d : def.childWindows)
            for (const ControlDef& c : d->controls) open.push_back(&c);
        int longest = 0;
        const QFontMetrics fm(statusBar_->font());
        while (!open.empty()) {
            const ControlDef* c = open.back();
            open.pop_back();
            longest = std::max(longest, fm.horizontalAdvance(QString::fromStdString(c->status)));
            for (const ControlDef& child : c->children) open.push_back(&child);
        }
        int zones = 0;
        for (const QLabel* zone : zones_) zones += zone->minimumWidth();
        const int spacing = 4 * style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
        wanted.setWidth(
            std::max(wanted.width(), longest + zones + spacing * static_cast<int>(zones_.size())));
    }
    top_->resize(top_->size().expandedTo(wanted));
}

void WindowImpl::runStandardAction(StdAction action) {
    if (action == StdAction::None) return;
    if (action == StdAction::Close) {
        post(EVENT_CloseWindow, 0);
        return;
    }
    detail::runStandardAction(action, frame_ ? static_cast<QWidget*>(frame_) : top_.data(),
                              def.help);
}

bool WindowImpl::accept() {
    if (haveCurrent_) {
        haveCurrent_ = false;
        const int finished = event;
        if (finished == EVENT_Completed) acceptAll = false;
        // The entry a window opens on has its text selected, as when tabbed
        // into: what the user types replaces it.
        if (finished == EVENT_OpenWindow)
            if (auto* edit = qobject_cast<QLineEdit*>(focusedWidget())) edit->selectAll();
        if (!cycled_) {
            if (finished == EVENT_CloseWindow)
                close();
            else
                runStandardAction(pendingAction_);
        }
    }
    pendingAction_ = StdAction::None;
    cycled_ = false;
    if (top_)
        for (Control* c : all_)
            if (c->list) c->list->refresh();
    while (isOpen && queue_.empty()) waitUntilReady();
    if (!isOpen) return false;
    const PendingEvent e = queue_.front();
    queue_.pop_front();
    event = e.event;
    field = e.control;
    if (e.keyCode >= 0) setKeyCode(e.keyCode);
    if (event == EVENT_Accepted)
        if (Control* c = control(field)) pendingAction_ = c->def.action;
    haveCurrent_ = true;
    return true;
}

void WindowImpl::select(int number) {
    Control* c = control(number);
    if (!c) return;
    focusAsked_ = number;
    // Texts take no focus: it goes on to the next control that can.
    auto takesNoFocus = [](const Control* t) {
        return t->def.kind == ControlKind::Prompt || t->def.kind == ControlKind::String;
    };
    if (takesNoFocus(c)) {
        auto it = std::find(all_.begin(), all_.end(), c);
        for (++it; it != all_.end(); ++it)
            if ((*it)->number > number && (*it)->widget && !takesNoFocus(*it))
                return select((*it)->number);
        return;
    }
    QWidget* target = c->widget;
    if (c->list) {
        target = c->list->view();
    } else if (c->def.kind == ControlKind::Option) {
        for (Control* r : c->children)
            if (static_cast<QRadioButton*>(r->widget)->isChecked() || r == c->children.back()) {
                target = r->widget;
                break;
            }
    }
    if (!target) return;
    // A disabled window takes no focus: it goes there as input comes back.
    if (inputEnabled_)
        target->setFocus(Qt::OtherFocusReason);
    else
        focusKept_ = target;
}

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

void WindowImpl::setTimer(int hundredths) {
    timerHundredths = std::max(0, hundredths);
    if (timerHundredths == 0) {
        timer_.stop();
    } else {
        timer_.setInterval(timerHundredths * 10);
        if (isOpen) timer_.start();
    }
}

namespace {

// Typing stops where a text box's variable ends: what the box shows is then
// all that the variable holds. A paste is not typing: taken whole, it is never
// cut behind the user's back, and the procedure decides about a text too long.
bool typedPastCapacity(const Control& c, const QPlainTextEdit& box, const QKeyEvent& key) {
    TextField* const* text = c.variable ? std::get_if<TextField*>(&*c.variable) : nullptr;
    if (!text || key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) return false;
    const QString typed = key.text();
    if (typed.isEmpty() || !std::all_of(typed.begin(), typed.end(),
                                        [](QChar ch) { return ch.isPrint() || ch == '\r'; }))
        return false;
    const qsizetype after = box.toPlainText().toUcs4().size() -
                            box.textCursor().selectedText().toUcs4().size() + typed.toUcs4().size();
    return after > (*text)->capacity();
}

}  // namespace

bool WindowImpl::eventFilter(QObject* watched, QEvent* e) {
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
        if (auto* box = qobject_cast<QPlainTextEdit*>(watched))
            if (Control* c = controlOfWidget(box)) handOver(*c);
        return false;
    }
    if (e->type() == QEvent::KeyPress)
        if (auto* box = qobject_cast<QPlainTextEdit*>(watched)) {
            const Control* c = controlOfWidget(box);
            if (c && typedPastCapacity(*c, *box, *static_cast<QKeyEvent*>(e))) return true;
        }
    if (watched == client_ && e->type() == QEvent::Resize) {
        layoutForResize();
        return false;
    }
    if (watched == client_ && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ControlModifier)) {
            if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
                focused && client_->isAncestorOf(focused)) {
                focused->click();
                return true;
            }
            return pressButton(*this, [](const ControlDef& d) { return d.flags & CtlDefault; });
        }
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace platform
