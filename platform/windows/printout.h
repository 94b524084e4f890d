#pragma once

#include <QFont>

#include "platform/windows/window.h"

class QPrinter;

// What a printout made by another service takes from the windows service, in
// the toolkit's own types (out of the procedures' reach, as the toolkit is).
namespace platform::detail {

// The printer chosen in printer setup.
QPrinter& chosenPrinter();

// The installed font for a definition's font name.
QFont mapFont(const FontDef& font, const QFont& base);

// A signal has asked the program to end (SIGTERM, SIGINT, SIGHUP): work that
// goes on without waiting for events, a printout, stops short, and the event
// loop ends the program once the strand waits again.
bool endAsked();

}  // namespace platform::detail
