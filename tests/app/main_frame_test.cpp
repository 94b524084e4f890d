/*
 * Drives Main through its frame window and checks the menus, texts, clock, child windows and the
 * ways of ending. The fixture starts Main on the test data source before each of its tests; a test
 * then clicks menu items by label and reads back captions, texts, focus or, through a Station of
 * its own, the stored rows. Ending is judged by three signs together: the driver has ended, no
 * captions remain and no strand is live. The unreachable-source case runs outside the fixture, in
 * a child process, since there the program itself exits.
 */
#include "app/main_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/help_pages.h"
#include "platform/format.h"
#include "platform/strands/qt_strands.h"
#include "platform/testing/driver.h"
#include "procedure/globals.h"
#include "tests/support/test_support.h"

namespace {

using platform::testing::Driver;

const char* const BrowseCaption = "Browse the Student File";

int countOf(const std::vector<std::string>& captions, const std::string& caption) {
    int n = 0;
    for (const auto& c : captions) n += c == caption;
    return n;
}

// The menu items Main handles itself are those its definition numbers so.
TEST(AppFrameDefinition, EachControlNumberIsThatOfItsUseLabel) {
    // Ties the constants to the definition, so that a shift in its numbering cannot send a choice
    // to the wrong handler unnoticed.
    const std::pair<int, const char*> controls[] = {
        {MenuStudents, "?Students"},
        {MenuAddHundredStudents, "?AddHundredStudents"},
        {MenuDataEntryForm, "?DataEntryForm"},
    };
    for (const auto& [number, use] : controls)
        EXPECT_EQ(platform::testing::controlNumber(AppFrame(), use), number) << use;
}

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        STUDENTS_USE_TEST_DATA_SOURCE();
        driver_.start(Main);
        frame_ = driver_.window("Application");
        ASSERT_TRUE(frame_) << "the frame did not open";
    }

    Driver driver_;
    platform::testing::TestWindow frame_;
};

TEST_F(MainFrameTest, CaptionMenusAndTexts) {
    EXPECT_EQ(frame_.title(), "Application");
    EXPECT_EQ(frame_.menuTitles(),
              (std::vector<std::string>{"&File", "&Edit", "&Window", "&Help"}));

    // -1 and -7 are not in this list: they belong to the File and Edit menus and are checked after
    // the loop.
    struct {
        const char* use;
        int number;
        const char* status;
    } items[] = {
        {"?PrintSetup", -2, "Setup Printer"},
        {"?Students", -3, ""},
        {"?AddHundredStudents", -4, ""},
        {"?DataEntryForm", -5, ""},
        {"?Exit", -6, "Exit this application"},
        {"?Cut", -8, "Remove item to Windows Clipboard"},
        {"?Copy", -9, "Copy item to Windows Clipboard"},
        {"?Paste", -10, "Paste contents of Windows Clipboard"},
        {"?Tile", -11, "Make all open windows visible"},
        {"?Cascade", -12, "Stack all open windows"},
        {"?ArrangeIcons", -13, "Align all window icons"},
        {"?HelpContents", -14, "View the contents of the help file"},
        {"?HelpSearch", -15, "Search for help on a subject"},
        {"?HelpOnHelp", -16, "How to use Windows Help"},
    };
    for (const auto& item : items) {
        EXPECT_EQ(frame_.number(item.use), item.number) << item.use;
        // statusMessage depends on what is hovered, hence ASSERT. An empty status is a real check:
        // ?Students comes after ?PrintSetup, so "Setup Printer" must have gone again.
        ASSERT_TRUE(frame_.hover(item.use)) << item.use;
        EXPECT_EQ(frame_.statusMessage(), item.status) << item.use;
    }
    EXPECT_EQ(frame_.number("?FileMenu"), -1);
    EXPECT_EQ(frame_.number("?EditMenu"), -7);

    struct {
        const char* use;
        int number;
        const char* text;
    } strings[] = {
        {"?STRING1", -17,
         "This is a Small 1 table program with both methods of operation, Vantro browse, "},
        {"?STRING8", -18, "The first procedure is a Window that uses a queue with SQL syntax"},
        {"?STRING2", -19, "There is also a Hand coded browse using SQL syntax."},
        {"?STRING9", -20,
         "This will allow a user to select records and scroll through the records"},
        {"?STRING3", -21, "This will show the usages of the SQL property syntax "},
        {"?STRING10", -22, "This allows the user to change add and update a set of records"},
        {"?STRING4", -23,
         "The Hand coded Browse does not utilize and advanced features of page level loading,"},
        {"?STRING7", -25, "This program uses existing Test Tables within respective RDBMS"},
    };
    for (const auto& s : strings) {
        EXPECT_EQ(frame_.number(s.use), s.number) << s.use;
        EXPECT_EQ(frame_.text(s.use), s.text) << s.use;
        EXPECT_TRUE(frame_.visible(s.use)) << s.use;
    }
    EXPECT_FALSE(frame_.text("?STRING5").empty());
    EXPECT_FALSE(frame_.text("?STRING6").empty());
}

// What the clock shows is what its last tick read: a tick is given between
// the two readings of the time, so that a minute that turns before the test
// looks is not taken for a wrong clock.
TEST_F(MainFrameTest, ClockShowsDayDateAndTime) {
    const std::int32_t before = platform::clockTime();
    ASSERT_TRUE(frame_.tick());
    const std::string date = frame_.status(3), time = frame_.status(4);
    const std::int32_t after = platform::clockTime();
    EXPECT_EQ(date, clockDateText(platform::today()));
    EXPECT_TRUE(time == clockTimeText(before) || time == clockTimeText(after)) << time;
}

TEST_F(MainFrameTest, StudentsTwiceOpensTwoBrowsesThenExitEndsTheProgram) {
    ASSERT_TRUE(frame_.click("?Students"));
    ASSERT_TRUE(frame_.click("?Students"));
    EXPECT_EQ(countOf(driver_.captions(), BrowseCaption), 2);
    // The frame's own strand counts only itself in; each browse has its own.
    EXPECT_EQ(StudentOpenCount(), 0);

    ASSERT_TRUE(frame_.click("?Exit"));
    EXPECT_TRUE(driver_.ended());
    EXPECT_TRUE(driver_.captions().empty());
    // A closed window does not prove that its strand has ended, so the strands are counted as
    // well.
    EXPECT_EQ(platform::detail::liveStrands(), 0);
}

TEST_F(MainFrameTest, CloseBoxEndsTheProgram) {
    ASSERT_TRUE(frame_.click("?Students"));
    ASSERT_TRUE(frame_.closeBox());
    EXPECT_TRUE(driver_.ended());
    EXPECT_TRUE(driver_.captions().empty());
    EXPECT_EQ(platform::detail::liveStrands(), 0);
}

// Each choice starts one more data-entry window, top-level on a strand of its
// own; Exit closes them with the frame.
TEST_F(MainFrameTest, DataEntryFormOpensWindowsOfTheirOwn) {
    testsupport::Station station;
    ASSERT_TRUE(station.insertStudent(1, "Shown"));  // no empty-result notice
    ASSERT_TRUE(frame_.click("?DataEntryForm"));
    ASSERT_TRUE(frame_.click("?DataEntryForm"));
    EXPECT_FALSE(driver_.messageOpen());
    EXPECT_EQ(countOf(driver_.captions(), "Caption"), 2);
    platform::testing::TestWindow entry = driver_.window("Caption");
    EXPECT_FALSE(entry.insideFrame());
    EXPECT_EQ(entry.text("?STU:SURNAME"), "Shown");
    EXPECT_EQ(StudentOpenCount(), 0);
    // The data-entry windows are not modal: the frame still takes input, which the click on Exit
    // below needs.
    EXPECT_TRUE(frame_.inputEnabled());

    ASSERT_TRUE(frame_.click("?Exit"));
    EXPECT_TRUE(driver_.ended());
    EXPECT_TRUE(driver_.captions().empty());
    EXPECT_EQ(platform::detail::liveStrands(), 0);
}

TEST_F(MainFrameTest, AddHundredStudentsAppendsOnTheFramesStrand) {
    testsupport::Station station;
    // The existing 500 shows that numbering goes on from the highest number: 100 more give 101
    // rows and a maximum of 500 + 100 = 600.
    ASSERT_TRUE(station.insertStudent(500, "Existing"));
    ASSERT_TRUE(frame_.click("?AddHundredStudents"));
    EXPECT_FALSE(driver_.messageOpen());
    // Counted right after the click with no waiting, so the rows must all be stored by the time
    // the click returns.
    EXPECT_EQ(station.count(), 101);
    EXPECT_EQ(station.number("SELECT MAX(Studnum) FROM STUDENT"), 600);
}

// Edit > Cut, Copy and Paste act on the selection of the entry that has the
// focus, as Ctrl+X, Ctrl+C and Ctrl+V do there: opening the menu loses none of it.
TEST_F(MainFrameTest, TheEditMenuActsOnTheSelectionOfTheFocusedEntry) {
    ASSERT_TRUE(frame_.click("?Students"));
    ASSERT_TRUE(driver_.window(BrowseCaption).keys("Alt+I"));
    auto form = driver_.window("Adding a Student Record");
    ASSERT_TRUE(form);
    QClipboard* clipboard = QApplication::clipboard();
    const int surname = form.number("?STU:SURNAME");

    ASSERT_TRUE(form.type("?STU:SURNAME", "Student0001"));
    ASSERT_TRUE(form.keys("Ctrl+A"));
    // A different text is put on the clipboard first, so that an earlier content cannot pass for a
    // successful Copy.
    clipboard->setText("before");
    ASSERT_TRUE(frame_.click("?Copy"));
    EXPECT_EQ(clipboard->text().toStdString(), "Student0001");
    EXPECT_EQ(form.text("?STU:SURNAME"), "Student0001");

    clipboard->setText("Jones");
    ASSERT_TRUE(form.keys("Ctrl+A"));
    ASSERT_TRUE(frame_.click("?Paste"));
    EXPECT_EQ(form.text("?STU:SURNAME"), "Jones");

    ASSERT_TRUE(form.keys("Ctrl+A"));
    clipboard->setText("before");
    ASSERT_TRUE(frame_.click("?Cut"));
    EXPECT_EQ(clipboard->text().toStdString(), "Jones");
    EXPECT_EQ(form.text("?STU:SURNAME"), "");
    EXPECT_EQ(form.focus(), surname);
    // typeText names no control, so the text arriving in the surname shows that the entry still
    // takes the keyboard after the menu was used.
    ASSERT_TRUE(form.typeText("Typed"));
    EXPECT_EQ(form.text("?STU:SURNAME"), "Typed");
}

// The title of the window that has the keyboard now.
std::string activeTitle() {
    const QWidget* active = QApplication::activeWindow();
    return active ? active->windowTitle().toStdString() : std::string();
}

// F1 shows the page of the window that has the focus, in each of the windows
// that the data-entry window leads to; Escape closes the help again and the
// focus is back where it was.
TEST_F(MainFrameTest, F1ShowsThePageOfTheWindowWithTheFocus) {
    registerHelpPages();
    testsupport::Station station;
    ASSERT_TRUE(station.insertStudent(1, "Shown"));
    const std::string home = std::filesystem::current_path();
    const std::string dir = testsupport::testDirectory() + "/f1";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/Tumbly.ASC") << "first line\nsecond line\n";
    // Must come before ?BUTTON10 is clicked, since the viewer finds Tumbly.ASC through the working
    // directory.
    std::filesystem::current_path(dir);

    ASSERT_TRUE(frame_.click("?DataEntryForm"));
    auto entry = driver_.window("Caption");
    ASSERT_TRUE(entry.click("?BUTTON10"));
    ASSERT_TRUE(driver_.runUntil([&] { return !driver_.window("Reading File"); }));
    auto viewer = driver_.window("View an ASCII File");
    ASSERT_TRUE(viewer.keys("Alt+F"));
    auto search = driver_.window("Searching Text...");
    ASSERT_TRUE(search);
    // Listed from the top window down: the search dialog lies over the viewer, and the viewer over
    // the data-entry window. The first two passes close their own window at the end so that the
    // next one can take the keys, so the order must stay.
    const struct {
        platform::testing::TestWindow window;
        const char* page;
    } cases[] = {
        {search, "Searching the text"},
        {viewer, "Viewing a text file"},
        {entry, "The data-entry window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        auto w = c.window;
        const int focused = w.focus();
        // 0 would mean that no control has the focus, and then the comparison further down could
        // succeed without showing anything.
        ASSERT_NE(focused, 0);
        ASSERT_TRUE(w.keys("F1"));
        EXPECT_EQ(activeTitle(), std::string("Help - ") + c.page);
        // Sent through the driver and not through w, because the help window has the keyboard now.
        ASSERT_TRUE(driver_.keys("Esc"));
        // Activation can come back some events later, so the title is awaited before the focus is
        // compared.
        ASSERT_TRUE(driver_.runUntil([&] { return activeTitle() == w.title(); }));
        EXPECT_EQ(w.focus(), focused);
        // The window closes by its own button, and the one under it takes the keys.
        if (w.title() == "Searching Text...") {
            ASSERT_TRUE(w.keys("Esc"));
        } else if (w.title() == "View an ASCII File") {
            ASSERT_TRUE(w.click("?CLOSE"));
        }
    }
    std::filesystem::current_path(home);
}

// Runs in the child process of the exit test and does not return. Its own exits mark failures: 3
// when no message is open, 5 when a message could not be answered, 4 when the program is still
// running after the answers. Code 0 can thus come only from the program ending itself.
void startWithUnreachableSource() {
    testsupport::useUnreachableDataSource();
    Driver driver;
    driver.start(Main);
    const bool frameShown = static_cast<bool>(driver.window("Application"));
    if (!driver.messageOpen()) std::_Exit(3);
    std::fprintf(stderr, "WARNING %s: %s\nFRAME %s\n", driver.message().caption.c_str(),
                 driver.message().text.c_str(), frameShown ? "shown" : "not shown");
    std::fflush(stderr);
    if (!driver.answer(platform::BtnOK)) std::_Exit(5);
    if (driver.messageOpen() && !driver.answer(platform::BtnOK)) std::_Exit(5);
    std::_Exit(4);
}

TEST(MainFrameStart, UnreachableDataSourceEndsWithWarning30BeforeTheFrameShows) {
    // The threadsafe style starts the test binary afresh for the child instead of only forking,
    // since a fork copies just the calling thread. The child runs this test from the top, so
    // everything before EXPECT_EXIT runs twice.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!testsupport::useTestDataSource()) GTEST_SKIP() << "data source not available";
    // The pattern is matched against the child's stderr, which is why the message is printed
    // there; the brackets are escaped to be taken literally, and .+ stands for the error text,
    // which varies.
    EXPECT_EXIT(startWithUnreachableSource(), ::testing::ExitedWithCode(0),
                "WARNING File Access Error: File \\(STUDENT\\) could not be opened\\.  Error: "
                ".+\nFRAME not shown\n");
}

}  // namespace
