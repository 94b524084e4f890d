#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/dialect.h"
#include "platform/tables/odbc_api.h"

namespace platform::odbc {

// The strand's connection to one data source, which its tables share for
// every statement: none of them leaves a cursor open once it has read what it
// needs, so that none holds a transaction (psqlODBC's while a cursor streams)
// or an old snapshot (SQLite's) that the strand's writes would be tied to.
class DataSource {
public:
    explicit DataSource(std::string dsn) : dsn_(std::move(dsn)) {}
    ~DataSource();

    const std::string& dsn() const { return dsn_; }
    // Connects on first use, and again after the connection was lost; false
    // with the driver's diagnostics set as the error.
    bool ensureConnected();
    // Counts the connections made: statements prepared on an earlier one are gone.
    int connection() const { return connection_; }
    Connection& main() { return main_; }

    // What the driver behind it does its own way; known once connected.
    const Dialect& dialect() const { return dialect_; }
    // The catalog that catalog calls name (the connection's database), empty
    // for none.
    const std::string& catalog() const { return catalog_; }

    Result execute(const std::string& sql, const std::vector<Cell>& params = {});
    Result execute(Statement& stmt, const std::string& sql, const std::vector<Cell>& params = {});
    // A statement prepared once and run again with new parameters (the text
    // is passed to run() for the statement observer).
    Result prepare(Statement& stmt, const std::string& sql);
    Result run(Statement& stmt, const std::string& sql, const std::vector<Cell>& params);
    std::int64_t rowsAffected() const { return rowsAffected_; }

    bool inTransaction() const { return inTransaction_; }
    // Without a time limit its lock waits are bounded as a statement's
    // outside a transaction are, by the statement's own limit alone, and
    // nothing is sent to bound them.
    bool beginTransaction(std::optional<int> timeLimitSeconds);
    bool endTransaction(bool commit);
    // The session that runs this strand's statements now, as the server names it.
    const std::string& session() const { return main_.session(); }
    // Whether the session is over on the server, after it was told to end:
    // whatever it was sent has then landed or never will. False while the
    // server cannot tell.
    bool sessionEnded(const std::string& session);

    // Counts the transactions begun, so that a table can tell them apart.
    int transactionNumber() const { return transactionNumber_; }
    // Runs if the transaction in progress ends without its changes (a roll-back,
    // or a commit that failed); skipped when its owner is gone by then.
    void onRollback(std::weak_ptr<std::function<void()>> undo);

private:
    struct FileId {
        std::string path;
        dev_t device;
        ino_t inode;
    };
    static std::map<std::string, FileId>& knownFiles();
    bool noteFile();
    bool fileStillThere() const;
    bool fileGone();
    // Gives the connection up, its error set; false.
    bool refuse();
    Result startTransaction(std::optional<int> limitMs);
    // Commits or rolls back on the server, as the dialect ends a transaction.
    Result finishTransaction(bool commit);
    void boundLockWait();
    void dropConnection(const Result& failure);
    void takeBackFailed(bool saved);
    // False, with the failure reported and the connection closed, when the
    // session could not be set as the dialect's statements read it.
    bool setUp(Connection& connection);
    void undoWrites();
    void transactionEnded();  // whichever way: nothing of it is left
    std::string connectionString() const;
    Result guarded(const std::string& sql, const std::function<Result()>& send);

    std::string dsn_;
    Connection main_;
    std::unique_ptr<Statement> writer_;  // reused by every statement without a result
    Dialect dialect_;
    std::string catalog_;
    bool inTransaction_ = false;
    bool transactionBegun_ = false;  // a statement of it has gone to the driver
    bool savepointSet_ = false;      // one of its statements went after a savepoint
    bool transactionWrote_ = false;  // a statement of it without a result has run
    int transactionNumber_ = 0;
    int connection_ = 0;
    std::optional<FileId> file_;  // SQLite: the database file this connection opened
    // The transaction's lock waits together end here.
    std::chrono::steady_clock::time_point deadline_;
    bool lockWaitBounded_ = false;           // the transaction has a time limit
    int lockWaitMs_ = 0;                     // the lock wait the server was last told
    // The bound the session keeps beyond its transaction, as last sent;
    // empty while it has the server's default.
    std::string sessionLockWait_;
    std::optional<Result> lockWaitSpent_;    // the failure that used it up
    std::optional<Result> transactionLost_;  // the connection went while one was open
    std::vector<std::weak_ptr<std::function<void()>>> undos_;
    std::int64_t rowsAffected_ = -1;
};

// The running strand's connection to a data source, shared by its tables.
std::shared_ptr<DataSource> dataSource(const std::string& dsn);

// Connections to a server kept when their strand ends, for the next strand
// to connect with the same text: making one costs more than the rest of
// opening a window. handOn() keeps a connection of a strand that is sound,
// its session put back as a new one has it (no transaction, autocommit on,
// no statement left, the reset statements run); one that failed, was given
// up or ran a statement the user typed is closed as before. takeHandedOn()
// moves a kept one into `connection` once a round trip shows that it still
// answers.
void handOn(Connection& connection, const std::vector<std::string>& resets = {});
bool takeHandedOn(Connection& connection, const std::string& connectionString);

// Every statement sent to a data source passes through the observer.
void notifyStatement(const std::string& sql);
void setStatementObserver(std::function<void(const std::string&)> observer);

// What a connection that the server closed while it was idle reports, where
// it is not simply made again.
Result connectionClosed();

// The call failed because the connection is gone (as the dialect tells it).
bool connectionLost(const Dialect& dialect, const Result& result);

// Sets the running strand's error state from a failed call.
void reportFailure(const Result& result);

}  // namespace platform::odbc
