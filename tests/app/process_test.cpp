// The process as a whole under faults: the real program and children that run
// its services, with signals, and with a display that is missing or goes away
// (a virtual X server, Xvfb, or a headless Wayland compositor, weston, of the
// test's own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLibraryInfo>
#include <QMdiArea>
#include <QPrinter>
#include <QRect>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_frame.h"
#include "data/student.h"
#include "dataentry/win_data_entry.h"
#include "platform/errors.h"
#include "platform/strands/qt_strands.h"
#include "platform/tables/table.h"
#include "platform/testing/driver.h"
#include "platform/textfiles/report.h"
#include "platform/windows/std_actions.h"
#include "platform/windows/window.h"
#include "platform/windows/window_impl.h"
#include "procedure/protocol.h"
#include "tests/support/test_support.h"
#include "viewer/ascii_viewer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The window systems a desktop may run the program on.
enum class Platform { X11, Wayland };

// A child process whose standard output and error the test reads.
class Child {
public:
    // Runs body in a fork of the test; the child ends with status 0 after it.
    explicit Child(const std::function<void()>& body) {
        start([&] { body(); });
    }
    // Runs a program with its arguments, on the display given (see setEnvironment).
    Child(const std::vector<std::string>& argv, const std::string& display,
          Platform platform = Platform::X11) {
        start([&] {
            setEnvironment(display, platform);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
        });
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // For children that run the services: the platform and display to show
    // windows on, and no other (empty: none). A Wayland display is the path
    // of its compositor's socket.
    static void setEnvironment(const std::string& display, Platform platform = Platform::X11) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        if (platform == Platform::X11) {
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            // The compositor's runtime directory, or an empty one of the
            // test's own: none of the machine's compositors.
            std::string runtime = std::filesystem::path(display).parent_path();
            if (display.empty()) {
                runtime = testsupport::testDirectory() + "/runtime-XXXXXX";
                if (!mkdtemp(runtime.data())) runtime.clear();
            } else {
                setenv("WAYLAND_DISPLAY", display.c_str(), 1);
            }
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "wayland", 1);
        }
    }

    pid_t pid() const { return pid_; }
    const std::string& output() const { return seen_; }

    // Reads the output until it holds the text; false at the end of the output or after the time.
    bool waitFor(const std::string& text, milliseconds limit = milliseconds(20000)) {
        const auto end = Clock::now() + limit;
        while (seen_.find(text) == std::string::npos)
            if (!readSome(end)) return false;
        return true;
    }

    // Reads to the end and returns the wait status; kills the child after the time.
    int finish(milliseconds limit = milliseconds(20000)) {
        const auto end = Clock::now() + limit;
        while (readSome(end)) {
        }
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        pid_ = -1;
        return status;
    }

private:
    void start(const std::function<void()>& body) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            body();
            std::fflush(nullptr);
            _exit(0);
        }
        close(fds[1]);
        output_ = fds[0];
    }

    bool readSome(Clock::time_point end) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        if (left <= 0 || output_ < 0) return false;
        pollfd p{output_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string seen_;
};

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A display server of the test's own.
class DisplayServer {
public:
    virtual ~DisplayServer() = default;
    // Empty when the server could not start.
    const std::string& display() const { return display_; }
    // As a crash of the server: at once, without a word to its clients.
    virtual void stop() = 0;

protected:
    pid_t pid_ = -1;
    std::string display_;
};

// A virtual X server of the test's own, on a display number it chose itself.
class Xvfb : public DisplayServer {
public:
    explicit Xvfb(int width = 1280, int height = 1024) {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    // Killed, never asked to end: a server that ends gives up its display
    // number (its abstract socket) before it removes its socket file, and
    // another test's server taking the number in between would lose its own
    // socket file to that removal, and its clients the display.
    ~Xvfb() override { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // As a crash: its socket file stays behind, and is not the test's to
    // remove either: the moment the server dies, another test's server may
    // take its number and put its own socket there (a server started with
    // -displayfd takes no lock). The next server on the number replaces a
    // stale one.
    void stop() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
};

// A headless Wayland compositor of the test's own, with its socket in a
// runtime directory of its own. It says when it takes connections through
// its systemd-notify module, as Xvfb does through -displayfd.
class Weston : public DisplayServer {
public:
    explicit Weston(int width = 1280, int height = 1024) {
        // The compositor, and the toolkit's platform for it (qt6-wayland).
        const QString plugin =
            QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
        if (access("/usr/bin/weston", X_OK) != 0 ||
            access(plugin.toLocal8Bit().constData(), R_OK) != 0)
            return;
        char dir[] = "/tmp/students-wayland.XXXXXX";
        if (!mkdtemp(dir)) return;
        runtime_ = dir;
        const std::string notify = runtime_ + "/notify";
        const int ready = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        notify.copy(address.sun_path, sizeof address.sun_path - 1);
        if (ready < 0 || bind(ready, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (ready >= 0) close(ready);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            setenv("NOTIFY_SOCKET", notify.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            const std::string across = "--width=" + std::to_string(width);
            const std::string down = "--height=" + std::to_string(height);
            execl("/usr/bin/weston", "weston", "--backend=headless-backend.so",
                  "--socket=wayland-0", across.c_str(), down.c_str(), "--idle-time=0",
                  "--modules=systemd-notify.so", static_cast<char*>(nullptr));
            _exit(127);
        }
        pollfd p{ready, POLLIN, 0};
        char message[256] = {};
        if (poll(&p, 1, 10000) > 0 && recv(ready, message, sizeof message - 1, 0) > 0 &&
            std::string(message).find("READY=1") != std::string::npos)
            display_ = runtime_ + "/wayland-0";
        close(ready);
    }
    ~Weston() override {
        stop();
        if (!runtime_.empty()) std::filesystem::remove_all(runtime_);
    }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    void stop() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::string runtime_;
};

std::unique_ptr<DisplayServer> startServer(Platform platform, int width = 1280, int height = 1024) {
    if (platform == Platform::X11) return std::make_unique<Xvfb>(width, height);
    return std::make_unique<Weston>(width, height);
}

// A display that no server serves. The test's own servers take the lowest
// free numbers, so a server just stopped may be another test's a moment later.
std::string deadDisplay() {
    for (int n = 1000;; ++n)
        if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0)
            return ":" + std::to_string(n);
}

// A window manager of the test's own (openbox) on a display: placement and
// the keyboard focus between windows are the manager's to decide, and only a
// managed display shows what a user's desktop does with them.
class WindowManager {
public:
    WindowManager(const std::string& display, const std::string& directory) : display_(display) {
        if (access("/usr/bin/openbox", X_OK) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_CONFIG_HOME", directory.c_str(), 1);
            setenv("XDG_CACHE_HOME", directory.c_str(), 1);
            execl("/usr/bin/openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        // It manages the display once the root window names it.
        for (int i = 0; i < 500 && !running_; ++i) {
            running_ = managing();
            if (!running_) std::this_thread::sleep_for(milliseconds(20));
        }
    }
    ~WindowManager() {
        if (pid_ <= 0 || ended_) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return running_; }
    // Whether it still manages the display, or how it ended: a window it
    // never framed or activated is then told from one the program mishandled.
    std::string state() {
        if (pid_ <= 0) return "no window manager";
        int status = 0;
        if (ended_ || waitpid(pid_, &status, WNOHANG) == pid_) {
            if (!ended_) ended_ = "window manager ended: " + describe(status);
            return *ended_;
        }
        return managing() ? "window manager managing" : "window manager running, not managing";
    }

private:
    bool managing() const {
        const std::string ask = "xprop -display " + display_ +
                                " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'";
        return std::system(ask.c_str()) == 0;
    }

    std::string display_;
    pid_t pid_ = -1;
    bool running_ = false;
    std::optional<std::string> ended_;
};

#define START_WINDOW_MANAGER(name, display)                                              \
    WindowManager name{display, testsupport::testDirectory()};                           \
    if (!name.running()) GTEST_SKIP() << "no window manager (openbox) could be started"; \
    do {                                                                                 \
    } while (0)

#define START_XVFB(name, ...)                                            \
    Xvfb name{__VA_ARGS__};                                              \
    if (name.display().empty()) GTEST_SKIP() << "Xvfb is not available"; \
    do {                                                                 \
    } while (0)

// A server for the test's platform; skips the test where there is none.
#define START_SERVER(name, ...)                                                          \
    const std::unique_ptr<DisplayServer> name =                                          \
        startServer(GetParam() __VA_OPT__(, ) __VA_ARGS__);                              \
    if (name->display().empty())                                                         \
        GTEST_SKIP() << (GetParam() == Platform::X11 ? "Xvfb" : "weston or qt6-wayland") \
                     << " is not available";                                             \
    do {                                                                                 \
    } while (0)

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override { STUDENTS_USE_TEST_DATA_SOURCE(); }
};

// The toolkit's complaints are held back: the process says in one line on
// standard error that it could not open the display (X11's or Wayland's, by
// the platform asked for), prints nothing else, and ends with status 1.
TEST_F(ProcessTest, WithoutADisplayStartUpEndsWithOneLine) {
    const std::string dead = deadDisplay();
    // A socket path where no compositor listens.
    const std::string noCompositor = testsupport::testDirectory() + "/no-compositor";
    const struct {
        Platform platform;
        std::string display, line;
    } cases[] = {
        {Platform::X11, "", "students: the display could not be opened (DISPLAY is not set)\n"},
        {Platform::X11, dead, "students: the display " + dead + " could not be opened\n"},
        {Platform::Wayland, "",
         "students: the Wayland display could not be opened (WAYLAND_DISPLAY is not set)\n"},
        {Platform::Wayland, noCompositor,
         "students: the Wayland display " + noCompositor + " could not be opened\n"},
    };
    for (const auto& c : cases) {
        // Standard error only, standard output thrown away.
        Child program({"/bin/sh", "-c", "exec \"$0\" 2>&1 >/dev/null", STUDENTS_PROGRAM}, c.display,
                      c.platform);
        const int status = program.finish();
        EXPECT_EQ(describe(status), "exit 1") << "DISPLAY=" << c.display;
        EXPECT_EQ(program.output(), c.line) << "DISPLAY=" << c.display;
    }
}

// The program reads no command line, so an argument that would send the
// toolkit to another display changes nothing. SIGTERM then ends it as Exit does.
TEST_F(ProcessTest, CommandLineNeverReachesTheToolkit) {
    START_XVFB(x);
    Child program({STUDENTS_PROGRAM, "-display", deadDisplay()}, x.display());
    const std::string findFrame =
        "xwininfo -display " + x.display() + " -name Application >/dev/null 2>&1";
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
        shown = std::system(findFrame.c_str()) == 0;
        if (!shown) std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_TRUE(shown) << "the frame never showed on " << x.display();
    kill(program.pid(), SIGTERM);
    EXPECT_EQ(describe(program.finish()), "exit 0") << program.output();
}

// As Main: a window procedure with a transaction open on Student, which has
// written one row of it, waiting for events.
void waitWithATransactionOpen() {
    platform::WindowDef def;
    def.caption = "Holding";
    def.width = 100;
    def.height = 40;
    def.flags = platform::WinSystemMenu;
    platform::Window window(def);
    WindowProcedure protocol(&window, true);
    STU().clear();
    STU().Studnum = 1;
    STU().Surname = "Committed";
    Student().add();
    platform::beginTransaction({&Student()}, 2);
    STU().Studnum = 2;
    STU().Surname = "Halfway";
    Student().add();
    std::printf("WRITTEN %d\n", platform::errorCode());
    std::fflush(stdout);
    protocol.openWindow();
    while (window.accept()) {
    }
}

// Logging out sends SIGHUP or SIGTERM; Ctrl+C SIGINT. Each ends the program as
// Exit does, with status 0: the strand is unwound, its transaction rolled
// back and its table closed, so the other station sees no half-written change.
TEST_F(ProcessTest, SignalsEndTheProgramAsExitDoes) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        testsupport::dropTable();
        Child program([] {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            std::_Exit(platform::runApplication(waitWithATransactionOpen, 32678));
        });
        ASSERT_TRUE(program.waitFor("WRITTEN 0\n"))
            << program.output() << describe(program.finish());
        kill(program.pid(), signal);
        EXPECT_EQ(describe(program.finish()), "exit 0") << program.output();

        testsupport::Station station;
        EXPECT_TRUE(station.student(1).has_value());
        EXPECT_FALSE(station.student(2).has_value());
        EXPECT_EQ(station.count(), 1);
    }
}

// As the viewer prints: its listing of so many pages of 35 lines (14,286 by
// default) into a PDF file; then it waits for events.
void printLongListing(const std::string& file, int pages = 14286) {
    QPrinter& printer = platform::detail::chosenPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    platform::Report report(ReportDefinition);
    platform::Text<255> line("A line of the listing");
    report.bind(AsciiViewer::QUEUE_ASCII, &line);
    report.open();
    for (int n = 1; n <= pages * 35; ++n) {
        report.print();
        if (n == 35) {
            std::printf("PRINTING\n");
            std::fflush(stdout);
        }
    }
    report.close();
    std::printf("PRINTED\n");
    std::fflush(stdout);
    platform::message("Printed", "", platform::Icon::None, platform::BtnOK, platform::BtnOK);
}

#if defined(__SANITIZE_ADDRESS__)
// What a sanitizer build adds to the bands the procedure still hands on.
constexpr auto EndsWithin = std::chrono::seconds(5);
#else
constexpr auto EndsWithin = std::chrono::seconds(1);
#endif

// A signal while a long listing prints ends the program within a second, as
// it would while the program waits; what was printed goes, so that no part of
// a listing is left where the user would take it for the whole.
TEST_F(ProcessTest, ASignalWhileAListingPrintsEndsItAndLeavesNoPartOfIt) {
    const std::string directory = testsupport::testDirectory() + "/listings";
    std::filesystem::create_directory(directory);
    const std::string file = directory + "/listing.pdf";
    Child program([&] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::_Exit(platform::runApplication([&] { printLongListing(file); }, 32678));
    });
    ASSERT_TRUE(program.waitFor("PRINTING\n")) << program.output() << describe(program.finish());
    const auto signalled = Clock::now();
    kill(program.pid(), SIGTERM);
    const int status = program.finish();
    EXPECT_LT(Clock::now() - signalled, EndsWithin);
    EXPECT_EQ(describe(status), "exit 0") << program.output();
    EXPECT_TRUE(std::filesystem::is_empty(directory)) << "left in " << directory;
}

// A print killed midway (SIGKILL: nothing of the program runs) leaves its
// hidden listing; the next print into that folder removes it, but not the one
// another print is writing meanwhile.
TEST_F(ProcessTest, AListingLeftByAKilledPrintGoesAtTheNextPrint) {
    namespace fs = std::filesystem;
    const std::string directory = testsupport::testDirectory() + "/killed";
    fs::create_directory(directory);
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(directory))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto printing = [&](const std::string& name) {
        return std::make_unique<Child>([&directory, name] {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            std::_Exit(
                platform::runApplication([&] { printLongListing(directory + "/" + name); }, 32678));
        });
    };
    {
        const std::unique_ptr<Child> killed = printing("listing.pdf");
        ASSERT_TRUE(killed->waitFor("PRINTING\n")) << killed->output();
        kill(killed->pid(), SIGKILL);
        EXPECT_EQ(describe(killed->finish()), "signal 9");
    }
    const std::vector<std::string> left = entries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".listing.pdf.", 0), 0u) << left[0];

    const std::unique_ptr<Child> meanwhile = printing("listing.pdf");
    ASSERT_TRUE(meanwhile->waitFor("PRINTING\n")) << meanwhile->output();
    const std::vector<std::string> writing = entries();
    ASSERT_EQ(writing.size(), 1u);
    EXPECT_NE(writing[0], left[0]);
    EXPECT_EQ(writing[0].rfind(".listing.pdf.", 0), 0u) << writing[0];

    Child next([&] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::_Exit(
            platform::runApplication([&] { printLongListing(directory + "/next.pdf", 1); }, 32678));
    });
    ASSERT_TRUE(next.waitFor("PRINTED\n")) << next.output();
    kill(next.pid(), SIGKILL);
    next.finish();
    EXPECT_EQ(entries(), (std::vector<std::string>{writing[0], "next.pdf"}));
    kill(meanwhile->pid(), SIGTERM);
    EXPECT_EQ(describe(meanwhile->finish()), "exit 0") << meanwhile->output();
    EXPECT_EQ(entries(), std::vector<std::string>{"next.pdf"});
}

// The display tests run on each window system: X11 (Xvfb) and Wayland (weston).
class DisplayTest : public ProcessTest, public ::testing::WithParamInterface<Platform> {};

INSTANTIATE_TEST_SUITE_P(Platforms, DisplayTest,
                         ::testing::Values(Platform::X11, Platform::Wayland),
                         [](const ::testing::TestParamInfo<Platform>& info) {
                             return info.param == Platform::X11 ? "X11" : "Wayland";
                         });

// The display server dies under the frame, and on X11 under an open browse
// and its update form too (a headless compositor has no seat: it activates no
// window, so that no input lands in one). The toolkit ends the process with
// status 1 and one line of its own on standard error; before that every
// strand is unwound, its windows destroyed and its tables closed, while all
// they use still exists.
TEST_P(DisplayTest, DisplayGoingAwayUnwindsEveryStrand) {
    START_SERVER(server);
    const Platform platform = GetParam();
    Child program([&] {
        Child::setEnvironment(server->display(), platform);
        platform::testing::Driver driver;
        driver.start(Main);
        auto frame = driver.window("Application");
        if (!frame) return;
        if (platform == Platform::X11) {
            if (!frame.click("?AddHundredStudents") || !frame.click("?Students")) return;
            auto browse = driver.window("Browse the Student File");
            if (!browse.keys("Alt+C") || !driver.window("Changing a Student Record")) return;
        }
        // After the toolkit gives up, as the last thing before the process ends.
        std::atexit([] {
            std::printf("LEFT %d strands, %zu windows\n", platform::detail::liveStrands(),
                        platform::detail::liveWindows().size());
        });
        std::printf("OPEN %d strands\n", platform::detail::liveStrands());
        std::fflush(stdout);
        driver.runFor(15000);
        std::printf("STILL RUNNING\n");
    });
    const std::string open = platform == Platform::X11 ? "OPEN 2 strands\n" : "OPEN 1 strands\n";
    ASSERT_TRUE(program.waitFor(open)) << program.output();
    server->stop();
    EXPECT_EQ(describe(program.finish()), "exit 1") << program.output();
    std::string said = program.output();
    for (const std::string& ours : {open, std::string("LEFT 0 strands, 0 windows\n")}) {
        const auto at = said.find(ours);
        ASSERT_NE(at, std::string::npos) << program.output();
        said.erase(at, ours.size());
    }
    // Lines of the toolkit's; a sanitizer's own ("==pid==...") aside.
    std::istringstream lines(said);
    int toolkit = 0;
    for (std::string line; std::getline(lines, line);) toolkit += line.rfind("==", 0) != 0;
    EXPECT_EQ(toolkit, 1) << said;
    EXPECT_NE(said.find(platform == Platform::X11 ? "X11" : "Wayland"), std::string::npos) << said;
}

// A step of a program's run that went nowhere, told in its output, so that
// the test that reads it says where the run ended.
void stepFailed(const char* step) {
    std::printf("FAILED: %s\n", step);
    std::fflush(stdout);
}

// The program as a child starts it on the display, in the directory (its
// text file, its user settings), with one student in the table.
void startProgram(const std::string& display, const std::string& directory,
                  const std::function<void(platform::testing::Driver&)>& body) {
    Child::setEnvironment(display);
    setenv("XDG_CONFIG_HOME", (directory + "/settings").c_str(), 1);
    std::filesystem::current_path(directory);
    platform::testing::Driver driver;
    driver.start(Main);
    testsupport::Station station;
    station.insertStudent(1, "Shown");
    body(driver);
}

// Under a window manager every top-level window lies wholly inside the
// screen's available area, however many open one after another.
TEST_F(ProcessTest, TopLevelWindowsOpenInsideTheScreen) {
    START_XVFB(x);
    START_WINDOW_MANAGER(wm, x.display());
    const std::string dir = testsupport::testDirectory() + "/on-screen";
    std::filesystem::create_directories(dir);
    Child program([&] {
        startProgram(x.display(), dir, [](platform::testing::Driver& driver) {
            // Started as the frame's menu starts it: the frame, under seven
            // windows, need not come to the front for each.
            for (int n = 1; n <= 8; ++n) {
                driver.startStrand(Win_DataEntry);
                auto window = driver.window("Caption");
                if (!window) return stepFailed("a data-entry window opened");
                QWidget* top = window.impl()->topLevel();
                const QRect area = top->screen()->availableGeometry();
                // Placed once the manager has framed it, and fitted after that.
                const bool inside = driver.runUntil([&] {
                    return top->frameGeometry() != top->geometry() &&
                           area.contains(top->frameGeometry());
                });
                const QRect g = top->frameGeometry();
                std::printf("WINDOW %d %s %d %d %dx%d in %dx%d\n", n, inside ? "inside" : "outside",
                            g.x(), g.y(), g.width(), g.height(), area.width(), area.height());
                std::fflush(stdout);
            }
        });
    });
    program.finish(milliseconds(60000));
    const std::string& out = program.output();
    EXPECT_NE(out.find("WINDOW 8 "), std::string::npos) << out << wm.state();
    EXPECT_EQ(out.find(" outside "), std::string::npos) << out << wm.state();
}

// On a first start the frame opens large enough for the browse: the browse
// and its update form lie wholly inside the frame's area, which does not
// scroll; closing the last browse leaves no status text of it behind.
TEST_F(ProcessTest, OnAFirstStartTheFrameShowsTheBrowseWhole) {
    START_XVFB(x);
    const std::string dir = testsupport::testDirectory() + "/first-start";
    std::filesystem::create_directories(dir);
    Child program([&] {
        startProgram(x.display(), dir, [](platform::testing::Driver& driver) {
            auto frame = driver.window("Application");
            QMdiArea* area = platform::detail::frameArea();
            const QRect inside = area->viewport()->rect();
            auto whole = [&](const char* caption) {
                const QWidget* sub = driver.window(caption).impl()->topLevel();
                const QRect at(sub->mapTo(area->viewport(), QPoint(0, 0)), sub->size());
                std::printf("%s %s\n", caption, inside.contains(at) ? "whole" : "cut");
            };
            // The first status zone holds every menu item's status text whole.
            const QStatusBar* bar = frame.impl()->statusBar();
            const QLabel* first = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).value(0);
            for (const char* text : {"Exit this application", "View the contents of the help file",
                                     "Paste contents of Windows Clipboard", "Browsing Records"})
                if (first->width() < QFontMetrics(bar->font()).horizontalAdvance(text))
                    std::printf("SHORT %s\n", text);
            if (!frame.click("?Students")) return;
            whole("Browse the Student File");
            std::printf("SCROLLS %d\n", area->horizontalScrollBar()->isVisible() ||
                                            area->verticalScrollBar()->isVisible());
            auto browse = driver.window("Browse the Student File");
            if (!browse.click("?CHANGE:2")) return;
            whole("Changing a Student Record");
            if (!driver.window("Changing a Student Record").keys("Esc") || !browse.click("?CLOSE"))
                return;
            std::printf("STATUS [%s]\n", frame.statusMessage().c_str());
            std::fflush(stdout);
        });
    });
    program.finish();
    const std::string& out = program.output();
    EXPECT_NE(out.find("Browse the Student File whole\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Changing a Student Record whole\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SCROLLS 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("STATUS []\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("SHORT "), std::string::npos) << out;
}

// The frame as a user leaves it and finds it: on the display, with the
// user's settings in the directory, it is placed and sized as given (by the
// window system, as when the user drags it; empty leaves it), then closed
// with Exit. Returns "x y width height" as it opened, or the child's output.
std::string frameRun(const std::string& display, const std::string& settings,
                     const QRect& place = {}) {
    Child program([&] {
        Child::setEnvironment(display);
        setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
        platform::testing::Driver driver;
        driver.start(Main);
        auto frame = driver.window("Application");
        if (!frame) return;
        QWidget* top = frame.impl()->topLevel();
        std::printf("PLACE %d %d %d %d\n", top->x(), top->y(), top->width(), top->height());
        if (!place.isNull()) top->setGeometry(place);
        driver.runUntilIdle();
        if (frame.click("?Exit") && driver.runUntil([&] { return driver.ended(); }))
            std::printf("CLOSED\n");
    });
    program.finish();
    int x = 0, y = 0, width = 0, height = 0;
    const auto at = program.output().find("PLACE ");
    if (at == std::string::npos || program.output().find("CLOSED\n") == std::string::npos ||
        std::sscanf(program.output().c_str() + at, "PLACE %d %d %d %d", &x, &y, &width, &height) !=
            4)
        return program.output();
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
           std::to_string(height);
}

// Enlarged and moved in one run, the frame opens so in the next, from the
// user's settings; on a screen too small for that, or for its definition, it
// opens inside the screen.
TEST_F(ProcessTest, FrameOpensWhereTheUserLeftIt) {
    START_XVFB(x);
    START_XVFB(small, 640, 480);
    const std::string settings = testsupport::testDirectory() + "/frame-settings";
    frameRun(x.display(), settings, QRect(40, 50, 900, 800));
    EXPECT_EQ(frameRun(x.display(), settings), "40 50 900 800");

    auto insideSmallScreen = [](const std::string& place) {
        int px = -1, py = -1, width = 0, height = 0;
        return std::sscanf(place.c_str(), "%d %d %d %d", &px, &py, &width, &height) == 4 &&
               px >= 0 && py >= 0 && px + width <= 640 && py + height <= 480;
    };
    const std::string remembered = frameRun(small.display(), settings);
    EXPECT_TRUE(insideSmallScreen(remembered)) << remembered;
    const std::string firstStart = frameRun(small.display(), settings + "-fresh");
    EXPECT_TRUE(insideSmallScreen(firstStart)) << firstStart;
}

// A second instance started while the first runs opens its frame down and to
// the right of the remembered place, not exactly on top of the first. One
// that has died is passed over: the next start opens where the last one was
// closed.
TEST_F(ProcessTest, ASecondInstanceOpensItsFrameOffsetFromTheFirst) {
    START_XVFB(x);
    const std::string settings = testsupport::testDirectory() + "/instances";
    frameRun(x.display(), settings, QRect(40, 50, 900, 800));
    Child first([&] {
        Child::setEnvironment(x.display());
        setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
        platform::testing::Driver driver;
        driver.start(Main);
        if (!driver.window("Application")) return;
        std::printf("OPEN\n");
        std::fflush(stdout);
        driver.runFor(60000);
    });
    ASSERT_TRUE(first.waitFor("OPEN\n")) << first.output();
    const std::string second = frameRun(x.display(), settings);
    int px = 0, py = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(second.c_str(), "%d %d %d %d", &px, &py, &width, &height), 4) << second;
    EXPECT_GT(px, 40) << second;
    EXPECT_GT(py, 50) << second;
    EXPECT_EQ(width, 900) << second;
    EXPECT_EQ(height, 800) << second;
    kill(first.pid(), SIGKILL);
    EXPECT_EQ(describe(first.finish()), "signal 9");
    EXPECT_EQ(frameRun(x.display(), settings), second);
}

}  // namespace

namespace {

// However the user comes to it, the viewer opens with the keyboard in its
// list, from its first line: the frame clicked, the data-entry window brought
// back, View Ascii Information clicked; then Down and Ctrl+End move the list,
// every time. The window manager hands the keyboard on as the progress
// window closes; the toolkit must not take the hidden window for the active one.
TEST_F(ProcessTest, TheViewerOpensWithTheKeyboardInItsList) {
    START_XVFB(x);
    START_WINDOW_MANAGER(wm, x.display());
    const std::string dir = testsupport::testDirectory() + "/viewer-keys";
    std::filesystem::create_directories(dir);
    {
        std::ofstream text(dir + "/Tumbly.ASC");
        for (int n = 1; n <= 200; ++n) text << "Line " << n << "\n";
    }
    constexpr int Rounds = 20;
    Child program([&] {
        startProgram(x.display(), dir, [](platform::testing::Driver& driver) {
            auto frame = driver.window("Application");
            if (!frame.click("?DataEntryForm")) return stepFailed("the frame's Data Entry Form");
            auto entry = driver.window("Caption");
            for (int round = 1; round <= Rounds; ++round) {
                if (!frame.activate()) return stepFailed("the frame activated");
                if (!entry.activate()) return stepFailed("the data-entry window activated");
                if (!entry.click("?BUTTON10")) return stepFailed("View Ascii Information");
                auto viewer = driver.window("View an ASCII File");
                QWidget* top = viewer.impl()->topLevel();
                const bool loaded =
                    driver.runUntil([&] { return !driver.window("Reading File"); }, 20000);
                const bool active =
                    driver.runUntil([&] { return QApplication::activeWindow() == top; });
                // Keys to whatever has the keyboard, as a user's would go.
                const bool down = driver.keys("Down") && viewer.highlighted("?ASCIIBOX") == 2;
                const bool end = driver.keys("Ctrl+End") && viewer.highlighted("?ASCIIBOX") == 200;
                std::printf("ROUND %d%s%s%s%s\n", round, loaded ? "" : " not loaded",
                            active ? "" : " not active", down ? "" : " Down went nowhere",
                            end ? "" : " Ctrl+End went nowhere");
                std::fflush(stdout);
                if (!viewer.closeBox()) return;
            }
        });
    });
    const int status = program.finish(milliseconds(120000));
    const std::string& out = program.output();
    for (int round = 1; round <= Rounds; ++round)
        EXPECT_NE(out.find("ROUND " + std::to_string(round) + "\n"), std::string::npos)
            << describe(status) << "\n"
            << out << wm.state();
}

}  // namespace
