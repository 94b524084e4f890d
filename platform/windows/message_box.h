#pragma once

#ifndef STUDENTS_WINDOWS_INTERNAL
#error "an internal header of the windows service: include platform/windows/window.h"
#endif

#include <QMessageBox>

#include "platform/windows/window.h"

namespace platform::detail {

// A message's buttons and icon as the toolkit's box has them: the box is made
// through these tables, and the test driver reads it back through them.
struct MessageButton {
    int value;
    QMessageBox::StandardButton button;
};
inline constexpr MessageButton messageButtons[] = {
    {BtnOK, QMessageBox::Ok},       {BtnYes, QMessageBox::Yes},       {BtnNo, QMessageBox::No},
    {BtnRetry, QMessageBox::Retry}, {BtnCancel, QMessageBox::Cancel},
};

struct MessageIcon {
    Icon icon;
    QMessageBox::Icon shown;
};
inline constexpr MessageIcon messageIcons[] = {
    {Icon::None, QMessageBox::NoIcon},
    {Icon::Hand, QMessageBox::Critical},
    {Icon::Question, QMessageBox::Question},
    {Icon::Exclamation, QMessageBox::Warning},
};

// 0 for a button that is none of a message's.
constexpr int buttonValue(QMessageBox::StandardButton button) {
    for (const auto& m : messageButtons)
        if (m.button == button) return m.value;
    return 0;
}

// NoButton for a value that is not one button.
constexpr QMessageBox::StandardButton toolkitButton(int value) {
    for (const auto& m : messageButtons)
        if (m.value == value) return m.button;
    return QMessageBox::NoButton;
}

constexpr QMessageBox::Icon toolkitIcon(Icon icon) {
    for (const auto& m : messageIcons)
        if (m.icon == icon) return m.shown;
    return QMessageBox::NoIcon;
}

// Icon::None for an icon no message is made with.
constexpr Icon iconOf(QMessageBox::Icon shown) {
    for (const auto& m : messageIcons)
        if (m.shown == shown) return m.icon;
    return Icon::None;
}

}  // namespace platform::detail
