/*
 * Gives the tests a data source to open and connections of their own to look at it from outside.
 * STUDENTS_TEST_SOURCE picks the kind of database; a set-up call finds or starts the server,
 * writes the ODBC files into a directory and points unixODBC at them through the environment, so
 * it has to come before the program connects. The set-up lives in function-local statics shared by
 * the process, and a repeated call normally drops the table and reuses the rest. Owners of servers
 * and directories note their process number, so that a forked child tears nothing down.
 */
#include "tests/support/test_support.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/tables/odbc_api.h"

namespace testsupport {

namespace {

using platform::odbc::Cell;
using platform::odbc::CellType;

// Every directory the tests make lies in one of the test process's own, made
// as it starts and removed as it ends. Its children, forked or started anew
// (death tests), make theirs inside it, so that one that ends at once,
// without its destructors, leaves nothing behind.
class Root {
public:
    // Taking over an inherited directory leaves owner_ at 0, which no process has as its own
    // number, so the destructor then removes nothing.
    Root() {
        const char* inherited = std::getenv(Variable);
        if (inherited && std::filesystem::is_directory(inherited)) {
            path_ = inherited;
            return;
        }
        // mkdtemp replaces the six X in place, so the string must be writable and holds the real
        // name afterwards.
        std::string pattern = "/tmp/students-test.XXXXXX";
        // A failure leaves path_ empty instead of throwing during static initialisation;
        // makeDirectory reports it once a test needs a directory.
        if (!mkdtemp(pattern.data())) return;
        path_ = pattern;
        owner_ = getpid();
        // Programs started later inherit the variable and take the branch above.
        setenv(Variable, path_.c_str(), 1);
        // What the program remembers for its user (the frame's place) stays
        // here too, and so does the toolkit's runtime directory (private, as
        // made).
        setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    // A forked child has a copy of owner_ holding its parent's number; the comparison fails there
    // and the directory stays for the parent.
    ~Root() {
        if (owner_ != getpid()) return;
        namespace fs = std::filesystem;
        // The overloads that take an error code are used throughout, since an exception leaving a
        // destructor would end the process. Permissions are added to a folder before the iterator
        // steps into it, so that a closed one can be read by then.
        std::error_code ignored;
        // A test may have left a folder it could not write to (one that
        // stands for a read-only directory): what it holds goes all the same.
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    const std::string& path() const { return path_; }

private:
    static constexpr const char* Variable = "STUDENTS_TEST_ROOT";
    std::string path_;
    // The process that made the directory, or 0 where it was inherited or could not be made.
    pid_t owner_ = 0;
};

// Statics are destroyed in the reverse of the order they were made. The root is made at start, so
// a server object first used in a test is gone, its server stopped, before the directory is
// removed.
Root& root() {
    static Root r;
    return r;
}
// Made before any test runs, so that every child finds it.
[[maybe_unused]] const Root& rootAtStart = root();

// done says that a set-up was tried, available that it gave a data source. Done but not available
// means that the server is missing, and later calls return false without another try.
struct SetUp {
    bool done = false;
    bool available = false;
    std::string directory;
};

SetUp& setUp() {
    static SetUp s;
    return s;
}

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The sections of the machine's driver list that the tests use, as they
// stand but for psqlODBC's log of every connection in /tmp, which Debian
// turns on and only the driver's section turns off (not the data source's).
std::string driverSections() {
    // If the file cannot be opened the loop does not run and the result is empty.
    std::ifstream in("/etc/odbcinst.ini");
    std::ostringstream out;
    std::string line;
    bool keep = false;
    while (std::getline(in, line)) {
        // A header switches copying on or off until the next header. The whole line is compared,
        // so a header with a trailing space would not match.
        if (!line.empty() && line.front() == '[')
            keep = line == "[SQLite3]" || line == "[PostgreSQL Unicode]" ||
                   line == "[MariaDB Unicode]";
        // rfind from position 0 tests only the start of the line. "CommLog = 1" becomes
        // "CommLog=0"; a section without such a line gets none added.
        if (line.rfind("CommLog", 0) == 0) line = "CommLog=0";
        if (keep) out << line << "\n";
    }
    return out.str();
}

// Replaces what the file held, which lets a caller of configure fill in odbc.ini afterwards.
void write(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    // A file that could not be opened is caught here too, as the stream stays failed through the
    // output.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string makeDirectory() {
    std::string pattern = root().path() + "/source.XXXXXX";
    // The empty root is tested first; otherwise the pattern would be "/source.XXXXXX" and mkdtemp
    // would try the top of the file system.
    if (root().path().empty() || !mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary directory");
    return pattern;
}

// The text ends with a newline and no further section, so a caller can append more keys to the
// same section, as usePostgresPair does with pqopt.
std::string postgresDsn(const std::string& host, const std::string& port, const std::string& user,
                        const std::string& database, const std::string& name = "Sample") {
    return "[" + name + "]\nDriver = PostgreSQL Unicode\nServername = " + host +
           "\nPort = " + port + "\nUsername = " + user + "\nDatabase = " + database +
           "\nUseDeclareFetch = 1\n";
}

// The port is a parameter, not read here, so that useUnreachableDataSource can name the same host
// with a port that refuses.
std::string sharedServerDsn(const std::string& database, const std::string& port,
                            const std::string& name = "Sample") {
    return postgresDsn(env("STUDENTS_TEST_PG_HOST"), port, env("STUDENTS_TEST_PG_USER"), database,
                       name);
}

// Option=2 (found rows): an UPDATE counts the rows it matched, as the other
// drivers do, not only those it changed. Text goes as UTF-8 in utf8mb4.
std::string mariadbDsnAt(const std::string& host, const std::string& port, const std::string& user,
                         const std::string& database, const std::string& name = "Sample") {
    return "[" + name + "]\nDriver = MariaDB Unicode\nServer = " + host + "\nPort = " + port +
           "\nUser = " + user + "\nDatabase = " + database + "\nOption = 2\nCharset = utf8mb4\n";
}

std::string mariadbDsn(const std::string& database, const std::string& port,
                       const std::string& name = "Sample") {
    return mariadbDsnAt(env("STUDENTS_TEST_MARIADB_HOST"), port, env("STUDENTS_TEST_MARIADB_USER"),
                        database, name);
}

// NoCreat stops the driver from making a missing file, so that opening one fails instead of giving
// an empty database.
std::string sqliteDsn(const std::string& file, bool mayCreate, const std::string& name = "Sample") {
    return "[" + name + "]\nDriver = SQLite3\nDatabase = " + file +
           "\nStepAPI = 1\nJournalMode = WAL\nTimeout = 2000\n" +
           (mayCreate ? "" : "NoCreat = 1\n");
}

// Makes a new directory on each call and then turns the process's environment to it. ODBCSYSINI
// names the directory that holds odbcinst.ini, ODBCINI the data source file itself. A caller whose
// text depends on the new directory passes "" and writes odbc.ini again before anything connects.
void configure(const std::string& dsnText) {
    SetUp& s = setUp();
    s.directory = makeDirectory();
    write(s.directory + "/odbcinst.ini", driverSections());
    write(s.directory + "/odbc.ini", dsnText);
    setenv("ODBCSYSINI", s.directory.c_str(), 1);
    setenv("ODBCINI", (s.directory + "/odbc.ini").c_str(), 1);
    s.done = true;
    // Means that the files are written, not that the database answers: useUnreachableDataSource
    // comes through here as well.
    s.available = true;
}

// MariaDB's driver garbles longer wide texts both ways; its data source is
// set to UTF-8, which goes as it is.
bool utf8Text() {
    return testSource() == "mariadb";
}

// psql on the test server's maintenance database, its output unaligned and bare.
std::string psql(const std::string& sql) {
    return "psql -qtA -h " + env("STUDENTS_TEST_PG_HOST") + " -p " + env("STUDENTS_TEST_PG_PORT") +
           " -U " + env("STUDENTS_TEST_PG_USER") + " -d " + env("STUDENTS_TEST_PG_DB") + " -c \"" +
           sql + "\"";
}

// Fails if the database exists, as PostgreSQL has no IF NOT EXISTS here; a caller that keeps its
// databases asks postgresDatabaseExists first.
void createPostgresDatabase(const std::string& name) {
    if (std::system((psql("CREATE DATABASE " + name) + " >/dev/null").c_str()) != 0)
        throw std::runtime_error("cannot create " + name);
}

// With kept, a database left by an earlier run is taken as it is. --no-defaults keeps the user's
// option files out and has to be the first option. The statement is in single quotes for the
// shell, so the name must hold none.
void createMariadbDatabase(const std::string& name, bool kept = false) {
    const std::string command = "mariadb --no-defaults -h " + env("STUDENTS_TEST_MARIADB_HOST") +
                                " -P " + env("STUDENTS_TEST_MARIADB_PORT") + " -u " +
                                env("STUDENTS_TEST_MARIADB_USER") + " -e 'CREATE DATABASE " +
                                (kept ? "IF NOT EXISTS " : "") + name + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot create " + name);
}

// A database of its own for this process, so that parallel tests never meet.
std::string freshDatabase() {
    // The process number parts processes running at once, and the clock parts several calls of one
    // process. The remainder keeps the suffix to ten digits at most: process 4242 at count
    // 5000000042 gives students_4242_7.
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string name =
        "students_" + std::to_string(getpid()) + "_" + std::to_string(stamp % 1000000007);
    if (testSource() != "mariadb")
        createPostgresDatabase(name);
    else
        createMariadbDatabase(name);
    return name;
}

// The bare output is "1" where the name is found and nothing where it is not, so the first
// character decides.
bool postgresDatabaseExists(const std::string& name) {
    FILE* out =
        popen(psql("SELECT 1 FROM pg_database WHERE datname = '" + name + "'").c_str(), "r");
    if (!out) throw std::runtime_error("cannot run psql");
    char answer[8] = {};
    const bool found = std::fgets(answer, sizeof answer, out) && answer[0] == '1';
    // Without this check a server that cannot be reached, which also gives no output, would pass
    // for a missing database.
    if (pclose(out) != 0) throw std::runtime_error("psql cannot reach the test server");
    return found;
}

}  // namespace

// A cluster counts as MariaDB because it takes the same driver and SQL; code that must tell the
// two apart asks onGaleraCluster.
std::string testSource() {
    std::string s = env("STUDENTS_TEST_SOURCE");
    if (s == "galera") return "mariadb";
    return s.empty() ? "sqlite" : s;
}

// Empty until a set-up call has made or been given a directory.
std::string testDirectory() {
    return setUp().directory;
}

bool testServerGiven() {
    return !env("STUDENTS_TEST_PG_PORT").empty();
}

bool mariadbServerGiven() {
    return !env("STUDENTS_TEST_MARIADB_PORT").empty();
}

std::string address(int row, int count) {
    return std::to_string(row) + ":" + std::to_string(count);
}

// Reads back what address wrote: for row 3, "3:12" gives 12. The colon belongs to the prefix, so
// row 1 does not match "12:5" and gets -1. Text after the colon that does not start with a number
// makes stoi throw.
int countIn(int row, const std::string& address) {
    const std::string prefix = std::to_string(row) + ":";
    if (address.rfind(prefix, 0) != 0) return -1;
    return std::stoi(address.substr(prefix.size()));
}

// SQLite needs no server and is there in each case; a missing server shortens the list and is
// reported without failing.
std::vector<std::string> benchSources() {
    std::vector<std::string> sources{"sqlite"};
    if (testServerGiven()) sources.push_back("postgres");
    if (mariadbServerGiven()) sources.push_back("mariadb");
    if (sources.size() < 3)
        std::fprintf(stderr,
                     "servers skipped: run under scripts/with-test-postgres.sh and "
                     "scripts/with-test-mariadb.sh\n");
    return sources;
}

// Returns false where the chosen server was not given or could not start, so that the caller can
// skip its test. The cluster is asked about before plain MariaDB, because testSource answers
// "mariadb" for both.
bool useTestDataSource() {
    SetUp& s = setUp();
    // Later tests in the process keep the first one's database and lose just its table.
    if (s.done) {
        if (s.available) dropTable();
        return s.available;
    }
    if (testSource() == "postgres") {
        if (!testServerGiven()) {
            s.done = true;
            return false;
        }
        configure(sharedServerDsn(freshDatabase(), env("STUDENTS_TEST_PG_PORT")));
    } else if (onGaleraCluster()) {
        // The cluster keeps its own record of having been tried, as it may be started again after
        // a node was killed.
        return useGaleraCluster();
    } else if (testSource() == "mariadb") {
        if (env("STUDENTS_TEST_MARIADB_PORT").empty()) {
            s.done = true;
            return false;
        }
        configure(mariadbDsn(freshDatabase(), env("STUDENTS_TEST_MARIADB_PORT")));
    } else {
        // The database file lies in the directory that configure makes, so its path is known only
        // after the call.
        configure("");
        write(s.directory + "/odbc.ini", sqliteDsn(s.directory + "/sample.db", true));
    }
    return true;
}

// Writes a data source that is well formed but cannot be opened, for the paths that handle a
// failed connection.
void useUnreachableDataSource() {
    if (testSource() == "postgres") {
        // Port 1 on loopback: nothing listens there, the connection is refused.
        configure(sharedServerDsn("students", "1"));
    } else if (testSource() == "mariadb") {
        configure(mariadbDsn("students", "1"));
    } else {
        // SQLite has no server to refuse, so the file is placed below a directory that does not
        // exist and may not be created.
        configure("");
        write(testDirectory() + "/odbc.ini",
              sqliteDsn(testDirectory() + "/missing/directory/sample.db", false));
    }
}

// Without a value the Database key is left out altogether; an empty string still writes the key,
// with nothing after it.
void useSqliteDataSource(const std::optional<std::string>& database) {
    configure("");
    write(testDirectory() + "/odbc.ini", "[Sample]\nDriver = SQLite3\n" +
                                             (database ? "Database = " + *database + "\n" : "") +
                                             "StepAPI = 1\nJournalMode = WAL\nTimeout = 2000\n");
}

namespace {

// A server of this process's own, started by the script of its source.
struct PrivateServer {
    std::string script;
    std::string directory;
    pid_t owner = 0;
    ~PrivateServer() {
        if (directory.empty() || owner != getpid()) return;
        // A test may end with the server still stopped by SIGSTOP, and in that state it could not
        // act on a request to shut down.
        resumePrivateServer();
        std::system((script + " stop " + directory).c_str());
    }
};

PrivateServer& privateServer() {
    static PrivateServer server;
    return server;
}

// The process whose number a server's pid file begins with and the ones it
// started, read from /proc (MariaDB's is one process).
std::vector<pid_t> serverProcesses(const std::string& pidFilePath) {
    std::ifstream pidFile(pidFilePath);
    pid_t first = 0;
    if (!(pidFile >> first)) return {};
    std::vector<pid_t> processes{first};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Directories in /proc named by digits alone are processes; the rest is skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and the reading; its file then gives nothing.
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold spaces and brackets.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        // For "4321 (postgres: a b) S 4300 ..." the text after the last bracket is " S 4300 ...",
        // which gives state S and parent 4300.
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == first) processes.push_back(std::stoi(name));
    }
    return processes;
}

// Read afresh on each call, because a server starts and ends processes as connections come and go.
std::vector<pid_t> privateServerProcesses() {
    const PrivateServer& server = privateServer();
    if (server.directory.empty()) return {};
    return serverProcesses(server.directory + (testSource() == "mariadb" ? "/server.process"
                                                                         : "/data/postmaster.pid"));
}

void signalPrivateServer(int signal) {
    for (pid_t pid : privateServerProcesses()) kill(pid, signal);
}

// After a failover the pair is of no use to the next test, so failedOver makes usePostgresPair
// start a new one. port outlives stop, since the new pair must take the same one; unavailable
// keeps the script's output when a start fails.
struct PostgresPair {
    std::string directory;
    std::string unavailable;
    std::string port;
    pid_t owner = 0;
    bool failedOver = false;
    ~PostgresPair() { stop(); }
    std::string script(const std::string& command) const {
        return std::string(STUDENTS_SCRIPTS) + "/test-postgres-pair.sh " + command + " " +
               directory;
    }
    // Runs from the destructor and before a new start. Clearing the directory makes a second call
    // do nothing.
    void stop() {
        if (directory.empty() || owner != getpid()) return;
        // A standby left paused could not shut down, so it is set going before the script asks it
        // to.
        for (pid_t pid : serverProcesses(directory + "/standby/postmaster.pid")) kill(pid, SIGCONT);
        std::system(script("stop").c_str());
        directory.clear();
    }
};

PostgresPair& postgresPair() {
    static PostgresPair pair;
    return pair;
}

// Runs a shell command; all it wrote into output, and its wait status
// (-1 where it could not run).
int outputOf(const std::string& command, std::string& output) {
    FILE* out = popen(command.c_str(), "r");
    if (!out) return -1;
    // A line longer than 511 characters arrives in pieces, which the appending joins again.
    char line[512];
    while (std::fgets(line, sizeof line, out)) output += line;
    return pclose(out);
}

}  // namespace

// serverOptions goes into the shell command unquoted, so several options in one string reach the
// script as separate arguments.
bool usePrivateServer(const std::string& serverOptions) {
    SetUp& s = setUp();
    if (s.done) {
        if (s.available) dropTable();
        return s.available;
    }
    // Set before the start, so that a failure is final for the process and later tests do not wait
    // for another attempt.
    s.done = true;
    const bool mariadb = testSource() == "mariadb";
    PrivateServer& server = privateServer();
    server.script =
        std::string(STUDENTS_SCRIPTS) + (mariadb ? "/test-mariadb.sh" : "/test-postgres.sh");
    FILE* started = popen((server.script + " start " + std::to_string(getpid()) + " " +
                           serverOptions + " 2>/dev/null")
                              .c_str(),
                          "r");
    if (!started) return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, started) != nullptr;
    // Both are needed: the script must have succeeded and have written its line with the
    // directory, port and user.
    if (pclose(started) != 0 || !read) return false;
    std::istringstream fields(line);
    std::string directory, port, user;
    if (!(fields >> directory >> port >> user)) return false;
    // Recorded before the database is made, so that the destructor stops the server even if that
    // step fails.
    server.directory = directory;
    server.owner = getpid();
    if (!mariadb) {
        configure(postgresDsn("127.0.0.1", port, user, "postgres"));
        return true;
    }
    // Its own database, as on the shared server.
    const std::string client = "mariadb --no-defaults -h 127.0.0.1 -P " + port + " -u " + user;
    if (std::system((client + " -e 'CREATE DATABASE students'").c_str()) != 0) return false;
    configure(mariadbDsnAt("127.0.0.1", port, user, "students"));
    return true;
}

namespace {

// Every thread of the process has stopped: a signal is sent at once, but a
// busy thread takes it only when it is next scheduled, and may answer one
// more request meanwhile.
bool stopped(pid_t process) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The state stands two places after the last bracket: in "77 (a b) T 1" that is the T. A
        // thread's name may hold brackets, so the search runs from the end.
        const std::size_t end = line.rfind(')');
        if (end == std::string::npos || end + 2 >= line.size()) continue;
        const char state = line[end + 2];
        // T is stopped by a signal and t by a tracer. A thread asleep, S, could still wake and
        // answer, so it does not count.
        if (state != 'T' && state != 't') return false;
    }
    return true;
}

}  // namespace

void stopPrivateServer() {
    // The first process first, so that it starts no other meanwhile.
    signalPrivateServer(SIGSTOP);
    // One limit of ten seconds serves the whole list together; when it runs out the function
    // returns without an error.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (pid_t process : privateServerProcesses())
        while (!stopped(process) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void resumePrivateServer() {
    signalPrivateServer(SIGCONT);
}

// A pair whose primary was killed is replaced, while an intact one is reused with its table
// dropped. If a replacement fails to start, failedOver stays set and the next call tries again; a
// failed first start is final.
bool usePostgresPair() {
    PostgresPair& pair = postgresPair();
    SetUp& s = setUp();
    if (s.done && !pair.failedOver) {
        if (s.available) dropTable();
        return s.available;
    }
    // The old pair must give up its port before the new one can take it. On the first call there
    // is nothing to stop.
    pair.stop();
    s.done = true;
    s.available = false;
    // Again on the port of the first: unixODBC reads the data source once.
    const std::string start =
        std::string(STUDENTS_SCRIPTS) + "/test-postgres-pair.sh start " + pair.port + " 2>&1";
    std::string output;
    const int status = outputOf(start, output);
    std::istringstream fields(output);
    std::string directory, port, user;
    // On failure the output holds the script's messages instead of the three fields, and is kept
    // as the reason to show.
    if (status != 0 || !(fields >> directory >> port >> user)) {
        pair.unavailable = output;
        return false;
    }
    pair.directory = directory;
    pair.owner = getpid();
    pair.failedOver = false;
    // A port already recorded means a restart: the data source written the first time still fits,
    // and no new files are made.
    if (!pair.port.empty()) return s.available = true;
    pair.port = port;
    // libpq tries the two hosts in order, both on the one port, and read-write makes it pass over
    // a server that refuses writes. The same data source therefore finds the standby once it has
    // been promoted.
    configure(postgresDsn("127.0.0.2,127.0.0.1", port, user, "postgres") +
              "pqopt = target_session_attrs=read-write\n");
    return true;
}

std::string pairUnavailable() {
    return postgresPair().unavailable;
}

void killPairPrimary() {
    PostgresPair& pair = postgresPair();
    // Set before the script runs, so that even a kill that fails halfway leads to a new pair for
    // the next test.
    pair.failedOver = true;
    if (std::system(pair.script("kill").c_str()) != 0)
        throw std::runtime_error("cannot stop the primary");
}

void promotePairStandby() {
    if (std::system(postgresPair().script("promote").c_str()) != 0)
        throw std::runtime_error("cannot promote the standby");
}

// Freezes the standby without ending it, so its connections stay open but go unanswered until
// resumePairStandby or the pair's stop.
void pausePairStandby() {
    for (pid_t pid : serverProcesses(postgresPair().directory + "/standby/postmaster.pid"))
        kill(pid, SIGSTOP);
}

void resumePairStandby() {
    for (pid_t pid : serverProcesses(postgresPair().directory + "/standby/postmaster.pid"))
        kill(pid, SIGCONT);
}

namespace {

// A filled directory means that a cluster has started. tried keeps a failed start from being
// repeated for each test, and nodeKilled asks for a new cluster.
struct GaleraCluster {
    std::string directory;
    std::string unavailable;
    std::string user;
    std::vector<std::string> ports;  // node 1 first
    pid_t owner = 0;
    bool tried = false;
    bool nodeKilled = false;
    ~GaleraCluster() { stop(); }
    std::string script(const std::string& command) const {
        return std::string(STUDENTS_SCRIPTS) + "/test-galera.sh " + command + " " + directory;
    }
    void stop() {
        if (directory.empty() || owner != getpid()) return;
        std::system(script("stop").c_str());
        directory.clear();
    }
};

GaleraCluster& galeraCluster() {
    static GaleraCluster cluster;
    return cluster;
}

}  // namespace

// Reads the variable itself, because testSource turns "galera" into "mariadb".
bool onGaleraCluster() {
    return env("STUDENTS_TEST_SOURCE") == "galera";
}

namespace {
// A set-up file a node, written once: unixODBC keeps what it read of a
// file, and stations on one node start side by side.
std::string nodeSetUp(int node) {
    return testDirectory() + "/odbc.node" + std::to_string(node) + ".ini";
}
}  // namespace

// Starts the cluster once and reuses it until a node is killed; then the rest is stopped and three
// new nodes are started, with new set-up files in a new directory.
bool useGaleraCluster() {
    GaleraCluster& cluster = galeraCluster();
    if (cluster.tried && !cluster.nodeKilled) {
        if (!cluster.directory.empty()) dropTable();
        return !cluster.directory.empty();
    }
    cluster.tried = true;
    cluster.stop();
    const std::string start = std::string(STUDENTS_SCRIPTS) + "/test-galera.sh start " +
                              std::to_string(getpid()) + " 2>&1";
    std::string output;
    const int status = outputOf(start, output);
    std::istringstream fields(output);
    std::string directory, user, port;
    std::vector<std::string> ports;
    fields >> directory >> user;
    while (fields >> port) ports.push_back(port);
    // Words of an error message would also be read as ports, so the exit status is checked along
    // with the count.
    if (status != 0 || ports.size() != 3) {
        cluster.unavailable = output;
        std::fprintf(stderr, "no Galera cluster could start: %s\n", output.c_str());
        return false;
    }
    // Noted before the database is made, so that stop can end the nodes if that step fails.
    cluster.directory = directory;
    cluster.user = user;
    cluster.ports = ports;
    cluster.owner = getpid();
    cluster.nodeKilled = false;
    // Made on one node, it is on every node.
    const std::string client = "mariadb --no-defaults -h 127.0.0.1 -P " + ports[0] + " -u " + user;
    if (std::system((client + " -e 'CREATE DATABASE students'").c_str()) != 0) {
        cluster.unavailable = "cannot create the database";
        return false;
    }
    // Makes the directory that the node files go into. Its own odbc.ini stays empty, as
    // useGaleraNode then points ODBCINI at a node's file.
    configure("");
    for (int node = 1; node <= 3; ++node)
        write(nodeSetUp(node), mariadbDsnAt("127.0.0.1", ports[static_cast<std::size_t>(node - 1)],
                                            user, "students"));
    useGaleraNode(1);
    return true;
}

std::string clusterUnavailable() {
    return galeraCluster().unavailable;
}

// Changes the environment of the whole process: connections opened afterwards go by the new file,
// and those already open stay on their node.
void useGaleraNode(int node) {
    setenv("ODBCINI", nodeSetUp(node).c_str(), 1);
}

// Stations 0, 1, 2 and 3 go to nodes 1, 2, 3 and 1; s must not be negative. Without a cluster it
// does nothing.
void spreadStation(int s) {
    if (onGaleraCluster()) useGaleraNode(1 + s % 3);
}

// Names the driver and server directly, so a look at one node does not depend on where ODBCINI
// points. at throws for a node outside the list, and so also before a cluster has started.
std::string galeraNodeConnection(int node) {
    const GaleraCluster& cluster = galeraCluster();
    return "Driver=MariaDB Unicode;Server=127.0.0.1;Port=" +
           cluster.ports.at(static_cast<std::size_t>(node - 1)) + ";User=" + cluster.user +
           ";Database=students;Option=2;Charset=utf8mb4;";
}

// Adds the transactions that failed certification on this node to those aborted there for a
// replicated one. The counters run on, so the conflicts of one stretch are the difference between
// two readings.
std::int64_t conflictsOnNode(int node) {
    Station look(galeraNodeConnection(node));
    return look.number(
        "SELECT SUM(VARIABLE_VALUE) FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN "
        "('WSREP_LOCAL_CERT_FAILURES', 'WSREP_LOCAL_BF_ABORTS')");
}

// The node's number follows the directory that script puts last: "kill", the directory, then 2 for
// node 2. The flag is set first, so that a failed kill also leads to a new cluster.
void killGaleraNode(int node) {
    GaleraCluster& cluster = galeraCluster();
    cluster.nodeKilled = true;
    if (std::system(cluster.script("kill").append(" " + std::to_string(node)).c_str()) != 0)
        throw std::runtime_error("cannot kill node " + std::to_string(node));
}

// Writes one file with a section for each source, named after it, so that a benchmark can open
// them side by side. An empty database name means a SQLite file in the given directory. The server
// databases are made if missing and otherwise kept with their contents.
void useBenchDataSources(const std::string& directory, const std::vector<BenchSource>& sources) {
    std::string dsns;
    for (const BenchSource& source : sources) {
        if (source.database.empty()) {
            dsns += sqliteDsn(directory + "/" + source.name + ".db", true, source.name);
        } else if (source.server == "mariadb") {
            if (!mariadbServerGiven()) throw std::runtime_error("no MariaDB test server");
            createMariadbDatabase(source.database, true);
            dsns += mariadbDsn(source.database, env("STUDENTS_TEST_MARIADB_PORT"), source.name);
        } else {
            if (!testServerGiven()) throw std::runtime_error("no PostgreSQL test server");
            if (!postgresDatabaseExists(source.database)) createPostgresDatabase(source.database);
            dsns += sharedServerDsn(source.database, env("STUDENTS_TEST_PG_PORT"), source.name);
        }
        // Lands in the section just written. Options that are not empty must end with a newline,
        // or the next header would join their last line.
        dsns += source.options;
    }
    write(directory + "/odbcinst.ini", driverSections());
    write(directory + "/odbc.ini", dsns);
    setenv("ODBCSYSINI", directory.c_str(), 1);
    setenv("ODBCINI", (directory + "/odbc.ini").c_str(), 1);
    // done is left as it was, so this does not count as the set-up that useTestDataSource reuses.
    setUp().directory = directory;
}

struct Station::Impl {
    platform::odbc::Connection connection;
};

// Throws if it cannot connect, so a Station that exists has had a working connection. The results
// of the settings below are not looked at.
Station::Station(const std::string& connection) : impl_(std::make_unique<Impl>()) {
    platform::odbc::Result r = impl_->connection.connect(connection);
    if (!r)
        throw std::runtime_error("station cannot connect: " +
                                 (r.diags.empty() ? std::string() : r.diags[0].message));
    // Never wait long behind the program's own locks.
    if (testSource() == "postgres") exec("SET lock_timeout = '5s'");
    if (testSource() == "mariadb") exec("SET SESSION innodb_lock_wait_timeout = 5");
    // On a cluster, a look from outside sees every commit that came before
    // it on any node; a plain server keeps the setting without a word.
    if (testSource() == "mariadb") exec("SET SESSION wsrep_sync_wait = 1");
}

// Defined here because destroying the unique_ptr needs the complete Impl.
Station::~Station() = default;

// Clears the error after a success. A failure that came without a diagnostic still gets a text, so
// that error_ is not empty then.
bool Station::exec(const std::string& sql) {
    platform::odbc::Result r = impl_->connection.execute(sql);
    error_ = r ? std::string() : (r.diags.empty() ? "error" : r.diags[0].message);
    return r.ok;
}

std::int64_t Station::rowsChanged() const {
    return impl_->connection.rowsAffected();
}

// With autocommit off, the next statement opens a transaction that lasts until end is called.
bool Station::begin() {
    return impl_->connection.setAutocommit(false).ok;
}

// The transaction is ended first, because in ODBC turning autocommit back on commits what is still
// open, which would undo the sense of a rollback. Autocommit is restored even if the ending
// failed, as its call stands to the left of the &&.
bool Station::end(bool commit) {
    bool ended = impl_->connection.endTransaction(commit).ok;
    return impl_->connection.setAutocommit(true).ok && ended;
}

// Values come back as text whatever the column's type, so that tests compare the same way on each
// database. An empty result can mean a failed statement as well as no rows; error_ is written only
// on failure.
std::vector<Row> Station::query(const std::string& sql) {
    std::vector<Row> rows;
    auto stmt = impl_->connection.statement();
    platform::odbc::Result r = stmt->execute(sql, {}, utf8Text());
    if (!r) {
        error_ = r.diags.empty() ? "error" : r.diags[0].message;
        return rows;
    }
    int columns = stmt->columns();
    while (true) {
        r = stmt->fetch();
        if (!r || r.noData) break;
        Row row;
        // ODBC counts columns from 1.
        for (int c = 1; c <= columns; ++c) {
            Cell cell;
            stmt->get(c, CellType::Text, cell);
            // NULL becomes an empty optional and so stays apart from an empty string.
            row.push_back(cell.isNull() ? std::nullopt : std::optional<std::string>(cell.text));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Gives 0 for no rows, for NULL and for a query that failed; text that does not start with a
// number makes stoll throw.
std::int64_t Station::number(const std::string& sql) {
    std::vector<Row> rows = query(sql);
    if (rows.empty() || rows[0].empty() || !rows[0][0]) return 0;
    return std::stoll(*rows[0][0]);
}

std::int64_t Station::count(const std::string& table) {
    return number("SELECT COUNT(*) FROM " + table);
}

std::optional<Row> Station::student(std::int32_t studnum) {
    std::vector<Row> rows = query(
        "SELECT Studnum, Surname, Initials, Address, Birthdate, Sex FROM STUDENT WHERE Studnum = " +
        std::to_string(studnum));
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

// The values are bound as parameters, so quotes in them need no escaping and odd text arrives as
// given.
bool Station::insertStudent(std::int32_t studnum, const std::string& surname,
                            const std::string& initials, const std::string& address,
                            const std::string& birthdate, const std::string& sex) {
    auto stmt = impl_->connection.statement();
    platform::odbc::Result r = stmt->execute(
        "INSERT INTO STUDENT (Studnum, Surname, Initials, Address, Birthdate, Sex) VALUES (?, ?, "
        "?, ?, ?, ?)",
        {Cell::integer(studnum), Cell::string(surname), Cell::string(initials),
         Cell::string(address), Cell::string(birthdate), Cell::string(sex)},
        utf8Text());
    error_ = r ? std::string() : (r.diags.empty() ? "error" : r.diags[0].message);
    return r.ok;
}

namespace {

// Whether a TCP socket on loopback with one of these local ports is still
// established, as /proc/net/tcp lists them ("0100007F:D431 ... 01" is port
// 54321 in state ESTABLISHED).
bool anyEstablished(const std::set<int>& ports) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            if (!(fields >> slot >> local >> remote >> state)) continue;
            const int port = std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16);
            if (state == "01" && ports.count(port)) return true;
        }
    }
    return false;
}

}  // namespace

// Ends the sessions on the current database other than this station's own and returns how many the
// server agreed to end. It then waits until the sockets have closed, so that the program's next
// statement meets a broken connection.
std::int64_t Station::endOtherConnections() {
    const bool postgres = testSource() == "postgres";
    std::set<int> clientPorts;
    std::int64_t ended = 0;
    for (const Row& row :
         query(postgres ? "SELECT pid, client_port FROM pg_stat_activity WHERE datname = "
                          "current_database() AND pid <> pg_backend_pid()"
                        : "SELECT ID, HOST FROM information_schema.PROCESSLIST WHERE DB = "
                          "DATABASE() AND ID <> CONNECTION_ID()")) {
        // query has read its whole result by now, so the connection is free for the statement that
        // ends a session.
        const std::string session = row[0].value_or("0");
        ended += postgres ? number("SELECT pg_terminate_backend(" + session + ")::int")
                          : exec("KILL " + session);
        // MariaDB names the client "127.0.0.1:54321".
        const std::string client = row[1].value_or("");
        const std::size_t colon = client.rfind(':');
        // PostgreSQL gives the bare port, which has no colon and is taken whole. A client without
        // a TCP port, shown as -1 or a plain host name, fails the digit test and is not waited
        // for.
        const std::string port = colon == std::string::npos ? client : client.substr(colon + 1);
        if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos)
            clientPorts.insert(std::stoi(port));
    }
    // The server ends a session a moment after it is told to; the program's
    // end of it is closed for it once the server has closed its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (anyEstablished(clientPorts) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ended;
}

// Stores rows that the program's own input would not produce and returns their numbers, so that
// the caller knows which ones this database could take.
std::vector<std::int32_t> storeRowsBeyondTheFields(Station& station) {
    const auto exec = [&](const std::string& sql) {
        if (!station.exec(sql)) throw std::runtime_error(sql + ": " + station.error());
    };
    const std::string columns =
        "INSERT INTO STUDENT (Studnum, Surname, Initials, Address, Birthdate, Sex) VALUES ";
    exec(columns + "(1, 'Plain', NULL, 'trail  ', NULL, NULL)");
    if (testSource() == "postgres")
        exec(
            "ALTER TABLE STUDENT ALTER COLUMN Surname TYPE VARCHAR(200), ALTER COLUMN Address "
            "TYPE VARCHAR(2000)");
    if (testSource() == "mariadb")
        exec("ALTER TABLE STUDENT MODIFY Surname VARCHAR(200), MODIFY Address VARCHAR(2000)");
    // The surname is 4 + 96 = 100 characters and the address 3 + 997 = 1000. The servers enforce
    // declared lengths and had to be widened first; SQLite does not.
    exec(columns + "(2, 'Long" + std::string(96, 's') + "', 'AB', 'Far" + std::string(997, 'r') +
         "', NULL, 'M')");
    if (testSource() != "sqlite") return {1, 2};
    // SQLite keeps the bytes as text without checking their encoding, so this row is made there
    // alone.
    exec(columns + "(3, CAST(X'41C0AF42' AS TEXT), 'CD', 'Bytes', '2000-01-01', 'F')");
    return {1, 2, 3};
}

// Opens a station for the one statement, so the test's own connections are not touched. A table
// that does not exist is no error.
void dropTable(const std::string& table) {
    Station station;
    station.exec("DROP TABLE IF EXISTS " + table);
}

void dropIndex(const std::string& index) {
    Station station;
    // MariaDB keeps index names per table and needs the table named; the others find the index by
    // its name alone.
    const std::string on = testSource() == "mariadb" ? " ON STUDENT" : "";
    if (!station.exec("DROP INDEX " + index + on)) throw std::runtime_error(station.error());
}

// Stores numbers beyond 32 bits. SQLite's integers already hold 64 bits, so nothing is widened
// there. Surnames go between single quotes as they are and must hold none. The first failure
// throws and leaves the earlier rows in place.
void storeWideStudents(const std::vector<std::pair<std::int64_t, std::string>>& students) {
    Station station;
    const std::string widen =
        testSource() == "postgres"  ? "ALTER TABLE STUDENT ALTER COLUMN Studnum TYPE BIGINT"
        : testSource() == "mariadb" ? "ALTER TABLE STUDENT MODIFY Studnum BIGINT NOT NULL"
                                    : "";
    if (!widen.empty() && !station.exec(widen)) throw std::runtime_error(station.error());
    for (const auto& [studnum, surname] : students)
        if (!station.exec("INSERT INTO STUDENT (Studnum, Surname) VALUES (" +
                          std::to_string(studnum) + ", '" + surname + "')"))
            throw std::runtime_error(station.error());
}

// Builds a table that lacks one column, to show how the program meets a table of the wrong shape.
// The name must match in case; one that matches nothing gives the full table. Without Studnum
// there is no primary key either.
void createStudentTableWithout(const std::string& column) {
    const std::vector<std::pair<std::string, std::string>> columns{
        {"Studnum", "INTEGER NOT NULL PRIMARY KEY"},
        {"Surname", "VARCHAR(20)"},
        {"Initials", "VARCHAR(6)"},
        {"Address", "VARCHAR(40)"},
        {"Birthdate", "VARCHAR(10)"},
        {"Sex", "VARCHAR(1)"}};
    std::string sql = "CREATE TABLE STUDENT (";
    bool first = true;
    for (const auto& [name, type] : columns) {
        if (name == column) continue;
        sql += (first ? "" : ", ") + name + " " + type;
        // Turned off only once a column is written, so leaving out Studnum gives "(Surname
        // VARCHAR(20), Initials ..." with no comma in front.
        first = false;
    }
    Station station;
    if (!station.exec(sql + ")")) throw std::runtime_error(station.error());
}

}  // namespace testsupport
