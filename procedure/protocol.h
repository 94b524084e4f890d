#pragma once

#include <cstdint>

namespace platform {
class Window;
}

// The window-procedure protocol that every window procedure follows: the
// entry steps run in the constructor, the return step when the procedure
// leaves (normally or by being unwound).
class WindowProcedure {
public:
    // Takes the request from CallRequest and clears it and CallResponse; a
    // pending right-button key code is cleared; a procedure that uses Student
    // opens it when its strand's StudentOpenCount is 0 and counts itself in.
    WindowProcedure(platform::Window* window, bool usesStudent);
    ~WindowProcedure();
    WindowProcedure(const WindowProcedure&) = delete;
    WindowProcedure& operator=(const WindowProcedure&) = delete;

    // Show the window; window opened := true.
    void openWindow();

    std::int32_t request = 0;       // may change while the procedure runs
    std::int32_t entryRequest = 0;  // never changes
    std::int32_t response = 0;      // ResponseCancelled at entry
    bool windowOpened = false;
    bool windowInitialized = false;
    bool refreshPending = false;

private:
    platform::Window* window_;
    bool usesStudent_;
};
