#include "data/ensure_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "data/student.h"
#include "tests/data/recorded_messages.h"
#include "tests/support/test_support.h"

using namespace platform;
using testsupport::Station;

namespace {

class EnsureOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        STUDENTS_USE_TEST_DATA_SOURCE();
    }
    void TearDown() override { Student().close(); }
    RecordedMessages messages;
};

TEST_F(EnsureOpenTest, MissingTableIsCreatedSilently) {
    EnsureOpen(Student(), 1);
    EXPECT_TRUE(Student().isOpen());
    EXPECT_TRUE(messages.shown.empty());
    Station other;
    EXPECT_EQ(other.count(), 0) << other.error();
    EXPECT_TRUE(other.error().empty()) << other.error();

    // Already open (52) counts as success.
    EnsureOpen(Student(), 1);
    EXPECT_TRUE(Student().isOpen());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(EnsureOpenTest, MissingIndexIsRebuiltOnYes) {
    Student().create();
    ASSERT_EQ(errorCode(), NoError);
    testsupport::dropIndex("STUDENT_StudentNames");
    messages.answers.push_back(BtnYes);
    EnsureOpen(Student(), 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Invalid Key");
    EXPECT_EQ(messages.shown[0].text,
              "STUDENT key file is invalid.  Do you want to rebuild the key?");
    EXPECT_TRUE(Student().isOpen());

    Student().close();
    Student().open();
    EXPECT_EQ(errorCode(), NoError);
}

TEST_F(EnsureOpenTest, MissingIndexAnsweredNoEndsTheProgram) {
    EXPECT_EXIT(
        {
            Student().create();
            testsupport::dropIndex("STUDENT_StudentNames");
            messages.answers.push_back(BtnNo);
            EnsureOpen(Student(), 1);
        },
        ::testing::ExitedWithCode(0),
        "MESSAGE Invalid Key: STUDENT key file is invalid.*\nHALT Invalid Key!");
}

TEST_F(EnsureOpenTest, MissingColumnEndsTheProgramWithWarning1) {
    EXPECT_EXIT(
        {
            testsupport::createStudentTableWithout("Birthdate");
            EnsureOpen(Student(), 1);
        },
        ::testing::ExitedWithCode(0),
        "MESSAGE Invalid File: Error: \\(.*\\(47\\)\\) accessing STUDENT.  Press OK to end this "
        "application.\nHALT Invalid File!");
}

TEST_F(EnsureOpenTest, UnreachableDataSourceEndsTheProgramWithWarning30) {
    EXPECT_EXIT(
        {
            testsupport::useUnreachableDataSource();
            EnsureOpen(Student(), 1);
        },
        ::testing::ExitedWithCode(0),
        // The driver's text, cut at 150 characters, and its code.
        "MESSAGE File Access Error: File \\(STUDENT\\) could not be opened.  Error: .+\nHALT Disk "
        "Error");
}

TEST_F(EnsureOpenTest, MissingTableWithoutCreationEndsTheProgram) {
    EXPECT_EXIT(EnsureOpen(Student()), ::testing::ExitedWithCode(0),
                "MESSAGE File Access Error: File \\(STUDENT\\) could not be opened.  Error: "
                ".*\\(2\\)\\.\nHALT Disk Error");
    EXPECT_EXIT(EnsureOpen(Student(), 0), ::testing::ExitedWithCode(0),
                "MESSAGE File Creation Error: .*creating STUDENT.*\nHALT File Creation Error!");
}

TEST_F(EnsureOpenTest, FailedCreationEndsTheProgramWithWarning4) {
    EXPECT_EXIT(
        {
            // An index of that name elsewhere: the table is made, its index is
            // not. MariaDB names indexes per table: there a view of the table's
            // name, which the open check does not take for it, fails the table.
            Station other;
            if (testsupport::testSource() == "mariadb") {
                other.exec("CREATE VIEW STUDENT AS SELECT 1 AS Studnum");
            } else {
                other.exec("CREATE TABLE OTHER (Surname VARCHAR(20), Initials VARCHAR(6))");
                other.exec("CREATE INDEX STUDENT_StudentNames ON OTHER (Surname, Initials)");
            }
            EnsureOpen(Student(), 1);
        },
        ::testing::ExitedWithCode(0),
        "MESSAGE File Creation Error: Error: \\(.+\\) creating STUDENT.  Press OK to end this "
        "application.\nHALT File Creation Error!");
}

// The open reports what failed: the database file cannot be read at all. The
// driver's catalog calls list no tables then, which is no missing table.
class EmbeddedOpenFailure : public EnsureOpenTest {
protected:
    void SetUp() override {
        EnsureOpenTest::SetUp();
        if (IsSkipped()) return;
        if (testsupport::testSource() != "sqlite") GTEST_SKIP() << "a database file of SQLite's";
        file = testsupport::testDirectory() + "/sample.db";
    }
    std::string file;
};

// The directory of the database as one this process cannot write to, so that
// the journal's files beside the database cannot be made. As root, whom no
// mode stops, the process goes on as nobody, who must still reach the
// directory through the tests' private one that holds it.
void cannotWrite(const std::string& directory) {
    chmod(directory.c_str(), 0555);
    if (geteuid() != 0) return;
    chmod(std::filesystem::path(directory).parent_path().c_str(), 0711);
    if (setgid(65534) != 0 || setuid(65534) != 0) std::exit(3);
}

TEST_F(EmbeddedOpenFailure, AFileThatIsNoDatabaseIsReportedAsIs) {
    EXPECT_EXIT(
        {
            std::mt19937 random(2718);
            std::ofstream out(file, std::ios::binary);
            for (int i = 0; i < 8192; ++i) out.put(static_cast<char>(random()));
            out.close();
            EnsureOpen(Student(), 1);
        },
        ::testing::ExitedWithCode(0),
        "MESSAGE File Access Error: File \\(STUDENT\\) could not be opened.  Error: file is not a "
        "database.*\nHALT Disk Error");
}

TEST_F(EmbeddedOpenFailure, ADirectoryThatCannotBeWrittenIsReportedAsIs) {
    // Made and left by another station, as a first start would.
    testsupport::createStudentTableWithout("");
    EXPECT_EXIT(
        {
            cannotWrite(testsupport::testDirectory());
            EnsureOpen(Student(), 1);
        },
        ::testing::ExitedWithCode(0),
        "MESSAGE File Access Error: File \\(STUDENT\\) could not be opened.  Error: attempt to "
        "write a readonly database.*\nHALT Disk Error");
}

// A data source that names no database file would keep what is written in a
// database of its connection alone, gone at the next one: it is refused, and
// the warning names the cause.
TEST_F(EmbeddedOpenFailure, ADataSourceWithoutADatabaseFileIsRefused) {
    for (const std::optional<std::string>& database :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(":memory:")}) {
        SCOPED_TRACE(database.value_or("(none)"));
        EXPECT_EXIT(
            {
                testsupport::useSqliteDataSource(database);
                EnsureOpen(Student(), 1);
            },
            ::testing::ExitedWithCode(0),
            "MESSAGE File Access Error: File \\(STUDENT\\) could not be opened.  Error: The data "
            "source Sample names no database file \\(its Database is missing or empty\\).*\nHALT "
            "Disk Error");
    }
}

}  // namespace

namespace {

// A server that tells table names apart by case (MariaDB's default on Linux)
// would find no "Student" in the statements the windows run on a table made
// as STUDENT: the open check names the setting to make instead.
TEST(EnsureOpenOnMariadb, ServerThatKeepsTheCaseOfTableNamesEndsTheProgramNamingTheSetting) {
    if (testsupport::testSource() != "mariadb") GTEST_SKIP() << "a setting of MariaDB servers";
    // Forked here, where the server of the test's own already runs.
    GTEST_FLAG_SET(death_test_style, "fast");
    if (!testsupport::usePrivateServer("--lower-case-table-names=0"))
        GTEST_SKIP() << "no MariaDB server of the test's own could start (mariadb-server)";
    RecordedMessages messages;
    EXPECT_EXIT(EnsureOpen(Student(), 1), ::testing::ExitedWithCode(0),
                "MESSAGE File Access Error: File \\(STUDENT\\) could not be opened\\.  Error: The "
                "server folds no table names to lower case: set lower_case_table_names = 1 in "
                "its configuration \\(92\\)\\.\nHALT Disk Error");
}

}  // namespace
