#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/windows/message_sink.h"

// While it exists, takes the messages, halts and cursor changes of the window
// services in place of the screen, and answers the messages. Each message is
// also written to stderr ("MESSAGE caption: text"), and a halt's text
// ("HALT text"), so that a test of a process that halts can look for them.
class RecordedMessages : public platform::MessageSink {
public:
    struct Shown {
        std::string caption;
        std::string text;
        int buttons = 0;
    };

    RecordedMessages();
    ~RecordedMessages() override;
    RecordedMessages(const RecordedMessages&) = delete;
    RecordedMessages& operator=(const RecordedMessages&) = delete;

    std::vector<Shown> shown;
    // Buttons to press, in order; the default button once these run out.
    std::deque<int> answers;
    std::vector<platform::Cursor> cursors;

    int message(const std::string& text, const std::string& caption, platform::Icon icon,
                int buttons, int defaultButton) override;
    void halt(const std::string& text) override;
    void setCursor(platform::Cursor cursor) override;

private:
    platform::MessageSink* previous_;
};
