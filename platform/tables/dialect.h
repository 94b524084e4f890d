#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/tables/table_sql.h"

namespace platform::odbc {

// Everything that differs between the drivers behind a data source, in one
// place: worked out once per connection from what the driver says it is.
struct Dialect {
    sql::RowLimit rowLimit = sql::RowLimit::FetchFirst;

    // Text encoding: as UTF-8 bytes (SQL_C_CHAR) where the driver keeps
    // UTF-8 itself (SQLite) or is told to by its data source (MariaDB's
    // CHARSET=utf8mb4, whose wide parameters gain a stray NUL at the end);
    // otherwise as wide text.
    bool utf8Text = false;
    // Text may hold any bytes at all (SQLite); otherwise neither a NUL nor
    // bytes that are not UTF-8.
    bool anyBytes = false;
    // Reading a text column ends at its first NUL unless it is read as a blob.
    bool textEndsAtNul = false;
    // An ascending order puts NULL before every value (SQLite, MariaDB), not
    // after them (PostgreSQL).
    bool nullsFirst = true;

    // Errors come as HY000/S1000 with SQLite's result code as the native code
    // (19 a constraint, 5 and 6 a lock), not by SQLSTATE.
    bool sqliteResultCodes = false;
    // Errors that MariaDB tells apart only by its native code (1062 a
    // duplicate key, 1205 a lock wait that ran out) under a general SQLSTATE.
    bool mariadbErrorCodes = false;

    // A catalog call without a catalog looks into every database of the
    // server (MariaDB); the connection's own must be named.
    bool catalogIsDatabase = false;

    // Lock waits: bounded by the driver itself for the data source's Timeout
    // (SQLite), or by the server, told a transaction's limit as the session's
    // bound before it begins, where the session does not hold it already,
    // and what is left of it before each later statement: PostgreSQL's
    // lock_timeout in milliseconds, MariaDB's innodb_lock_wait_timeout in
    // whole seconds.
    enum class LockWait { Driver, LockTimeout, InnodbSeconds } lockWait = LockWait::Driver;
    // The driver begins a transaction in the round trip of its first
    // statement only where that statement has no parameters (psqlODBC sends
    // a BEGIN of its own before one that has): that statement goes with its
    // values written into its text.
    bool inlineFirstStatement = false;
    // How a transaction begins and ends: by the driver's autocommit switch
    // and its end of the transaction (psqlODBC then sends BEGIN with the
    // first statement), or by statements, the driver left in autocommit
    // (MariaDB, whose driver spends a round trip on each turn of the switch).
    enum class Transactions { Switch, Statements } transactions = Transactions::Switch;
    // A statement that fails ends the transaction it ran in, whose later
    // statements the server refuses and whose commit it takes for a
    // roll-back (PostgreSQL, psqlODBC asked for no savepoints of its own).
    bool failureEndsTransaction = false;

    // The data source is a database file on this machine (SQLite).
    bool databaseFile = false;
    // A statement that fails when the catalog cannot be read, where the
    // catalog calls hide it: the SQLite driver's list no tables at all for a
    // file that is no database, or that it may not read.
    std::string catalogCheck;
    // The server's own catalog describes a table in one query, where the
    // driver's catalog calls cost a query each, or several (PostgreSQL,
    // MariaDB). Empty where those calls are used. Its rows are (kind, name,
    // place, text): 0 for the table, with the name as stored; 1 for a
    // column, with its number and its name in text; 2 for a column of an
    // index, 3 for one of a unique index, with the index's name, the
    // column's place in the index and its name in text, or, where place is
    // 0, the numbers of the index's columns separated by spaces in text (0
    // for an expression).
    std::string tableCatalog(const std::string& table) const;
    enum class TableQuery { None, Postgres, InformationSchema } tableQuery = TableQuery::None;

    // The driver reads a query's whole result when it runs it (MariaDB's
    // Connector/ODBC 3.1, psqlODBC without UseDeclareFetch, as the strand's
    // connection asks): a free SELECT is bounded to the rows it needs.
    bool storesResults = false;
    // "#" begins a comment (MariaDB).
    bool hashComments = false;

    // What follows the type of a text column in a table the program creates:
    // one order of the bytes on every data source (SQLite's BINARY is its
    // default), in which a LIKE prefix is a range of the index on the column.
    std::string textCollation;

    // A query whose one number is 0 where the server tells table names apart
    // by case (MariaDB's lower_case_table_names): statements name a table in
    // other cases than it was made in. Empty where names are never told apart.
    std::string namesFoldedCheck;

    // The cheapest statement that the server must answer: PostgreSQL's driver
    // would wrap a SELECT in a cursor of its own.
    std::string aliveCheck = "SELECT 1";

    // Statements to run once a connection is made; the connection is not used
    // unless each succeeds. They make a backslash in a string literal an
    // ordinary character on every server, and LIKE tell case apart on SQLite.
    std::vector<std::string> onConnect;

    // How a connection's session on the server is named, looked up and ended:
    // by PostgreSQL's backend process, by MariaDB's connection number, or not
    // at all where there is no server (SQLite). The name holds the server's
    // run as well as the number, which another server (a standby promoted,
    // another node of a cluster, the same one started again) gives to other
    // stations' sessions: a session that another server named is neither
    // ended nor found here, and counts as over, since nothing it does lands
    // here.
    enum class Sessions { None, PostgresBackend, MariadbConnection } sessions = Sessions::None;
    // The query whose one column, a text, names the connection's session;
    // empty where there is none.
    std::string sessionQuery() const;
    // The statement that, sent on another connection, ends that session and
    // the statement it runs.
    std::string endSession(const std::string& session) const;
    // The query that counts the session among those the server has (0 or 1).
    std::string sessionListed(const std::string& session) const;

    // The column as a SELECT must name it to read every byte it holds.
    std::string wholeText(const std::string& column) const;
    // The text as a string literal, as the SQL standard writes it: the same
    // on every dialect, since every session reads a backslash as itself.
    std::string literal(std::string_view text) const;
    // The text as a LIKE pattern: its literal with the escape character named,
    // so that a backslash matches itself here as on every other dialect.
    std::string likePattern(std::string_view text) const;
    // Why the text would not be stored as it is, if it would not.
    std::optional<std::string> unstorable(std::string_view text) const;
    bool isConstraintViolation(const std::vector<Diag>& diags) const;
    // A unique key was violated, as the driver says it (PostgreSQL does;
    // the SQLite driver says only "constraint").
    bool isDuplicateKey(const std::vector<Diag>& diags) const;
    // The connection is gone: SQLSTATE class 08, the server ending it (57P01,
    // or 57P05 for an idle session), the server not answering in time
    // (HYT01), or (MariaDB) its client library finding the server gone.
    bool isConnectionLost(const std::vector<Diag>& diags) const;
    // The driver gave up waiting for a lock.
    bool isLockWaitFailure(const std::vector<Diag>& diags) const;
    // Another transaction's write to the same rows came first, and this one
    // was rolled back: a serialization failure or a deadlock (40001, 40P01;
    // MariaDB's 1213, which is also how a Galera node refuses a commit that
    // lost its certification to another node's).
    bool isWriteConflict(const std::vector<Diag>& diags) const;
    // The statement that bounds the lock waits of the transaction in progress
    // to so many milliseconds; empty where the driver bounds them itself.
    std::string lockWaitLimit(int milliseconds) const;
    // The statement that bounds the session's lock waits from now on, sent
    // outside a transaction; empty where the driver bounds them itself.
    std::string sessionLockWait(int milliseconds) const;
    // The statement that gives the session the server's default again.
    std::string lockWaitReset() const;
};

// From the DBMS name and the driver's file name that SQLGetInfo reports.
Dialect describeDialect(const std::string& dbmsName, const std::string& driverName);

}  // namespace platform::odbc
