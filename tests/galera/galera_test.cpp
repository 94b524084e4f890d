#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "platform/tables/table.h"
#include "platform/testing/driver.h"
#include "tests/support/test_support.h"
#include "tests/support/window_steps.h"

using platform::testing::Driver;
using platform::testing::TestWindow;

namespace {

// The program as its user starts it, on a node of the cluster.
class GaleraStation {
public:
    GaleraStation() {
        driver.start(Main);
        frame = driver.window("Application");
        if (frame) resized = frame.resize(1024, 768);
    }
    bool ready() const { return frame && resized; }

    std::vector<std::string> answerMessages() { return testsupport::answerMessages(driver); }
    void typeAddressInTheForm(int row, const std::string& text) {
        testsupport::typeAddressInTheForm(driver, frame, browse, form, row, text);
    }

    Driver driver;
    TestWindow frame, browse, form;

private:
    bool resized = false;
};

class GaleraTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::useGaleraCluster())
            GTEST_SKIP() << "no Galera cluster could start: " << testsupport::clusterUnavailable();
    }
};

// Both stations' statements succeed, each on its own node; the other
// station's commit is certified first, and the program's is refused at its
// commit: changed by another station, with what was typed still in the form.
TEST_F(GaleraTest, ACommitThatLosesCertificationIsAChangeByAnotherStation) {
    GaleraStation program;  // on node 1
    ASSERT_TRUE(program.ready());
    ASSERT_TRUE(program.frame.click("?AddHundredStudents"));
    ASSERT_EQ(program.answerMessages(), std::vector<std::string>{});
    program.typeAddressInTheForm(3, "Mine");
    if (HasFatalFailure()) return;

    testsupport::Station other(testsupport::galeraNodeConnection(2));
    const std::int64_t conflictsBefore = testsupport::conflictsOnNode(1);
    bool committedFirst = false;
    platform::observeStatements([&](const std::string& sql) {
        if (committedFirst || sql != "COMMIT") return;
        committedFirst = other.exec("UPDATE STUDENT SET Address = 'Theirs' WHERE Studnum = 3");
    });
    ASSERT_TRUE(program.form.click("?OK"));
    platform::observeStatements({});
    ASSERT_TRUE(committedFirst) << other.error();

    ASSERT_TRUE(program.driver.messageOpen());
    EXPECT_EQ(program.driver.message().caption, "Update Operation Error");
    EXPECT_EQ(program.driver.message().text, "This record was changed by another station.");
    ASSERT_TRUE(program.driver.answer(platform::BtnOK));
    ASSERT_TRUE(program.driver.messageOpen());
    EXPECT_EQ(program.driver.message().caption, "Record Update Error");
    ASSERT_TRUE(program.driver.answer(platform::BtnCancel));
    EXPECT_TRUE(program.form.isOpen());
    EXPECT_EQ(program.form.text("?STU:ADDRESS"), "Mine");
    EXPECT_GT(testsupport::conflictsOnNode(1), conflictsBefore)
        << "refused otherwise than at certification";
    // Read on the program's node, which waits for the other's commit.
    testsupport::Station look;
    const auto row = look.student(3);
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)[3], "Theirs");
}

// Add 100 Students meets a number another node added meanwhile, whose
// commit came first: that number is skipped, the batch goes on, and no
// message is shown.
TEST_F(GaleraTest, AddHundredStudentsSkipsANumberAnotherNodeAddedMeanwhile) {
    GaleraStation program;
    ASSERT_TRUE(program.ready());
    testsupport::Station other(testsupport::galeraNodeConnection(3));
    bool added = false;
    platform::observeStatements([&](const std::string& sql) {
        if (added || sql.rfind("INSERT", 0) != 0) return;
        added = other.insertStudent(1, "Theirs");
    });
    ASSERT_TRUE(program.frame.click("?AddHundredStudents"));
    platform::observeStatements({});
    ASSERT_TRUE(added) << other.error();
    EXPECT_EQ(program.answerMessages(), std::vector<std::string>{});
    testsupport::Station look;
    EXPECT_EQ(look.count(), 100);
    EXPECT_EQ(look.number("SELECT MAX(Studnum) FROM STUDENT"), 100);
    const auto first = look.student(1);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[1], "Theirs");
}

// Runs the body in a process of its own, as a station started afresh with
// "Sample" pointed at the node; its failures are its exit status.
void asStationOn(int node, const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only its own: the parent's failures came with the fork.
        const ::testing::TestResult& result =
            *::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result.total_part_count();
        testsupport::useGaleraNode(node);
        body();
        bool failed = false;
        for (int i = before; i < result.total_part_count(); ++i)
            failed = failed || result.GetTestPartResult(i).failed();
        std::fflush(nullptr);
        _exit(failed ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the station on node " << node << " failed (" << status << ")";
}

// A node fails as the update form's write goes out: the station reports it,
// and every try again while the node is gone; started again on a node that
// survived, it finds what was committed before the failure and carries on.
TEST_F(GaleraTest, StationsOfAFailedNodeCarryOnFromASurvivingOne) {
    asStationOn(2, [] {
        GaleraStation program;
        ASSERT_TRUE(program.ready());
        ASSERT_TRUE(program.frame.click("?AddHundredStudents"));
        ASSERT_EQ(program.answerMessages(), std::vector<std::string>{});
        program.typeAddressInTheForm(3, "Formed");
        if (::testing::Test::HasFatalFailure()) return;
        bool failed = false;
        platform::observeStatements([&](const std::string& sql) {
            if (failed || sql.rfind("UPDATE", 0) != 0) return;
            failed = true;
            testsupport::killGaleraNode(2);
        });
        ASSERT_TRUE(program.form.click("?OK"));
        platform::observeStatements({});
        ASSERT_TRUE(failed);
        ASSERT_TRUE(program.driver.messageOpen());
        EXPECT_EQ(program.driver.message().caption, "Update Operation Error");
        ASSERT_TRUE(program.driver.answer(platform::BtnOK));
        ASSERT_TRUE(program.driver.messageOpen());
        EXPECT_EQ(program.driver.message().caption, "Record Update Error");
        // Saved again, it fails again while its node is gone: no transaction
        // can begin.
        ASSERT_TRUE(program.driver.answer(platform::BtnYes));
        ASSERT_TRUE(program.driver.messageOpen());
        EXPECT_EQ(program.driver.message().caption, "Transaction Framing Error");
        ASSERT_TRUE(program.driver.answer(platform::BtnOK));
        ASSERT_TRUE(program.driver.messageOpen());
        EXPECT_EQ(program.driver.message().caption, "Record Update Error");
        ASSERT_TRUE(program.driver.answer(platform::BtnNo));
        EXPECT_FALSE(program.form.isOpen());
        ASSERT_TRUE(program.frame.click("?AddHundredStudents"));
        const std::vector<std::string> seen = program.answerMessages();
        ASSERT_FALSE(seen.empty()) << "Add 100 Students went on without its node";
        // Its first read, of the highest number, finds no server.
        EXPECT_EQ(seen.front().rfind("Record Retrieval Error", 0), 0u) << seen.front();
    });
    asStationOn(3, [] {
        GaleraStation program;
        ASSERT_TRUE(program.ready());
        testsupport::Station look;
        EXPECT_EQ(look.count(), 100);
        const auto row = look.student(3);
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)[3], "Address No:0003") << "the write in flight landed";
        program.typeAddressInTheForm(3, "Formed");
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(program.form.click("?OK"));
        EXPECT_EQ(program.answerMessages(), std::vector<std::string>{});
        EXPECT_FALSE(program.form.isOpen());
        ASSERT_TRUE(program.frame.click("?AddHundredStudents"));
        EXPECT_EQ(program.answerMessages(), std::vector<std::string>{});
        EXPECT_EQ(look.count(), 200);
        EXPECT_EQ(look.student(3).value_or(testsupport::Row(4))[3], "Formed");
    });
}

}  // namespace
