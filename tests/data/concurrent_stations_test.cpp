#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "data/ri_update.h"
#include "data/student.h"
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

std::string address(int row, int count) {
    return std::to_string(row) + ":" + std::to_string(count);
}

// The count a row's Address holds, -1 when it names another row.
int countIn(int row, const std::string& address) {
    const std::string prefix = std::to_string(row) + ":";
    if (address.rfind(prefix, 0) != 0) return -1;
    return std::stoi(address.substr(prefix.size()));
}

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
    // Every connection is made in a child, so that none is shared across a fork.
    const auto inChildren = [](int count, const std::function<void(int)>& body) {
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
    };
    inChildren(1, [](int) {
        Student().create();
        testsupport::Station seeder;
        for (int row = 1; row <= Rows; ++row)
            seeder.insertStudent(row, "Shared", "", address(row, 0));
    });
    const int stations = testsupport::testSource() == "postgres" ? 4 : 2;
    const auto start = std::chrono::steady_clock::now();
    inChildren(stations, [&](int s) {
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
