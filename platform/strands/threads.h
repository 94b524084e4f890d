#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

// Strands: each procedure started "on a new thread" runs in a fiber of its own
// on the GUI thread. Only one runs at a time; they change over only while one
// waits for events.
namespace platform {

using StrandId = int;

// Run the program: Main runs in the first strand; returns when Main has
// returned and every other strand has been unwound (destructors run).
// Owns the scheduler; the caller has already created the QApplication
// (see window.h: runApplication does both).
void runStrands(std::function<void()> main, std::size_t stackSize);

// Start a procedure in a new strand; the stack size asked for is a minimum
// (every strand gets at least 1 MiB with a guard page). It first runs when
// the scheduler next gets control.
void startStrand(std::function<void()> procedure, std::size_t stackSize);

// The running strand (0 outside any strand).
StrandId currentStrand();

// True while the running strand is being unwound: it can no longer wait, so
// waitUntilReady() returns at once.
bool unwinding();
// True once Main has returned (its strand-local objects ending), and while a
// strand is unwound: what is left to do is ending, not for later.
bool programEnding();

// Suspend the running strand until markReady() is called for it.
void waitUntilReady();
// Make a strand runnable; the scheduler resumes it from the top level.
void markReady(StrandId strand);

// A call that may block for long (a driver waiting for its server) runs on a
// thread of its own while the running strand waits for it: the other strands
// and every window go on meanwhile, and the strand's own windows take no input
// until it returns. Outside a strand (another thread included), or in one
// being unwound, the caller's thread waits, as it does without an application. A strand unwound while
// its call runs waits for it there, `hurry` asked first to end it soon: the
// call may still be using what the strand's destructors free.
void waitForCall(const std::function<void()>& call, const std::function<void()>& hurry = {});
// As above, waited for no longer than `limit`: false when it passed first.
// The call then goes on alone, so it must own everything it uses; a strand
// unwound meanwhile leaves it so at once.
bool waitForCall(std::function<void()> call, std::chrono::milliseconds limit);
// The strand waits for a call (its windows take no input meanwhile).
bool waitsForCall(StrandId strand);

// True while at least one strand is ready to run (the test driver runs the
// scheduler until this is false).
bool strandsReady();
// Resume every ready strand until none is ready; call only from the top level.
void runReadyStrands();

namespace detail {
void* strandSlot(const void* key, void* (*make)(), void (*destroy)(void*));
}

// A variable that exists once per strand, value-initialised on first use in
// that strand and destroyed when the strand ends (in reverse order of creation).
template <class T>
class StrandLocal {
public:
    T& get() const {
        return *static_cast<T*>(detail::strandSlot(
            this, [] { return static_cast<void*>(new T()); },
            [](void* p) { delete static_cast<T*>(p); }));
    }
    operator T&() const { return get(); }
};

}  // namespace platform
