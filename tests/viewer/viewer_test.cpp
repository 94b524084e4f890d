/*
 * Drives the viewer through the test driver and checks loading, cancelling, highlighting,
 * refocusing and the values handed back to the caller. A viewer test, except the one for a missing
 * file, writes Tumbly.ASC before it starts the viewer on a strand. Where chunks are counted, the
 * timers are held before the start, so that one call of tick reads one chunk. The expected byte
 * counts rest on linesOf150: 134 lines make 20,100 bytes, the first total to reach the limit of a
 * chunk.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "platform/windows/window.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/ascii_viewer.h"

namespace viewertest {
namespace {

// The viewer, its progress window and its search dialog.
TEST(ViewAsciiDefinitions, EachControlNumberIsThatOfItsUseLabel) {
    using V = AsciiViewer;
    // The routines address controls by number while the definitions name them by label, so a
    // control moved in a definition without its enum would misdirect bindings and clicks. The two
    // radio buttons nested in ?ASC1:DIRECTION take no number between it and the next control:
    // DIRECTION is 5 and SEARCH is 6.
    const struct {
        const platform::WindowDef& window;
        int number;
        const char* use;
    } controls[] = {
        {ViewWindowDefinition, V::ASCIIBOX, "?ASCIIBOX"},
        {ViewWindowDefinition, V::ASCIIPRINT, "?ASCIIPRINT"},
        {ViewWindowDefinition, V::ASCIISEARCH, "?ASCIISEARCH"},
        {ViewWindowDefinition, V::ASCIIREPEAT, "?ASCIIREPEAT"},
        {ViewWindowDefinition, V::CLOSE, "?CLOSE"},
        {ProgressWindowDefinition, V::PROGRESS_THERMOMETER, "?PROGRESS:THERMOMETER"},
        {ProgressWindowDefinition, V::PROGRESS_USERSTRING, "?PROGRESS:USERSTRING"},
        {ProgressWindowDefinition, V::PROGRESS_PCTTEXT, "?PROGRESS:PCTTEXT"},
        {ProgressWindowDefinition, V::PROGRESS_CANCEL, "?PROGRESS:CANCEL"},
        {SearchWindowDefinition, V::ASC1_TEXTPROMPT, "?ASC1:TEXTPROMPT"},
        {SearchWindowDefinition, V::ASC1_SEARCHSTRING, "?ASC1:SEARCHSTRING"},
        {SearchWindowDefinition, V::ASC1_WHOLEWORD, "?ASC1:WHOLEWORD"},
        {SearchWindowDefinition, V::ASC1_MATCHCASE, "?ASC1:MATCHCASE"},
        {SearchWindowDefinition, V::ASC1_DIRECTION, "?ASC1:DIRECTION"},
        {SearchWindowDefinition, V::ASC1_SEARCH, "?ASC1:SEARCH"},
        {SearchWindowDefinition, V::ASC1_CANCELSEARCH, "?ASC1:CANCELSEARCH"},
    };
    for (const auto& c : controls)
        EXPECT_EQ(platform::testing::controlNumber(c.window, c.use), c.number) << c.use;
}

using platform::BtnCancel;
using platform::BtnOK;

// Whether another opener that asks for the file exclusively would get it.
bool fileIsFree(const std::string& path) {
    // A separate open gets its own file description, so flock conflicts with a lock held through
    // another descriptor even within this process. A file that cannot be opened counts as not
    // free.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    // LOCK_NB makes a held lock fail at once instead of blocking the test; closing the descriptor
    // then gives up a lock that was obtained.
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Lines of 149 characters and a line end: 150 counted bytes each.
std::vector<std::string> linesOf150(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) {
        std::string line = "Line " + std::to_string(i) + " ";
        lines.push_back(line + std::string(149 - line.size(), 'x'));
    }
    return lines;
}

// A failed load disables the list alone; Find Next is off because no search has been made, and the
// other buttons stay usable.
void expectNothingLoaded(const TestWindow& w) {
    EXPECT_EQ(w.rows(List), 0);
    EXPECT_FALSE(w.enabled(List));
    EXPECT_FALSE(w.enabled("?ASCIIREPEAT"));
    for (const char* button : {"?ASCIIPRINT", "?ASCIISEARCH", "?CLOSE"})
        EXPECT_TRUE(w.enabled(button)) << button;
}

TEST_F(ViewerTest, MissingFileWarnsAndLeavesAnEmptyDisabledList) {
    TestWindow w = start();
    ASSERT_TRUE(w.isOpen());
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "File Load Error");
    EXPECT_EQ(driver.message().text, "Tumbly.ASC File Load Error.  Error: File not found (2).");
    EXPECT_EQ(driver.message().buttons, BtnOK);
    EXPECT_FALSE(driver.window(ProgressCaption));
    ASSERT_TRUE(driver.answer(BtnOK));
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_TRUE(w.isOpen());
    expectNothingLoaded(w);
}

TEST_F(ViewerTest, EmptyFileWarnsAndIsClosedAgain) {
    writeFile("");
    TestWindow w = start();
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "File Load Error");
    EXPECT_EQ(driver.message().text,
              "Tumbly.ASC File Load Error.  The file you've requested contains no text.");
    // Checked while the message is still open: the viewer has to close the file before it warns,
    // not after the answer.
    EXPECT_TRUE(fileIsFree(path()));
    ASSERT_TRUE(driver.answer(BtnOK));
    expectNothingLoaded(w);
}

// 333 lines of 150 bytes and one of 50: 50,000 bytes, read in three ticks.
TEST_F(ViewerTest, LoadsAChunkPerTickAndShowsThePercentage) {
    std::vector<std::string> file = linesOf150(333);
    file.push_back(std::string(49, 'z'));
    writeLines(file);
    driver.holdTimers(true);
    TestWindow w = start();
    TestWindow progress = driver.window(ProgressCaption);
    ASSERT_TRUE(progress.isOpen());
    EXPECT_FALSE(w.inputEnabled());
    // The viewer holds the file exclusively from its open to the end of the loading, so the lock
    // attempt fails here and succeeds after the last tick.
    EXPECT_FALSE(fileIsFree(path()));
    EXPECT_EQ(progress.text("?PROGRESS:USERSTRING"), "SQL Information");
    EXPECT_EQ(progress.text("?PROGRESS:PCTTEXT"), "0% Completed");
    EXPECT_EQ(progress.text("?PROGRESS:THERMOMETER"), "0");

    // Each tick stops at the first line that brings it to 20000 bytes or more:
    // 134 lines, then 134 more, then the rest and the end of the file.
    const struct {
        const char* text;
        const char* bar;
    } ticks[] = {
        {" 40% Completed (20100) bytes", "40"},
        {" 80% Completed (40200) bytes", "80"},
        {"100% Completed (50000) bytes", "100"},
    };
    // Percentages are cut down, not rounded: 20,100 * 100 / 50,000 is 40.2 and shows as 40. The
    // third tick reads the remaining 66 lines, 9,800 bytes, and meets the end of the file before
    // its limit, so the window closes in that same tick.
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.text);
        ASSERT_TRUE(progress.isOpen());
        ASSERT_TRUE(progress.tick());
        EXPECT_EQ(progress.text("?PROGRESS:PCTTEXT"), t.text);
        EXPECT_EQ(progress.text("?PROGRESS:THERMOMETER"), t.bar);
    }
    EXPECT_FALSE(progress.isOpen());
    EXPECT_TRUE(w.inputEnabled());
    EXPECT_TRUE(w.enabled(List));
    EXPECT_TRUE(fileIsFree(path()));
    EXPECT_EQ(lines(w), file);
    EXPECT_FALSE(driver.messageOpen());
}

TEST_F(ViewerTest, CancelAsksAndEitherGoesOnOrKeepsWhatWasRead) {
    const std::vector<std::string> file = linesOf150(1908);  // 286,200 bytes
    writeLines(file);
    driver.holdTimers(true);
    TestWindow w = start();
    TestWindow progress = driver.window(ProgressCaption);
    ASSERT_TRUE(progress.tick());
    EXPECT_EQ(progress.text("?PROGRESS:PCTTEXT"), "  7% Completed (20100) bytes");

    ASSERT_TRUE(progress.click("?PROGRESS:CANCEL"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Cancel Request");
    EXPECT_EQ(driver.message().text, "Are you certain you want to stop loading Tumbly.ASC?");
    EXPECT_EQ(driver.message().buttons, BtnOK | BtnCancel);
    EXPECT_EQ(driver.message().defaultButton, BtnCancel);
    ASSERT_TRUE(driver.answer(BtnCancel));
    ASSERT_TRUE(progress.isOpen());
    ASSERT_TRUE(progress.tick());
    EXPECT_EQ(progress.text("?PROGRESS:PCTTEXT"), " 14% Completed (40200) bytes");

    ASSERT_TRUE(progress.click("?PROGRESS:CANCEL"));
    ASSERT_TRUE(driver.answer(BtnOK));
    EXPECT_FALSE(progress.isOpen());
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_TRUE(w.enabled(List));
    EXPECT_TRUE(fileIsFree(path()));
    // Two chunks of 134 lines were read, so the first 268 lines stay in the list.
    EXPECT_EQ(lines(w), std::vector<std::string>(file.begin(), file.begin() + 268));
}

// The close box asks as Cancel does, and only OK stops the loading.
TEST_F(ViewerTest, TheProgressWindowsCloseBoxAsksBeforeItStops) {
    const std::vector<std::string> file = linesOf150(1908);
    writeLines(file);
    driver.holdTimers(true);
    TestWindow w = start();
    TestWindow progress = driver.window(ProgressCaption);
    ASSERT_TRUE(progress.tick());
    ASSERT_TRUE(progress.closeBox());
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().text, "Are you certain you want to stop loading Tumbly.ASC?");
    // The close event has already arrived when the question is asked, so refusing must call the
    // closing off and leave the window able to take ticks.
    ASSERT_TRUE(driver.answer(BtnCancel));
    ASSERT_TRUE(progress.isOpen());
    ASSERT_TRUE(progress.tick());
    EXPECT_EQ(progress.text("?PROGRESS:PCTTEXT"), " 14% Completed (40200) bytes");

    // Escape is the Cancel button.
    ASSERT_TRUE(progress.keys("Esc"));
    ASSERT_TRUE(driver.messageOpen());
    ASSERT_TRUE(driver.answer(BtnCancel));
    ASSERT_TRUE(progress.closeBox());
    ASSERT_TRUE(driver.messageOpen());
    ASSERT_TRUE(driver.answer(BtnOK));
    EXPECT_FALSE(progress.isOpen());
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(lines(w), std::vector<std::string>(file.begin(), file.begin() + 268));
}

// With the timer running, ticks come while the question is open; after OK
// not one more chunk is read.
TEST_F(ViewerTest, LoadingStopsWhereOkStoppedIt) {
    // 13,400 lines of 150 bytes: each chunk of 134 lines is one percent.
    writeLines(linesOf150(13400));
    // The first chunk and the click take no tick of the timer: on a loaded
    // machine its ticks could come faster than they are handled, and load the
    // whole file before the click.
    driver.holdTimers(true);
    TestWindow w = start();
    TestWindow progress = driver.window(ProgressCaption);
    ASSERT_TRUE(progress.tick());
    ASSERT_NE(progress.text("?PROGRESS:PCTTEXT"), "0% Completed");
    ASSERT_TRUE(progress.click("?PROGRESS:CANCEL"));
    driver.holdTimers(false);
    ASSERT_TRUE(driver.messageOpen());
    // Each chunk here raises the percentage by one, so the text is renewed with every chunk and
    // its byte count is exact.
    const std::string shown = progress.text("?PROGRESS:PCTTEXT");
    driver.runFor(100);  // the timer goes on ticking meanwhile
    ASSERT_TRUE(driver.answer(BtnOK));
    ASSERT_TRUE(driver.runUntil([&] { return !progress.isOpen(); }));
    const std::size_t open = shown.find('('), close = shown.find(')');
    ASSERT_NE(close, std::string::npos) << shown;
    // "  1% Completed (20100) bytes" yields 20100, and 20100 / 150 means 134 lines in the list; a
    // chunk read after OK would make it more.
    const long bytes = std::stol(shown.substr(open + 1, close - open - 1));
    EXPECT_EQ(static_cast<long>(lines(w).size()), bytes / 150) << shown;
}

// The highlight moved by keys stays in view: the list scrolls along with it.
TEST_F(ViewerTest, TheHighlightedLineStaysInViewAfterEveryKey) {
    writeLines(linesOf150(300));
    TestWindow w = startLoaded();
    ASSERT_EQ(w.focus(), 1);
    const int shown = w.listItems(List);
    ASSERT_GT(shown, 2);
    ASSERT_TRUE(w.keys("Ctrl+Home"));
    ASSERT_EQ(w.highlighted(List), 1);
    // A highlighted value of 0 stands for no fixed row: a page depends on the height of the list,
    // so the step has only to move further down.
    const struct {
        const char* keys;
        int highlighted;
    } steps[] = {
        {"PgDown", 0},  // a page on, wherever that is
        {"Ctrl+End", 300}, {"Up", 299}, {"Ctrl+Home", 1}, {"PgDown", 0}, {"PgUp", 1},
    };
    // Down past the last line in view first.
    for (int i = 1; i < shown; ++i) ASSERT_TRUE(w.keys("Down"));
    EXPECT_EQ(w.highlighted(List), shown);
    EXPECT_TRUE(w.rowInView(List, shown));
    ASSERT_TRUE(w.keys("Down"));
    EXPECT_EQ(w.highlighted(List), shown + 1);
    EXPECT_TRUE(w.rowInView(List, shown + 1));
    EXPECT_FALSE(w.rowInView(List, 1));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        const int before = w.highlighted(List);
        ASSERT_TRUE(w.keys(step.keys));
        const int now = w.highlighted(List);
        if (step.highlighted != 0) {
            EXPECT_EQ(now, step.highlighted);
        } else {
            EXPECT_GT(now, before);
        }
        EXPECT_TRUE(w.rowInView(List, now)) << now;
    }
}

TEST_F(ViewerTest, RegainingTheFocusDoesNotReload) {
    const std::vector<std::string> file = linesOf150(400);
    writeLines(file);
    TestWindow w = startLoaded();
    ASSERT_EQ(w.rows(List), 400);
    // The file on disk now has 401 lines, so a reload would show up as an extra row.
    std::ofstream(path(), std::ios::app) << "one line more\n";

    // The dialog closing hands the focus back, and so does another strand's window.
    ASSERT_TRUE(w.click("?ASCIISEARCH"));
    ASSERT_TRUE(driver.window(SearchCaption).click("?ASC1:CANCELSEARCH"));
    driver.startStrand([] {
        platform::WindowDef def;
        def.caption = "Elsewhere";
        def.width = 100;
        def.height = 40;
        platform::Window other(def);
        other.open();
        while (other.accept()) {
        }
    });
    // Takes the focus away, so that activating w next gives the viewer a regained focus, not one
    // it already had.
    ASSERT_TRUE(driver.window("Elsewhere").activate());
    ASSERT_TRUE(w.activate());
    EXPECT_FALSE(driver.window(ProgressCaption));
    EXPECT_EQ(lines(w), file);
}

TEST_F(ViewerTest, ResponseAtReturnAndTheRequestTaken) {
    writeLines({"a cat", "a dog"});
    // Close sets the response to cancelled, 2, whatever came before. The close box sets nothing,
    // so the last outcome shows: 2 after a completed load, 1 once a search has been started.
    const struct {
        const char* what;
        bool find;
        bool closeBox;
        std::int32_t response;
    } cases[] = {
        {"Close", false, false, 2},
        {"Close after a Find", true, false, 2},
        {"the close box", false, true, 2},
        {"the close box after a Find", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One fixture serves the four cases, so the results of the previous call are wiped;
        // otherwise ended would already be true.
        run = {};
        TestWindow w = startLoaded();
        if (c.find) {
            ASSERT_TRUE(w.click("?ASCIISEARCH"));
            TestWindow dialog = driver.window(SearchCaption);
            ASSERT_TRUE(dialog.type("?ASC1:SEARCHSTRING", "dog"));
            ASSERT_TRUE(dialog.click("?ASC1:SEARCH"));
            EXPECT_EQ(w.highlighted(List), 2);
        }
        ASSERT_TRUE(c.closeBox ? w.closeBox() : w.click("?CLOSE"));
        EXPECT_TRUE(run.ended);
        EXPECT_FALSE(w.isOpen());
        EXPECT_EQ(run.response, c.response);
        EXPECT_EQ(run.request, 0);
    }
}

}  // namespace
}  // namespace viewertest
