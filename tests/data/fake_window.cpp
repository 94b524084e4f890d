/*
 * Stands in for the platform's window services: message logs to stderr, records what it was given
 * and replies from a queue of prepared answers, while halt logs and ends the process. The lists
 * are shared process-wide, so reset must run before a test that counts on them being empty.
 */
#include "tests/data/fake_window.h"

#include <cstdio>
#include <cstdlib>

namespace fakewindow {

std::vector<Shown>& messages() {
    static std::vector<Shown> m;
    return m;
}

std::deque<int>& answers() {
    static std::deque<int> a;
    return a;
}

std::vector<platform::Cursor>& cursors() {
    static std::vector<platform::Cursor> c;
    return c;
}

void reset() {
    messages().clear();
    answers().clear();
    cursors().clear();
}

}  // namespace fakewindow

namespace platform {

int message(const std::string& text, const std::string& caption, Icon, int buttons,
            int defaultButton) {
    std::fprintf(stderr, "MESSAGE %s: %s\n", caption.c_str(), text.c_str());
    fakewindow::messages().push_back({caption, text, buttons});
    if (fakewindow::answers().empty()) return defaultButton;
    int answer = fakewindow::answers().front();
    fakewindow::answers().pop_front();
    return answer;
}

void halt(const std::string& text) {
    std::fprintf(stderr, "HALT %s\n", text.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or atexit handlers.
    std::_Exit(0);
}

void setCursor(Cursor cursor) {
    fakewindow::cursors().push_back(cursor);
}

}  // namespace platform
