#include "platform/testing/driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <cstdlib>

#include "platform/strands/qt_strands.h"
#include "platform/strands/threads.h"
#include "platform/windows/control_numbers_impl.h"
#include "platform/windows/std_actions.h"
#include "platform/windows/window_impl.h"
#include "platform/windows/window_list.h"

namespace platform::testing {

namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "students-test";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool exists(WindowImpl* w) {
    const auto& all = detail::liveWindows();
    return std::find(all.begin(), all.end(), w) != all.end();
}

void sendKey(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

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

Driver::~Driver() {
    runUntilIdle();
    detail::unwindStrands();
    runUntilIdle();
    detail::timersHeld() = false;
}

void Driver::start(std::function<void()> body, std::size_t stackSize) {
    detail::startMain(std::move(body), stackSize);
    runUntilIdle();
}

void Driver::startStrand(std::function<void()> body, std::size_t stackSize) {
    platform::startStrand(std::move(body), stackSize);
    runUntilIdle();
}

void Driver::runUntilIdle() {
    int quiet = 0;
    for (int i = 0; i < 100000 && quiet < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const bool work = strandsReady();
        runReadyStrands();
        if (detail::mainFinished() && detail::liveStrands() > 0) detail::unwindStrands();
        quiet = work ? 0 : quiet + 1;
    }
}

void Driver::runFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        runUntilIdle();
        QThread::msleep(1);
    }
    runUntilIdle();
}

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
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdfPath));
}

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

bool Driver::messageOpen() const {
    return !detail::openMessages().empty();
}

MessageInfo Driver::message() const {
    MessageInfo info;
    if (detail::openMessages().empty()) return info;
    QMessageBox* box = detail::openMessages().front().box;
    info.caption = box->windowTitle().toStdString();
    info.text = box->text().toStdString();
    const auto buttons = box->standardButtons();
    const std::pair<int, QMessageBox::StandardButton> map[] = {
        {BtnOK, QMessageBox::Ok},       {BtnYes, QMessageBox::Yes},       {BtnNo, QMessageBox::No},
        {BtnRetry, QMessageBox::Retry}, {BtnCancel, QMessageBox::Cancel},
    };
    for (const auto& [value, b] : map) {
        if (buttons & b) info.buttons |= value;
        if (box->defaultButton() && box->standardButton(box->defaultButton()) == b)
            info.defaultButton = value;
    }
    switch (box->icon()) {
        case QMessageBox::Critical:
            info.icon = Icon::Hand;
            break;
        case QMessageBox::Question:
            info.icon = Icon::Question;
            break;
        case QMessageBox::Warning:
            info.icon = Icon::Exclamation;
            break;
        default:
            info.icon = Icon::None;
    }
    return info;
}

bool Driver::answer(int button) {
    if (detail::openMessages().empty()) return false;
    QMessageBox* box = detail::openMessages().front().box;
    const std::pair<int, QMessageBox::StandardButton> map[] = {
        {BtnOK, QMessageBox::Ok},       {BtnYes, QMessageBox::Yes},       {BtnNo, QMessageBox::No},
        {BtnRetry, QMessageBox::Retry}, {BtnCancel, QMessageBox::Cancel},
    };
    for (const auto& [value, b] : map) {
        if (value != button) continue;
        QAbstractButton* qb = box->button(b);
        if (!qb) return false;
        qb->click();
        runUntilIdle();
        return true;
    }
    return false;
}

bool Driver::popupOpen() const {
    return !detail::openPopups().empty();
}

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
    if (item == 0) {
        menu->hide();
        runUntilIdle();
        return true;
    }
    int n = 0;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || ++n != item) continue;
        if (!a->isEnabled()) return false;
        // As a click does: the menu closes, then reports the action.
        menu->hide();
        a->trigger();
        runUntilIdle();
        return true;
    }
    return false;
}

// ---- TestWindow --------------------------------------------------------------

bool TestWindow::live() const {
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

bool TestWindow::inputEnabled() const {
    if (!isOpen()) return false;
    if (auto* frame = qobject_cast<QMainWindow*>(window_->topLevel()))
        return frame->menuBar()->isEnabled();
    return window_->topLevel() && window_->topLevel()->isEnabled();
}

bool TestWindow::insideFrame() const {
    return isOpen() && qobject_cast<QMdiSubWindow*>(window_->topLevel()) != nullptr;
}

void TestWindow::settle() const {
    if (driver_) driver_->runUntilIdle();
}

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
    return control->widget && control->widget->isVisibleTo(window_->client());
}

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
    if (!control || !enabled(c) || !visible(c)) return false;
    if (control->action) {
        control->action->trigger();
    } else if (auto* button = qobject_cast<QAbstractButton*>(control->widget)) {
        // A mouse click takes the focus first, which finishes an entry being typed.
        button->setFocus(Qt::MouseFocusReason);
        button->click();
    } else {
        return false;
    }
    settle();
    return true;
}

bool TestWindow::chooseRadio(const Ctl& group, const std::string& text) {
    Control* control = find(group);
    if (!control || !enabled(group)) return false;
    for (Control* r : control->children) {
        auto* radio = qobject_cast<QRadioButton*>(r->widget);
        if (!radio || radio->text().remove('&').toStdString() != text) continue;
        radio->setFocus(Qt::MouseFocusReason);
        radio->click();
        settle();
        return true;
    }
    return false;
}

bool TestWindow::selectTab(const Ctl& sheet, int index) {
    Control* control = find(sheet);
    if (!control || !control->tabs || !enabled(sheet)) return false;
    if (index < 0 || index >= control->tabs->count()) return false;
    control->tabs->setCurrentIndex(index);
    settle();
    return true;
}

bool TestWindow::type(const Ctl& entry, const std::string& text) {
    Control* control = find(entry);
    if (!control || !enabled(entry) || !visible(entry)) return false;
    QWidget* target = focusTarget(control);
    if (QWidget* top = window_->topLevel()) top->activateWindow();
    target->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(target)) {
        edit->selectAll();
        sendKey(edit, Qt::Key_Delete, Qt::NoModifier);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(target)) {
        box->selectAll();
        sendKey(box, Qt::Key_Delete, Qt::NoModifier);
    }
    // One key a character, as a keyboard delivers one outside the basic plane.
    for (const char32_t ch : QString::fromStdString(text).toUcs4()) {
        if (ch == U'\n')
            sendKey(target, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        else
            sendKey(target, 0, Qt::NoModifier, QString::fromUcs4(&ch, 1));
    }
    // Leaving the field is what hands the text to the program.
    if (auto* edit = qobject_cast<QLineEdit*>(target)) {
        if (edit->hasFocus())
            edit->clearFocus();
        else
            emit edit->editingFinished();
    } else if (target->hasFocus()) {
        target->clearFocus();
    } else {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(target, &out);
    }
    settle();
    return true;
}

bool TestWindow::press(const Ctl& c, Key key) {
    Control* control = find(c);
    if (!control || !enabled(c)) return false;
    QWidget* target = focusTarget(control);
    int k = 0;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    switch (key) {
        case Key::Up:
            k = Qt::Key_Up;
            break;
        case Key::Down:
            k = Qt::Key_Down;
            break;
        case Key::PageUp:
            k = Qt::Key_PageUp;
            break;
        case Key::PageDown:
            k = Qt::Key_PageDown;
            break;
        case Key::CtrlHome:
            k = Qt::Key_Home;
            mods = Qt::ControlModifier;
            break;
        case Key::CtrlEnd:
            k = Qt::Key_End;
            mods = Qt::ControlModifier;
            break;
        case Key::Insert:
            k = Qt::Key_Insert;
            break;
        case Key::Delete:
            k = Qt::Key_Delete;
            break;
        case Key::Enter:
            k = Qt::Key_Return;
            break;
        case Key::CtrlEnter:
            k = Qt::Key_Return;
            mods = Qt::ControlModifier;
            break;
        case Key::Tab:
            k = Qt::Key_Tab;
            break;
        case Key::Escape:
            k = Qt::Key_Escape;
            break;
    }
    target->setFocus(Qt::OtherFocusReason);
    sendKey(target, k, mods);
    settle();
    return true;
}

bool TestWindow::paste(const Ctl& c, const std::string& text) {
    Control* control = find(c);
    if (!control || !enabled(c) || !visible(c)) return false;
    QApplication::clipboard()->setText(QString::fromStdString(text));
    QWidget* target = focusTarget(control);
    target->setFocus(Qt::OtherFocusReason);
    sendKey(target, Qt::Key_V, Qt::ControlModifier);
    settle();
    return true;
}

namespace {
bool mouseOnRow(Control* control, int row, Qt::MouseButton button, bool twice) {
    if (!control || !control->list) return false;
    QTableView* view = control->list->view();
    const QModelIndex index = control->list->model().index(row - 1, 0);
    QWidget* port = view->viewport();
    QPoint pos;
    if (index.isValid()) {
        pos = view->visualRect(index).center();
    } else {
        // The row just past the last one is the empty space below the rows.
        const int rows = control->list->model().rowCount();
        if (row != rows + 1 || view->rowAt(port->height() - 2) >= 0) return false;
        pos = QPoint(4, port->height() - 2);
    }
    sendMouse(port, QEvent::MouseButtonPress, pos, button);
    sendMouse(port, QEvent::MouseButtonRelease, pos, button);
    if (twice) {
        sendMouse(port, QEvent::MouseButtonDblClick, pos, button);
        sendMouse(port, QEvent::MouseButtonRelease, pos, button);
    }
    return true;
}
}  // namespace

bool TestWindow::clickRow(const Ctl& list, int row) {
    if (!enabled(list) || !mouseOnRow(find(list), row, Qt::LeftButton, false)) return false;
    settle();
    return true;
}

bool TestWindow::rightClickRow(const Ctl& list, int row) {
    if (!enabled(list) || !mouseOnRow(find(list), row, Qt::RightButton, false)) return false;
    settle();
    return true;
}

bool TestWindow::doubleClickRow(const Ctl& list, int row) {
    if (!enabled(list) || !mouseOnRow(find(list), row, Qt::LeftButton, true)) return false;
    settle();
    return true;
}

bool TestWindow::wheel(const Ctl& list, int notches) {
    Control* control = find(list);
    if (!control || !control->list || !enabled(list)) return false;
    QWidget* port = control->list->view()->viewport();
    const QPointF pos = port->rect().center();
    QWheelEvent e(pos, port->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(port, &e);
    settle();
    return true;
}

bool TestWindow::dragThumb(const Ctl& list, int position) {
    Control* control = find(list);
    if (!control || !control->list || !enabled(list)) return false;
    QScrollBar* bar = control->list->thumbBar();
    if (!bar || !bar->isVisibleTo(control->list)) return false;
    bar->setSliderDown(true);
    bar->setSliderPosition(position);
    bar->setSliderDown(false);
    settle();
    return true;
}

bool TestWindow::clickScrollBar(const Ctl& list, ScrollBarPart part) {
    Control* control = find(list);
    if (!control || !control->list || !enabled(list)) return false;
    QScrollBar* bar = control->list->thumbBar();
    if (!bar) bar = control->list->view()->verticalScrollBar();
    if (!bar->isVisibleTo(control->list)) return false;
    switch (part) {
        case ScrollBarPart::ArrowUp:
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case ScrollBarPart::ArrowDown:
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case ScrollBarPart::PageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case ScrollBarPart::PageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
    }
    settle();
    return true;
}

bool TestWindow::activate() {
    if (!isOpen()) return false;
    QWidget* top = window_->topLevel();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(top)) {
        sub->mdiArea()->window()->activateWindow();
        sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        top->activateWindow();
    }
    settle();
    if (QWidget* w = window_->client()->focusWidget())
        w->setFocus(Qt::ActiveWindowFocusReason);
    else
        window_->client()->setFocus(Qt::ActiveWindowFocusReason);
    settle();
    return true;
}

bool TestWindow::tick() {
    if (!isOpen()) return false;
    window_->postOnce(EVENT_Timer);
    settle();
    return true;
}

bool TestWindow::closeBox() {
    if (!isOpen()) return false;
    window_->topLevel()->close();
    settle();
    return true;
}

int TestWindow::rows(const Ctl& list) const {
    Control* control = find(list);
    return control && control->list ? control->list->model().rowCount() : 0;
}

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

int TestWindow::listItems(const Ctl& list) const {
    Control* control = find(list);
    return control && control->list ? control->list->visibleRows() : 0;
}

int TestWindow::thumb(const Ctl& list) const {
    // Where the user sees it, not what the program last set.
    Control* control = find(list);
    if (!control || !control->list || !control->list->thumbBar()) return 0;
    return control->list->thumbBar()->sliderPosition();
}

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
    for (QAction* a : bar->actions()) titles.push_back(a->text().toStdString());
    return titles;
}

bool TestWindow::hover(const Ctl& menuItem) {
    Control* control = find(menuItem);
    if (!control || !control->action) return false;
    control->action->hover();
    control->action->showStatusText(window_->topLevel());
    settle();
    return true;
}

void TestWindow::resize(int width, int height) {
    if (!live() || !window_->topLevel()) return;
    QWidget* top = window_->topLevel();
    const QSize extra = top->size() - window_->client()->size();
    top->resize(width + extra.width(), height + extra.height());
    settle();
}

int TestWindow::clientHeight() const {
    return live() && window_->client() ? window_->client()->height() : 0;
}

int TestWindow::clientWidth() const {
    return live() && window_->client() ? window_->client()->width() : 0;
}

bool TestWindow::screenshot(const std::string& pngPath) const {
    if (!live() || !window_->topLevel()) return false;
    return window_->topLevel()->grab().save(QString::fromStdString(pngPath), "PNG");
}

}  // namespace platform::testing
