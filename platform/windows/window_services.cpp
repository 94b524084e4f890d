#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform/windows/message_box.h"
#include "platform/windows/message_sink.h"
#include "platform/windows/window_impl.h"

namespace platform {

namespace {

StrandLocal<int> lastKeyCode;

MessageSink* sink = nullptr;

std::vector<detail::OpenMessage>& messages() {
    static std::vector<detail::OpenMessage> m;
    return m;
}

std::vector<QMenu*>& popups() {
    static std::vector<QMenu*> p;
    return p;
}

// Escape answers a message only with Cancel, No or OK; the toolkit would take
// the only button there is for it, Yes or Retry too.
class NoEscape : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override {
        return e->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(e)->matches(QKeySequence::Cancel);
    }
};

}  // namespace

namespace detail {
const std::vector<OpenMessage>& openMessages() {
    return messages();
}
const std::vector<QMenu*>& openPopups() {
    return popups();
}
}  // namespace detail

MessageSink* setMessageSink(MessageSink* replacement) {
    return std::exchange(sink, replacement);
}

int keyCode() {
    return lastKeyCode.get();
}
void setKeyCode(int code) {
    lastKeyCode.get() = code;
}

int message(const std::string& text, const std::string& caption, Icon icon, int buttons,
            int defaultButton) {
    if (sink) return sink->message(text, caption, icon, buttons, defaultButton);
    const StrandId strand = currentStrand();
    if (buttons == 0) buttons = BtnOK;
    // Closing the box without a button answers Cancel, No, or the only button
    // there is.
    int escape = 0;
    for (int v : {BtnCancel, BtnNo, BtnOK})
        if (buttons & v) {
            escape = v;
            break;
        }
    if (escape == 0) escape = defaultButton ? defaultButton : buttons & -buttons;
    // A strand being unwound can wait for no answer: the message is closed at once.
    if (unwinding()) return escape;

    QMessageBox::StandardButtons qbuttons;
    for (const auto& m : detail::messageButtons)
        if (buttons & m.value) qbuttons |= m.button;
    auto* box = new QMessageBox(detail::toolkitIcon(icon), QString::fromStdString(caption),
                                QString::fromStdString(text), qbuttons);
    box->setWindowModality(Qt::NonModal);
    if (buttons & (BtnCancel | BtnNo | BtnOK))
        box->setEscapeButton(detail::toolkitButton(escape));
    else
        box->installEventFilter(new NoEscape(box));
    if (const QMessageBox::StandardButton shown = detail::toolkitButton(defaultButton);
        (buttons & defaultButton) && shown != QMessageBox::NoButton)
        box->setDefaultButton(shown);

    int answer = 0;
    bool done = false;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [&, box](QAbstractButton* b) {
        answer = detail::buttonValue(box->standardButton(b));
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
            QObject::disconnect(box, nullptr, nullptr, nullptr);
            std::erase_if(messages(),
                          [this](const detail::OpenMessage& m) { return m.box == box; });
            detail::endModal(strand);
            box->hide();
            box->deleteLater();
        }
    } cleanup{box, strand};
    box->show();
    box->raise();
    box->activateWindow();
    while (!done) waitUntilReady();
    return answer ? answer : escape;
}

void halt(const std::string& text) {
    if (sink)
        sink->halt(text);
    else if (QApplication::instance())
        message(text, "", Icon::Hand, BtnOK, BtnOK);
    std::fflush(nullptr);
    _exit(0);
}

int popup(const std::string& items) {
    const StrandId strand = currentStrand();
    auto* menu = new QMenu;
    std::size_t start = 0;
    int number = 0;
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
            QObject::disconnect(menu, nullptr, nullptr, nullptr);
            std::erase(popups(), menu);
            menu->hide();
            menu->deleteLater();
        }
    } cleanup{menu};
    menu->popup(QCursor::pos());
    while (!done) waitUntilReady();
    setKeyCode(KeyNone);
    return chosen;
}

void setCursor(Cursor cursor) {
    static bool waiting = false;
    if (sink) return sink->setCursor(cursor);
    if (!QApplication::instance()) return;
    if (cursor == Cursor::Wait && !waiting) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waiting = true;
    } else if (cursor == Cursor::Normal && waiting) {
        QApplication::restoreOverrideCursor();
        waiting = false;
    }
}

namespace {

// The program reads no command line: the toolkit gets this one, whatever the
// process was started with (QApplication keeps the references).
int fixedArgc = 1;
char programName[] = "students";
char* fixedArgv[] = {programName, nullptr};

// What the toolkit says while it starts is held back: when it cannot start
// (no display), the process ends with one line of its own; otherwise it goes
// out as it came.
struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};

std::vector<HeldMessage>& heldMessages() {
    static std::vector<HeldMessage> m;
    return m;
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // The display of the platform the toolkit was sent to, by its own variable.
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const bool wayland = platform && std::string_view(platform).starts_with("wayland");
        const char* variable = wayland ? "WAYLAND_DISPLAY" : "DISPLAY";
        const char* kind = wayland ? "Wayland display" : "display";
        const char* display = std::getenv(variable);
        if (display && *display)
            std::fprintf(stderr, "%s: the %s %s could not be opened\n", programName, kind, display);
        else
            std::fprintf(stderr, "%s: the %s could not be opened (%s is not set)\n", programName,
                         kind, variable);
        // exit, not abort: the caller's shut-down and the static destructors still run.
        std::exit(1);
    }
    auto str = [](const char* p) { return std::string(p ? p : ""); };
    heldMessages().push_back({type, str(context.file), str(context.function), str(context.category),
                              context.line, text});
}

void releaseMessages() {
    for (const HeldMessage& m : heldMessages()) {
        const QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(),
                                         m.category.c_str());
        qt_message_output(m.type, context, m.text);
    }
    heldMessages().clear();
}

// The Wayland platform ends the process through _exit(1) when the compositor
// goes away, past every exit handler, so that no strand would be unwound; on
// X the toolkit ends it through exit(1). Its last words, which it says just
// before, end the process as on X: through exit(1) on the application's
// thread, where the strands live. Said on the toolkit's thread that reads
// the compositor, they hand the end to the application's thread, and that
// thread waits for it rather than cut it short.
QtMessageHandler toolkitHandler = nullptr;
std::atomic<bool> displayLost{false};

void endOnLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool lost = type == QtWarningMsg &&
                      QGuiApplication::platformName() == QLatin1String("wayland") &&
                      text.startsWith(QLatin1String("The Wayland connection "));
    if (!lost) return toolkitHandler(type, context, text);
    if (!displayLost.exchange(true)) toolkitHandler(type, context, text);
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { std::exit(1); }, Qt::QueuedConnection);
        for (;;) pause();
    }
    // Said again while exit unwinds the strands, they change nothing.
    static bool ending = false;
    if (!std::exchange(ending, true)) std::exit(1);
}

volatile sig_atomic_t endSignalled = 0;

// SIGTERM, SIGINT and SIGHUP (a logout sends them) end the program as Exit
// does. The handler only notes it and writes to a pipe; the event loop reads it
// and ends, and the strands are unwound in order: windows close, transactions
// roll back, tables close.
class EndSignals {
public:
    EndSignals() {
        if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
        writeEnd = pipe_[1];
        struct sigaction action {};
        action.sa_handler = &EndSignals::onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(numbers); ++i)
            sigaction(numbers[i], &action, &saved_[i]);
    }
    ~EndSignals() {
        if (pipe_[0] < 0) return;
        for (std::size_t i = 0; i < std::size(numbers); ++i)
            sigaction(numbers[i], &saved_[i], nullptr);
        writeEnd = -1;
        close(pipe_[0]);
        close(pipe_[1]);
    }
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Ends the event loop when a signal has come, also one that came before;
    // to be kept while the application object exists.
    std::unique_ptr<QSocketNotifier> listen() {
        if (pipe_[0] < 0) return nullptr;
        auto notifier = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
            char bytes[16];
            while (read(pipe_[0], bytes, sizeof bytes) > 0) {
            }
            QCoreApplication::exit(0);
        });
        return notifier;
    }

private:
    static constexpr int numbers[] = {SIGTERM, SIGINT, SIGHUP};
    static inline volatile sig_atomic_t writeEnd = -1;
    static void onSignal(int) {
        endSignalled = 1;
        const char byte = 0;
        if (write(writeEnd, &byte, 1) < 0) {
            // The pipe is full: an end is already on its way.
        }
    }

    int pipe_[2] = {-1, -1};
    struct sigaction saved_[std::size(numbers)]{};
};

}  // namespace

void detail::watchForLostDisplay() {
    if (toolkitHandler) return;
    toolkitHandler = qInstallMessageHandler(endOnLostDisplay);
}

bool detail::endAsked() {
    return endSignalled != 0;
}

int runApplication(std::function<void()> main, std::size_t mainStack) {
    EndSignals endSignals;
    const QtMessageHandler previous = qInstallMessageHandler(holdMessage);
    QApplication app(fixedArgc, fixedArgv);
    qInstallMessageHandler(previous);
    detail::watchForLostDisplay();
    releaseMessages();
    // Every window's icon; the desktop entry's name matches the windows to
    // the entry where the window icon is not used (Wayland).
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/students.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral(STUDENTS_APP_ID));
    const std::unique_ptr<QSocketNotifier> ending = endSignals.listen();
    runStrands(std::move(main), mainStack);
    return 0;
}

}  // namespace platform
