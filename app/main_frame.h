#pragma once

#include <cstdint>
#include <string>

namespace platform {
struct WindowDef;
}

// The main frame: menus, the status-bar clock and the program's activities.
// Returns when the frame closes.
void Main();

// The frame's definition.
const platform::WindowDef& AppFrame();

// Control numbers of the frame's menu items that Main handles itself.
enum AppFrameControls : int {
    MenuStudents = -3,
    MenuAddHundredStudents = -4,
    MenuDataEntryForm = -5,
};

// The clock texts: status zone 3 for a day number, zone 4 for a time of day.
std::string clockDateText(std::int32_t day);
std::string clockTimeText(std::int32_t time);
