/*
 * Drives the help window as a user would, through the standard actions, typing and clicks, and
 * reads the outcome from its widgets, found by object name. The fixture registers the program's
 * own pages and two small ones whose few words make search results predictable. The tests cover
 * which page an action opens, the search, replacing a page while it is shown, and the links
 * between the program's pages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QUrl>
#include <set>
#include <string>

#include "app/help_pages.h"
#include "platform/windows/help_window.h"
#include "platform/windows/std_actions.h"
#include "tests/platform_actions/user_input.h"

namespace platform::detail {
namespace {

class Help : public ::testing::Test {
protected:
    // Runs before each test, so the same topics are registered repeatedly in one process. That
    // relies on a second registration replacing the first, and it also restores the lion page
    // after the test that rewrites it.
    void SetUp() override {
        registerHelpPages();
        registerHelp({{"Test:Zebra", "Stripes", "<p>The zebra and the tiger.</p>"},
                      {"Test:Lion", "Manes", "<p>The lion and the <b>tiger</b>.</p>"}});
    }

    // The names must be the ones the window gives its widgets: findChild returns null for an
    // unknown name, and the result is dereferenced at once.
    static QTextBrowser& browser() { return *helpWindow().findChild<QTextBrowser*>("helpBrowser"); }
    static QListWidget& results() { return *helpWindow().findChild<QListWidget*>("helpResults"); }
};

TEST_F(Help, EachActionShowsItsPage) {
    struct Case {
        StdAction action;
        std::string topic;
        QString shown;
    };
    // An empty or unregistered topic falls back to Contents, while HelpOnHelp and HelpContents go
    // to their own page whatever topic is passed.
    const Case cases[] = {
        {StdAction::Help, "Brw:Students", "Brw:Students"},
        {StdAction::Help, "UpdateStudent", "UpdateStudent"},
        {StdAction::Help, "No:Such", "Contents"},
        {StdAction::Help, "", "Contents"},
        {StdAction::HelpOnHelp, "Brw:Students", "How to Use Help"},
        {StdAction::HelpContents, "Brw:Students", "Contents"},
    };
    for (const Case& c : cases) {
        runStandardAction(c.action, nullptr, c.topic);
        EXPECT_TRUE(helpWindow().isVisible());
        EXPECT_EQ(helpWindow().currentTopic(), c.shown) << c.topic;
    }
    runStandardAction(StdAction::Help, nullptr, "Brw:Students");
    EXPECT_TRUE(browser().toPlainText().contains("Insert, Change and Delete"));
    EXPECT_EQ(helpWindow().windowTitle(), "Help - Browsing students");
    const auto* contents = helpWindow().findChild<QListWidget*>("helpContents");
    // The contents list has to follow the page shown, although nobody clicked in it.
    ASSERT_NE(contents->currentItem(), nullptr);
    EXPECT_EQ(contents->currentItem()->text(), "Browsing students");
}

TEST_F(Help, SearchListsThePagesHoldingEveryWord) {
    runStandardAction(StdAction::HelpSearch, nullptr, "");
    EXPECT_EQ(helpWindow().findChild<QTabWidget*>()->currentIndex(), 1);

    struct Case {
        QString words;
        QStringList found;
    };
    // Case and extra blanks do not matter, but every word must be on the page: both pages hold
    // "tiger", and adding "lion" leaves only Manes. No words find nothing rather than everything.
    const Case cases[] = {
        {"zebra", {"Stripes"}},
        {"tiger", {"Stripes", "Manes"}},
        {"  TIGER   lion ", {"Manes"}},
        {"giraffe", {}},
        {"", {}},
    };
    auto* box = helpWindow().findChild<QLineEdit*>("helpSearchBox");
    for (const Case& c : cases) {
        typeInto(*box, c.words);
        EXPECT_EQ(helpWindow().searchResults(), c.found) << c.words.toStdString();
    }
    auto* note = helpWindow().findChild<QLabel*>("helpResultsNote");
    typeInto(*box, "giraffe");
    EXPECT_EQ(note->text(), "No page contains these words.");

    // A search that finds something must also take away the note left by the one before.
    typeInto(*box, "zebra");
    EXPECT_EQ(note->text(), "");
    clickRow(results(), results().model()->index(0, 0));
    EXPECT_EQ(helpWindow().currentTopic(), "Test:Zebra");
    // Opening a result selects the searched word in the page.
    EXPECT_EQ(browser().textCursor().selectedText().toLower(), "zebra");
}

TEST_F(Help, RegisteringATopicAgainReplacesItsPage) {
    runStandardAction(StdAction::Help, nullptr, "Test:Lion");
    const int pages = helpWindow().findChild<QListWidget*>("helpContents")->count();
    registerHelp({{"Test:Lion", "Manes", "<p>The lion roars.</p>"}});
    // The lion page is on display while it is replaced, so the browser must show the new text
    // without being asked again.
    EXPECT_TRUE(browser().toPlainText().contains("roars"));
    EXPECT_EQ(helpWindow().findChild<QListWidget*>("helpContents")->count(), pages);
    // The search must use the new text too: only the old lion page held "tiger".
    typeInto(*helpWindow().findChild<QLineEdit*>("helpSearchBox"), "tiger");
    EXPECT_EQ(helpWindow().searchResults(), QStringList{"Stripes"});
}

// Every page of our own is there, and every link between them leads to a page.
TEST_F(Help, OwnPagesLinkOnlyToRegisteredPages) {
    // The links are gathered first and followed afterwards, since showTopic replaces the document
    // being walked.
    std::set<QString> targets;
    for (const char* topic :
         {"Contents", "Brw:Students", "UpdateStudent", "Win:DataEntry", "ViewASCII",
          "ASC1:SearchWindow", "How to Use Help"}) {
        helpWindow().showTopic(topic);
        ASSERT_EQ(helpWindow().currentTopic(), topic);
        for (QTextBlock block = browser().document()->begin(); block.isValid();
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QString href = it.fragment().charFormat().anchorHref();
                if (href.startsWith("help:")) targets.insert(href);
            }
        }
    }
    // Without this, a walk that found no links would leave the loop below nothing to check, and
    // the test would pass.
    EXPECT_GE(targets.size(), 4u);
    for (const QString& href : targets) {
        // The scheme ends at the first colon, so help:Brw:Students has the path Brw:Students.
        const QString topic = QUrl(href).path();
        helpWindow().showTopic(topic.toStdString());
        EXPECT_EQ(helpWindow().currentTopic(), topic) << href.toStdString();
    }
}

}  // namespace
}  // namespace platform::detail
