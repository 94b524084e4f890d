/*
 * Keeps top-level windows on their screen and carries their geometry from one run to the next.
 * Geometry is stored in the user's settings under the definition's label, and only for definitions
 * flagged WinRemembered. Fitting shrinks a window first and then moves it, and for a window not
 * yet visible it is repeated once the frame's size is known.
 */
#include "platform/windows/window_place.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

#include "platform/windows/window.h"

namespace platform::detail {

namespace {

QSettings places() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("students"),
                     QStringLiteral("windows"));
}

QString key(const WindowDef& def) {
    return QString::fromStdString(def.label) + QStringLiteral("/geometry");
}

void fit(QWidget* top) {
    const QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    if (!screen || top->isMaximized() || top->isFullScreen()) return;
    const QRect area = screen->availableGeometry();
    // The window system's frame around it, once it has told its size.
    const QSize frame = top->frameGeometry().size() - top->size();
    const QSize room = area.size() - frame;
    // The minimum size wins over the room: with 700 wide free and a minimum of 800, the width
    // stays 800.
    const QSize fitted(std::max(top->minimumWidth(), std::min(top->width(), room.width())),
                       std::max(top->minimumHeight(), std::min(top->height(), room.height())));
    if (fitted != top->size()) top->resize(fitted);
    // One not placed yet is the window manager's to place, inside the screen.
    if (!top->isVisible() && !top->testAttribute(Qt::WA_Moved)) return;
    const QRect outer = top->frameGeometry();
    // right() is left + width - 1, hence the + 1: an area 0 to 999 and a window 300 wide allow x
    // up to 700. The inner max keeps clamp's bounds in order when the window is wider than the
    // area, which then pins it to the left edge.
    const int x =
        std::clamp(outer.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y =
        std::clamp(outer.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (x != outer.x() || y != outer.y()) top->move(x, y);
}

// The window manager tells the size of its frame only once it has framed the
// window: then it fits again, the frame counted.
class FitOnceFramed : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* top = static_cast<QWidget*>(watched);
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) &&
            top->frameGeometry() != top->geometry()) {
            // Removed first, since fit() may resize or move the window and so bring further events
            // here.
            top->removeEventFilter(this);
            deleteLater();
            fit(top);
        }
        return false;
    }
};

}  // namespace

bool restorePlace(QWidget* top, const WindowDef& def) {
    if (!(def.flags & WinRemembered)) return false;
    const QByteArray saved = places().value(key(def)).toByteArray();
    return !saved.isEmpty() && top->restoreGeometry(saved);
}

void rememberPlace(const QWidget* top, const WindowDef& def) {
    // A hidden window leaves the stored geometry as it was.
    if (!(def.flags & WinRemembered) || !top->isVisible()) return;
    QSettings settings = places();
    settings.setValue(key(def), top->saveGeometry());
    settings.sync();
}

void fitToScreen(QWidget* top) {
    fit(top);
    if (!top->isVisible()) top->installEventFilter(new FitOnceFramed(top));
}

}  // namespace platform::detail
