/*
 * Gives strands blocking message boxes and popup menus on top of Qt's event loop. A call shows its
 * widget, then loops on waitUntilReady until a Qt signal handler sets a local flag and calls
 * markReady for that strand. While a widget is open it sits in a shared list that the detail
 * accessors expose, and a local cleanup object takes it out again on return or unwinding. The key
 * code, the wait cursor, program start and halt are handled here too.
 */
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "platform/window_impl.h"

namespace platform {

namespace {

StrandLocal<int> lastKeyCode;

std::vector<detail::OpenMessage>& messages() {
    static std::vector<detail::OpenMessage> m;
    return m;
}

std::vector<QMenu*>& popups() {
    static std::vector<QMenu*> p;
    return p;
}

// Values are tested as bits of a mask and 0 means no button, so each entry needs a nonzero bit of
// its own.
constexpr struct {
    int value;
    QMessageBox::StandardButton button;
} buttonMap[] = {
    {BtnOK, QMessageBox::Ok},       {BtnYes, QMessageBox::Yes},       {BtnNo, QMessageBox::No},
    {BtnRetry, QMessageBox::Retry}, {BtnCancel, QMessageBox::Cancel},
};

// A button outside the table gives 0, which message() reads as no answer and replaces with its
// escape value.
int buttonValue(QMessageBox::StandardButton b) {
    for (const auto& m : buttonMap)
        if (m.button == b) return m.value;
    return 0;
}

}  // namespace

namespace detail {
const std::vector<OpenMessage>& openMessages() {
    return messages();
}
const std::vector<QMenu*>& openPopups() {
    return popups();
}
}  // namespace detail

int keyCode() {
    return lastKeyCode.get();
}
void setKeyCode(int code) {
    lastKeyCode.get() = code;
}

int message(const std::string& text, const std::string& caption, Icon icon, int buttons,
            int defaultButton) {
    const StrandId strand = currentStrand();
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
        case Icon::Hand:
            qicon = QMessageBox::Critical;
            break;
        case Icon::Question:
            qicon = QMessageBox::Question;
            break;
        case Icon::Exclamation:
            qicon = QMessageBox::Warning;
            break;
        case Icon::None:
            break;
    }
    if (buttons == 0) buttons = BtnOK;
    QMessageBox::StandardButtons qbuttons;
    for (const auto& m : buttonMap)
        if (buttons & m.value) qbuttons |= m.button;
    auto* box = new QMessageBox(qicon, QString::fromStdString(caption),
                                QString::fromStdString(text), qbuttons);
    // Qt modality would block by application or window hierarchy. Blocking is left to beginModal
    // and endModal, which go by strand.
    box->setWindowModality(Qt::NonModal);
    for (const auto& m : buttonMap)
        if (m.value == defaultButton && (buttons & m.value)) box->setDefaultButton(m.button);
    // Closing the box without a button answers as Escape would: Cancel, No, or
    // the only button there is.
    int escape = 0;
    for (int v : {BtnCancel, BtnNo, BtnOK})
        if (buttons & v) {
            escape = v;
            break;
        }
    // Reached when the mask has none of those three, as with Retry alone. The expression isolates
    // the lowest set bit: 6 & -6 is 2.
    if (escape == 0) escape = defaultButton ? defaultButton : buttons & -buttons;

    int answer = 0;
    // The wait loop rechecks this flag, so a return from waitUntilReady does not by itself end the
    // wait.
    bool done = false;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [&, box](QAbstractButton* b) {
        answer = buttonValue(box->standardButton(b));
    });
    QObject::connect(box, &QMessageBox::finished, box, [&, strand] {
        done = true;
        markReady(strand);
    });
    messages().push_back({box, strand});
    detail::beginModal(strand);
    // Also runs when the strand is unwound while it waits.
    struct Cleanup {
        QMessageBox* box;
        StrandId strand;
        ~Cleanup() {
            // The handlers hold references to answer and done. This object is declared after both
            // and so destroyed first, cutting the connections while the locals still exist.
            QObject::disconnect(box, nullptr, nullptr, nullptr);
            std::erase_if(messages(),
                          [this](const detail::OpenMessage& m) { return m.box == box; });
            detail::endModal(strand);
            box->hide();
            // Deletion waits for the event loop, so event handling still running inside the box
            // can finish.
            box->deleteLater();
        }
    } cleanup{box, strand};
    box->show();
    box->raise();
    box->activateWindow();
    while (!done) waitUntilReady();
    return answer ? answer : escape;
}

// Blocks until the box is answered, then ends the process with status 0. Widgets need a
// QApplication, so without one the text is skipped.
void halt(const std::string& text) {
    if (QApplication::instance()) message(text, "", Icon::Hand, BtnOK, BtnOK);
    // _exit runs no atexit handlers or static destructors and flushes no stdio buffers, so they
    // are flushed by hand.
    std::fflush(nullptr);
    _exit(0);
}

// Returns the 1-based position of the chosen item, or 0 if the menu is dismissed. Disabled items
// count too: in "Open|~Save|Quit", Quit gives 3.
int popup(const std::string& items) {
    const StrandId strand = currentStrand();
    auto* menu = new QMenu;
    std::size_t start = 0;
    int number = 0;
    // With <=, the empty piece after a trailing '|' still becomes an item, and an empty string
    // yields one blank item.
    while (start <= items.size()) {
        std::size_t end = items.find('|', start);
        if (end == std::string::npos) end = items.size();
        std::string item = items.substr(start, end - start);
        ++number;
        bool disabled = false;
        if (!item.empty() && item[0] == '~') {
            disabled = true;
            item.erase(0, 1);
        }
        QAction* action = menu->addAction(QString::fromStdString(item));
        action->setData(number);
        action->setEnabled(!disabled);
        start = end + 1;
    }
    int chosen = 0;
    bool done = false;
    QObject::connect(menu, &QMenu::triggered, menu,
                     [&](QAction* action) { chosen = action->data().toInt(); });
    // The menu hides before it reports the action: decide once both have run.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [&, menu, strand] {
        // aboutToHide also fires on dismissal without a choice, so this one path ends both cases,
        // with chosen left at 0 in the second.
        QMetaObject::invokeMethod(
            menu,
            [&, strand] {
                done = true;
                markReady(strand);
            },
            Qt::QueuedConnection);
    });
    // The open menu takes all input itself, so the strand's windows stay
    // enabled (and look it) behind it.
    popups().push_back(menu);
    struct Cleanup {
        QMenu* menu;
        ~Cleanup() {
            // Must precede hide(), which would otherwise emit aboutToHide into a handler that
            // refers to locals about to vanish.
            QObject::disconnect(menu, nullptr, nullptr, nullptr);
            std::erase(popups(), menu);
            menu->hide();
            menu->deleteLater();
        }
    } cleanup{menu};
    // Unlike exec(), popup() returns at once, leaving the wait to the strand loop below.
    menu->popup(QCursor::pos());
    while (!done) waitUntilReady();
    setKeyCode(KeyNone);
    return chosen;
}

void setCursor(Cursor cursor) {
    // Qt stacks override cursors. This flag, shared by all callers, allows one push at a time, so
    // Wait, Wait, Normal restores the original cursor.
    static bool waiting = false;
    if (!QApplication::instance()) return;
    if (cursor == Cursor::Wait && !waiting) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waiting = true;
    } else if (cursor == Cursor::Normal && waiting) {
        QApplication::restoreOverrideCursor();
        waiting = false;
    }
}

int runApplication(int argc, char** argv, std::function<void()> main, std::size_t mainStack) {
    // QApplication keeps a reference to argc, and the parameter outlives app.
    QApplication app(argc, argv);
    runStrands(std::move(main), mainStack);
    return 0;
}

}  // namespace platform
