/*
 * Keeps the registered help pages in one list for the whole process and shows them in a single
 * window with a contents list, a word search and a browser. Choosing a row in either list leads
 * through showTopic to a "help:" address, for which the browser asks loadResource, and that looks
 * the page up in the list. The browser's sourceChanged signal then brings the window title and the
 * highlighted contents row into line. Registering pages changes the list first and then reloads
 * the window, if there is one.
 */
#include "platform/windows/help_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/windows/window.h"
#include "platform/windows/window_place.h"

namespace platform {
namespace detail {
namespace {

// Both lists keep each row's topic under this role, since the text of a row is the page's title.
constexpr int TopicRole = Qt::UserRole;

// The list is built on the first call, so pages can be registered before main starts, whatever the
// order in which static objects are initialised.
std::vector<HelpPage>& helpPages() {
    static std::vector<HelpPage> pages;
    return pages;
}

// Topics are compared exactly, case included. The pointer leads into the vector and holds only
// until registerHelp next adds a page.
const HelpPage* findPage(const QString& topic) {
    const std::string wanted = topic.toStdString();
    for (const HelpPage& page : helpPages()) {
        if (page.topic == wanted) return &page;
    }
    return nullptr;
}

// The topic travels as the path, so it may hold blanks: "How to Use Help" is written
// "help:How%20to%20Use%20Help". Readers take it back with FullyDecoded to get the registered
// spelling.
QUrl topicUrl(const QString& topic) {
    QUrl url;
    url.setScheme(QStringLiteral("help"));
    url.setPath(topic);
    return url;
}

QString pageTitle(const HelpPage& page) {
    return QString::fromStdString(page.title.empty() ? page.topic : page.title);
}

// What the contents topic shows when no page of that name is registered.
QString generatedContents() {
    QString html = QStringLiteral("<h1>Help</h1>");
    if (helpPages().empty()) return html + QStringLiteral("<p>No help pages are installed.</p>");
    html += QStringLiteral("<ul>");
    for (const HelpPage& page : helpPages()) {
        // Both values go into one arg call on purpose: with two chained calls, the second would
        // take a "%20" in the encoded topic for a place marker.
        html += QStringLiteral("<li><a href=\"%1\">%2</a></li>")
                    .arg(topicUrl(QString::fromStdString(page.topic)).toString(QUrl::FullyEncoded),
                         pageTitle(page).toHtmlEscaped());
    }
    return html + QStringLiteral("</ul>");
}

// Tags are stripped so that a search does not match markup. The line break keeps the title's last
// word from running into the first word of the body.
QString plainText(const HelpPage& page) {
    return pageTitle(page) + QLatin1Char('\n') +
           QTextDocumentFragment::fromHtml(QString::fromStdString(page.html)).toPlainText();
}

QStringList searchWords(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

// Becomes null by itself when the window is destroyed, which is what helpWindow and registerHelp
// test.
QPointer<HelpWindow> theWindow;

void deleteHelpWindow() {
    delete theWindow;
}

void fillList(QListWidget& list, const std::vector<const HelpPage*>& pages) {
    // Without the blocker, a change of the current row while the list is rebuilt could reach
    // showItem and open a page nobody chose.
    const QSignalBlocker blocker(list);
    list.clear();
    for (const HelpPage* page : pages) {
        auto* item = new QListWidgetItem(pageTitle(*page), &list);
        item->setData(TopicRole, QString::fromStdString(page->topic));
    }
}

}  // namespace

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
    if (name.scheme() != QLatin1String("help")) return QTextBrowser::loadResource(type, name);
    // Help pages have no images or style sheets of their own under "help:", so other resource
    // types get an empty answer.
    if (type != QTextDocument::HtmlResource) return {};
    const QString topic = name.path(QUrl::FullyDecoded);
    if (const HelpPage* page = findPage(topic)) return QString::fromStdString(page->html);
    return generatedContents();
}

HelpWindow::HelpWindow()
    : tabs_(new QTabWidget),
      contents_(new QListWidget),
      searchBox_(new QLineEdit),
      results_(new QListWidget),
      resultsNote_(new QLabel),
      browser_(new HelpBrowser) {
    setWindowTitle(QStringLiteral("Help"));
    // Help stays open beside the program; it must not keep the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);

    contents_->setObjectName(QStringLiteral("helpContents"));
    searchBox_->setObjectName(QStringLiteral("helpSearchBox"));
    searchBox_->setPlaceholderText(QStringLiteral("Words to find"));
    searchBox_->setClearButtonEnabled(true);
    results_->setObjectName(QStringLiteral("helpResults"));
    resultsNote_->setObjectName(QStringLiteral("helpResultsNote"));
    browser_->setObjectName(QStringLiteral("helpBrowser"));
    browser_->setOpenExternalLinks(true);

    auto* searchTab = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchTab);
    searchLayout->addWidget(new QLabel(QStringLiteral("Type the words to look for:")));
    searchLayout->addWidget(searchBox_);
    searchLayout->addWidget(results_);
    searchLayout->addWidget(resultsNote_);
    tabs_->addTab(contents_, QStringLiteral("&Contents"));
    // showSearch picks this tab by its index, 1, so the order of these two calls matters.
    tabs_->addTab(searchTab, QStringLiteral("&Search"));

    auto* back = new QPushButton(QStringLiteral("&Back"));
    auto* forward = new QPushButton(QStringLiteral("&Forward"));
    back->setEnabled(false);
    forward->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch();
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addLayout(buttons);
    pageLayout->addWidget(browser_);

    auto* splitter = new QSplitter;
    splitter->addWidget(tabs_);
    splitter->addWidget(page);
    // The page side, at index 1, takes the extra width when the window grows.
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    resize(720, 480);

    // Escape closes help, as it closes a dialog.
    new QShortcut(QKeySequence::Cancel, this, this, &QWidget::close);
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    connect(contents_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { showItem(item); });
    connect(results_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The page has to be loaded before find, which searches the document shown at that moment.
        // Only the first word is marked, and none if it occurs in the page's title but not in its
        // text.
        showItem(item);
        const QStringList words = searchWords(searchBox_->text());
        if (item && !words.isEmpty()) browser_->find(words.first());
    });
    connect(searchBox_, &QLineEdit::textChanged, this, &HelpWindow::search);
    // Called before source() itself has changed: only the argument tells the new page.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl& source) {
        const QString topic = source.path(QUrl::FullyDecoded);
        const HelpPage* shown = findPage(topic);
        setWindowTitle(shown ? QStringLiteral("Help - %1").arg(pageTitle(*shown))
                             : QStringLiteral("Help"));
        // Selecting the row would otherwise emit currentItemChanged and call showTopic again for
        // the page just being opened.
        const QSignalBlocker blocker(contents_);
        // Cleared first, so that a topic without a row leaves nothing highlighted.
        contents_->setCurrentItem(nullptr);
        for (int row = 0; row < contents_->count(); ++row) {
            if (contents_->item(row)->data(TopicRole).toString() == topic) {
                contents_->setCurrentRow(row);
            }
        }
    });

    // Fills the contents for the first time; the search box and the browser are still empty, so no
    // results and no page appear.
    reload();
}

void HelpWindow::reload() {
    std::vector<const HelpPage*> all;
    for (const HelpPage& page : helpPages()) all.push_back(&page);
    fillList(*contents_, all);
    search(searchBox_->text());
    // Fetches the current page again through loadResource, in case its HTML was replaced. The
    // source is empty until a topic has been shown.
    if (!browser_->source().isEmpty()) browser_->reload();
}

void HelpWindow::showTopic(const std::string& topic) {
    QString wanted = QString::fromStdString(topic);
    // The contents topic need not be registered either: loadResource then generates a list of
    // links.
    if (!findPage(wanted)) wanted = QString::fromLatin1(contentsTopic);
    browser_->setSource(topicUrl(wanted));
    present();
}

void HelpWindow::showContents() {
    tabs_->setCurrentWidget(contents_);
    showTopic(contentsTopic);
}

void HelpWindow::showSearch() {
    tabs_->setCurrentIndex(1);
    present();
    searchBox_->setFocus();
    // The earlier words stay but are selected, so typing replaces them.
    searchBox_->selectAll();
}

QString HelpWindow::currentTopic() const {
    return browser_->source().path(QUrl::FullyDecoded);
}

QStringList HelpWindow::searchResults() const {
    QStringList titles;
    for (int row = 0; row < results_->count(); ++row) titles << results_->item(row)->text();
    return titles;
}

// A page is found when it holds every word, in any case and any order.
void HelpWindow::search(const QString& text) {
    const QStringList words = searchWords(text);
    std::vector<const HelpPage*> found;
    // Without this test an empty search would find every page, as all_of is true for an empty
    // list.
    if (!words.isEmpty()) {
        for (const HelpPage& page : helpPages()) {
            const QString body = plainText(page);
            if (std::all_of(words.begin(), words.end(), [&](const QString& word) {
                    // Parts of words match too: "print" finds a page that holds "Printer".
                    return body.contains(word, Qt::CaseInsensitive);
                })) {
                found.push_back(&page);
            }
        }
    }
    fillList(*results_, found);
    resultsNote_->setText(!words.isEmpty() && found.empty()
                              ? QStringLiteral("No page contains these words.")
                              : QString());
}

void HelpWindow::present() {
    // A call from within help, such as a click in its lists, keeps the window remembered earlier.
    // So does a call while no window of the program is active.
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
        openedFrom_ = active;
    if (isMinimized()) showNormal();
    // Only a hidden window is fitted, so one that is already open stays where the user put it.
    if (!isVisible()) detail::fitToScreen(this);
    show();
    raise();
    activateWindow();
}

void HelpWindow::closeEvent(QCloseEvent* e) {
    const bool hadKeyboard = isActiveWindow();
    QWidget::closeEvent(e);
    // The keyboard goes back only if help had it: closing help while working in another window
    // must not move the focus. openedFrom_ is null if that window has been destroyed meanwhile.
    if (hadKeyboard && openedFrom_ && openedFrom_->isVisible()) openedFrom_->activateWindow();
    openedFrom_ = nullptr;
}

void HelpWindow::showItem(QListWidgetItem* item) {
    if (item) showTopic(item->data(TopicRole).toString().toStdString());
}

HelpWindow& helpWindow() {
    if (!theWindow) {
        theWindow = new HelpWindow;
        // The routine runs as the application object is destroyed, since a widget must not outlive
        // it. If the window was made twice the routine runs twice, and the second delete gets a
        // null pointer, which does nothing.
        qAddPostRoutine(deleteHelpWindow);
    }
    return *theWindow;
}

}  // namespace detail

// A page registered again under the same topic replaces the earlier one.
void registerHelp(std::vector<HelpPage> pages) {
    std::vector<HelpPage>& known = detail::helpPages();
    for (HelpPage& page : pages) {
        // A replaced page keeps its place in the order. Pages of the same call are compared as
        // well, so of two with one topic the later wins.
        auto same = std::find_if(known.begin(), known.end(),
                                 [&](const HelpPage& k) { return k.topic == page.topic; });
        if (same != known.end()) {
            *same = std::move(page);
        } else {
            known.push_back(std::move(page));
        }
    }
    // A window not created yet needs no call, as its constructor reads the list.
    if (detail::theWindow) detail::theWindow->reload();
}

}  // namespace platform
