/*
 * Checks strands, which take turns on one thread: a strand runs until it waits or ends, and one
 * that waits goes on only after markReady. The tests pump them with runReadyStrands or
 * runUntilIdle, so the order of entries in a log is exact. Strand bodies write to the test's local
 * variables by reference, so they have to finish or be unwound before the test returns.
 */
#include "platform/strands/threads.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/strands/qt_strands.h"

namespace platform {
namespace {

// One QApplication for the whole binary; strands run on its thread.
QApplication& app() {
    // QApplication keeps referring to argc and argv, so they are static like the application
    // itself.
    static int argc = 1;
    static char name[] = "platform_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

void runUntilIdle() {
    // Qt events can make strands ready and strands can cause new events, so the two are pumped in
    // turn. Ten rounds is a fixed bound, not a test for idleness.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        runReadyStrands();
    }
}

TEST(Strands, StrandLocalValuesAreSeparatePerStrandAndTopLevel) {
    app();
    static StrandLocal<std::string> name;
    name.get() = "top";
    std::vector<std::string> seen;
    StrandId a = 0, b = 0;
    startStrand(
        [&] {
            a = currentStrand();
            name.get() = "a";
            waitUntilReady();
            seen.push_back(name.get());
        },
        0);
    startStrand(
        [&] {
            b = currentStrand();
            seen.push_back(name.get());
            name.get() = "b";
            markReady(a);
            waitUntilReady();
            seen.push_back(name.get());
        },
        0);
    // This one call runs a to its wait, then b, which finds its own value empty, stores "b" and
    // marks a ready, and then a again, which still reads "a". Nobody has marked b, so its last
    // entry is missing until later.
    runReadyStrands();
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(currentStrand(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(name.get(), "top");
    markReady(b);
    runReadyStrands();
    EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "b"}));
    EXPECT_EQ(detail::liveStrands(), 0);
}

TEST(Strands, WaitingStrandResumesOnlyWhenMarkedReady) {
    app();
    int steps = 0;
    StrandId id = 0;
    startStrand(
        [&] {
            id = currentStrand();
            ++steps;
            waitUntilReady();
            ++steps;
        },
        0);
    runReadyStrands();
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(strandsReady());
    runReadyStrands();
    EXPECT_EQ(steps, 1);
    markReady(id);
    EXPECT_TRUE(strandsReady());
    runUntilIdle();
    EXPECT_EQ(steps, 2);
}

// Logs its name on destruction, which shows when the stack holding it is unwound.
struct Tracker {
    std::vector<std::string>* log;
    std::string name;
    ~Tracker() { log->push_back(name); }
};

TEST(Strands, EndOfMainUnwindsTheOtherStrandsRunningDestructors) {
    app();
    static StrandLocal<std::vector<int>> perStrand;
    std::vector<std::string> log;
    struct LocalLog {
        // Null in each strand that does not set it, so only the waiting strand's copy writes an
        // entry.
        std::vector<std::string>* log = nullptr;
        ~LocalLog() {
            if (log) log->push_back("strand local");
        }
    };
    static StrandLocal<LocalLog> localLog;
    bool finishedHandler = false;
    detail::setMainFinishedHandler([&] { finishedHandler = true; });
    detail::startMain(
        [&] {
            startStrand(
                [&] {
                    localLog.get().log = &log;
                    Tracker t{&log, "waiting strand"};
                    for (;;) waitUntilReady();
                },
                0);
            Tracker t{&log, "main"};
            perStrand.get().push_back(1);
        },
        0);
    runUntilIdle();
    EXPECT_TRUE(detail::mainFinished());
    EXPECT_TRUE(finishedHandler);
    // The end of main destroys main's own objects but leaves the other strand waiting.
    // unwindStrands then ends it, its stack objects first and its strand locals after them.
    EXPECT_EQ(log, (std::vector<std::string>{"main"}));
    EXPECT_EQ(detail::liveStrands(), 1);
    detail::unwindStrands();
    EXPECT_EQ(log, (std::vector<std::string>{"main", "waiting strand", "strand local"}));
    EXPECT_EQ(detail::liveStrands(), 0);
}

TEST(Strands, ExceptionStaysInsideItsStrand) {
    app();
    bool after = false;
    startStrand([] { throw std::runtime_error("boom"); }, 0);
    startStrand([&] { after = true; }, 0);
    runUntilIdle();
    EXPECT_TRUE(after);
    EXPECT_EQ(detail::liveStrands(), 0);
}

TEST(Strands, SmallRequestedStackStillCreatesWidgets) {
    app();
    bool shown = false;
    startStrand(
        [&] {
            QPushButton button("Deep");
            button.show();
            shown = button.isVisible();
        },
        16 * 1024);
    runUntilIdle();
    EXPECT_TRUE(shown);
}

TEST(Strands, RunStrandsReturnsAfterMainAndUnwinding) {
    app();
    std::vector<std::string> log;
    runStrands(
        [&] {
            startStrand(
                [&] {
                    Tracker t{&log, "other"};
                    waitUntilReady();
                },
                0);
            StrandId self = currentStrand();
            // Yield through the event loop once so the other strand starts.
            markReady(self);
            // The mark set just before lets this wait return; without it nothing would resume main
            // and runStrands would not come back.
            waitUntilReady();
            log.push_back("main done");
        },
        0);
    EXPECT_EQ(log, (std::vector<std::string>{"main done", "other"}));
    EXPECT_EQ(detail::liveStrands(), 0);
}

}  // namespace
}  // namespace platform
