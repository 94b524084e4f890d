// Many stations on one server: 16 and then 64 processes each do for 30 s
// what the update form does (the concurrency test's work): re-read
// a row of four at random with change detection armed, add 1 to the count
// in its Address and write it back through RIUpdateStudent, or one time in
// ten delete it through RIDeleteStudent and add it again. Reported: changes
// per second, the median and 99th-percentile time of one change, the
// refusals (another station changed the row first, or held it past the time
// limit), and the misplaced writes: a write that landed on another row, a
// count that lost a write or gained one. Misplaced writes must be 0.
//
// Beside each run, as many clients of a baseline change the same rows after
// the same pause, as BEGIN, UPDATE and COMMIT with nothing more: pgbench on
// PostgreSQL, the same three statements over the driver alone on MariaDB.
// The stations' changes per second must reach half the baseline's (medians
// of 5 runs taken in turn). On PostgreSQL pgbench also replays the
// stations' own round trips, which shows how much of the distance is theirs.
//
// Then the stations alone on more than one server, where their scripts can
// start them: a PostgreSQL primary with a synchronous standby (and the time
// from the primary's failure to the first write that lands once the standby
// is promoted), and a MariaDB Galera cluster of three nodes with the
// stations spread over them (and what a read's wait for the cluster's
// latest commits costs).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_runs.h"
#include "bench/raw_odbc.h"
#include "data/ri_update.h"
#include "data/student.h"
#include "platform/errors.h"
#include "tests/data/recorded_messages.h"
#include "tests/support/test_support.h"

using namespace platform;

namespace {

constexpr int Rows = 4;
constexpr auto Duration = std::chrono::seconds(30);
const int Stations[] = {16, 64};
constexpr int Repetitions = 5;
constexpr double Target = 0.5;  // of the baseline's changes per second
constexpr int MostPauseMicroseconds = 2000;

using Clock = std::chrono::steady_clock;

using testsupport::address;
using testsupport::countIn;

// What one station did.
struct Outcome {
    std::array<long, Rows + 1> landed{};
    long refused = 0;
    long misplaced = 0;
    std::vector<double> latencies;  // ms, one a change tried
};

// Writes that landed are also noted by when they landed, in nanoseconds of
// the machine's steady clock, which every process shares.
Outcome runStation(unsigned seed, Clock::time_point until, std::vector<long long>* landedAt) {
    RecordedMessages messages;
    Outcome out;
    std::mt19937 random(seed);
    Student().open();
    if (errorCode() != NoError) throw std::runtime_error("open: " + errorMessage());
    while (Clock::now() < until) {
        const int row = 1 + static_cast<int>(random() % Rows);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % MostPauseMicroseconds));
        const auto start = Clock::now();
        Student().watch();
        Student().reget(std::to_string(row));
        const bool read = errorCode() == NoError;
        if (read && STU().Studnum != row) ++out.misplaced;
        bool refused = false;
        if (random() % 10 == 0) {
            if (!read) continue;
            refused = RIDeleteStudent() != 0;
            if (!refused) {
                Student().add();  // as the delete read it
                if (errorCode() != NoError) ++out.misplaced;
            }
        } else {
            const int count = read ? countIn(row, STU().Address) : 0;
            if (read && count < 0) ++out.misplaced;
            STU().Address = address(row, count + 1);
            refused = RIUpdateStudent() != 0;
            if (!refused) {
                if (!read) ++out.misplaced;
                ++out.landed[row];
                if (landedAt) landedAt->push_back(Clock::now().time_since_epoch().count());
            }
        }
        out.latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (refused) ++out.refused;
    }
    Student().close();
    return out;
}

void save(const Outcome& out, const std::string& path) {
    std::ofstream file(path);
    for (int row = 1; row <= Rows; ++row) file << out.landed[row] << " ";
    file << out.refused << " " << out.misplaced << " " << out.latencies.size() << "\n";
    for (double ms : out.latencies) file << ms << "\n";
}

Outcome load(const std::string& path) {
    Outcome out;
    std::ifstream file(path);
    std::size_t count = 0;
    for (int row = 1; row <= Rows; ++row) file >> out.landed[row];
    if (!(file >> out.refused >> out.misplaced >> count))
        throw std::runtime_error("no report in " + path);
    out.latencies.resize(count);
    for (double& ms : out.latencies) file >> ms;
    return out;
}

// Each body in a process of its own; every connection is made in a child,
// so that none is shared across a fork.
void inChildren(int count, const std::function<void(int)>& body) {
    std::vector<pid_t> children;
    std::fflush(nullptr);
    for (int s = 0; s < count; ++s) {
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            // The refusals' warnings are recorded, not written out.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            int status = 0;
            try {
                body(s);
            } catch (const std::exception&) {
                status = 1;
            }
            std::fflush(nullptr);
            _exit(status);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok) throw std::runtime_error("a station failed");
}

double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void printHeader() {
    std::printf("%8s %12s %10s %10s %10s %10s %10s\n", "stations", "changes/s", "median ms",
                "p99 ms", "refused", "misplaced", "counted");
}

struct Figures {
    double perSecond = 0;
    bool sound = false;  // no write misplaced
};

// Where each station connects (in its own process, before it does), and
// what else runs beside the stations, in a process of its own, until they end.
struct Placement {
    std::function<void(int station)> place = [](int) {};
    std::function<void(Clock::time_point until)> beside;
};

// One run of so many stations.
Figures run(int stations, const std::string& directory, const Placement& placement = {}) {
    inChildren(1, [](int) {
        testsupport::Station seeder;
        seeder.exec("DROP TABLE IF EXISTS STUDENT");
        Student().create();
        if (errorCode() != NoError) throw std::runtime_error("cannot create");
        for (int row = 1; row <= Rows; ++row)
            seeder.insertStudent(row, "Shared", "", address(row, 0));
    });
    const auto until = Clock::now() + Duration;
    const auto start = Clock::now();
    inChildren(stations + (placement.beside ? 1 : 0), [&](int s) {
        if (s == stations) return placement.beside(until);
        placement.place(s);
        save(runStation(1000u + static_cast<unsigned>(s), until, nullptr),
             directory + "/station" + std::to_string(s));
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::array<long, Rows + 1> landed{};
    long refused = 0, misplaced = 0, tried = 0;
    std::vector<double> latencies;
    for (int s = 0; s < stations; ++s) {
        const Outcome out = load(directory + "/station" + std::to_string(s));
        for (int row = 1; row <= Rows; ++row) landed[row] += out.landed[row];
        refused += out.refused;
        misplaced += out.misplaced;
        tried += static_cast<long>(out.latencies.size());
        latencies.insert(latencies.end(), out.latencies.begin(), out.latencies.end());
    }
    long changes = 0;
    inChildren(1, [&](int) {
        placement.place(0);
        testsupport::Station look;
        long lost = 0;
        for (int row = 1; row <= Rows; ++row) {
            const auto stored = look.student(row);
            const int count = stored ? countIn(row, (*stored)[3].value_or("")) : -1;
            lost += count < 0 ? landed[row] + 1 : std::labs(count - landed[row]);
        }
        std::ofstream(directory + "/lost") << lost << "\n";
    });
    long lost = 0;
    std::ifstream(directory + "/lost") >> lost;
    misplaced += lost;
    for (int row = 1; row <= Rows; ++row) changes += landed[row];
    const double perSecond = static_cast<double>(tried - refused) / seconds;
    std::printf("%8d %12.1f %10.2f %10.2f %10ld %10ld %10ld%s\n", stations, perSecond,
                percentile(latencies, 0.5), percentile(latencies, 0.99), refused, misplaced,
                changes, misplaced ? "  OVER (target 0 misplaced)" : "");
    std::fflush(stdout);
    return {perSecond, misplaced == 0};
}

// The baselines' one write: a change of the row, its lock taken as the
// stations' UPDATE takes it.
std::string baselineUpdate(const std::string& row) {
    return "UPDATE STUDENT SET Sex = CASE WHEN Sex = 'M' THEN 'F' ELSE 'M' END WHERE Studnum = " +
           row;
}

// pgbench on the stations' server and database, each client a connection
// of its own sending one line of the script a round trip, after the same
// pause as a station's: its transactions a second, and how many it ran.
struct PgbenchFigures {
    double perSecond = -1;
    long transactions = -1;
};
PgbenchFigures pgbench(int clients, const std::string& directory, const std::string& lines) {
    const std::string script = directory + "/baseline.sql";
    std::ofstream(script) << "\\set row random(1, " << Rows << ")\n"
                          << "\\set pause random(0, " << MostPauseMicroseconds - 1 << ")\n"
                          << "\\sleep :pause us\n"
                          << lines;
    const std::string n = std::to_string(clients);
    const std::string command =
        "pgbench -n -c " + n + " -j " + n + " -T " + std::to_string(Duration.count()) + " -f " +
        script + " -h " + std::getenv("STUDENTS_TEST_PG_HOST") + " -p " +
        std::getenv("STUDENTS_TEST_PG_PORT") + " -U " + std::getenv("STUDENTS_TEST_PG_USER") +
        " students_load 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (!out) throw std::runtime_error("cannot run pgbench");
    PgbenchFigures figures;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        if (figures.perSecond < 0) std::sscanf(line, "tps = %lf", &figures.perSecond);
        if (figures.transactions < 0)
            std::sscanf(line, "number of transactions actually processed: %ld",
                        &figures.transactions);
    }
    if (pclose(out) != 0 || figures.perSecond < 0 || figures.transactions <= 0)
        throw std::runtime_error("pgbench failed: " + command);
    return figures;
}

double pgbenchRun(int clients, const std::string& directory) {
    return pgbench(clients, directory, "BEGIN;\n" + baselineUpdate(":row") + ";\nCOMMIT;\n")
        .perSecond;
}

// pgbench sending a change in the stations' round trips, over libpq: the
// re-read; BEGIN with an UPDATE that finds the row only as it was read;
// COMMIT. Its changes that land a second are the most those round trips
// allow beside one another (a change refused after the lock wait behind
// another's commit lands nothing); what the stations fall short of it is
// the program's own cost. Counted in a table of its own.
double pgbenchReplay(int clients, const std::string& directory) {
    inChildren(1, [](int) {
        testsupport::Station seeder;
        if (!seeder.exec("DROP TABLE IF EXISTS load_replay") ||
            !seeder.exec("CREATE TABLE load_replay (k integer PRIMARY KEY, n integer NOT NULL)") ||
            !seeder.exec("INSERT INTO load_replay SELECT k, 0 FROM generate_series(1, " +
                         std::to_string(Rows) + ") AS k"))
            throw std::runtime_error("cannot make the replay's table: " + seeder.error());
    });
    const PgbenchFigures figures =
        pgbench(clients, directory,
                "SELECT n AS old FROM load_replay WHERE k = :row \\gset\n"
                "BEGIN \\; UPDATE load_replay SET n = :old + 1 WHERE k = :row AND n = :old;\n"
                "COMMIT;\n");
    inChildren(1, [&](int) {
        testsupport::Station look;
        std::ofstream(directory + "/replayed")
            << look.number("SELECT SUM(n) FROM load_replay") << "\n";
    });
    long landed = 0;
    std::ifstream(directory + "/replayed") >> landed;
    // In pgbench's own time, which leaves out its connects.
    return figures.perSecond * static_cast<double>(landed) /
           static_cast<double>(figures.transactions);
}

// The same over the driver alone (MariaDB), each client a process and a
// connection of its own.
double driverRun(int clients, const std::string& directory) {
    const auto until = Clock::now() + Duration;
    const auto start = Clock::now();
    inChildren(clients, [&](int c) {
        rawodbc::Connection connection("Sample");
        std::mt19937 random(2000u + static_cast<unsigned>(c));
        long done = 0;
        while (Clock::now() < until) {
            const std::string row = std::to_string(1 + random() % Rows);
            std::this_thread::sleep_for(
                std::chrono::microseconds(random() % MostPauseMicroseconds));
            if (connection.exec("BEGIN") && connection.exec(baselineUpdate(row)) &&
                connection.exec("COMMIT"))
                ++done;
            else if (!connection.exec("ROLLBACK"))
                throw std::runtime_error("the baseline lost its connection");
        }
        std::ofstream(directory + "/client" + std::to_string(c)) << done << "\n";
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    long done = 0;
    for (int c = 0; c < clients; ++c) {
        long one = 0;
        std::ifstream(directory + "/client" + std::to_string(c)) >> one;
        done += one;
    }
    return static_cast<double>(done) / seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

using Baseline = std::function<double(int clients, const std::string& directory)>;

// The stations and the baseline in turn, on the server that "Sample" names
// in this process's set-up, and the stations' round trips replayed beside
// them where given; true when every target was met.
bool againstBaseline(const char* server, const char* baselineName, const Baseline& baseline,
                     const std::string& directory, const Baseline& replay = {}) {
    std::printf("%s\n", server);
    printHeader();
    std::map<int, std::vector<double>> program, base, replayed;
    bool ok = true;
    for (int repetition = 0; repetition < Repetitions; ++repetition)
        for (int stations : Stations) {
            const Figures figures = run(stations, directory);
            ok = figures.sound && ok;
            program[stations].push_back(figures.perSecond);
            base[stations].push_back(baseline(stations, directory));
            std::printf("%8d %12.1f  %s\n", stations, base[stations].back(), baselineName);
            if (replay) {
                replayed[stations].push_back(replay(stations, directory));
                std::printf("%8d %12.1f  the stations' round trips replayed, changes landed\n",
                            stations, replayed[stations].back());
            }
            std::fflush(stdout);
        }
    for (int stations : Stations) {
        const double mine = median(program[stations]), theirs = median(base[stations]);
        const double ratio = theirs > 0 ? mine / theirs : 0;
        const bool met = ratio >= Target;
        ok = ok && met;
        std::printf("%s %d stations: %.1f changes/s, %s %.1f, %.2fx (target >= %.2fx)%s\n", server,
                    stations, mine, baselineName, theirs, ratio, Target, met ? "" : "  UNDER");
        if (!replay) continue;
        const double most = median(replayed[stations]);
        std::printf(
            "    their round trips replayed land %.1f changes/s, %.2fx %s: the stations reach "
            "%.2fx of that\n",
            most, theirs > 0 ? most / theirs : 0, baselineName, most > 0 ? mine / most : 0);
    }
    return ok;
}

// Each server in a process of its own, which sets up its "Sample" before
// any ODBC call (unixODBC reads its set-up once a process).
bool onServer(const std::string& source, const std::string& directory,
              const std::function<bool(const std::string&)>& body) {
    int status = 0;
    benchruns::runInChild(
        [&](FILE*) {
            try {
                setenv("STUDENTS_TEST_SOURCE", source.c_str(), 1);
                testsupport::useBenchDataSources(directory,
                                                 {{"Sample", "students_load", "", source}});
                return body(directory) ? 0 : 1;
            } catch (const std::exception& e) {
                std::printf("load failed on %s: %s\n", source.c_str(), e.what());
                return 2;
            }
        },
        &status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool postgresRun(const std::string& directory) {
    return onServer("postgres", directory, [](const std::string& d) {
        return againstBaseline("PostgreSQL", "pgbench", pgbenchRun, d, pgbenchReplay);
    });
}

bool mariadbRun(const std::string& directory) {
    return onServer("mariadb", directory, [](const std::string& d) {
        return againstBaseline("MariaDB", "driver alone", driverRun, d);
    });
}

// Four stations change rows on the pair; 5 s in, the primary fails and the
// standby is promoted at once, as a tool that watches the primary would.
// The failover time runs from the failure to the first write that lands.
void failoverTime(const std::string& directory) {
    constexpr int stations = 4;
    const auto until = Clock::now() + std::chrono::seconds(15);
    long long failedAt = 0, promotedAt = 0;
    inChildren(stations + 1, [&](int s) {
        if (s < stations) {
            std::vector<long long> landedAt;
            runStation(2000u + static_cast<unsigned>(s), until, &landedAt);
            std::ofstream file(directory + "/landed" + std::to_string(s));
            for (long long at : landedAt) file << at << "\n";
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::ofstream file(directory + "/failover");
        file << Clock::now().time_since_epoch().count() << "\n";
        testsupport::killPairPrimary();
        // A write that lands from here on lands on the standby.
        file << Clock::now().time_since_epoch().count() << "\n";
        testsupport::promotePairStandby();
        file << Clock::now().time_since_epoch().count() << "\n";
    });
    long long goneAt = 0;
    std::ifstream(directory + "/failover") >> failedAt >> goneAt >> promotedAt;
    long long firstAfter = 0;
    for (int s = 0; s < stations; ++s) {
        std::ifstream file(directory + "/landed" + std::to_string(s));
        for (long long at = 0; file >> at;)
            if (at > goneAt && (firstAfter == 0 || at < firstAfter)) firstAfter = at;
    }
    if (failedAt == 0 || firstAfter == 0)
        throw std::runtime_error("no write landed after the failover");
    std::printf(
        "failover: the first write landed %.0f ms after the primary failed (it was gone "
        "after %.0f ms, the standby promoted after %.0f ms)\n",
        static_cast<double>(firstAfter - failedAt) / 1e6,
        static_cast<double>(goneAt - failedAt) / 1e6,
        static_cast<double>(promotedAt - failedAt) / 1e6);
}

bool onPostgresPair(const std::string& directory) {
    if (!testsupport::usePostgresPair()) {
        std::printf("PostgreSQL pair skipped: %s\n", testsupport::pairUnavailable().c_str());
        return true;
    }
    std::printf("PostgreSQL primary with a synchronous standby:\n");
    printHeader();
    bool ok = true;
    for (int stations : Stations) ok = run(stations, directory).sound && ok;
    failoverTime(directory);
    return ok;
}

// Point reads of a row on one node while the stations write, without the
// wait for causality and with it (the program's setting), in turns.
void syncWaitCost(Clock::time_point until, const std::string& directory) {
    testsupport::Station probe(testsupport::galeraNodeConnection(2));
    std::array<std::vector<double>, 2> ms;
    for (int turn = 0; Clock::now() < until; turn = 1 - turn) {
        probe.exec(turn ? "SET SESSION wsrep_sync_wait = 1" : "SET SESSION wsrep_sync_wait = 0");
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            probe.number("SELECT Address FROM STUDENT WHERE Studnum = " +
                         std::to_string(1 + i % Rows));
            ms[turn].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    std::ofstream file(directory + "/syncwait");
    for (auto& v : ms)
        file << percentile(v, 0.5) << " " << percentile(v, 0.99) << " " << v.size() << "\n";
}

// The conflicts the nodes have counted since they started, read in a
// process of its own (this one makes no connection).
long clusterConflicts(const std::string& directory) {
    inChildren(1, [&](int) {
        long conflicts = 0;
        for (int node = 1; node <= 3; ++node) conflicts += testsupport::conflictsOnNode(node);
        std::ofstream(directory + "/conflicts") << conflicts << "\n";
    });
    long conflicts = 0;
    std::ifstream(directory + "/conflicts") >> conflicts;
    return conflicts;
}

bool onGaleraCluster(const std::string& directory) {
    if (!testsupport::useGaleraCluster()) {
        std::printf("Galera cluster skipped: %s\n", testsupport::clusterUnavailable().c_str());
        return true;
    }
    std::printf("Galera cluster of three nodes, stations spread over them:\n");
    printHeader();
    Placement spread;
    spread.place = [](int s) { testsupport::useGaleraNode(1 + s % 3); };
    bool ok = true;
    for (int stations : Stations) {
        spread.beside = [&](Clock::time_point until) { syncWaitCost(until, directory); };
        const long conflictsBefore = clusterConflicts(directory);
        ok = run(stations, directory, spread).sound && ok;
        std::printf(
            "    %ld transactions refused by the nodes for a conflict (certification "
            "failures and aborts for another node's write)\n",
            clusterConflicts(directory) - conflictsBefore);
        std::ifstream file(directory + "/syncwait");
        double median[2] = {}, p99[2] = {};
        long reads[2] = {};
        for (int w = 0; w < 2; ++w) file >> median[w] >> p99[w] >> reads[w];
        std::printf(
            "    a read on node 2 meanwhile: median %.2f ms, p99 %.2f ms without the wait "
            "for causality; %.2f ms, p99 %.2f ms with it (%ld and %ld reads)\n",
            median[0], p99[0], median[1], p99[1], reads[0], reads[1]);
    }
    return ok;
}

// The pair and the cluster set "Sample" up themselves, each in its turn, in
// this process (which has made no ODBC call): their servers end with the
// process that started them, and in a child that the parent reads through
// a pipe their inherited end of it would keep the parent waiting for ever.
bool replicatedRuns(const std::string& directory) {
    testsupport::useBenchDataSources(directory, {{"Sample", "students_load", ""}});
    try {
        const bool pair = onPostgresPair(directory);
        return onGaleraCluster(directory) && pair;
    } catch (const std::exception& e) {
        std::printf("load failed on more than one server: %s\n", e.what());
        return false;
    }
}

}  // namespace

int main() {
    const bool postgres = testsupport::testServerGiven(),
               mariadb = testsupport::mariadbServerGiven();
    if (!postgres && !mariadb) {
        std::printf(
            "load skipped: no server (run under scripts/with-test-postgres.sh and "
            "scripts/with-test-mariadb.sh)\n");
        return 0;
    }
    bool ok = true;
    if (postgres) ok = postgresRun(benchruns::benchDirectory("load-postgres")) && ok;
    if (mariadb) ok = mariadbRun(benchruns::benchDirectory("load-mariadb")) && ok;
    if (postgres) ok = replicatedRuns(benchruns::benchDirectory("load-replicated")) && ok;
    std::printf("%s\n", ok ? "every target met, no write misplaced" : "a target MISSED");
    return ok ? 0 : 1;
}
