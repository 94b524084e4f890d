/*
 * Forwards the calls a procedure makes on its window to the implementation object. Calls that name
 * a control look it up through controlOf or listOf, which check the number in a debug build and
 * may return null. A setter then does nothing, and a getter returns an empty text, 0 or false.
 * Calls that change what can hold the focus also move it on when needed.
 */
#include "platform/windows/window.h"

#include <cassert>

#include "platform/windows/window_impl.h"
#include "platform/windows/window_list.h"

namespace platform {

namespace {

// A number that the definition gives no control is a slip in the procedure:
// it stops a debug build; a release build ignores the call.
void expectNumbered([[maybe_unused]] const WindowImpl& w, [[maybe_unused]] int number) {
    assert(w.numbers(number) && "no control of this number in the window's definition");
}

// Null as well once the frame has taken the window's widgets down with it.
Control* controlOf(const WindowImpl& w, int number) {
    expectNumbered(w, number);
    return w.control(number);
}

// Null also for a control that is not a list, so the list calls have no effect on it.
ListControl* listOf(const WindowImpl& w, int number) {
    Control* c = controlOf(w, number);
    return c ? c->list : nullptr;
}

// The focus is on the control or inside it.
bool holdsFocus(const Control& c, const QWidget* focused) {
    // isAncestorOf is false for the widget itself, hence the separate comparison. The focus can
    // lie on an inner widget when a control is made of several.
    return focused && c.widget && (focused == c.widget || c.widget->isAncestorOf(focused));
}

}  // namespace

Window::Window(const WindowDef& def) : impl_(std::make_unique<WindowImpl>(def)) {}
// Defined here, where WindowImpl is a complete type, as the unique_ptr needs that to delete it.
Window::~Window() = default;

void Window::bind(int number, FieldRef variable) {
    if (Control* c = controlOf(*impl_, number)) impl_->bind(*c, variable);
}

void Window::bindList(int number, QueueBase& queue) {
    if (ListControl* l = listOf(*impl_, number)) {
        // The queue is set before the refresh, so that the list is refreshed from the new one.
        l->model().setQueue(&queue);
        l->refresh();
    }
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
void Window::cycle() {
    impl_->cycle();
}
void Window::post(int event, int number) {
    // 0 stands for no particular control and is passed on unchecked; display() treats it the same
    // way.
    if (number != 0) expectNumbered(*impl_, number);
    impl_->post(event, number);
}
void Window::selectAll() {
    impl_->selectAll();
}
bool Window::inAcceptAll() const {
    return impl_->acceptAll;
}
void Window::select(int number) {
    expectNumbered(*impl_, number);
    impl_->select(number);
}
int Window::focus() const {
    return impl_->focus();
}
void Window::display(int number) {
    if (number != 0) expectNumbered(*impl_, number);
    impl_->display(number);
}

void Window::setTitle(const std::string& title) {
    impl_->setCaption(title);
}
std::string Window::title() const {
    // Read from the definition's caption, not from a widget, so it does not depend on the window
    // being open.
    return impl_->def.caption;
}

void Window::setText(int number, const std::string& text) {
    if (Control* c = controlOf(*impl_, number)) detail::setControlText(*c, text);
}

std::string Window::text(int number) const {
    Control* c = controlOf(*impl_, number);
    return c ? detail::controlText(*c) : std::string();
}

void Window::setEnabled(int number, bool enabled) {
    Control* c = controlOf(*impl_, number);
    if (!c) return;
    // Noted before the change, because Qt takes the focus away from a widget that is disabled or
    // hidden. Asked afterwards, holdsFocus could no longer tell that this control had it, and
    // focusAwayFrom would not be called.
    QWidget* focused = impl_->focusedWidget();
    detail::setControlEnabled(*c, enabled);
    if (!enabled && holdsFocus(*c, focused)) impl_->focusAwayFrom(focused);
}

bool Window::enabled(int number) const {
    Control* c = controlOf(*impl_, number);
    return c && detail::controlEnabled(*c);
}

void Window::setVisible(int number, bool visible) {
    Control* c = controlOf(*impl_, number);
    if (!c) return;
    QWidget* focused = impl_->focusedWidget();
    // Stores what the procedure asked for, and applyVisibility then acts on it. visible() returns
    // this stored wish without asking the widget, so it can be true while the control is not on
    // the screen.
    c->shown = visible;
    impl_->applyVisibility(*c);
    if (!visible && holdsFocus(*c, focused)) impl_->focusAwayFrom(focused);
}

bool Window::visible(int number) const {
    Control* c = controlOf(*impl_, number);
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

int Window::listItems(int number) const {
    ListControl* l = listOf(*impl_, number);
    return l ? l->visibleRows() : 0;
}
int Window::selected(int number) const {
    ListControl* l = listOf(*impl_, number);
    // 0 means that there is no such list, as in listItems() and thumb().
    return l ? l->highlighted() : 0;
}
void Window::setSelected(int number, int row) {
    if (ListControl* l = listOf(*impl_, number)) l->setHighlighted(row);
}
bool Window::vScroll(int number) const {
    ListControl* l = listOf(*impl_, number);
    return l && l->vScroll();
}
void Window::setVScroll(int number, bool shown) {
    if (ListControl* l = listOf(*impl_, number)) l->setVScroll(shown);
}
int Window::thumb(int number) const {
    ListControl* l = listOf(*impl_, number);
    return l ? l->thumb() : 0;
}
void Window::setThumb(int number, int position) {
    if (ListControl* l = listOf(*impl_, number)) l->setThumb(position);
}
void Window::alert(int number, int keyCode) {
    // Adds to the keys set for this control before; those stay in force.
    if (Control* c = controlOf(*impl_, number)) c->alerts.insert(keyCode);
}

}  // namespace platform
