#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "data/ri_update.h"
#include "data/student.h"
#include "dataentry/win_data_entry.h"
#include "platform/testing/driver.h"
#include "tests/data/recorded_messages.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

constexpr int Rows = 4;
constexpr int ChangesPerStation = 200;

// What one station did: the writes that landed on each row, and everything
// that went otherwise than the refusals the write path reports itself.
struct Outcome {
    std::array<int, Rows + 1> landed{};
    int refused = 0;
    int deleted = 0;  // and added again
    std::vector<std::string> faults;
};

using testsupport::address;
using testsupport::countIn;

bool refusedAsTheWritePathSays(const RecordedMessages& messages, std::size_t messagesBefore) {
    const auto& shown = messages.shown;
    if (shown.size() != messagesBefore + 1) return false;
    const std::string& caption = shown.back().caption;
    return caption == "Update Operation Error" || caption == "Delete Operation Error";
}

// Changes rows at random the way the update form does: re-read with change
// detection armed, add 1 to the count in the Address, write it back; one time
// in ten delete the row and add it again as it was.
Outcome runStation(unsigned seed, const RecordedMessages& messages) {
    Outcome out;
    std::mt19937 random(seed);
    Student().open();
    if (errorCode() != NoError) {
        out.faults.push_back("open: " + errorMessage());
        return out;
    }
    for (int i = 0; i < ChangesPerStation; ++i) {
        const int row = 1 + static_cast<int>(random() % Rows);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        Student().watch();
        Student().reget(std::to_string(row));
        const bool read = errorCode() == NoError;
        if (read && STU().Studnum != row) out.faults.push_back("re-read another row");
        const std::size_t before = messages.shown.size();
        if (random() % 10 == 0) {
            if (!read) continue;
            if (RIDeleteStudent() != 0) {
                if (!refusedAsTheWritePathSays(messages, before))
                    out.faults.push_back("delete failed");
                ++out.refused;
                continue;
            }
            // The buffer holds the row as the delete read it.
            Student().add();
            if (errorCode() != NoError) out.faults.push_back("add again: " + errorMessage());
            ++out.deleted;
            continue;
        }
        const int count = read ? countIn(row, STU().Address) : 0;
        if (read && count < 0)
            out.faults.push_back("row " + std::to_string(row) + " holds " + STU().Address.str());
        STU().Address = address(row, count + 1);
        if (RIUpdateStudent() == 0) {
            if (!read) out.faults.push_back("a write landed without a row read");
            ++out.landed[row];
        } else {
            if (!refusedAsTheWritePathSays(messages, before)) out.faults.push_back("change failed");
            ++out.refused;
        }
    }
    Student().close();
    return out;
}

// Every connection is made in a child, so that none is shared across a fork.
void inChildren(int count, const std::function<void(int)>& body) {
    std::vector<pid_t> children;
    for (int s = 0; s < count; ++s) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            body(s);
            std::fflush(nullptr);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

void save(const Outcome& out, const std::string& path) {
    std::ofstream file(path);
    for (int row = 1; row <= Rows; ++row) file << out.landed[row] << "\n";
    file << out.refused << " " << out.deleted << "\n";
    for (const std::string& fault : out.faults) file << fault << "\n";
}

Outcome load(const std::string& path) {
    Outcome out;
    std::ifstream file(path);
    if (!file) {
        out.faults.push_back("no report from " + path);
        return out;
    }
    for (int row = 1; row <= Rows; ++row) file >> out.landed[row];
    file >> out.refused >> out.deleted;
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) out.faults.push_back(line);
    return out;
}

// Several processes are several stations on one table. Every write lands or
// is refused with its warning; none lands on a row other than the one re-read;
// each row ends with the count of the writes that landed on it.
TEST(ConcurrentStations, EveryWriteLandsOnItsRowOrIsRefused) {
    STUDENTS_USE_TEST_DATA_SOURCE();
    // Each station's child has its own copy, with the messages it was shown.
    RecordedMessages messages;
    inChildren(1, [](int) {
        Student().create();
        testsupport::Station seeder;
        for (int row = 1; row <= Rows; ++row)
            seeder.insertStudent(row, "Shared", "", address(row, 0));
    });
    const int stations = testsupport::testSource() == "postgres" ? 4
                         : testsupport::onGaleraCluster()        ? 3
                                                                 : 2;
    const auto start = std::chrono::steady_clock::now();
    inChildren(stations, [&](int s) {
        testsupport::spreadStation(s);
        save(runStation(1000u + static_cast<unsigned>(s), messages),
             testsupport::testDirectory() + "/station" + std::to_string(s));
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::array<int, Rows + 1> landed{};
    int refused = 0, deleted = 0;
    for (int s = 0; s < stations; ++s) {
        const Outcome out = load(testsupport::testDirectory() + "/station" + std::to_string(s));
        for (const std::string& fault : out.faults)
            ADD_FAILURE() << "station " << s << ": " << fault;
        for (int row = 1; row <= Rows; ++row) landed[row] += out.landed[row];
        refused += out.refused;
        deleted += out.deleted;
    }
    testsupport::Station look;
    int total = 0;
    for (int row = 1; row <= Rows; ++row) {
        const auto stored = look.student(row);
        ASSERT_TRUE(stored) << "row " << row << " is gone";
        EXPECT_EQ(countIn(row, (*stored)[3].value_or("")), landed[row]) << "row " << row;
        total += landed[row];
    }
    EXPECT_EQ(look.count(), Rows);
    EXPECT_GT(total, 0);
    std::printf(
        "%d stations: %d changes landed, %d rows deleted and added again, %d refused, "
        "in %.2f s\n",
        stations, total, deleted, refused, seconds);
}

}  // namespace

namespace {

// The data-entry window's stations: students are told apart by their surname,
// which goes with them when another station renumbers them.
constexpr int WindowRows = 12;
constexpr int WindowActions = 120;

std::string identity(int id) {
    return "S" + std::to_string(id);
}

// What one process did, written to its report: counts, then the surnames it
// deleted, then what went wrong.
struct WindowOutcome {
    int changes = 0, deletes = 0, refused = 0, renumbered = 0, added = 0;
    int foundGone = 0;  // deletes by number that met no student: a window had deleted it
    std::vector<std::string> deleted;
    std::vector<std::string> faults;
};

void saveWindowOutcome(const WindowOutcome& out, const std::string& path) {
    std::ofstream file(path + ".part");
    file << out.changes << " " << out.deletes << " " << out.refused << " " << out.renumbered << " "
         << out.added << " " << out.foundGone << " " << out.deleted.size() << " "
         << out.faults.size() << "\n";
    for (const std::string& d : out.deleted) file << d << "\n";
    for (const std::string& f : out.faults) file << f << "\n";
    file.close();
    std::rename((path + ".part").c_str(), path.c_str());
}

WindowOutcome loadWindowOutcome(const std::string& path) {
    WindowOutcome out;
    std::ifstream file(path);
    std::size_t deleted = 0, faults = 0;
    if (!(file >> out.changes >> out.deletes >> out.refused >> out.renumbered >> out.added >>
          out.foundGone >> deleted >> faults)) {
        out.faults.push_back("no report from " + path);
        return out;
    }
    std::string line;
    std::getline(file, line);
    for (std::size_t i = 0; i < deleted && std::getline(file, line); ++i)
        out.deleted.push_back(line);
    while (std::getline(file, line)) out.faults.push_back(line);
    return out;
}

// Renumbers students at random, giving a student's number to another at
// once, deletes one now and then, and adds new students while there are
// fewer than at first, until every window's report is written.
WindowOutcome renumberStation(unsigned seed, int windows, const std::string& reports) {
    WindowOutcome out;
    std::mt19937 random(seed);
    testsupport::Station station;
    int nextId = WindowRows + 1;
    const auto done = [&] {
        for (int s = 1; s <= windows; ++s)
            if (!std::ifstream(reports + std::to_string(s))) return false;
        return true;
    };
    while (!done()) {
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 3000));
        const std::vector<testsupport::Row> rows = station.query("SELECT Studnum FROM STUDENT");
        if (rows.size() < WindowRows) {
            const std::int64_t fresh = station.number("SELECT MAX(Studnum) FROM STUDENT") + 1;
            if (station.insertStudent(static_cast<std::int32_t>(fresh), identity(nextId))) {
                ++nextId;
                ++out.added;
            }
        }
        if (rows.size() < 2) continue;
        const std::string a = *rows[random() % rows.size()][0];
        const std::string b = *rows[random() % rows.size()][0];
        if (a == b) continue;
        if (random() % 8 == 0) {
            // A window may delete the student between the look and the delete:
            // only a delete that found it deleted it.
            const std::vector<testsupport::Row> who =
                station.query("SELECT Surname FROM STUDENT WHERE Studnum = " + a);
            if (who.empty() || !station.exec("DELETE FROM STUDENT WHERE Studnum = " + a +
                                             " AND Surname = '" + *who[0][0] + "'"))
                continue;
            if (station.rowsChanged() == 1)
                out.deleted.push_back(*who[0][0]);
            else
                ++out.foundGone;
            continue;
        }
        // a moves out of the way and b takes its number, in one transaction.
        if (!station.begin()) continue;
        const std::int64_t fresh = station.number("SELECT MAX(Studnum) FROM STUDENT") + 1;
        const bool moved =
            station.exec("UPDATE STUDENT SET Studnum = " + std::to_string(fresh) +
                         " WHERE Studnum = " + a) &&
            station.exec("UPDATE STUDENT SET Studnum = " + a + " WHERE Studnum = " + b);
        if (station.end(moved) && moved) ++out.renumbered;
    }
    return out;
}

// Walks the window's list, then changes the shown student's address to a
// text that names it, or deletes it, each through the window's buttons, and
// looks from its own connection at where the write landed.
WindowOutcome windowStation(unsigned seed, int number) {
    WindowOutcome out;
    std::mt19937 random(seed);
    RecordedMessages messages;
    platform::testing::Driver driver;
    testsupport::Station look;
    driver.startStrand(Win_DataEntry);
    platform::testing::TestWindow w = driver.window("Caption");
    if (!w) {
        out.faults.push_back("no window");
        return out;
    }
    const auto fault = [&](const std::string& what) { out.faults.push_back(what); };
    // Input that went nowhere ends the station, told where.
    const auto landed = [&](bool done, const std::string& what) {
        if (!done) fault(what + " went nowhere");
        return done;
    };
    for (int i = 0; i < WindowActions; ++i) {
        if (random() % 4 == 0) {
            // A fresh list: S&QL, then Exec Sql runs the statement in the box.
            if (!landed(w.click("?SQL"), "S&QL") || !landed(w.click("?EXECSQL"), "Exec Sql"))
                return out;
        }
        for (unsigned steps = random() % 4; steps > 0; --steps)
            if (!landed(w.click("?NEXT"), "Next")) return out;
        const std::string chosen = w.text("?STU:SURNAME");
        if (chosen.empty()) continue;
        const bool change = random() % 10 != 0;
        const std::size_t armed = messages.shown.size();
        const std::string tag = chosen + ":" + std::to_string(number) + "." + std::to_string(i);
        if (change) {
            if (!landed(w.click("?CHANGE"), "Change") ||
                !landed(w.type("?STU:ADDRESS", tag), "typing the Address") ||
                !landed(w.press("?STU:ADDRESS", platform::testing::Key::Tab), "Tab"))
                return out;
        } else if (!landed(w.click("?DELETE"), "Delete")) {
            return out;
        }
        if (!landed(w.click("?SAVE"), "Save")) return out;
        bool refused = false;
        for (std::size_t m = armed; m < messages.shown.size(); ++m) {
            const std::string& caption = messages.shown[m].caption;
            if (caption == "Process PUT Error" || caption == "Process DELETE Error")
                refused = true;
            else if (caption != " OH MY GOD")
                fault("message " + caption + ": " + messages.shown[m].text);
        }
        // S&QL is a way out of an action still armed.
        if (w.visible("?SAVE") && !landed(w.click("?SQL"), "S&QL")) return out;
        if (refused) {
            ++out.refused;
            continue;
        }
        if (change) {
            ++out.changes;
            // Found elsewhere, unless written over since by another station.
            for (const testsupport::Row& row :
                 look.query("SELECT Surname FROM STUDENT WHERE Address = '" + tag + "'"))
                if (row[0] != chosen) fault(tag + " landed on " + row[0].value_or("NULL"));
        } else {
            ++out.deletes;
            out.deleted.push_back(chosen);
            if (look.number("SELECT COUNT(*) FROM STUDENT WHERE Surname = '" + chosen + "'") != 0)
                fault("deleting " + chosen + " deleted another student");
        }
    }
    landed(w.click("?EXIT"), "Exit");
    return out;
}

// Processes change and delete students through the data-entry window's
// actions while another renumbers and deletes them: every write lands on the
// student that Change or Delete re-read, or is refused; no student goes
// that nobody deleted; every address names its own student.
TEST(ConcurrentStations, DataEntryWritesLandOnTheStudentReReadOrNowhere) {
    STUDENTS_USE_TEST_DATA_SOURCE();
    inChildren(1, [](int) {
        Student().create();
        testsupport::Station seeder;
        for (int row = 1; row <= WindowRows; ++row) seeder.insertStudent(row, identity(row));
    });
    const int windows = 2;
    const std::string reports = testsupport::testDirectory() + "/window";
    const auto start = std::chrono::steady_clock::now();
    inChildren(windows + 1, [&](int s) {
        testsupport::spreadStation(s);
        const WindowOutcome out = s == 0 ? renumberStation(2000u, windows, reports)
                                         : windowStation(3000u + static_cast<unsigned>(s), s);
        saveWindowOutcome(out, reports + std::to_string(s));
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    WindowOutcome total;
    std::set<std::string> deleted;
    for (int s = 0; s <= windows; ++s) {
        const WindowOutcome out = loadWindowOutcome(reports + std::to_string(s));
        for (const std::string& f : out.faults) ADD_FAILURE() << "station " << s << ": " << f;
        for (const std::string& d : out.deleted)
            EXPECT_TRUE(deleted.insert(d).second) << d << " deleted twice";
        total.changes += out.changes;
        total.deletes += out.deletes;
        total.refused += out.refused;
        total.renumbered += out.renumbered;
        total.added += out.added;
        total.foundGone += out.foundGone;
    }
    testsupport::Station look;
    std::set<std::string> present;
    for (const testsupport::Row& row : look.query("SELECT Surname, Address FROM STUDENT")) {
        const std::string surname = row[0].value_or("");
        present.insert(surname);
        const std::string address = row[1].value_or("");
        EXPECT_TRUE(address.empty() || address.rfind(surname + ":", 0) == 0)
            << surname << " holds " << address;
    }
    for (int id = 1; id <= WindowRows + total.added; ++id) {
        const std::string who = identity(id);
        EXPECT_TRUE(present.count(who) || deleted.count(who))
            << who << " is gone, and nobody deleted it";
    }
    EXPECT_EQ(present.size() + deleted.size(), static_cast<std::size_t>(WindowRows + total.added));
    EXPECT_GT(total.changes, 0);
    EXPECT_GT(total.refused, 0);
    EXPECT_GT(total.renumbered, 0);
    std::printf(
        "%d windows beside a renumbering station, %d students at first and %d added: %d changes "
        "and %d deletes landed, %d refused; %d renumberings, %zu students deleted in all (%d "
        "deletes by number found the student gone), %zu left, in %.2f s\n",
        windows, WindowRows, total.added, total.changes, total.deletes, total.refused,
        total.renumbered, deleted.size(), total.foundGone, present.size(), seconds);
}

}  // namespace
