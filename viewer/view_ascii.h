#pragma once

// The text-file viewer: loads "Tumbly.ASC" from the current directory under a
// progress window, then shows, searches and prints its lines. Runs on the
// caller's strand and returns when the user closes it; CallResponse tells how
// it ended.
void ViewASCII();
