/*
 * Turns a window definition into Qt widgets and keeps them in place afterwards. The constructor
 * runs build(), which makes the top-level widget, menus, client area and controls, and only then
 * settles tab visibility, widths, screen reader names and the base geometry that layoutForResize()
 * measures from. Sizes come in dialog units, scaled by the window's font. The handlers connected
 * here first hand over a focused entry, then store the control's own value, then post its event.
 * Properties set on the widgets lead from a QWidget back to its window and control.
 */
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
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
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/format.h"
#include "platform/windows/binding_impl.h"
#include "platform/windows/control_numbers_impl.h"
#include "platform/windows/window_impl.h"
#include "platform/windows/window_list.h"

namespace platform {

namespace {

// Holds the windows in order of creation. The screen reader role depends on that order: it looks
// for an open window of the same strand that stands before its own.
std::vector<WindowImpl*>& windows() {
    static std::vector<WindowImpl*> w;
    return w;
}

}  // namespace

namespace detail {

// The reference stays good, but creating or destroying a window changes the vector, so iterators
// into it do not outlive either.
const std::vector<WindowImpl*>& liveWindows() {
    return windows();
}

QSizeF dialogUnit(const QFont& font) {
    const QFontMetricsF fm(font);
    // The average character width that dialog units are counted in: the mean
    // advance of the 52 letters. The font's own average figure runs narrower,
    // and texts laid out by it overran their controls.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // A unit is a quarter of the average character's width and an eighth of the font's height.
    // Letters that add up to 364 pixels average 7 and give 1.75; a height of 16 gives 2. The
    // fractions are kept so that rounding waits until a whole size or position is worked out.
    return {fm.horizontalAdvance(letters) / letters.size() / 4.0, fm.height() / 8.0};
}

// What the definition leaves open comes from the base: an empty name keeps its family, and 0
// points keep its size. The two system fonts replace the base as a whole, size included. Bold is
// set either way, so a bold base does not carry over.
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
    font.setBold(f.bold);
    return font;
}

// QAbstractButton covers push buttons, check boxes and radio buttons. A sheet gives the text of
// its current tab. Group boxes and lists match none of the tests and fall through to def.text,
// which setControlText() keeps up to date.
std::string controlText(const Control& c) {
    if (auto* label = qobject_cast<QLabel*>(c.widget)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget))
        return button->text().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) return edit->text().toStdString();
    if (auto* box = qobject_cast<QPlainTextEdit*>(c.widget))
        return box->toPlainText().toStdString();
    if (c.tabs && c.tabs->currentIndex() >= 0)
        return c.tabs->tabText(c.tabs->currentIndex()).toStdString();
    if (auto* bar = qobject_cast<QProgressBar*>(c.widget)) return std::to_string(bar->value());
    if (c.action) return c.action->text().toStdString();
    if (c.menu) return c.menu->title().toStdString();
    return c.def.text;
}

void setControlText(Control& c, const std::string& text) {
    const QString t = QString::fromStdString(text);
    // Stored whatever the widget is: display() and a click on a radio button read def.text, so a
    // new text also changes the value that the button stands for.
    c.def.text = text;
    if (auto* label = qobject_cast<QLabel*>(c.widget))
        label->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(c.widget))
        button->setText(t);
    else if (auto* edit = qobject_cast<QLineEdit*>(c.widget))
        edit->setText(t);
    else if (auto* box = qobject_cast<QPlainTextEdit*>(c.widget))
        box->setPlainText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(c.widget))
        group->setTitle(t);
    else if (c.action)
        c.action->setText(t);
    else if (c.menu)
        c.menu->setTitle(t);
}

void setControlEnabled(Control& c, bool enabled) {
    if (c.widget) c.widget->setEnabled(enabled);
    if (c.action) c.action->setEnabled(enabled);
    if (c.menu) c.menu->setEnabled(enabled);
}

bool controlEnabled(const Control& c) {
    // Tells whether the control itself was disabled. isEnabled() would also be false for a radio
    // button whose group, or any control whose window, is disabled at the moment.
    if (c.widget) return !c.widget->testAttribute(Qt::WA_ForceDisabled);
    if (c.action) return c.action->isEnabled();
    if (c.menu) return c.menu->isEnabled();
    return false;
}

}  // namespace detail

// The window joins the list only after build(), so whoever walks liveWindows() meets finished
// windows. A negative timer in the definition counts as 0.
WindowImpl::WindowImpl(const WindowDef& d)
    : def(d), strand(currentStrand()), timerHundredths(std::max(0, d.timer)) {
    detail::watchFocus();
    build();
    windows().push_back(this);
    // The timer is a member with a parent: it is destroyed before the QObject base and takes
    // itself off the list of children, so it is not deleted twice.
    timer_.setParent(this);
    // Hundredths of a second to milliseconds: 150 becomes 1500. The timer is set up here but not
    // started.
    timer_.setInterval(timerHundredths * 10);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!detail::timersHeld()) postOnce(EVENT_Timer);
    });
}

// The window leaves the list before its widgets go, so nobody finds it there half taken down. Only
// the outermost widget is deleted, as Qt deletes the children with it; a pointer already null
// means that Qt has destroyed that widget earlier.
WindowImpl::~WindowImpl() {
    close();
    std::erase(windows(), this);
    if (sub_)
        delete sub_.data();
    else if (top_)
        delete top_.data();
}

void WindowImpl::build() {
    const QFont font = detail::mapFont(def.font, QApplication::font());
    const QSizeF unit = detail::dialogUnit(font);
    dux_ = unit.width();
    duy_ = unit.height();
    // Truncated to whole pixels: 201 units of 1.75 pixels make 351.
    const int width = static_cast<int>(def.width * dux_);
    const int height = static_cast<int>(def.height * duy_);
    const std::vector<detail::NumberedControl> numbered = detail::numberControls(def);
    // Runs parallel to numbered, so that a parent's index finds its Control. A parent has to stand
    // before its children in the list, or they would be made without one. Separators leave their
    // place null.
    std::vector<Control*> made(numbered.size(), nullptr);
    // Menus first, before the client area, then the controls and the tool area.
    auto makeAll = [&](bool menus, QMenuBar* bar) {
        for (std::size_t i = 0; i < numbered.size(); ++i) {
            const detail::NumberedControl& n = numbered[i];
            // Both passes walk the whole list and skip the other's kinds, so the indices mean the
            // same in each.
            if (detail::isMenuEntry(n.def->kind) != menus) continue;
            Control* parent = n.parent >= 0 ? made[n.parent] : nullptr;
            if (n.def->kind == ControlKind::Separator) {
                // A separator gets no Control, and one outside a menu is dropped.
                if (parent && parent->menu) parent->menu->addSeparator();
                continue;
            }
            made[i] = addControl(*n.def, parent, n.number);
            if (menus)
                makeMenuEntry(made[i], bar);
            else
                makeWidget(made[i]);
        }
    };
    if (def.flags & WinMdiFrame) {
        frame_ = new QMainWindow;
        top_ = frame_;
        frame_->setFont(font);
        mdi_ = new QMdiArea(frame_);
        // A child window wider or taller than the frame's area stays reachable.
        mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        frame_->setCentralWidget(mdi_);
        // QMainWindow creates its menu bar and its status bar on the first call that asks for
        // them, so each is asked for only when the definition wants one.
        if (!def.menus.empty()) makeAll(true, frame_->menuBar());
        auto* tools = frame_->addToolBar(QString());
        tools->setMovable(false);
        tools->setFloatable(false);
        // The tool area spans the frame's width: margins would widen the frame.
        tools->layout()->setContentsMargins(0, 0, 0, 0);
        client_ = new QWidget;
        client_->setFixedSize(width, static_cast<int>(def.toolbarHeight * duy_));
        // The tool bar takes ownership of the client area: in a frame, controls are placed in the
        // tool area and not in the space for child windows.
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
            // The layout sets the bar above the client area, so menus do not shift the positions
            // of controls.
            layout->setMenuBar(bar);
            makeAll(true, bar);
        }
        client_ = new QWidget(top_);
        client_->setMinimumSize(width, height);
        // The stretch gives spare height to the client area and none to the status bar.
        layout->addWidget(client_, 1);
        if (!def.statusZones.empty() || (def.flags & WinStatusBar)) {
            statusBar_ = new QStatusBar(top_);
            layout->addWidget(statusBar_);
        }
        // Without a system menu the window keeps only its title bar. A child window is left out,
        // since it does not stand on the desktop by itself.
        if (!(def.flags & WinSystemMenu) && !(def.flags & WinMdiChild))
            top_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    }
    top_->setWindowTitle(QString::fromStdString(def.caption));
    // controlOfWidget() and the screen reader's factory read this back as void*, so exactly a
    // WindowImpl* has to go in. The client area gets no control property, which is why a click on
    // bare ground belongs to no control.
    for (QWidget* w : {static_cast<QWidget*>(top_), static_cast<QWidget*>(client_)})
        w->setProperty(detail::WindowProperty, QVariant::fromValue(static_cast<void*>(this)));
    top_->installEventFilter(this);
    client_->installEventFilter(this);

    // Has to wait for client_, which is the parent of most widgets made here.
    makeAll(false, nullptr);

    if (statusBar_) {
        for (int zone : def.statusZones) {
            auto* label = new QLabel(statusBar_);
            // A negative zone takes the space left over; any other has a fixed width, so 80 units
            // of 1.75 pixels make 140, and stands at the right.
            if (zone < 0) {
                statusBar_->addWidget(label, 1);
            } else {
                label->setFixedWidth(static_cast<int>(zone * dux_));
                statusBar_->addPermanentWidget(label);
            }
            zones_.push_back(label);
        }
    }

    // Tabs were added with signals blocked, so the sheets' own handlers have not run yet.
    for (Control* c : all_)
        if (c->def.kind == ControlKind::Sheet) showTabChildren(*c);
    // Only widths worked out from a text or picture are trimmed; a width given in the definition
    // stands. All neighbours must have been placed by now.
    for (Control* c : all_)
        if (c->widget && c->def.width == DefaultSize &&
            (c->def.kind == ControlKind::Entry || c->def.kind == ControlKind::Prompt ||
             c->def.kind == ControlKind::String))
            keepClearOfRight(*c);
    detail::describeForScreenReaders(*this);
    baseWidth_ = width;
    baseHeight_ = height;
    // Taken after the trimming. Each resize starts from these figures and not from the last
    // result, so rounding and minimum sizes do not add up.
    for (Control* c : all_)
        if (c->widget) baseGeometry_[c] = c->widget->geometry();
}

// owned_ keeps the Control alive as long as the window, so the plain pointers in all_, byNumber_,
// the tree and the signal handlers stay good. The copied definition drops its children because the
// tree lives in Control::children. Number 0 means that the control cannot be looked up by number.
Control* WindowImpl::addControl(const ControlDef& d, Control* parent, int number) {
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
    if (number) byNumber_[number] = c;
    return c;
}

void WindowImpl::makeMenuEntry(Control* c, QMenuBar* bar) {
    const ControlDef& d = c->def;
    const QString text = QString::fromStdString(d.text);
    // Null for an entry at the top level, which then goes on the bar itself.
    QMenu* into = c->parent ? c->parent->menu : nullptr;
    if (d.kind == ControlKind::Menu) {
        c->menu = into ? into->addMenu(text) : bar->addMenu(text);
        if (!d.status.empty())
            c->menu->menuAction()->setStatusTip(QString::fromStdString(d.status));
        return;
    }
    c->action = into ? into->addAction(text) : bar->addAction(text);
    if (!d.status.empty()) c->action->setStatusTip(QString::fromStdString(d.status));
    const int number = c->number;
    connect(c->action, &QAction::triggered, this, [this, number] {
        if (!isOpen) return;
        // Before the item's own event, so that the procedure finds the entry's new value when it
        // handles the choice.
        handOverFocused();
        post(EVENT_Accepted, number);
    });
}

// Sets c->widget for whatever has a widget of its own. A tab and the menu kinds leave it null and
// skip the common part at the end.
void WindowImpl::makeWidget(Control* c) {
    const ControlDef& d = c->def;
    Control* parent = c->parent;
    const QString text = QString::fromStdString(d.text);
    const QFont font = d.font.name.empty() && d.font.points == 0 && !d.font.bold
                           ? client_->font()
                           : detail::mapFont(d.font, client_->font());
    switch (d.kind) {
        case ControlKind::String: {
            auto* label = new QLabel(client_);
            // Keeps a text such as <b> from being read as markup, also when display() later puts a
            // variable's value here.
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
            if (const int w = detail::pictureWidth(d.picture)) detail::limitEntry(edit, w);
            if (d.flags & CtlUpper) {
                // textEdited comes only from the user's edits, so the setText() below does not
                // call this again. setText() also clears the modified flag and moves the cursor;
                // both are put back, or handOver() would miss the edit.
                connect(edit, &QLineEdit::textEdited, this, [edit](const QString& t) {
                    const QString up = t.toUpper();
                    if (up == t) return;
                    const int pos = edit->cursorPosition();
                    edit->setText(up);
                    edit->setModified(true);
                    edit->setCursorPosition(pos);
                });
            }
            connect(edit, &QLineEdit::editingFinished, this, [this, c] { handOver(*c); });
            c->widget = edit;
            break;
        }
        case ControlKind::TextBox: {
            auto* edit = new QPlainTextEdit(client_);
            edit->setTabChangesFocus(true);
            // QPlainTextEdit has no editingFinished signal to connect to, unlike the entry above.
            edit->installEventFilter(this);
            c->widget = edit;
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(text, client_);
            button->setAutoDefault(false);
            if (d.flags & CtlDefault) button->setDefault(true);
            if (d.icon == "help") {
                button->setIcon(button->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
                // With no text on the button, this is also the name a screen reader gets.
                button->setToolTip(QStringLiteral("Help"));
            }
            connect(button, &QPushButton::clicked, this, [this, c] {
                if (!isOpen) return;
                handOverFocused();
                post(EVENT_Accepted, c->number);
            });
            c->widget = button;
            break;
        }
        case ControlKind::Check: {
            auto* box = new QCheckBox(text, client_);
            // clicked, not toggled: setChecked() in display() must not write back to the variable
            // or post an event.
            connect(box, &QCheckBox::clicked, this, [this, c](bool checked) {
                if (isOpen) handOverFocused();
                if (c->variable) detail::takeChecked(*c->variable, checked);
                if (isOpen) post(EVENT_Accepted, c->number);
            });
            c->widget = box;
            break;
        }
        case ControlKind::Option: {
            // The box is made even when it shows neither title nor border, because the radio
            // buttons need it as their parent.
            auto* box = new QGroupBox((d.flags & CtlBoxed) ? text : QString(), client_);
            box->setFlat(!(d.flags & CtlBoxed));
            if (!(d.flags & CtlBoxed)) box->setStyleSheet(QStringLiteral("QGroupBox{border:0}"));
            c->widget = box;
            break;
        }
        case ControlKind::Radio: {
            // Inside its group's box, one of an exclusive pair: a screen reader
            // tells radio buttons by both.
            QWidget* box = parent && parent->widget ? parent->widget : client_.data();
            auto* radio = new QRadioButton(text, box);
            connect(radio, &QRadioButton::clicked, this, [this, c] {
                if (isOpen) handOverFocused();
                Control* group = c->parent;
                // All children of a group must be radio buttons: the cast is unchecked here and in
                // display().
                for (Control* r : group ? group->children : std::vector<Control*>{c})
                    static_cast<QRadioButton*>(r->widget)->setChecked(r == c);
                if (group && group->variable)
                    detail::takeText(*group->variable, detail::withoutAccessKeys(c->def.text));
                // The event carries the group's number, not that of the button.
                if (isOpen && group) post(EVENT_Accepted, group->number);
            });
            c->widget = radio;
            break;
        }
        case ControlKind::List: {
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
            // Comes for switches made by the user and by code, except where signals are blocked.
            // The variable already holds the new tab's text when the two events go out.
            connect(tabs, &QTabWidget::currentChanged, this, [this, c](int index) {
                showTabChildren(*c);
                if (c->variable && index >= 0)
                    detail::takeText(*c->variable, detail::withoutAccessKeys(
                                                       c->tabs->tabText(index).toStdString()));
                if (!isOpen) return;
                post(EVENT_TabChanging, c->number);
                post(EVENT_NewSelection, c->number);
            });
            break;
        }
        case ControlKind::Tab: {
            if (parent && parent->tabs) {
                const QSignalBlocker block(parent->tabs);
                // The page stays empty: the tab's controls are children of the client area, and
                // applyVisibility() shows or hides them. The first tab added becomes current,
                // which would fire currentChanged without the blocker.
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
        case ControlKind::Menu:
        case ControlKind::MenuItem:
        case ControlKind::Separator:
            break;
    }
    if (c->widget) {
        c->widget->setProperty(detail::ControlProperty, QVariant::fromValue(static_cast<void*>(c)));
        c->widget->setProperty(detail::WindowProperty,
                               QVariant::fromValue(static_cast<void*>(this)));
        // A list was given its font when it was made.
        if (c->widget != client_ && d.kind != ControlKind::List) c->widget->setFont(font);
        if (d.flags & CtlBold) {
            QFont bold = c->widget->font();
            bold.setBold(true);
            c->widget->setFont(bold);
        }
        if (d.flags & CtlDisabled) c->widget->setEnabled(false);
        // Comes after the fonts, because the size hint depends on them.
        placeControl(*c);
        applyVisibility(*c);
    }
}

void WindowImpl::placeControl(Control& c) {
    const QSize hint = c.widget->sizeHint();
    // Width and height fall back to the widget's own hint independently of each other.
    int w = c.def.width == DefaultSize ? hint.width() : static_cast<int>(c.def.width * dux_);
    int h = c.def.height == DefaultSize ? hint.height() : static_cast<int>(c.def.height * duy_);
    if (c.def.kind == ControlKind::Entry && c.def.width == DefaultSize) {
        // As many average characters as the picture holds, in the dialog
        // unit's measure of them, and the entry's own frame and margins.
        const int chars = std::max(detail::pictureWidth(c.def.picture), 6);
        const QFontMetrics fm(c.widget->font());
        // Takes the text part off the hint: with a hint of 150 and an x of 8 pixels, 150 - 136
        // leaves 14 for the frame. A picture of 10 characters at 1.75 pixels a unit then gives 10
        // * 4 * 1.75 + 14 = 84.
        const int frame = hint.width() - 17 * fm.horizontalAdvance(QLatin1Char('x'));
        w = static_cast<int>(std::ceil(chars * 4 * detail::dialogUnit(c.widget->font()).width())) +
            frame;
    }
    // Positions count from the window's client area, also for what lies in a group's box.
    const QPoint origin = c.widget->parentWidget()->mapTo(client_, QPoint(0, 0));
    c.widget->setGeometry(static_cast<int>(c.def.x * dux_) - origin.x(),
                          static_cast<int>(c.def.y * duy_) - origin.y(), w, h);
}

// Pulls the right edge back from siblings that start further right on the same height. Say a text
// spans 10 to 109 and its neighbour starts at 90, with a gap of 1: the edge goes to 88 and 21
// pixels are cut. The text then moves left by the 10 it has and ends up 89 wide instead of 100.
void WindowImpl::keepClearOfRight(Control& c) {
    QRect g = c.widget->geometry();
    const int gap = std::max(1, static_cast<int>(dux_));
    for (Control* other : all_) {
        if (other == &c || !other->widget ||
            other->widget->parentWidget() != c.widget->parentWidget())
            continue;
        const QRect o = other->widget->geometry();
        // A sheet or group that holds the control is no neighbour of it.
        if (o.contains(g.topLeft()) || o.left() <= g.left() || o.top() > g.bottom() ||
            o.bottom() < g.top())
            continue;
        if (o.left() - gap < g.right() + 1) g.setRight(o.left() - gap - 1);
    }
    // A text (a prompt before its entry) keeps all of its words: it moves
    // left as far as the window has room, and is shortened only beyond that.
    if (c.def.kind != ControlKind::Entry) {
        // The widget still has its old width here, since setGeometry() comes last.
        const int cut = c.widget->geometry().width() - g.width();
        const int shift = std::min(cut, g.left());
        g.adjust(-shift, 0, 0, 0);
    }
    c.widget->setGeometry(g);
}

// A control shows when it is not hidden itself, no group or sheet around it is hidden, and each
// tab it lies on is the current one.
void WindowImpl::applyVisibility(Control& c) {
    bool visible = c.shown;
    for (Control* p = c.parent; p && visible; p = p->parent) {
        if (p->def.kind == ControlKind::Tab && p->parent && p->parent->tabs) {
            const auto& tabs = p->parent->children;
            // The place among the sheet's children serves as the tab's index, so a sheet may hold
            // only tabs, in the order they were added.
            const int index =
                static_cast<int>(std::find(tabs.begin(), tabs.end(), p) - tabs.begin());
            if (p->parent->tabs->currentIndex() != index) visible = false;
        } else if (!p->shown) {
            visible = false;
        }
    }
    if (c.widget) {
        c.widget->setVisible(visible);
        // Controls on a tab are siblings of the sheet and would be covered by it. The children are
        // raised after their parent, so they end up on top.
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

// Compares without regard to case; the first match in order of creation wins.
Control* WindowImpl::controlByUse(const std::string& use) const {
    const std::string wanted = upper(use);
    for (Control* c : all_)
        if (!c->def.use.empty() && upper(c->def.use) == wanted) return c;
    return nullptr;
}

// Climbs from an inner part, such as the view inside a list, to the nearest widget marked as this
// window's. Null comes back for no widget, for another window's and for the bare client area.
Control* WindowImpl::controlOfWidget(QWidget* w) const {
    for (; w; w = w->parentWidget()) {
        if (w->property(detail::WindowProperty).value<void*>() != this) continue;
        return static_cast<Control*>(w->property(detail::ControlProperty).value<void*>());
    }
    return nullptr;
}

QWidget* WindowImpl::topLevel() const {
    if (sub_) return sub_;
    return top_;
}

// Say the client area grew by 40 by 60 pixels. A list of 200 by 100 becomes 240 by 160, and a
// button below it moves down 60, and right 40 too if it starts right of the lists' middle. Other
// controls stay put, and a window without lists is left as it is. A frame's tool area has a fixed
// size and is not handled here.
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
    if (listBottom < 0) return;
    // Lists (and the sheets around them) follow the window; what lies below moves with it.
    for (Control* c : all_) {
        // What lies in a group's box moves with the box.
        if (!c->widget || !baseGeometry_.count(c) || c->widget->parentWidget() != client_) continue;
        QRect g = baseGeometry_[c];
        // A sheet grows only if it holds the area of all lists together.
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
        lastSizedDy_ = dy;
        postOnce(EVENT_Sized);
    }
}

void WindowImpl::setCaption(const std::string& caption) {
    def.caption = caption;
    if (top_) top_->setWindowTitle(QString::fromStdString(caption));
}

}  // namespace platform
