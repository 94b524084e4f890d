#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QTableView>
#include <QToolBar>
#include <algorithm>

#include "platform/windows/window_impl.h"
#include "platform/windows/window_list.h"

// What a screen reader is told of a window beyond what each widget tells by
// itself: the window's role, which prompt names which control, and names for
// the controls that show no text of their own.
namespace platform {

namespace {

// A window of its own strand's: a frame, or a dialog when it opens over
// another open window of that strand, which waits for it.
class TopLevelAccessible : public QAccessibleWidget {
public:
    TopLevelAccessible(QWidget* widget, const WindowImpl* window)
        : QAccessibleWidget(widget, QAccessible::Window), window_(window) {}

    QAccessible::Role role() const override {
        for (const WindowImpl* other : detail::liveWindows()) {
            if (other == window_) break;
            if (other->strand == window_->strand && other->isOpen) return QAccessible::Dialog;
        }
        return QAccessible::Window;
    }

private:
    const WindowImpl* window_;
};

QAccessibleInterface* topLevelInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->isWindow()) return nullptr;
    auto* window =
        static_cast<WindowImpl*>(widget->property(detail::WindowProperty).value<void*>());
    // Child windows of the frame and the frame itself already are windows to a
    // screen reader; a plain widget would be a filler.
    if (!window || window->topLevel() != widget || window->def.flags & (WinMdiChild | WinMdiFrame))
        return nullptr;
    return new TopLevelAccessible(widget, window);
}

// A control's place in the window's client area, in pixels.
QRect placeOf(const Control& c, QWidget* client) {
    return {c.widget->mapTo(client, QPoint(0, 0)), c.widget->size()};
}

bool labelled(ControlKind kind) {
    switch (kind) {
        case ControlKind::Entry:
        case ControlKind::TextBox:
        case ControlKind::List:
        case ControlKind::Check:
        case ControlKind::Option:
        case ControlKind::Button:
        case ControlKind::Progress:
            return true;
        default:
            return false;
    }
}

// The control a label at this place names: the nearest on its row to its
// right, else the nearest just below it (a label above its control).
Control* besideOf(const Control& label, const std::vector<Control*>& controls, QWidget* client,
                  bool (*takes)(ControlKind)) {
    const QRect at = placeOf(label, client);
    Control* right = nullptr;
    Control* below = nullptr;
    int rightGap = 0, belowGap = 0;
    for (Control* c : controls) {
        if (c == &label || c->number <= 0 || !c->widget || !takes(c->def.kind)) continue;
        const QRect place = placeOf(*c, client);
        if (place.left() > at.left() && place.top() <= at.center().y() &&
            place.bottom() >= at.center().y()) {
            const int gap = place.left() - at.left();
            if (!right || gap < rightGap) right = c, rightGap = gap;
        }
        // Below: across the label's width, no further down than a label's height.
        const int gap = place.top() - at.bottom();
        if (gap >= 0 && gap <= at.height() && place.left() <= at.right() &&
            place.right() >= at.left()) {
            if (!below || gap < belowGap) below = c, belowGap = gap;
        }
    }
    return right ? right : below;
}

}  // namespace

namespace detail {

void describeForScreenReaders(WindowImpl& window) {
    static const bool factory = (QAccessible::installFactory(topLevelInterface), true);
    (void)factory;
    QWidget* client = window.client();
    const std::vector<Control*>& controls = window.controls();

    // A prompt names, and hands its access key to, the control it stands
    // beside; the next control in the definition when none does.
    for (auto it = controls.begin(); it != controls.end(); ++it) {
        Control& prompt = **it;
        if (prompt.def.kind != ControlKind::Prompt || !prompt.widget) continue;
        Control* target = besideOf(prompt, controls, client, labelled);
        for (auto next = it + 1; !target && next != controls.end(); ++next)
            if ((*next)->number > 0 && (*next)->widget &&
                (*next)->def.kind != ControlKind::Prompt)
                target = *next;
        if (target) static_cast<QLabel*>(prompt.widget)->setBuddy(target->widget);
    }
    // A static text names the entry, text box or progress bar it stands
    // beside or above when no prompt does.
    auto prompted = [&controls](const Control& c) {
        return std::any_of(controls.begin(), controls.end(), [&c](const Control* p) {
            auto* label = qobject_cast<QLabel*>(p->widget);
            return label && label->buddy() == c.widget;
        });
    };
    for (Control* string : controls) {
        if (string->def.kind != ControlKind::String || !string->widget) continue;
        Control* target = besideOf(*string, controls, client, [](ControlKind kind) {
            return kind == ControlKind::Entry || kind == ControlKind::TextBox ||
                   kind == ControlKind::Progress;
        });
        if (target && !prompted(*target))
            static_cast<QLabel*>(string->widget)->setBuddy(target->widget);
    }

    const QString caption = QString::fromStdString(window.def.caption);
    for (Control* c : controls) {
        if (c->list) {
            // A list shows rows, not a text: it goes by its window's caption.
            c->list->setAccessibleName(caption);
            c->list->view()->setAccessibleName(caption);
        } else if (auto* button = qobject_cast<QAbstractButton*>(c->widget);
                   button && button->text().isEmpty()) {
            // A button that shows only an icon goes by its tool tip.
            button->setAccessibleName(button->toolTip());
        }
    }
    // The tool area's button that shows what a narrow frame cannot.
    if (QWidget* top = window.topLevel(); top && window.def.flags & WinMdiFrame)
        for (QToolBar* tools : top->findChildren<QToolBar*>())
            for (QAbstractButton* more :
                 tools->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
                if (more->text().isEmpty() && more->accessibleName().isEmpty())
                    more->setAccessibleName(QStringLiteral("More of the tool area"));
}

}  // namespace detail
}  // namespace platform
