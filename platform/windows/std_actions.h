#pragma once

#ifndef STUDENTS_WINDOWS_INTERNAL
#error "an internal header of the windows service: include platform/windows/window.h"
#endif

#include <string>

#include "platform/windows/printout.h"
#include "platform/windows/window.h"

class QWidget;

namespace platform::detail {

// Carries out a standard action other than Close for the window whose control
// was used; window is that window's top-level widget (the frame's main window
// for the frame), helpTopic the window's help topic.
void runStandardAction(StdAction action, QWidget* window, const std::string& helpTopic);

}  // namespace platform::detail
