#pragma once

#include "platform/fields.h"
#include "platform/textfiles/textfile.h"

// The text file the viewer reads, declared once for the program: its name is
// taken from ASCIIFileName each time it is opened.
extern platform::Text<79> ASCIIFileName;
extern platform::TextFile ASCIIFile;
