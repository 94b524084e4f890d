#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/window.h"

// What the window services were asked to show, and the answers to give.
namespace fakewindow {

struct Shown {
    std::string caption;
    std::string text;
    int buttons = 0;
};

// Messages shown so far; each is also written to stderr ("MESSAGE caption: text")
// so that a test of a process that halts can look for it.
std::vector<Shown>& messages();
// Buttons to press, in order; the default button once these run out.
std::deque<int>& answers();
std::vector<platform::Cursor>& cursors();
void reset();

}  // namespace fakewindow
