#include "platform/windows/window.h"
#include "tests/viewer/viewer_fixture.h"

namespace viewertest {
namespace {

using platform::BtnNo;
using platform::BtnYes;

const std::string EndCaption = "End of File Error";
const std::string EndText =
    "The end of the viewed file was encountered.  Do you want to start again from the "
    "beginning?";
const std::string BeginningCaption = "Beginning of File Error";
const std::string BeginningText =
    "The beginning of the viewed file was encountered.  Do you want to start again from the end "
    "of the file?";

struct Settings {
    bool wholeWord = false;
    bool matchCase = false;
    const char* direction = "Down";
};

// A search and the lines it highlights in turn, from the first line.
struct HitsCase {
    const char* what;
    const char* text;
    Settings settings;
    std::vector<int> hits;
};

class SearchTest : public ViewerTest {
protected:
    // Find... with these settings, set as a user would; the search runs (and
    // may be asking a question) when this returns.
    void find(TestWindow& w, const std::string& text, const Settings& s = {}) {
        ASSERT_TRUE(w.click("?ASCIISEARCH"));
        TestWindow dialog = driver.window(SearchCaption);
        ASSERT_TRUE(dialog.isOpen());
        ASSERT_TRUE(dialog.type("?ASC1:SEARCHSTRING", text));
        if (dialog.checked("?ASC1:WHOLEWORD") != s.wholeWord) {
            ASSERT_TRUE(dialog.click("?ASC1:WHOLEWORD"));
        }
        if (dialog.checked("?ASC1:MATCHCASE") != s.matchCase) {
            ASSERT_TRUE(dialog.click("?ASC1:MATCHCASE"));
        }
        ASSERT_TRUE(dialog.chooseRadio("?ASC1:DIRECTION", s.direction));
        ASSERT_TRUE(dialog.click("?ASC1:SEARCH"));
        EXPECT_FALSE(dialog.isOpen());
    }

    // The rows highlighted by the search and by Find Next after it, until the
    // end question, and then, answered Yes, the row found from the top again.
    std::vector<int> hitsAround(TestWindow& w, const std::string& text, const Settings& s) {
        std::vector<int> hits;
        find(w, text, s);
        while (!driver.messageOpen() && hits.size() < 20) {
            hits.push_back(w.highlighted(List));
            if (!w.click("?ASCIIREPEAT")) {
                ADD_FAILURE() << "Find Next could not be clicked";
                break;
            }
        }
        EXPECT_TRUE(expectQuestion(EndCaption, EndText, BtnYes));
        if (!driver.messageOpen()) hits.push_back(w.highlighted(List));
        return hits;
    }

    bool expectQuestion(const std::string& caption, const std::string& text, int answer) {
        if (!driver.messageOpen()) return false;
        EXPECT_EQ(driver.message().caption, caption);
        EXPECT_EQ(driver.message().text, text);
        EXPECT_EQ(driver.message().buttons, BtnYes | BtnNo);
        EXPECT_EQ(driver.message().defaultButton, BtnYes);
        return driver.answer(answer);
    }
};

TEST_F(SearchTest, WholeWordAndCaseFindTheLinesTheyShould) {
    writeLines({
        "the cat sat",      // 1
        "cats",             // 2
        "cat food",         // 3
        "cat,",             // 4
        "concat",           // 5
        "a cat",            // 6 ends there
        "concat cat",       // 7 only the first occurrence counts
        "it ends in cat.",  // 8
        "The CAT",          // 9
        "no such animal",   // 10
    });
    const HitsCase cases[] = {
        {"whole word, any case", "cat", {true, false}, {3, 6, 9, 1}},
        {"whole word, matching case", "cat", {true, true}, {3, 6, 1}},
        {"anywhere, matching case", "cat", {false, true}, {2, 3, 4, 5, 6, 7, 8, 1}},
        {"anywhere, any case", "cAt", {false, false}, {2, 3, 4, 5, 6, 7, 8, 9, 1}},
        {"a pattern with a trailing blank meets the padding", "cat ", {true, false}, {3, 6, 9, 1}},
        {"upwards", "cat", {true, false, "Up"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow w = startLoaded();
        // The list has the focus and its first row is highlighted: going down
        // the search starts with line 2, so line 1 comes after the wrap.
        ASSERT_EQ(w.highlighted(List), 1);
        if (std::string(c.settings.direction) == "Up") {
            // Up from line 1: the beginning question comes first, then the
            // search goes on from the last line upwards.
            find(w, c.text, c.settings);
            ASSERT_TRUE(expectQuestion(BeginningCaption, BeginningText, BtnYes));
            EXPECT_EQ(w.highlighted(List), 9);
            ASSERT_TRUE(w.click("?ASCIIREPEAT"));
            EXPECT_EQ(w.highlighted(List), 6);
        } else {
            EXPECT_EQ(hitsAround(w, c.text, c.settings), c.hits);
        }
        ASSERT_TRUE(w.click("?CLOSE"));
    }
}

// The subject is the whole 255-character record: the padding counts in
// characters, not bytes, and upper case reaches beyond plain ASCII.
TEST_F(SearchTest, TheWholePaddedRecordIsSearched) {
    std::string accented;
    for (int i = 0; i < 250; ++i) accented += "é";
    writeLines({
        "start",                         // 1
        "Café au lait",                  // 2
        "ſtudent",                       // 3 upper case: STUDENT
        std::string(250, 'x') + " cat",  // 4 254 characters: one blank of padding
        accented + " cat",               // 5 as many characters, twice the bytes
        std::string(251, 'x') + " cat",  // 6 the whole record: no padding
    });
    const HitsCase cases[] = {
        {"a trailing blank meets the padding", "cat ", {false, false}, {4, 5, 4}},
        {"the same, matching case", "cat ", {false, true}, {4, 5, 4}},
        {"whole word at the end of the record", "cat", {true, false}, {4, 5, 6, 4}},
        {"accented letters in upper case", "CAFÉ", {false, false}, {2, 2}},
        {"accented letters matching case", "afé", {false, true}, {2, 2}},
        {"a letter whose upper case is plain", "STUDENT", {false, false}, {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow w = startLoaded();
        ASSERT_EQ(w.highlighted(List), 1);
        EXPECT_EQ(hitsAround(w, c.text, c.settings), c.hits);
        ASSERT_TRUE(w.click("?CLOSE"));
    }
}

TEST_F(SearchTest, EndsAskEveryTimeTheyArePassed) {
    writeLines({"needle here", "x", "y"});
    TestWindow w = startLoaded();

    // Down from the last line: the question comes before any line is examined.
    ASSERT_TRUE(w.clickRow(List, 3));
    find(w, "needle");
    EXPECT_EQ(w.highlighted(List), 3);
    ASSERT_TRUE(expectQuestion(EndCaption, EndText, BtnYes));
    EXPECT_EQ(w.highlighted(List), 1);

    // From the next-to-last line to the last without a question.
    ASSERT_TRUE(w.clickRow(List, 2));
    find(w, "y");
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(w.highlighted(List), 3);

    // Up from line 1: the beginning question first; Yes goes on at the last line.
    ASSERT_TRUE(w.clickRow(List, 1));
    find(w, "y", {false, false, "Up"});
    ASSERT_TRUE(expectQuestion(BeginningCaption, BeginningText, BtnYes));
    EXPECT_EQ(w.highlighted(List), 3);

    // Text that is nowhere: a question at each end passed, as long as the answer is Yes.
    ASSERT_TRUE(w.clickRow(List, 2));
    find(w, "absent");
    ASSERT_TRUE(expectQuestion(EndCaption, EndText, BtnYes));
    ASSERT_TRUE(expectQuestion(EndCaption, EndText, BtnYes));
    ASSERT_TRUE(expectQuestion(EndCaption, EndText, BtnNo));
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(w.highlighted(List), 2);
}

TEST_F(SearchTest, DialogOpensEmptyKeepsItsSettingsAndDecidesFindNext) {
    writeLines({"first", "the cat", "last"});
    TestWindow w = startLoaded();
    EXPECT_FALSE(w.enabled("?ASCIIREPEAT"));
    find(w, "cat", {true, false, "Up"});
    ASSERT_TRUE(expectQuestion(BeginningCaption, BeginningText, BtnYes));
    EXPECT_EQ(w.highlighted(List), 2);
    EXPECT_TRUE(w.enabled("?ASCIIREPEAT"));

    ASSERT_TRUE(w.click("?ASCIISEARCH"));
    TestWindow dialog = driver.window(SearchCaption);
    EXPECT_EQ(dialog.text("?ASC1:SEARCHSTRING"), "");
    EXPECT_TRUE(dialog.checked("?ASC1:WHOLEWORD"));
    EXPECT_FALSE(dialog.checked("?ASC1:MATCHCASE"));
    EXPECT_TRUE(dialog.checked("?ASC1:DIRECTION", "Up"));
    EXPECT_FALSE(dialog.checked("?ASC1:DIRECTION", "Down"));
    // At most 20 characters can be typed.
    ASSERT_TRUE(dialog.type("?ASC1:SEARCHSTRING", std::string(25, 'q')));
    EXPECT_EQ(dialog.text("?ASC1:SEARCHSTRING"), std::string(20, 'q'));
    ASSERT_TRUE(dialog.click("?ASC1:CANCELSEARCH"));
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_FALSE(w.enabled("?ASCIIREPEAT"));
    EXPECT_EQ(w.highlighted(List), 2);

    // Escape is Cancel.
    ASSERT_TRUE(w.click("?ASCIISEARCH"));
    dialog = driver.window(SearchCaption);
    ASSERT_TRUE(dialog.type("?ASC1:SEARCHSTRING", "last"));
    ASSERT_TRUE(dialog.keys("Esc"));
    EXPECT_FALSE(dialog.isOpen());
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_FALSE(w.enabled("?ASCIIREPEAT"));
    EXPECT_EQ(w.highlighted(List), 2);
}

// However the dialog was left, by keys that moved the focus to a check box,
// the option group or a button, it opens again with the focus on Find What:
// what the user types next is the text to look for.
TEST_F(SearchTest, TheDialogOpensWithTheFocusOnFindWhat) {
    writeLines({"first", "the cat", "last"});
    TestWindow w = startLoaded();
    for (const char* before : {"Alt+C", "Alt+W", "Tab, Tab, Tab", "Shift+Tab", ""}) {
        SCOPED_TRACE(before);
        ASSERT_TRUE(w.keys("Alt+F"));
        TestWindow dialog = driver.window(SearchCaption);
        ASSERT_TRUE(dialog.isOpen());
        EXPECT_EQ(dialog.focus(), dialog.number("?ASC1:SEARCHSTRING"));
        if (*before) {
            ASSERT_TRUE(dialog.keys(before));
        }
        ASSERT_TRUE(dialog.keys("Esc"));
        ASSERT_FALSE(dialog.isOpen());
        ASSERT_TRUE(w.keys("Alt+F"));
        dialog = driver.window(SearchCaption);
        EXPECT_EQ(dialog.focus(), dialog.number("?ASC1:SEARCHSTRING"));
        ASSERT_TRUE(dialog.typeText("cat"));
        EXPECT_EQ(dialog.text("?ASC1:SEARCHSTRING"), "cat");
        // Put back as it was: Match Case and Whole Word off, for the next round.
        for (const char* check : {"?ASC1:MATCHCASE", "?ASC1:WHOLEWORD"}) {
            if (dialog.checked(check)) {
                ASSERT_TRUE(dialog.click(check));
            }
        }
        ASSERT_TRUE(dialog.keys("Enter"));
        EXPECT_FALSE(dialog.isOpen());
        EXPECT_EQ(w.highlighted(List), 2);
        ASSERT_TRUE(w.press(List, platform::testing::Key::CtrlHome));
    }
}

TEST_F(SearchTest, AnEmptySearchTextLooksForNothing) {
    writeLines({"first", "the cat", "last"});
    TestWindow w = startLoaded();
    find(w, "cat");
    ASSERT_EQ(w.highlighted(List), 2);

    // Find with nothing typed.
    find(w, "");
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(w.highlighted(List), 2);
    EXPECT_TRUE(w.enabled("?ASCIIREPEAT"));

    // Closed by its close box, the dialog repeats the Find before it, with
    // the text it emptied on opening.
    ASSERT_TRUE(w.click("?ASCIISEARCH"));
    ASSERT_TRUE(driver.window(SearchCaption).closeBox());
    EXPECT_FALSE(driver.window(SearchCaption));
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(w.highlighted(List), 2);
    EXPECT_TRUE(w.enabled("?ASCIIREPEAT"));
    ASSERT_TRUE(w.click("?ASCIIREPEAT"));
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(w.highlighted(List), 2);
}

TEST_F(SearchTest, AnEmptyListAsksAtOnceInEitherDirection) {
    TestWindow w = start();
    ASSERT_TRUE(driver.answer(platform::BtnOK));  // the missing file
    find(w, "cat");
    ASSERT_TRUE(expectQuestion(EndCaption, EndText, BtnYes));
    ASSERT_TRUE(expectQuestion(EndCaption, EndText, BtnNo));
    find(w, "cat", {false, false, "Up"});
    ASSERT_TRUE(expectQuestion(BeginningCaption, BeginningText, BtnYes));
    ASSERT_TRUE(expectQuestion(BeginningCaption, BeginningText, BtnNo));
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(w.highlighted(List), 0);
}

}  // namespace
}  // namespace viewertest
