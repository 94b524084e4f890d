#pragma once

#ifndef STUDENTS_STRANDS_INTERNAL
#error "an internal header of the strands service: include platform/strands/threads.h"
#endif

#include <cstddef>
#include <functional>

#include "platform/strands/threads.h"

// Scheduler hooks for runStrands and the test driver: both start Main, run the
// event loop and ready strands at the top level, and unwind what is left.
namespace platform::detail {

// Start Main as a strand of its own; mainFinished() turns true when it returns.
StrandId startMain(std::function<void()> main, std::size_t stackSize);
bool mainFinished();
// Called (at most once per startMain) when Main has returned, before unwinding.
void setMainFinishedHandler(std::function<void()> handler);

// Unwind every remaining strand, newest first; call only from the top level.
void unwindStrands();
// Number of strands that have started and not ended.
int liveStrands();
// Number of strands waiting for a call (waitForCall) now.
int callsInFlight();

}  // namespace platform::detail
