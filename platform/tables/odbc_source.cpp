#include "platform/tables/odbc_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>

#include "platform/fields.h"
#include "platform/strands/threads.h"

namespace platform::odbc {

namespace {

using Sources = std::map<std::string, std::shared_ptr<DataSource>>;
const StrandLocal<Sources> sources;

std::function<void(const std::string&)>& observer() {
    static std::function<void(const std::string&)> f;
    return f;
}

}  // namespace

void notifyStatement(const std::string& sql) {
    if (observer()) observer()(sql);
}

void setStatementObserver(std::function<void(const std::string&)> f) {
    observer() = std::move(f);
}

namespace {
// A message leads with the components that passed it on, in brackets
// ("[ma-3.1.15][10.11.19-MariaDB]..."); a warning shows only so many
// characters, and they are for the message itself.
std::string withoutComponents(const std::string& message) {
    std::size_t start = 0;
    while (start < message.size() && message[start] == '[') {
        const std::size_t close = message.find(']', start);
        if (close == std::string::npos) break;
        start = close + 1;
    }
    return start < message.size() ? message.substr(start) : message;
}
}  // namespace

void reportFailure(const Result& result) {
    std::vector<Diag> diags = result.diags;
    for (Diag& d : diags) d.message = withoutComponents(d.message);
    setDriverError(std::move(diags));
}

namespace {

// By connection text. The process that made them is their owner: a child
// forked since shares their sockets and must neither use nor close them.
struct HandedOn {
    pid_t owner = getpid();
    bool closed = false;  // the process is ending
    std::map<std::string, std::vector<std::unique_ptr<Connection>>> byText;
};

// Enough for the windows a user keeps opening and closing; more are closed.
constexpr std::size_t MostHandedOn = 8;

// Never destroyed: a strand's tables may end after the statics; the kept
// connections are closed at exit, while everything they use still exists.
HandedOn& handedOn() {
    static HandedOn* const kept = [] {
        std::atexit([] {
            HandedOn& h = handedOn();
            h.closed = true;
            if (h.owner == getpid()) h.byText.clear();
        });
        return new HandedOn;
    }();
    return *kept;
}

}  // namespace

void handOn(Connection& connection, const std::vector<std::string>& resets) {
    // Only a strand ends while the program goes on; as the program ends, the
    // round trips of putting the session back would wait on a server that has
    // stopped answering for as long as its statements may.
    if (currentStrand() == 0 || programEnding() || !connection.connected() ||
        connection.givenUp() || connection.statementsAlive() > 0 || connection.ranUsersStatement())
        return;
    HandedOn& kept = handedOn();
    if (kept.owner != getpid() || kept.closed) return;
    std::vector<std::unique_ptr<Connection>>& same = kept.byText[connection.connectionString()];
    if (same.size() >= MostHandedOn) return;
    Result r = connection.endTransaction(false);
    if (r) r = connection.setAutocommit(true);
    for (const std::string& reset : resets)
        if (r && !reset.empty()) r = connection.execute(reset);
    if (!r || connection.givenUp()) return;
    // Other strands may have handed theirs on while this one waited for the server.
    if (kept.closed || same.size() >= MostHandedOn) return;
    same.push_back(std::make_unique<Connection>());
    *same.back() = std::move(connection);
}

bool takeHandedOn(Connection& connection, const std::string& connectionString) {
    HandedOn& kept = handedOn();
    if (kept.owner != getpid()) return false;
    const auto found = kept.byText.find(connectionString);
    if (found == kept.byText.end()) return false;
    std::vector<std::unique_ptr<Connection>>& same = found->second;
    while (!same.empty()) {
        connection = std::move(*same.back());
        same.pop_back();
        // The server may have ended it meanwhile.
        const Dialect dialect =
            describeDialect(connection.info(SQL_DBMS_NAME), connection.info(SQL_DRIVER_NAME));
        if (connection.execute(dialect.aliveCheck)) return true;
        connection.disconnect();
    }
    return false;
}

std::shared_ptr<DataSource> dataSource(const std::string& dsn) {
    std::shared_ptr<DataSource>& source = sources.get()[dsn];
    if (!source) source = std::make_shared<DataSource>(dsn);
    return source;
}

DataSource::~DataSource() {
    writer_.reset();
    if (inTransaction_) finishTransaction(false);
    // An embedded database opens in a moment, and its file is checked as it opens.
    if (!dialect_.databaseFile)
        handOn(main_, {sessionLockWait_.empty() ? std::string() : dialect_.lockWaitReset()});
}

Result connectionClosed() {
    return Result{false, false, {{"08S01", 0, "The server closed the connection"}}};
}

bool connectionLost(const Dialect& dialect, const Result& result) {
    return !result && dialect.isConnectionLost(result.diags);
}

bool DataSource::ensureConnected() {
    // Given up while its result was read, after the statement had gone out.
    if (std::optional<Result> givenUp = main_.givenUp()) dropConnection(*givenUp);
    // Ended by the server while idle: the operation about to begin runs on a
    // new connection, unless it belongs to a transaction that went with it.
    if (main_.closedByServer()) dropConnection(connectionClosed());
    if (main_.connected()) return true;
    const std::string text = connectionString();
    // A connection handed on was set up when it was made.
    const bool handedOn = takeHandedOn(main_, text);
    Result r = handedOn ? Result{} : main_.connect(text);
    if (!r) {
        if (knownFiles().count(dsn_)) return fileGone();
        reportFailure(r);
        return false;
    }
    ++connection_;
    sessionLockWait_.clear();  // a new session, or one handed on put back
    dialect_ = describeDialect(main_.info(SQL_DBMS_NAME), main_.info(SQL_DRIVER_NAME));
    if (!handedOn && !setUp(main_)) return false;
    catalog_ = dialect_.catalogIsDatabase ? main_.info(SQL_DATABASE_NAME) : std::string();
    if (dialect_.databaseFile && !noteFile()) return false;
    return true;
}

// Once this process has used a database file, a data source must not make a
// new, empty one in its place. The strand's connection reads bounded
// results and rolls back itself whatever transaction a statement failed in:
// psqlODBC's cursor for each query (UseDeclareFetch) would cost every read two
// round trips more, and its savepoint before each statement of a transaction
// one more (the "-0" of Protocol). The other drivers ignore words they do not
// know.
std::string DataSource::connectionString() const {
    return "DSN=" + dsn_ + ";" + (knownFiles().count(dsn_) ? "NoCreat=1;" : "") +
           "UseDeclareFetch=0;Protocol=7.4-0;";
}

std::map<std::string, DataSource::FileId>& DataSource::knownFiles() {
    static std::map<std::string, FileId> files;
    return files;
}

// The database file this connection opened, as the process first met it.
bool DataSource::noteFile() {
    auto stmt = main_.statement();
    std::vector<std::vector<Cell>> rows;
    Result r = stmt ? stmt->execute("PRAGMA database_list") : noStatement();
    if (r) r = fetchAll(*stmt, {CellType::Integer, CellType::Text, CellType::Text}, rows);
    if (!r) {
        reportFailure(r);
        return refuse();
    }
    std::string path;
    for (const auto& row : rows)
        if (row[1].text == "main") path = row[2].text;
    // Given no file, the driver opens a database of this connection alone
    // (SQLite's temporary or in-memory one): what is written there is gone at
    // the next connection.
    if (path.empty()) {
        setDriverError(Diag{"HY000", 0,
                            "The data source " + dsn_ +
                                " names no database file (its Database is missing or empty)"});
        return refuse();
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return true;  // not yet written
    file_ = FileId{path, st.st_dev, st.st_ino};
    auto [known, added] = knownFiles().try_emplace(dsn_, *file_);
    if (!added && (known->second.device != st.st_dev || known->second.inode != st.st_ino))
        return fileGone();
    return true;
}

// A write into a database file that was deleted meanwhile would "succeed"
// into a file nobody can open again.
bool DataSource::fileStillThere() const {
    if (!file_) return true;
    struct stat st {};
    return stat(file_->path.c_str(), &st) == 0 && st.st_dev == file_->device &&
           st.st_ino == file_->inode;
}

bool DataSource::fileGone() {
    const auto known = knownFiles().find(dsn_);
    const std::string path = known == knownFiles().end() ? dsn_ : known->second.path;
    setDriverError(Diag{"HY000", 0,
                        "The database file " + path +
                            " was deleted or replaced while the program ran; nothing more is "
                            "written to it. Start the program again to use the new one."});
    return refuse();
}

bool DataSource::refuse() {
    writer_.reset();
    main_.disconnect();
    return false;
}

// What a new connection is told, and how a statement given up at its limit is
// ended on the server, where it must not go on running.
bool DataSource::setUp(Connection& connection) {
    for (const std::string& statement : dialect_.onConnect) {
        const Result r = connection.execute(statement);
        if (!r) {
            reportFailure(r);
            connection.disconnect();
            return false;
        }
    }
    if (dialect_.sessionQuery().empty()) return true;
    auto stmt = connection.statement();
    std::vector<std::vector<Cell>> rows;
    Result r = stmt ? stmt->execute(dialect_.sessionQuery()) : noStatement();
    if (r) r = fetchAll(*stmt, {CellType::Text}, rows);
    if (r && !rows.empty() && !rows[0][0].isNull()) {
        const std::string& session = rows[0][0].text;
        connection.endSessionWhenGivenUp(session, dialect_.endSession(session));
    }
    return true;
}

Result DataSource::execute(const std::string& sql, const std::vector<Cell>& params) {
    rowsAffected_ = -1;
    // Statements without a result write; reads of a file deleted meanwhile
    // still see what it held, and cost no look at the file.
    if (!fileStillThere()) {
        fileGone();
        return Result{false, false, diagnostics()};
    }
    if (!writer_) {
        writer_ = main_.statement();
        if (!writer_) return noStatement();
        writer_->writes();
    }
    // A bound that the last transaction left in the session would cut short
    // the lock wait of a write outside one (a read waits for no row's lock,
    // only for a schema change's on PostgreSQL).
    if (!inTransaction_ && !sessionLockWait_.empty()) {
        const Result reset = main_.execute(dialect_.lockWaitReset());
        if (connectionLost(dialect_, reset)) dropConnection(reset);
        if (!reset) return reset;
        sessionLockWait_.clear();
    }
    Result r = execute(*writer_, sql, params);
    if (!writer_) return r;  // gone with a lost connection
    if (r && inTransaction_) transactionWrote_ = true;
    if (r) rowsAffected_ = writer_->rowsAffected();
    writer_->closeCursor();
    return r;
}

Result DataSource::execute(Statement& stmt, const std::string& sql,
                           const std::vector<Cell>& params) {
    // So that the driver sends it in the round trip that begins the transaction.
    if (inTransaction_ && !transactionBegun_ && dialect_.inlineFirstStatement && !params.empty()) {
        const std::string text = sql::inlined(sql, params);
        return guarded(text, [&] { return stmt.execute(text, {}, dialect_.utf8Text); });
    }
    // The SQLite driver keeps text as UTF-8 itself.
    return guarded(sql, [&] { return stmt.execute(sql, params, dialect_.utf8Text); });
}

// MariaDB prepares on the server, so that a loss can show here first.
Result DataSource::prepare(Statement& stmt, const std::string& sql) {
    Result r = stmt.prepare(sql, dialect_.utf8Text);
    if (connectionLost(dialect_, r)) dropConnection(r);
    return r;
}

Result DataSource::run(Statement& stmt, const std::string& sql, const std::vector<Cell>& params) {
    return guarded(sql, [&] { return stmt.run(params); });
}

Result DataSource::guarded(const std::string& sql, const std::function<Result()>& send) {
    if (transactionLost_) return *transactionLost_;
    if (lockWaitSpent_) return *lockWaitSpent_;
    boundLockWait();
    // Where a failure would end the transaction, a statement after one that
    // wrote goes after a savepoint that takes back it alone. Before the first
    // write none is needed: the reads before it are lost with the roll-back,
    // and they leave nothing (none takes a lock).
    const bool saved = inTransaction_ && transactionWrote_ && dialect_.failureEndsTransaction;
    if (saved) {
        const Result r = main_.execute(savepointSet_ ? "RELEASE SAVEPOINT statement;"
                                                       "SAVEPOINT statement"
                                                     : "SAVEPOINT statement");
        if (connectionLost(dialect_, r)) dropConnection(r);
        if (!r) return r;
        savepointSet_ = true;
    }
    notifyStatement(sql);
    Result r = send();
    if (inTransaction_) transactionBegun_ = true;
    if (!r && inTransaction_ && dialect_.failureEndsTransaction && !connectionLost(dialect_, r))
        takeBackFailed(saved);
    // A statement the SQLite driver gave up on has waited the whole limit
    // (SQLITE_BUSY, SQLITE_LOCKED): the transaction's later ones wait no more.
    if (!r && inTransaction_ && dialect_.lockWait == Dialect::LockWait::Driver &&
        dialect_.isLockWaitFailure(r.diags))
        lockWaitSpent_ = r;
    if (connectionLost(dialect_, r)) dropConnection(r);
    return r;
}

// The transaction goes on as if the failed statement had not run: back to its
// savepoint, or, where it was the first, begun again with the next statement.
void DataSource::takeBackFailed(bool saved) {
    const Result r = saved ? main_.execute("ROLLBACK TO SAVEPOINT statement")
                           : main_.endTransaction(false);
    if (connectionLost(dialect_, r)) return dropConnection(r);
    if (saved) return;
    transactionBegun_ = false;
    savepointSet_ = false;
    // The bound that the transaction's later statements were told went with it.
    lockWaitMs_ = std::numeric_limits<int>::max();
}

// The server has gone (or ended this connection): the next operation connects
// again. A transaction in progress went with it, as if rolled back; until the
// caller ends it, its statements fail as this one did, so that none of them
// is written outside it on the new connection.
void DataSource::dropConnection(const Result& failure) {
    writer_.reset();
    sessionLockWait_.clear();
    main_.disconnect();
    if (inTransaction_ && !transactionLost_) {
        transactionLost_ = failure;
        undoWrites();
    }
}

// The tables that wrote in the transaction put back what they knew before.
void DataSource::undoWrites() {
    std::vector<std::weak_ptr<std::function<void()>>> undos;
    undos.swap(undos_);
    for (auto& undo : undos)
        if (auto f = undo.lock()) (*f)();
}

void DataSource::transactionEnded() {
    inTransaction_ = false;
    transactionLost_.reset();
    lockWaitSpent_.reset();
    undos_.clear();
}

bool DataSource::beginTransaction(std::optional<int> timeLimitSeconds) {
    if (inTransaction_) {
        setDriverError(Diag{"25000", 0, "A transaction is already in progress"});
        return false;
    }
    std::optional<int> limitMs;
    if (timeLimitSeconds) limitMs = std::max(*timeLimitSeconds, 0) * 1000;
    Result r = startTransaction(limitMs);
    // Beginning changes nothing: after a lost connection it begins on a new one.
    if (connectionLost(dialect_, r)) {
        dropConnection(r);
        if (!ensureConnected()) return false;
        r = startTransaction(limitMs);
    }
    if (!r) {
        reportFailure(r);
        return false;
    }
    inTransaction_ = true;
    transactionBegun_ = false;
    savepointSet_ = false;
    transactionWrote_ = false;
    lockWaitBounded_ = limitMs.has_value();
    main_.allowLockWait(std::chrono::milliseconds(limitMs.value_or(0)));
    ++transactionNumber_;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs.value_or(0));
    lockWaitMs_ = limitMs.value_or(0);
    return true;
}

// A driver that bounds lock waits itself waits its data source's Timeout
// (set-up writes 2000 ms, the limit); in SQLite's WAL mode only a
// transaction's first write waits, the later ones hold the lock. A server is
// told the limit here and what is left of it before each later statement.
// The session's bound goes out before the transaction, in autocommit mode
// so that no roll-back takes it back (PostgreSQL's would), and only where the
// session holds another: a station writing in turn tells it once per
// connection. A transaction without a limit meets the server's default.
Result DataSource::startTransaction(std::optional<int> limitMs) {
    const std::string bound = limitMs ? dialect_.sessionLockWait(*limitMs) : std::string();
    if (bound != sessionLockWait_) {
        const Result r = main_.execute(bound.empty() ? dialect_.lockWaitReset() : bound);
        if (!r) return r;
        sessionLockWait_ = bound;
    }
    return dialect_.transactions == Dialect::Transactions::Statements
               ? main_.execute("START TRANSACTION")
               : main_.setAutocommit(false);
}

Result DataSource::finishTransaction(bool commit) {
    switch (dialect_.transactions) {
        case Dialect::Transactions::Switch: {
            Result r = main_.endTransaction(commit);
            if (connectionLost(dialect_, r)) return r;
            if (!r && commit) main_.endTransaction(false);
            main_.setAutocommit(true);
            return r;
        }
        case Dialect::Transactions::Statements: {
            Result r = main_.execute(commit ? "COMMIT" : "ROLLBACK");
            if (!r && commit && !connectionLost(dialect_, r)) main_.execute("ROLLBACK");
            return r;
        }
    }
    return {};
}

bool DataSource::endTransaction(bool commit) {
    if (!inTransaction_) return true;
    main_.allowLockWait({});
    if (transactionLost_) {
        const Result lost = *transactionLost_;
        transactionEnded();
        if (!commit) return true;
        reportFailure(lost);
        return false;
    }
    // Where a write may be in doubt: observers see it as they see a statement.
    if (commit) notifyStatement("COMMIT");
    Result r = finishTransaction(commit);
    if (connectionLost(dialect_, r)) {
        dropConnection(r);
        transactionEnded();
        reportFailure(r);
        return false;
    }
    if (!commit || !r) undoWrites();
    transactionEnded();
    if (!r) {
        reportFailure(r);
        return false;
    }
    return true;
}

void DataSource::boundLockWait() {
    if (!inTransaction_ || !lockWaitBounded_ || dialect_.lockWait == Dialect::LockWait::Driver)
        return;
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(deadline_ - steady_clock::now()).count();
    // Only worth a round trip once the statements before have taken a part of it.
    if (left > lockWaitMs_ - 100) return;
    lockWaitMs_ = static_cast<int>(std::max<long long>(left, 1));
    const std::string limit = dialect_.lockWaitLimit(lockWaitMs_);
    // MariaDB's limit of a transaction is the session's; PostgreSQL's ends with it.
    if (main_.execute(limit) && limit == dialect_.sessionLockWait(lockWaitMs_))
        sessionLockWait_ = limit;
}

// From this strand's connection, made again if need be; the server lists a
// session a moment after it was told to end it, and one given up may still be
// running what it was last sent.
bool DataSource::sessionEnded(const std::string& session) {
    if (session.empty()) return true;
    if (!ensureConnected() || main_.session() == session) return false;
    execute(dialect_.endSession(session));
    const auto deadline = std::chrono::steady_clock::now() + waitLimits().service;
    for (;;) {
        auto stmt = main_.statement();
        std::vector<std::vector<Cell>> rows;
        Result r = stmt ? execute(*stmt, dialect_.sessionListed(session)) : noStatement();
        if (r) r = fetchAll(*stmt, {CellType::Integer}, rows);
        if (!r) return false;
        if (rows.empty() || rows[0][0].number == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void DataSource::onRollback(std::weak_ptr<std::function<void()>> undo) {
    undos_.push_back(std::move(undo));
}

}  // namespace platform::odbc
