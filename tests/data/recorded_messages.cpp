/*
 * Takes over as message sink on construction and puts the previous sink back on destruction, so
 * nested recorders must go in reverse order.
 */
#include "tests/data/recorded_messages.h"

#include <cstdio>

RecordedMessages::RecordedMessages() : previous_(platform::setMessageSink(this)) {}

RecordedMessages::~RecordedMessages() {
    platform::setMessageSink(previous_);
}

int RecordedMessages::message(const std::string& text, const std::string& caption, platform::Icon,
                              int buttons, int defaultButton) {
    std::fprintf(stderr, "MESSAGE %s: %s\n", caption.c_str(), text.c_str());
    shown.push_back({caption, text, buttons});
    // With one answer queued, the first message returns it and the second returns its own
    // defaultButton.
    if (answers.empty()) return defaultButton;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordedMessages::halt(const std::string& text) {
    std::fprintf(stderr, "HALT %s\n", text.c_str());
}

void RecordedMessages::setCursor(platform::Cursor cursor) {
    cursors.push_back(cursor);
}
