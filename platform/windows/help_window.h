#pragma once

#ifndef STUDENTS_WINDOWS_INTERNAL
#error "an internal header of the windows service: include platform/windows/window.h"
#endif

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTabWidget;

namespace platform::detail {

inline constexpr const char* contentsTopic = "Contents";
inline constexpr const char* helpOnHelpTopic = "How to Use Help";

// Shows the registered pages; "help:<topic>" links lead from one to another.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override;
};

// The one help window: non-modal, shared by every window of the program.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    HelpWindow();

    // Show the topic's page; an unknown topic shows the contents.
    void showTopic(const std::string& topic);
    void showContents();
    void showSearch();

    QString currentTopic() const;
    // Titles of the pages found by the last search, in registration order.
    QStringList searchResults() const;
    void search(const QString& words);

    // The registered pages have changed.
    void reload();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void present();
    void showItem(QListWidgetItem* item);

    // The window that had the keyboard when help came up: it has it again
    // when help closes, rather than whichever window the system picks.
    QPointer<QWidget> openedFrom_;
    QTabWidget* tabs_;
    QListWidget* contents_;
    QLineEdit* searchBox_;
    QListWidget* results_;
    QLabel* resultsNote_;
    HelpBrowser* browser_;
};

// Created on first use, destroyed with the application object.
HelpWindow& helpWindow();

}  // namespace platform::detail
