#pragma once

#ifndef STUDENTS_WINDOWS_INTERNAL
#error "an internal header of the windows service: include platform/windows/window.h"
#endif

class QWidget;

namespace platform {

struct WindowDef;

namespace detail {

// Where a top-level window opens and what it leaves for the next run. A
// definition with WinRemembered opens where the user last left it (size,
// place, maximised), kept in the user's settings ($XDG_CONFIG_HOME/students).

// Before the window is shown: true when a remembered place was put back.
bool restorePlace(QWidget* top, const WindowDef& def);
// As the window closes.
void rememberPlace(const QWidget* top, const WindowDef& def);
// No window opens larger than the available area of its screen (down to what
// its controls need), nor beyond it.
void fitToScreen(QWidget* top);

}  // namespace detail
}  // namespace platform
