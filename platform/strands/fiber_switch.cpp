// The sanitizer build has Boost.Context switch fibers through ucontext, which
// announces every stack switch to AddressSanitizer. The system's library is
// built for its default switch and leaves out what ucontext needs of it: the
// running context of each thread, which starts as the thread's own.
#if defined(BOOST_USE_UCONTEXT)

#include <boost/context/fiber_ucontext.hpp>
#include <boost/version.hpp>
#include <cstddef>

// What follows stands in for the library's own definitions (its
// src/fiber.cpp when built for ucontext) as Boost 1.74 has them. Another
// version may keep the running context otherwise, and these would then break
// the switch without a word: compare them with that version's first.
#if BOOST_VERSION != 107400
#error "written for the ucontext definitions of Boost 1.74: check them against this version"
#endif

namespace boost::context::detail {

namespace {
thread_local fiber_activation_record* runningRecord = nullptr;
thread_local std::size_t recordUsers = 0;
}  // namespace

fiber_activation_record_initializer::fiber_activation_record_initializer() noexcept {
    if (recordUsers++ == 0) runningRecord = new fiber_activation_record();
}

fiber_activation_record_initializer::~fiber_activation_record_initializer() {
    if (--recordUsers == 0) {
        delete runningRecord;
        runningRecord = nullptr;
    }
}

fiber_activation_record*& fiber_activation_record::current() noexcept {
    thread_local fiber_activation_record_initializer initializer;
    return runningRecord;
}

}  // namespace boost::context::detail

#endif
