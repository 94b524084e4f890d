#include "app/startup.h"

#include <sys/resource.h>

#include <cfenv>
#include <cstdlib>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include "app/help_pages.h"
#include "app/main_frame.h"
#include "platform/windows/window.h"
#include "procedure/globals.h"

namespace {
constexpr rlim_t OpenFileLimit = 255;
// Asked for the first strand; the services give every strand at least 1 MiB.
constexpr std::size_t MainStack = 32678;
}  // namespace

void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= OpenFileLimit) return;
    rlimit wanted = limit;
    wanted.rlim_cur = OpenFileLimit;
    if (wanted.rlim_max != RLIM_INFINITY && wanted.rlim_max < OpenFileLimit)
        wanted.rlim_max = OpenFileLimit;
    if (setrlimit(RLIMIT_NOFILE, &wanted) == 0) return;
    // Without the privilege to raise the hard limit, go as far as it allows.
    if (limit.rlim_max > limit.rlim_cur) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Invalid operation, division by zero, overflow and underflow stay masked:
// with them unmasked the SQLite driver dies of SIGFPE on a statement such as
// "Select 1e308 * 10", and the data-entry window runs whatever the user types.
void initFloatingPoint() {
    std::fesetround(FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t word = 0;
    _FPU_GETCW(word);
    word = (word & ~(_FPU_EXTENDED | _FPU_RC_ZERO)) | _FPU_EXTENDED | _FPU_RC_NEAREST;
    _FPU_SETCW(word);
#endif
}

void shutFloatingPoint() {
    std::fesetenv(FE_DFL_ENV);
}

void moduleHook(int code) {
    if (code != 0) return;
    CallRequest() = 0;
    CallResponse() = 0;
}

int startUp() {
    raiseOpenFileLimit();
    initFloatingPoint();
    // However the process ends through exit: after Main, when the toolkit
    // cannot start, or when it gives up because the display went away.
    std::atexit(shutFloatingPoint);
    std::this_thread::yield();
    registerHelpPages();
    return platform::runApplication(
        [] {
            moduleHook(0);
            Main();
        },
        MainStack);
}
