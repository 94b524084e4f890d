#pragma once

// Process entry: brings up the services, runs Main on the first strand and
// shuts everything down when it returns. The program reads no command line.
int startUp();

// The start-up steps, each on its own so that a test can check it.
// Raises the soft limit of open files to at least 255; never lowers it.
void raiseOpenFileLimit();
// Round to nearest, 64-bit mantissa; floating-point exceptions stay masked.
void initFloatingPoint();
void shutFloatingPoint();
// The initialisation hook the services call with a code; 0 resets the
// running strand's CallRequest and CallResponse.
void moduleHook(int code);
