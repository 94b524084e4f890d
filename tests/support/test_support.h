#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the data and procedure tests share: a data source "Sample" of their own
// for the source named by STUDENTS_TEST_SOURCE, and a second connection that
// looks at it from outside the program.
namespace testsupport {

// Call first in every test, before any ODBC call. Defines "Sample" for the
// source under test in a temporary directory (once per process) and, on
// later calls, drops what earlier tests of the process left in it. False
// when the source is not available (a server source without its server).
bool useTestDataSource();
// "sqlite", "postgres" or "mariadb" (also for "galera", a cluster of MariaDB nodes).
std::string testSource();
// The directory that holds the test's ODBC set-up and files.
std::string testDirectory();

// A benchmark's data source, kept between runs: the SQLite file <name>.db in
// the directory or, with a database named, that database on the test server
// of `server`, "postgres" or "mariadb" (made when missing). Options are
// further lines of its DSN ("Key = value\n").
struct BenchSource {
    std::string name;
    std::string database;
    std::string options;
    std::string server = "postgres";
};
// Defines the sources, set up as "Sample" is, in the directory's ODBC set-up.
// Call before any ODBC call: unixODBC reads its set-up once per process.
void useBenchDataSources(const std::string& directory, const std::vector<BenchSource>& sources);
// Whether a PostgreSQL test server is given (STUDENTS_TEST_PG_PORT).
bool testServerGiven();
// Whether a MariaDB test server is given (STUDENTS_TEST_MARIADB_PORT).
bool mariadbServerGiven();
// The Address that stations changing a row in turn write: the row's number
// and how many changes of it landed, so that a change that lands on another
// row shows; countIn gives the count, -1 when the text names another row.
std::string address(int row, int count);
int countIn(int row, const std::string& address);

// What a benchmark runs on: "sqlite", then "postgres" and "mariadb" where
// their servers are given (saying so on standard error when one is not).
std::vector<std::string> benchSources();

// Points "Sample" at a server that does not answer; call before the program's
// first connection in the process (unixODBC reads its set-up once).
void useUnreachableDataSource();
// Points "Sample" at the SQLite driver with this Database line (none when
// nullopt), as useUnreachableDataSource() does.
void useSqliteDataSource(const std::optional<std::string>& database);

// A server of this process's own for the source under test (PostgreSQL or
// MariaDB), for tests that stop it (the shared one serves every test at
// once): started on the first call, which
// points "Sample" at it as useTestDataSource() does; later calls drop what
// earlier tests left. Gone when the process ends. False when none can start.
// A MariaDB server takes the options given after those of the shared one,
// which they override.
bool usePrivateServer(const std::string& serverOptions = {});
// Every process of the private server stops (SIGSTOP) or goes on (SIGCONT):
// stopped, it answers nothing, while its kernel still accepts connections and
// acknowledges what is sent. The stop returns once every thread has stopped.
void stopPrivateServer();
void resumePrivateServer();

// A PostgreSQL primary (127.0.0.1) with a synchronous standby (127.0.0.2) of
// this process's own, on one port: "Sample" lists both servers and connects
// to the one that takes writes. Started on the first call, and again after a
// failover, so that each caller begins on a pair; later calls drop what
// earlier ones left. Gone when the process ends. False when none can start
// (why in pairUnavailable()).
bool usePostgresPair();
std::string pairUnavailable();
// The primary stops at once, as its machine would fail (-m immediate).
void killPairPrimary();
// The standby becomes the primary, once it takes writes.
void promotePairStandby();
// Every process of the standby stops (SIGSTOP) or goes on: stopped, it
// confirms nothing, and a commit on the primary waits for it.
void pausePairStandby();
void resumePairStandby();

// A MariaDB Galera cluster of three nodes of this process's own on
// loopback: "Sample" is node 1 (nodes are counted from 1). Started on the
// first call; later calls drop what earlier ones left, and start it again
// once a node has been killed. Gone when the process ends. False when none
// can start (why in clusterUnavailable()). For the source "galera" (a
// MariaDB one: testSource() says "mariadb"), useTestDataSource() calls it.
bool useGaleraCluster();
std::string clusterUnavailable();
// Points "Sample" at the node (a data source a node, as a station would
// have). Only before the process's first connection: unixODBC reads its
// set-up once; a station moved to another node is a process started again.
void useGaleraNode(int node);
// Whether the source under test is such a cluster.
bool onGaleraCluster();
// Station number s of a test among several: on a cluster, "Sample" goes to
// node 1 + s % 3; elsewhere nothing changes.
void spreadStation(int s);
// A connection string for a Station on the node, wherever "Sample" points.
std::string galeraNodeConnection(int node);
// The transactions the node has refused for a conflict since it started:
// its certification failures and its aborts for another node's write.
std::int64_t conflictsOnNode(int node);
// The node stops at once, as its machine would fail (SIGKILL).
void killGaleraNode(int node);

// A row of STUDENT as text columns, NULL as nullopt.
using Row = std::vector<std::optional<std::string>>;

// A connection of its own: another station, or a look from outside.
class Station {
public:
    // On "Sample", or by another connection string (a node of a cluster).
    explicit Station(const std::string& connection = "DSN=Sample;");
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Runs a statement; false with the driver's message in error().
    bool exec(const std::string& sql);
    // The rows the last statement that exec() ran changed; -1 when it failed.
    std::int64_t rowsChanged() const;
    // A transaction of this station's own: what it writes stays locked until it ends.
    bool begin();
    bool end(bool commit);
    // All rows of a query, every column as text.
    std::vector<Row> query(const std::string& sql);
    // The first column of the first row as a number (0 when none or NULL).
    std::int64_t number(const std::string& sql);
    std::int64_t count(const std::string& table = "STUDENT");
    std::optional<Row> student(std::int32_t studnum);
    bool insertStudent(std::int32_t studnum, const std::string& surname,
                       const std::string& initials = "", const std::string& address = "",
                       const std::string& birthdate = "", const std::string& sex = "");
    // Ends the other connections to the test's database, as a server's
    // restart or its timeout of idle sessions would; how many it ended. It
    // returns once the server has closed them, as this process's ends of
    // them show.
    std::int64_t endOtherConnections();
    const std::string& error() const { return error_; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

// Rows that another client stores and the program's fields cannot hold as
// they are: NULLs and trailing blanks (student 1); a surname of 100 and an
// address of 1000 characters (2), in columns widened for them on a server;
// on SQLite, which keeps any bytes, a surname that is not UTF-8 (3). Their
// numbers, in order.
std::vector<std::int32_t> storeRowsBeyondTheFields(Station& station);

// Ways to break the table for the open check.
void dropTable(const std::string& table = "STUDENT");
void dropIndex(const std::string& index);
void createStudentTableWithout(const std::string& column);
// Stores students by number and surname as another program may, with
// numbers beyond 32 bits: on the servers the Studnum column is made 64-bit
// first (SQLite keeps any integer as it is).
void storeWideStudents(const std::vector<std::pair<std::int64_t, std::string>>& students);

}  // namespace testsupport

// Use the test data source or skip the test when it is not available.
#define STUDENTS_USE_TEST_DATA_SOURCE()                                   \
    do {                                                                  \
        if (!::testsupport::useTestDataSource())                          \
            GTEST_SKIP() << "data source " << ::testsupport::testSource() \
                         << " not available (no server started)";         \
    } while (0)
