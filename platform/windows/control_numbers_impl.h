#pragma once

#ifndef STUDENTS_WINDOWS_INTERNAL
#error "an internal header of the windows service: include platform/windows/window.h"
#endif

#include <string_view>
#include <vector>

#include "platform/windows/window.h"

namespace platform::detail {

struct NumberedControl {
    const ControlDef* def;
    int parent;  // index in the list of the menu, tab, sheet or group it belongs to; -1 none
    int number;  // 0 for the unnumbered
};

// Every control of a definition, in the order the window builds them, with
// its control number: the menu bar first, menus and their items -1, -2, ...
// (a menu without a use label and a separator take none); then the controls
// 1, 2, ... depth-first (tabs and radio buttons take none); then the tool
// area, numbered on from the menu items.
std::vector<NumberedControl> numberControls(const WindowDef& def);

// The number of the control with this use label (in any case), 0 for none.
int controlNumber(const WindowDef& def, std::string_view use);

inline bool isMenuEntry(ControlKind kind) {
    return kind == ControlKind::Menu || kind == ControlKind::MenuItem ||
           kind == ControlKind::Separator;
}

}  // namespace platform::detail
