/*
 * Checks what a screen reader is told of the program's windows. The fixture starts Main in a
 * directory of its own and adds one student, each test opens windows through the frame, and told()
 * reduces a window's accessible tree to the objects worth comparing. The results are compared as
 * ordered lists, so a kept object that is added, dropped, renamed or moved fails the test. A
 * window must be open, and in the state wanted, when told() is called, because it takes the tree
 * at that moment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"

namespace {

using platform::testing::AccessibleNode;
using platform::testing::Driver;
using platform::testing::Key;
using platform::testing::TestWindow;

// What a screen reader tells of one object: the control it stands for (or
// lies inside), its role and its name.
struct Told {
    // Empty for the window itself and for parts without a label of their own; a radio button, for
    // instance, has only within, set to its group.
    std::string control;
    std::string within;
    std::string role;
    std::string name;
    bool operator==(const Told&) const = default;
};

// GoogleTest prints a value through this operator when a comparison fails, so the lists show as
// readable text instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Told& t) {
    return out << "{" << t.control << ", " << t.within << ", " << t.role << ", \"" << t.name
               << "\"}";
}

// The window itself, then what a user operates or reads: each control (its
// prompts and static texts aside, which a screen reader tells as the names
// of what they label), the table inside a list, the radio buttons inside
// their group, and the buttons the toolkit adds outside any control.
std::vector<Told> told(const TestWindow& w) {
    const std::vector<AccessibleNode> tree = w.accessibleTree();
    std::vector<Told> out;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const AccessibleNode& n = tree[i];
        const bool part = n.role == "label" || n.role == "filler";
        // The first node is the window and stays whatever its role. After it, a node with a
        // control stays unless it is a label or filler; one without stays as a radio button or
        // table inside a control, or as a check box or push button outside any. A push button
        // without a control but inside one is thus left out.
        const bool keep =
            i == 0 || (!n.control.empty() && !part) ||
            (n.control.empty() && !n.within.empty() &&
             (n.role == "radio button" || n.role == "table")) ||
            (n.control.empty() && n.within.empty() &&
             (n.role == "check box" || n.role == "push button"));
        if (keep) out.push_back({n.control, n.within, n.role, n.name});
    }
    return out;
}

// Main with its frame, on a data source holding one student, in a directory
// of the test's own where the viewer finds its file.
class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        STUDENTS_USE_TEST_DATA_SOURCE();
        home_ = std::filesystem::current_path();
        // mkdtemp writes the unique name over the six X characters in place, so dir_ afterwards
        // holds the real path.
        dir_ = ::testing::TempDir() + "accessibility-XXXXXX";
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        std::filesystem::current_path(dir_);
        std::ofstream(dir_ + "/Tumbly.ASC") << "first line\nsecond line\n";
        driver.start(Main);
        frame = driver.window("Application");
        ASSERT_TRUE(frame) << "the frame did not open";
        // Built here and not with the fixture, whose members are constructed before SetUp has
        // chosen the data source.
        station.emplace();
        ASSERT_TRUE(station->insertStudent(1, "Smith", "AB", "Here", "", "M")) << station->error();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp stopped early; an empty home_ means the
        // directory was not yet changed, and there is nothing to undo.
        if (home_.empty()) return;
        // Leaves the directory before removing it, so that the process is not left standing in a
        // deleted one.
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }

    TestWindow dataEntry() {
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one; the callers assert the window instead.
        EXPECT_TRUE(frame.click("?DataEntryForm"));
        return driver.window("Caption");
    }

    Driver driver;
    TestWindow frame;
    std::optional<testsupport::Station> station;

private:
    std::string home_, dir_;
};

TEST_F(AccessibilityTest, TheFrameAndItsToolArea) {
    EXPECT_EQ(told(frame), (std::vector<Told>{
                               {"", "", "frame", "Application"},
                               {"", "", "check box", "More of the tool area"},
                           }));
}

TEST_F(AccessibilityTest, TheBrowseAndItsUpdateForm) {
    ASSERT_TRUE(frame.click("?Students"));
    TestWindow browse = driver.window("Browse the Student File");
    ASSERT_TRUE(browse);
    // The table carries the window's title as its name and has no label of its own, only the list
    // it lies in.
    EXPECT_EQ(told(browse), (std::vector<Told>{
                                {"", "", "frame", "Browse the Student File"},
                                {"", "?BROWSE:1", "table", "Browse the Student File"},
                                {"?INSERT:2", "", "push button", "Insert"},
                                {"?CHANGE:2", "", "push button", "Change"},
                                {"?DELETE:2", "", "push button", "Delete"},
                                {"?CLOSE", "", "push button", "Exit"},
                                {"?HELP", "", "push button", "Help"},
                            }));

    ASSERT_TRUE(browse.press("?BROWSE:1", Key::Insert));
    TestWindow form = driver.window("Adding a Student Record");
    ASSERT_TRUE(form);
    EXPECT_EQ(told(form), (std::vector<Told>{
                              {"", "", "frame", "Adding a Student Record"},
                              {"?OK", "", "push button", "OK"},
                              {"?CANCEL", "", "push button", "Cancel"},
                              {"?HELP", "", "push button", "Help"},
                              {"?STU:STUDNUM", "", "text", "Studnum:"},
                              {"?STU:SURNAME", "", "text", "Surname:"},
                              {"?STU:INITIALS", "", "text", "Initials:"},
                              {"?STU:ADDRESS", "", "text", "Address:"},
                              {"?STU:SEX", "", "text", "Sex:"},
                          }));
}

// Each prompt of this window follows its entry in the definition: the entry
// still goes by it.
TEST_F(AccessibilityTest, TheDataEntryWindow) {
    TestWindow w = dataEntry();
    ASSERT_TRUE(w);
    // Names must match character for character, including the run of blanks in that of the Next
    // button.
    EXPECT_EQ(told(w),
              (std::vector<Told>{
                  {"", "", "frame", "Caption"},
                  {"?BUTTON10", "", "push button", "View Ascii Information"},
                  {"?STU:SURNAME", "", "text", "Surname:"},
                  {"?STU:INITIALS", "", "text", "Initials:"},
                  {"?STU:ADDRESS", "", "text", "Address:"},
                  {"?STU:SEX", "", "text", "Sex:"},
                  {"?PREVIOUS", "", "push button", "Previous - PgUp"},
                  {"?LOC:SQLSTATEMENT", "", "text", "THis is the SQL statement Result from Query"},
                  {"?CHANGE", "", "push button", "Change"},
                  {"?NEXT", "", "push button", "Next -      PgDn"},
                  {"?ADD", "", "push button", "Add"},
                  {"?DELETE", "", "push button", "Delete"},
                  {"?EXECSQL", "", "push button", "Exec Sql"},
                  {"?SQL", "", "push button", "SQL"},
                  {"?SAVE", "", "push button", "Save"},
                  {"?EXIT", "", "push button", "Exit"},
              }));
}

TEST_F(AccessibilityTest, TheViewerItsProgressWindowAndTheSearchDialog) {
    TestWindow entry = dataEntry();
    ASSERT_TRUE(entry);
    // Reading goes on by timer, so holding the timers keeps the progress window open while it is
    // examined; without this it could be gone before the lookup.
    driver.holdTimers(true);
    ASSERT_TRUE(entry.click("?BUTTON10"));
    TestWindow progress = driver.window("Reading File");
    ASSERT_TRUE(progress);
    EXPECT_EQ(told(progress),
              (std::vector<Told>{
                  {"", "", "dialog", "Reading File"},
                  {"?PROGRESS:THERMOMETER", "", "progress bar", "SQL Information"},
                  {"?PROGRESS:CANCEL", "", "push button", "Cancel"},
              }));
    driver.holdTimers(false);
    // The reading needs its timers again to finish; the viewer is looked up only once the progress
    // window is gone.
    ASSERT_TRUE(driver.runUntil([&] { return !driver.window("Reading File"); }));

    TestWindow viewer = driver.window("View an ASCII File");
    ASSERT_TRUE(viewer);
    EXPECT_EQ(told(viewer), (std::vector<Told>{
                                {"", "", "dialog", "View an ASCII File"},
                                {"", "?ASCIIBOX", "table", "View an ASCII File"},
                                {"?ASCIIPRINT", "", "push button", "Print"},
                                {"?ASCIISEARCH", "", "push button", "Find..."},
                                {"?ASCIIREPEAT", "", "push button", "Find Next"},
                                {"?CLOSE", "", "push button", "Close"},
                            }));

    ASSERT_TRUE(viewer.click("?ASCIISEARCH"));
    TestWindow search = driver.window("Searching Text...");
    ASSERT_TRUE(search);
    // The group appears as a control of its own, and its two radio buttons follow with the group's
    // label in within.
    EXPECT_EQ(told(search), (std::vector<Told>{
                                {"", "", "dialog", "Searching Text..."},
                                {"?ASC1:SEARCHSTRING", "", "text", "Find What:"},
                                {"?ASC1:WHOLEWORD", "", "check box", "Match Whole Word Only"},
                                {"?ASC1:MATCHCASE", "", "check box", "Match Case"},
                                {"?ASC1:DIRECTION", "", "panel", "Direction"},
                                {"", "?ASC1:DIRECTION", "radio button", "Up"},
                                {"", "?ASC1:DIRECTION", "radio button", "Down"},
                                {"?ASC1:SEARCH", "", "push button", "Find"},
                                {"?ASC1:CANCELSEARCH", "", "push button", "Cancel"},
                            }));
}

}  // namespace
