#pragma once

#include <string>

#include "platform/windows/window.h"

namespace platform {

// Where messages, halts and cursor changes go instead of the screen while one
// is installed: a test of procedures that run without windows installs one to
// see them and to answer the messages.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // The button that answers the message.
    virtual int message(const std::string& text, const std::string& caption, Icon icon, int buttons,
                        int defaultButton) = 0;
    // Shows halt()'s text; the process ends with status 0 afterwards all the same.
    virtual void halt(const std::string& text) = 0;
    virtual void setCursor(Cursor cursor) = 0;
};

// Installs sink (null: the screen again); returns the one it replaces.
MessageSink* setMessageSink(MessageSink* sink);

}  // namespace platform
