#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_frame.h"
#include "browse/brw_students.h"
#include "data/add_hundred_students.h"
#include "data/student.h"
#include "dataentry/win_data_entry.h"
#include "platform/tables/odbc_source.h"
#include "platform/testing/driver.h"
#include "tests/data/recorded_messages.h"
#include "tests/support/test_support.h"

using namespace platform;
using namespace std::chrono;

namespace {

// Short limits, so that the test waits little; the watchdog is the same.
constexpr milliseconds Connect{2000};  // libpq's least
constexpr milliseconds Service{1000};
constexpr milliseconds Free{2000};
constexpr milliseconds AskAgainAfter{1500};
// What the watchdog's sampling and a busy machine (a sanitizer build) may add.
constexpr milliseconds Margin{1500};

std::string lastError() {
    return std::to_string(errorCode()) + " " + driverErrorCode() + " " + driverErrorMessage();
}

milliseconds timed(const std::function<void()>& action) {
    const auto start = steady_clock::now();
    action();
    return duration_cast<milliseconds>(steady_clock::now() - start);
}

// The operation failed as one whose server did not answer within `limit`
// fails: error 90 that says so, no sooner than the limit and not much later.
void expectGivenUp(milliseconds took, milliseconds limit) {
    EXPECT_EQ(errorCode(), ErrDriver) << lastError();
    EXPECT_EQ(driverErrorCode(), "HYT01") << lastError();
    EXPECT_NE(driverErrorMessage().find("did not answer within"), std::string::npos) << lastError();
    EXPECT_GE(took, limit);
    EXPECT_LT(took, limit + Margin);
}

// A connect to a server that did not answer failed within its limit, as
// the driver's own time-out ends it (libpq's 08001, MariaDB's lost handshake
// 08S01).
void expectConnectGivenUp(milliseconds took) {
    EXPECT_EQ(errorCode(), ErrDriver) << lastError();
    EXPECT_TRUE(driverErrorCode().starts_with("08")) << lastError();
    EXPECT_LT(took, Connect + Margin);
}

std::optional<std::string> address(testsupport::Station& station, int studnum) {
    const auto row = station.student(studnum);
    return row ? (*row)[3] : std::nullopt;
}

// The server stops as the first statement that begins so goes out; the flag
// tells whether one has.
std::shared_ptr<const bool> stopAsSent(const std::string& start) {
    auto stopped = std::make_shared<bool>(false);
    platform::observeStatements([start, stopped](const std::string& sql) {
        if (*stopped || !sql.starts_with(start)) return;
        *stopped = true;
        testsupport::stopPrivateServer();
    });
    return stopped;
}

class ServerStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testsupport::testSource() == "sqlite")
            GTEST_SKIP() << "an embedded database has no server to stop";
        if (!testsupport::usePrivateServer())
            GTEST_SKIP() << "no " << testsupport::testSource() << " server could start";
        // Made and filled under the usual limits, in a process of its own: on
        // a loaded machine (the sanitizer's build) making the table may take
        // longer than the limits tried here, and a connection keeps the limits
        // it was made under.
        std::fflush(nullptr);
        const pid_t maker = fork();
        ASSERT_GE(maker, 0);
        if (maker == 0) {
            Student().create();
            bool made = errorCode() == NoError;
            testsupport::Station filler;
            for (int n = 1; n <= 100 && made; ++n)
                made = filler.insertStudent(n, "Surname" + std::to_string(n), "AB",
                                            "Address" + std::to_string(n));
            if (!made) std::fprintf(stderr, "%s %s\n", lastError().c_str(), filler.error().c_str());
            std::fflush(nullptr);
            _exit(made ? 0 : 1);
        }
        int status = 0;
        waitpid(maker, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the table was not made";
        odbc::setWaitLimits({Connect, Service, Free, AskAgainAfter});
        Student().open();
        ASSERT_EQ(errorCode(), NoError) << lastError();
        station.emplace();
    }
    void TearDown() override {
        testsupport::resumePrivateServer();
        rollback();
        Student().close();
    }

    // The server goes on, and a try from now on asks it again.
    static void resume() {
        testsupport::resumePrivateServer();
        std::this_thread::sleep_for(AskAgainAfter);
    }

    std::optional<testsupport::Station> station;
};

TEST_F(ServerStopTest, APageReadFailsWithinItsLimitAndReadsOnOnceTheServerGoesOn) {
    View view(Student(), STU_PrimaryKey);
    view.set();
    view.open();
    view.next();
    ASSERT_EQ(errorCode(), NoError) << lastError();

    testsupport::stopPrivateServer();
    view.reset("60");
    expectGivenUp(timed([&] { view.next(); }), Service);
    // The reads that follow at once fail at once.
    milliseconds took = timed([&] { view.next(); });
    EXPECT_EQ(driverErrorCode(), "HYT01") << lastError();
    EXPECT_NE(driverErrorMessage().find("; it is asked again in 2 s"), std::string::npos)
        << lastError();
    EXPECT_LT(took, Service);
    // A later one connects again, bounded as a connect is.
    std::this_thread::sleep_for(AskAgainAfter);
    expectConnectGivenUp(timed([&] { view.next(); }));

    resume();
    view.next();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(STU().Studnum, 60);
}

// As the update form saves: nothing of the transaction is written, and the
// save tried again once the server goes on is.
TEST_F(ServerStopTest, AWriteFailsWithinItsLimitAndLeavesNothingOfItsTransaction) {
    constexpr int TimeLimit = 2;
    beginTransaction({&Student()}, TimeLimit);
    Student().reget("5");
    STU().Address = "Half";
    Student().put();
    ASSERT_EQ(errorCode(), NoError) << lastError();
    Student().reget("6");
    ASSERT_EQ(errorCode(), NoError) << lastError();

    testsupport::stopPrivateServer();
    STU().Address = "Half";
    // A statement in a transaction may wait for locks as long as its time limit.
    expectGivenUp(timed([] { Student().put(); }), Service + seconds(TimeLimit));
    rollback();
    resume();
    EXPECT_EQ(address(*station, 5), "Address5");
    EXPECT_EQ(address(*station, 6), "Address6");

    beginTransaction({&Student()}, TimeLimit);
    Student().reget("6");
    STU().Address = "Whole";
    Student().put();
    commit();
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(address(*station, 6), "Whole");
}

// Save in the data-entry window, the server stopping as the write goes out:
// a write outside a transaction goes in one of its own, so that one given up
// before its commit went out is certainly not written and says so. Once the
// server goes on the row is as it was, and Save again writes it, compared
// with the row as it still is: no "changed by another station".
TEST_F(ServerStopTest, ASaveGivenUpInTheDataEntryWindowSaysNothingWasWritten) {
    platform::testing::Driver driver;
    driver.startStrand(Win_DataEntry);
    platform::testing::TestWindow w = driver.window("Caption");
    ASSERT_TRUE(w);
    struct Case {
        const char* action;
        const char* entry;      // typed into before Save, if any
        const char* value;      // what is typed, and then found there once written
        const char* statement;  // the write, stopped as it goes out
        const char* caption;
    };
    for (const Case& c :
         {Case{"?CHANGE", "?STU:ADDRESS", "Changed", "UPDATE STUDENT", "Process PUT Error"},
          Case{"?DELETE", nullptr, nullptr, "DELETE FROM STUDENT", "Process DELETE Error"},
          Case{"?ADD", "?STU:SURNAME", "Added", "INSERT INTO STUDENT", "Record Insert Error"}}) {
        SCOPED_TRACE(c.action);
        const std::string surname = w.text("?STU:SURNAME");
        ASSERT_TRUE(surname.starts_with("Surname")) << surname;
        const int shown = std::stoi(surname.substr(7));
        const std::optional<testsupport::Row> before = station->student(shown);
        const auto written = [&] {
            if (!c.entry) return !station->student(shown);
            const std::string column = std::string(c.entry) == "?STU:ADDRESS" ? "Address" : "Surname";
            return station->number("SELECT COUNT(*) FROM STUDENT WHERE " + column + " = '" +
                                   c.value + "'") == 1;
        };
        ASSERT_TRUE(w.click(c.action));
        if (c.entry) {
            ASSERT_TRUE(w.type(c.entry, c.value));
        }
        const std::shared_ptr<const bool> stopped = stopAsSent(c.statement);
        ASSERT_TRUE(w.click("?SAVE"));
        platform::observeStatements(nullptr);
        ASSERT_TRUE(*stopped);
        ASSERT_TRUE(driver.messageOpen());
        EXPECT_EQ(driver.message().caption, c.caption);
        EXPECT_NE(driver.message().text.find("did not answer within 1 s"), std::string::npos)
            << driver.message().text;
        EXPECT_NE(driver.message().text.find("nothing was written"), std::string::npos)
            << driver.message().text;
        ASSERT_TRUE(driver.answer(BtnOK));
        resume();
        EXPECT_EQ(station->student(shown), before);
        EXPECT_FALSE(written());

        ASSERT_TRUE(w.click("?SAVE"));
        EXPECT_FALSE(driver.messageOpen()) << driver.message().text;
        EXPECT_TRUE(written());
    }
}

// The server stops as the commit of a Save goes out: it may land once the
// server goes on, and with the server stopped nothing can be read to tell,
// so the warning says that it is not known. The next Save ends the session
// the commit went on, reads the row again, and writes it compared with what
// it then holds: no "changed by another station" whichever way it went.
TEST_F(ServerStopTest, ASaveWhoseCommitWasInDoubtIsFoundOutByTheNextSave) {
    platform::testing::Driver driver;
    driver.startStrand(Win_DataEntry);
    platform::testing::TestWindow w = driver.window("Caption");
    ASSERT_TRUE(w);
    ASSERT_EQ(w.text("?STU:SURNAME"), "Surname1");
    ASSERT_TRUE(w.click("?CHANGE"));
    ASSERT_TRUE(w.type("?STU:ADDRESS", "Changed"));
    const std::shared_ptr<const bool> stopped = stopAsSent("COMMIT");
    ASSERT_TRUE(w.click("?SAVE"));
    platform::observeStatements(nullptr);
    ASSERT_TRUE(*stopped);
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Process PUT Error");
    EXPECT_NE(driver.message().text.find("whether it was written is not known until the server "
                                         "answers"),
              std::string::npos)
        << driver.message().text;
    ASSERT_TRUE(driver.answer(BtnOK));
    resume();
    SCOPED_TRACE(address(*station, 1) == "Changed" ? "it landed" : "it did not land");

    ASSERT_TRUE(w.click("?SAVE"));
    EXPECT_FALSE(driver.messageOpen()) << driver.message().text;
    EXPECT_EQ(address(*station, 1), "Changed");
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Changed");
}

// The same for the update form, whose change is in a transaction of the
// form's: the warning says that it is not known, and saved again once the
// server goes on, the change is found out first and not refused as
// another station's.
TEST_F(ServerStopTest, AFormsCommitInDoubtIsFoundOutWhenItIsSavedAgain) {
    const platform::testing::Ctl list{"?BROWSE:1"};
    platform::testing::Driver driver;
    driver.startStrand([] { Brw_Students(); });
    driver.runUntilIdle();
    platform::testing::TestWindow browse = driver.window("Browse the Student File");
    ASSERT_TRUE(browse);
    ASSERT_TRUE(browse.clickRow(list, 1));
    ASSERT_TRUE(browse.click("?CHANGE:2"));
    platform::testing::TestWindow form = driver.window("Changing a Student Record");
    ASSERT_TRUE(form);
    ASSERT_TRUE(form.type("?STU:ADDRESS", "Formed"));
    const std::shared_ptr<const bool> stopped = stopAsSent("COMMIT");
    ASSERT_TRUE(form.click("?OK"));
    platform::observeStatements(nullptr);
    ASSERT_TRUE(*stopped);
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Update Operation Error");
    EXPECT_NE(driver.message().text.find("not known until the server answers"),
              std::string::npos)
        << driver.message().text;
    ASSERT_TRUE(driver.answer(BtnOK));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Record Update Error");
    resume();
    SCOPED_TRACE(address(*station, 1) == "Formed" ? "it landed" : "it did not land");

    ASSERT_TRUE(driver.answer(BtnYes));
    EXPECT_FALSE(driver.messageOpen()) << driver.message().text;
    EXPECT_FALSE(form.isOpen());
    EXPECT_EQ(address(*station, 1), "Formed");
}

// Add 100 Students, the server stopping as the fortieth add goes out: the
// batch says that add was not written, and the table holds the 39 before it
// and nothing after, also once the server goes on.
TEST_F(ServerStopTest, AddHundredStudentsStoppedMidBatchTellsWhatTheTableHolds) {
    RecordedMessages messages;
    STU().clear();
    int inserts = 0;
    platform::observeStatements([&](const std::string& sql) {
        if (sql.starts_with("INSERT INTO STUDENT") && ++inserts == 40)
            testsupport::stopPrivateServer();
    });
    AddHundredStudents();
    platform::observeStatements(nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Record Insert Error");
    EXPECT_NE(messages.shown[0].text.find("nothing was written"), std::string::npos)
        << messages.shown[0].text;
    resume();
    EXPECT_EQ(station->count(), 139);
    EXPECT_EQ(station->number("SELECT MAX(Studnum) FROM STUDENT"), 139);
}

// Without the allowance the watchdog would give up a lock wait that the
// server ends itself, as the transaction's time limit says, and the connection with it.
TEST_F(ServerStopTest, ALockWaitWithinItsTransactionsTimeLimitIsTheServersToEnd) {
    constexpr int TimeLimit = 2;
    ASSERT_TRUE(station->begin());
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Address = 'Held' WHERE Studnum = 7"));
    Student().reget("7");
    beginTransaction({&Student()}, TimeLimit);
    STU().Address = "Mine";
    const milliseconds took = timed([] { Student().put(); });
    EXPECT_EQ(errorCode(), ErrDriver);
    // PostgreSQL's lock_timeout, MariaDB's innodb_lock_wait_timeout.
    EXPECT_TRUE(testsupport::testSource() == "postgres" ? driverErrorCode().starts_with("55P03")
                                                        : driverErrorCode().ends_with("/1205"))
        << lastError();
    EXPECT_GE(took, seconds(TimeLimit) - milliseconds(100));
    rollback();
    ASSERT_TRUE(station->end(false));
    Student().reget("7");
    EXPECT_EQ(errorCode(), NoError) << lastError();
}

// The user's own statements wait the longer limit, a query as a change;
// each works again once the server goes on.
TEST_F(ServerStopTest, FreeStatementsWaitTheLongerLimit) {
    for (const std::string sql : {"SELECT * FROM STUDENT WHERE Studnum = 3",
                                  "UPDATE STUDENT SET Sex = 'F' WHERE Studnum = 3"}) {
        SCOPED_TRACE(sql);
        const bool query = sql.starts_with("SELECT");
        // Read to its end, so that no cursor is left open on the server.
        const auto run = [&] {
            Student().setSQL(sql);
            if (!query || errorCode() != NoError) return;
            Student().next();
            EXPECT_EQ(STU().Studnum, 3);
            Student().next();
            EXPECT_EQ(errorCode(), ErrNoRow);
        };
        run();
        ASSERT_EQ(errorCode(), query ? ErrNoRow : NoError) << lastError();

        testsupport::stopPrivateServer();
        expectGivenUp(timed([&] { Student().setSQL(sql); }), Free);
        resume();
        run();
        EXPECT_EQ(errorCode(), query ? ErrNoRow : NoError) << lastError();
    }
}

// A typed change goes in a transaction of its own too: given up as it goes
// out, it is not written, and says so; typed again, it is.
TEST_F(ServerStopTest, ATypedChangeGivenUpSaysNothingWasWritten) {
    const std::string sql = "UPDATE STUDENT SET Address = 'Typed' WHERE Studnum = 4";
    const std::shared_ptr<const bool> stopped = stopAsSent(sql);
    expectGivenUp(timed([&] { Student().setSQL(sql); }), Free);
    platform::observeStatements(nullptr);
    ASSERT_TRUE(*stopped);
    EXPECT_NE(driverErrorMessage().find("nothing was written"), std::string::npos)
        << lastError();
    resume();
    EXPECT_EQ(address(*station, 4), "Address4");
    Student().setSQL(sql);
    EXPECT_EQ(errorCode(), NoError) << lastError();
    EXPECT_EQ(address(*station, 4), "Typed");
}

// The connection holds no cursor on the server: a typed SELECT's part is read
// whole as it runs, so that the rows of the first part come with the server
// stopped. The next part is a run of its own, given up at the limit; the
// connection given up then is made again by the next operation.
TEST_F(ServerStopTest, AQuerysPartIsReadWholeAndTheNextIsGivenUpAtItsLimit) {
    std::shared_ptr<odbc::DataSource> source = odbc::dataSource("Sample");
    const std::string sql = "SELECT * FROM STUDENT ORDER BY Studnum";
    Student().setSQL(sql);
    ASSERT_EQ(errorCode(), NoError) << lastError();
    const int connection = source->connection();

    testsupport::stopPrivateServer();
    const milliseconds read = timed([] {
        for (int n = 1; n <= 50; ++n) {
            Student().next();
            ASSERT_EQ(errorCode(), NoError) << "row " << n << ": " << lastError();
            ASSERT_EQ(STU().Studnum, n);
        }
    });
    EXPECT_LT(read, Service);
    expectGivenUp(timed([] { Student().next(); }), Free);
    resume();

    Student().setSQL(sql);
    int rows = 0;
    for (Student().next(); errorCode() == NoError; Student().next()) ++rows;
    EXPECT_EQ(errorCode(), ErrNoRow) << lastError();
    EXPECT_EQ(rows, 100);
    EXPECT_EQ(source->connection(), connection + 1);
}

// The browse warns that it could not read the page and closes; the program
// goes on, and a browse opened once the server goes on shows the rows.
TEST_F(ServerStopTest, TheBrowseWarnsOfAPageReadTheServerDidNotAnswer) {
    const platform::testing::Ctl list{"?BROWSE:1"};
    platform::testing::Driver driver;
    int ended = 0;
    const auto openBrowse = [&] {
        driver.startStrand([&] {
            Brw_Students();
            ++ended;
        });
        driver.runUntilIdle();
        return driver.window("Browse the Student File");
    };
    platform::testing::TestWindow browse = openBrowse();
    ASSERT_TRUE(browse);

    testsupport::stopPrivateServer();
    const milliseconds took =
        timed([&] { ASSERT_TRUE(browse.press(list, platform::testing::Key::CtrlEnd)); });
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Record Retrieval Error");
    EXPECT_NE(driver.message().text.find("did not answer within 1 s"), std::string::npos)
        << driver.message().text;
    EXPECT_LT(took, Service + Margin);
    // Closing, the browse reads no more from the server that did not answer.
    EXPECT_LT(timed([&] { ASSERT_TRUE(driver.answer(BtnOK)); }), Service);
    EXPECT_EQ(ended, 1);
    resume();

    platform::testing::TestWindow again = openBrowse();
    ASSERT_TRUE(again);
    ASSERT_GT(again.rows(list), 0);
    EXPECT_EQ(std::stoi(again.row(list, 1).at(0)), 1);
}

// Opened while the server is stopped, the browse connects: the open of its
// file fails within the connect limit and says why, where it waited for the
// server for ever, and every window with it.
TEST_F(ServerStopTest, ABrowseOpenedWhileTheServerIsStoppedWarnsWithinTheConnectLimit) {
    platform::testing::Driver driver;
    testsupport::stopPrivateServer();
    const milliseconds took = timed([&] {
        driver.startStrand([] { Brw_Students(); });
        driver.runUntilIdle();
    });
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "File Access Error");
    // The driver's time-out, as expectConnectGivenUp() has it.
    EXPECT_NE(driver.message().text.find("(08"), std::string::npos) << driver.message().text;
    EXPECT_LT(took, Connect + Margin);
    // Answered, it ends the program, as an open that fails does.
}

// Change re-reads the highlighted row before the form opens, and the browse
// reads its page again once the form is left: it says what did not answer,
// as the form does, not that its view was left unopened.
TEST_F(ServerStopTest, ChangeInTheBrowseTellsThatTheServerDidNotAnswer) {
    platform::testing::Driver driver;
    int ended = 0;
    driver.startStrand([&] {
        Brw_Students();
        ++ended;
    });
    driver.runUntilIdle();
    platform::testing::TestWindow browse = driver.window("Browse the Student File");
    ASSERT_TRUE(browse);

    testsupport::stopPrivateServer();
    ASSERT_TRUE(browse.click("?CHANGE:2"));
    std::vector<platform::testing::MessageInfo> shown;
    for (int step = 0; step < 10 && ended == 0; ++step) {
        if (driver.messageOpen()) {
            shown.push_back(driver.message());
            ASSERT_TRUE(driver.answer(driver.message().defaultButton));
        } else if (platform::testing::TestWindow form =
                       driver.window("Changing a Student Record")) {
            ASSERT_TRUE(form.click("?CANCEL"));
        }
    }
    EXPECT_EQ(ended, 1);
    ASSERT_FALSE(shown.empty());
    // Each says the server did not answer: a statement given up at its limit,
    // or, once the pause before asking again is over (a loaded machine may
    // take that long between the steps), the driver's own connect time-out.
    for (const auto& m : shown) {
        SCOPED_TRACE(m.caption + ": " + m.text);
        EXPECT_TRUE(m.text.find("did not answer within 1 s") != std::string::npos ||
                    m.text.find("(08") != std::string::npos);
    }
    EXPECT_NE(shown.front().text.find("did not answer within 1 s"), std::string::npos);
    EXPECT_EQ(shown.back().caption, "Record Retrieval Error");
}

// While one window waits for the server, every other window answers: the
// viewer takes keys while the browse connects, and while the update form
// saves. The waiting windows take no input meanwhile, and carry on with the
// server's answer once it goes on. The limits are long, so that only the
// server's going on ends the waits.
TEST_F(ServerStopTest, AWaitForTheServerFreezesNoOtherWindow) {
    const std::string dir = testsupport::testDirectory() + "/viewer";
    std::filesystem::create_directories(dir);
    {
        std::ofstream file(dir + "/Tumbly.ASC");
        for (int n = 1; n <= 50; ++n) file << "line " << n << "\n";
    }
    std::filesystem::current_path(dir);
    odbc::setWaitLimits({seconds(60), seconds(60), seconds(60), AskAgainAfter});
    using platform::testing::Ctl;
    using platform::testing::TestWindow;
    platform::testing::Driver driver;
    driver.start(Main);
    TestWindow frame = driver.window("Application");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame.resize(1024, 768));
    ASSERT_TRUE(frame.click("?DataEntryForm"));
    ASSERT_TRUE(driver.window("Caption").click("?BUTTON10"));
    ASSERT_TRUE(driver.runUntil([&] { return !driver.window("Reading File"); }));
    TestWindow viewer = driver.window("View an ASCII File");
    ASSERT_TRUE(viewer);
    const Ctl lines{"?ASCIIBOX"};
    // The viewer's highlight moves a line down.
    const auto viewerAnswers = [&] {
        const int before = viewer.highlighted(lines);
        return viewer.keys("Down") && viewer.highlighted(lines) == before + 1;
    };
    const Ctl list{"?BROWSE:1"};
    driver.awaitCalls(false);
    const auto waitsForTheServer = [&] {
        return driver.runUntil([&] { return driver.callsInFlight() == 1; });
    };
    const auto returned = [&] {
        return driver.runUntil([&] { return driver.callsInFlight() == 0; });
    };

    // The browse's first read connects.
    testsupport::stopPrivateServer();
    ASSERT_TRUE(frame.click("?Students"));
    ASSERT_TRUE(waitsForTheServer());
    EXPECT_TRUE(viewerAnswers());
    EXPECT_EQ(driver.callsInFlight(), 1);
    testsupport::resumePrivateServer();
    ASSERT_TRUE(driver.runUntil([&] {
        const TestWindow browse = driver.window("Browse the Student File");
        return browse && browse.rows(list) > 0 && driver.callsInFlight() == 0;
    }));
    ASSERT_FALSE(driver.messageOpen()) << driver.message().text;
    TestWindow browse = driver.window("Browse the Student File");
    ASSERT_TRUE(browse.clickRow(list, 2));
    ASSERT_TRUE(returned());
    ASSERT_TRUE(browse.click("?CHANGE:2"));
    ASSERT_TRUE(driver.runUntil([&] { return bool(driver.window("Changing a Student Record")); }));
    ASSERT_TRUE(returned());
    TestWindow form = driver.window("Changing a Student Record");
    ASSERT_TRUE(form.type("?STU:ADDRESS", "Meanwhile"));

    testsupport::stopPrivateServer();
    ASSERT_TRUE(form.click("?OK"));
    ASSERT_TRUE(waitsForTheServer());
    EXPECT_TRUE(viewerAnswers());
    // The form is busy: keys go nowhere, the focus stays on OK and nothing is typed.
    const int focused = form.focus();
    ASSERT_TRUE(form.keys("Shift+Tab"));
    ASSERT_TRUE(form.typeText("zz"));
    EXPECT_EQ(form.focus(), focused);
    EXPECT_EQ(form.text("?STU:ADDRESS"), "Meanwhile");
    // The frame's menu is the frame's: its access key opens it from the busy form.
    ASSERT_TRUE(form.keys("Alt+F"));
    EXPECT_EQ(driver.barMenuOpen(), "&File");
    ASSERT_TRUE(driver.keys("Esc"));
    EXPECT_EQ(driver.barMenuOpen(), "");
    EXPECT_EQ(driver.callsInFlight(), 1);
    EXPECT_TRUE(form.isOpen());
    testsupport::resumePrivateServer();
    ASSERT_TRUE(driver.runUntil([&] { return !form.isOpen() && driver.callsInFlight() == 0; }));
    EXPECT_FALSE(driver.messageOpen()) << driver.message().text;
    EXPECT_EQ(address(*station, 2), "Meanwhile");
}

// The program ends while the browse waits for a page from a server that has
// stopped: the call is given up at once rather than at its limit, and nothing
// more waits on the server as the strands end.
TEST_F(ServerStopTest, ExitWhileAWindowWaitsForTheServerEndsAtOnce) {
    constexpr milliseconds Long{60000};
    odbc::setWaitLimits({Long, Long, Long, AskAgainAfter});
    platform::testing::Driver driver;
    driver.start(Main);
    platform::testing::TestWindow frame = driver.window("Application");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame.click("?Students"));
    platform::testing::TestWindow browse = driver.window("Browse the Student File");
    ASSERT_TRUE(browse);
    const platform::testing::Ctl list{"?BROWSE:1"};
    ASSERT_GT(browse.rows(list), 0);

    testsupport::stopPrivateServer();
    driver.awaitCalls(false);
    ASSERT_TRUE(browse.press(list, platform::testing::Key::CtrlEnd));
    ASSERT_TRUE(driver.runUntil([&] { return driver.callsInFlight() == 1; }));
    const milliseconds took = timed([&] {
        ASSERT_TRUE(frame.click("?Exit"));
        ASSERT_TRUE(driver.runUntil([&] { return driver.ended(); }));
    });
    EXPECT_EQ(driver.callsInFlight(), 0);
    EXPECT_LT(took, Long / 4);
}

}  // namespace

// A statement given up at its limit on a server that still answers is ended
// there too: left running, it would hold its locks and a connection for as
// long as it takes. A query streams on its own connection, a change runs on
// the table's; both are given up at the user's limit.
class GivenUpStatementTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testsupport::testSource() == "sqlite")
            GTEST_SKIP() << "an embedded database has no server to run on";
        // Only the free statements' limit is tried here: the table's own
        // statements, which make and fill the table, keep the usual 5 s, which
        // a loaded machine (the sanitizer's build) may need.
        odbc::setWaitLimits({Connect, milliseconds(5000), Free, AskAgainAfter});
        STUDENTS_USE_TEST_DATA_SOURCE();
        Student().create();
        ASSERT_EQ(errorCode(), NoError) << lastError();
        Student().open();
        ASSERT_EQ(errorCode(), NoError) << lastError();
        station.emplace();
        ASSERT_TRUE(station->insertStudent(1, "Surname1")) << station->error();
    }
    void TearDown() override { Student().close(); }

    // The slow statements the program left on the server. Only they count: the
    // program's other statements, such as the one that ends a session or
    // those of a connection made again, come and go while this looks.
    std::int64_t running() {
        return station->number(
            testsupport::testSource() == "postgres"
                ? "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                  "pid <> pg_backend_pid() AND state = 'active' AND query LIKE '%pg_sleep(300)%'"
                : "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND "
                  "ID <> CONNECTION_ID() AND COMMAND = 'Query' AND INFO LIKE '%BENCHMARK(%'");
    }

    std::optional<testsupport::Station> station;
};

TEST_F(GivenUpStatementTest, AStatementGivenUpIsEndedOnTheServer) {
    const bool postgres = testsupport::testSource() == "postgres";
    // Each would run for minutes; a MariaDB loop, unlike its SLEEP(), never
    // looks whether its client is still there.
    const std::string slow = postgres ? "(SELECT 1 FROM pg_sleep(300))"
                                      : "(SELECT BENCHMARK(1000000000000, MD5('x')) + 1)";
    for (const std::string& sql : std::vector<std::string>{
             "SELECT " + slow, "UPDATE STUDENT SET Sex = 'F' WHERE " + slow + " = 1"}) {
        SCOPED_TRACE(sql);
        expectGivenUp(timed([&] { Student().setSQL(sql); }), Free);
        // Ending it takes a connection of its own and the server's notice of
        // the end, which a loaded machine may be slow to give: a statement left
        // running would still be there after minutes.
        const auto deadline = steady_clock::now() + seconds(15);
        while (running() > 0 && steady_clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(50));
        EXPECT_EQ(running(), 0);
        std::this_thread::sleep_for(AskAgainAfter);
    }
    EXPECT_EQ(station->student(1).value()[5], std::optional<std::string>(""));
}

// A session is named with its server's run as well as its number, which
// another server (a standby since promoted, another node of a cluster, this
// one before it started again) gives to other stations' sessions: a name that
// another server gave ends nothing here and is not waited for, though this
// server has a session of that number; the true name still ends it.
TEST(SessionNameTest, ASessionThatAnotherServerNamedIsNeitherEndedNorWaitedFor) {
    if (testsupport::testSource() == "sqlite")
        GTEST_SKIP() << "an embedded database has no server to run on";
    STUDENTS_USE_TEST_DATA_SOURCE();
    odbc::DataSource station("Sample");
    odbc::DataSource other("Sample");
    ASSERT_TRUE(station.ensureConnected()) << lastError();
    ASSERT_TRUE(other.ensureConnected()) << lastError();
    const std::string session = station.session();
    const std::size_t server = session.find('@');
    ASSERT_NE(server, std::string::npos) << session;
    const auto alive = [&] { return bool(station.main().execute(station.dialect().aliveCheck)); };
    // Started long before: the first digit of the start changed.
    std::string startedAgain = session;
    char& start = startedAgain[session.find_last_of("@:") + 1];
    start = start == '9' ? '8' : char(start + 1);
    for (const std::string& elsewhere :
         {session.substr(0, server + 1) + "another server", startedAgain}) {
        SCOPED_TRACE(elsewhere);
        EXPECT_TRUE(other.sessionEnded(elsewhere)) << lastError();
        EXPECT_TRUE(alive());
    }
    EXPECT_TRUE(other.sessionEnded(session)) << lastError();
    EXPECT_FALSE(alive());
}
