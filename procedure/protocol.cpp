/*
 * Moves a request and its response between the strand's shared variables and the procedure object:
 * the constructor consumes CallRequest, and the destructor publishes the response after closing
 * Student and the window.
 */
#include "procedure/protocol.h"

#include "data/ensure_open.h"
#include "data/student.h"
#include "platform/windows/window.h"
#include "procedure/globals.h"

WindowProcedure::WindowProcedure(platform::Window* window, bool usesStudent)
    : window_(window), usesStudent_(usesStudent) {
    request = CallRequest();
    entryRequest = CallRequest();
    response = ResponseCancelled;
    CallRequest() = 0;
    CallResponse() = 0;
    if (platform::keyCode() == platform::KeyRightButton) platform::setKeyCode(0);
    if (usesStudent_) {
        if (StudentOpenCount() == 0) EnsureOpen(Student(), 1);
        ++StudentOpenCount();
    }
}

WindowProcedure::~WindowProcedure() {
    if (usesStudent_ && --StudentOpenCount() == 0) Student().close();
    if (windowOpened && window_) window_->close();
    // A response of 0 goes out as ResponseCancelled, so callers see a nonzero result.
    CallResponse() = response != 0 ? response : ResponseCancelled;
}

void WindowProcedure::openWindow() {
    if (window_) window_->open();
    windowOpened = true;
}
