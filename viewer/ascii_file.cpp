/*
 * Defines the viewed file's name, then the file constructed from it.
 */
#include "viewer/ascii_file.h"

platform::Text<79> ASCIIFileName;
platform::TextFile ASCIIFile(ASCIIFileName);
