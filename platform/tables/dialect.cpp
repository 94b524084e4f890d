#include "platform/tables/dialect.h"

#include "platform/fields.h"
#include "platform/format.h"

namespace platform::odbc {

namespace {
bool names(const std::string& haystack, const char* needle) {
    return haystack.find(needle) != std::string::npos;
}
}  // namespace

Dialect describeDialect(const std::string& dbmsName, const std::string& driverName) {
    const std::string dbms = upper(dbmsName);
    const std::string driver = upper(driverName);
    Dialect d;
    const bool sqlite = names(dbms, "SQLITE") || names(driver, "SQLITE");
    const bool postgres = names(dbms, "POSTGRES") || names(driver, "PSQLODBC");
    const bool mariadb = names(dbms, "MYSQL") || names(dbms, "MARIADB") || names(driver, "MAODBC");
    if (sqlite || postgres || mariadb)
        d.rowLimit = sql::RowLimit::Limit;
    else if (names(dbms, "SQL SERVER") || names(dbms, "ACCESS") || names(dbms, "SYBASE"))
        d.rowLimit = sql::RowLimit::Top;
    if (sqlite) {
        d.utf8Text = true;
        d.anyBytes = true;
        d.textEndsAtNul = true;
        d.sqliteResultCodes = true;
        d.databaseFile = true;
        d.catalogCheck = "SELECT count(*) FROM sqlite_master";
        // The driver retries a locked statement for the data source's Timeout
        // itself; SQLite's own busy handler, which it also installs, would
        // make that wait twice as long.
        d.onConnect.push_back("PRAGMA busy_timeout = 0");
        // A pattern matches the same rows here as on the servers, whose LIKE
        // tells "Smith" from "smith".
        d.onConnect.push_back("PRAGMA case_sensitive_like = ON");
    }
    // Whatever the server's configuration says: the literals built for a
    // query read alike everywhere, and as the SQL box shows them.
    if (postgres) d.onConnect.push_back("SET standard_conforming_strings = on");
    if (postgres) d.lockWait = Dialect::LockWait::LockTimeout;
    if (postgres) d.sessions = Dialect::Sessions::PostgresBackend;
    if (postgres) d.nullsFirst = false;
    if (postgres) d.aliveCheck = "VALUES (1)";
    if (postgres) d.inlineFirstStatement = true;
    if (postgres) d.failureEndsTransaction = true;
    if (postgres) d.storesResults = true;
    if (postgres) d.tableQuery = Dialect::TableQuery::Postgres;
    if (postgres) d.textCollation = " COLLATE \"C\"";
    if (mariadb) {
        d.onConnect.push_back(
            "SET SESSION sql_mode = CONCAT_WS(',', NULLIF(@@SESSION.sql_mode, ''), "
            "'NO_BACKSLASH_ESCAPES')");
        d.utf8Text = true;
        d.mariadbErrorCodes = true;
        d.catalogIsDatabase = true;
        d.lockWait = Dialect::LockWait::InnodbSeconds;
        d.transactions = Dialect::Transactions::Statements;
        d.sessions = Dialect::Sessions::MariadbConnection;
        d.tableQuery = Dialect::TableQuery::InformationSchema;
        d.storesResults = true;
        d.hashComments = true;
        // Whatever the server's default: its case-blind collations would
        // make LIKE match "smith" for "Smith".
        d.textCollation = " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin";
        d.namesFoldedCheck = "SELECT @@lower_case_table_names";
    }
    // On a Galera node, a read waits until the node has applied every commit
    // made anywhere in the cluster before it, so that a re-read (change
    // detection, the update form's) sees the latest row. MariaDB keeps the
    // setting on a server that is no node; MySQL's servers lack it.
    if (names(dbms, "MARIADB")) d.onConnect.push_back("SET SESSION wsrep_sync_wait = 1");
    return d;
}

namespace {
// When the MariaDB server started, in seconds of its clock.
std::string mariadbStart() {
    return "UNIX_TIMESTAMP() - (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
           "WHERE VARIABLE_NAME = 'UPTIME')";
}

// The server's run, as a session's name gives it after its number and "@":
// what tells this run of this server from every other, so that a name that
// another server gave (a standby since promoted, another node of a cluster,
// the same server before it started again) names no session here.
std::string serverRun(Dialect::Sessions sessions) {
    switch (sessions) {
        case Dialect::Sessions::None:
            return {};
        case Dialect::Sessions::PostgresBackend:
            // New at every start, a standby's its own; in seconds, read alike
            // whatever a session's time zone and date style.
            return "extract(epoch FROM pg_catalog.pg_postmaster_start_time())";
        case Dialect::Sessions::MariadbConnection:
            // The node by its host and port, its run by the second it started:
            // its clock at the statement's start less the seconds it had been up.
            return "CONCAT(@@hostname, ':', @@port, ':', " + mariadbStart() + ")";
    }
    return {};
}

// Which of the server's sessions the name names, where `number` is a
// session's number: none where another server named it.
std::string sessionNamed(const Dialect& dialect, const std::string& number,
                         const std::string& session) {
    const std::size_t at = session.find('@');
    const std::string id = session.substr(0, at);
    if (at == std::string::npos || id.empty() ||
        id.find_first_not_of("0123456789") != std::string::npos)
        return "1 = 0";
    const std::string run = session.substr(at + 1);
    if (dialect.sessions == Dialect::Sessions::PostgresBackend)
        return number + " = " + id + " AND " + serverRun(dialect.sessions) +
               "::text = " + dialect.literal(run);
    // The second it started is worked out from two clocks that tick apart:
    // one second either way is the same run.
    const std::size_t colon = run.rfind(':');
    const std::string node = run.substr(0, colon), started = run.substr(colon + 1);
    if (colon == std::string::npos || started.empty() ||
        started.find_first_not_of("0123456789") != std::string::npos)
        return "1 = 0";
    return number + " = " + id + " AND CONCAT(@@hostname, ':', @@port) = " +
           dialect.literal(node) + " AND ABS(" + mariadbStart() + " - " + started + ") <= 1";
}
}  // namespace

std::string Dialect::sessionQuery() const {
    switch (sessions) {
        case Sessions::None:
            return {};
        case Sessions::PostgresBackend:
            return "SELECT concat(pg_backend_pid(), '@', " + serverRun(sessions) + ")";
        case Sessions::MariadbConnection:
            return "SELECT CONCAT(CONNECTION_ID(), '@', " + serverRun(sessions) + ")";
    }
    return {};
}

std::string Dialect::endSession(const std::string& session) const {
    switch (sessions) {
        case Sessions::None:
            return {};
        case Sessions::PostgresBackend:
            return "SELECT pg_terminate_backend(pid) FROM pg_catalog.pg_stat_activity WHERE " +
                   sessionNamed(*this, "pid", session);
        case Sessions::MariadbConnection:
            // KILL takes no query of its own: the session found first.
            return "BEGIN NOT ATOMIC FOR s IN (SELECT ID FROM information_schema.PROCESSLIST "
                   "WHERE " +
                   sessionNamed(*this, "ID", session) + ") DO KILL s.ID; END FOR; END";
    }
    return {};
}

std::string Dialect::sessionListed(const std::string& session) const {
    switch (sessions) {
        case Sessions::None:
            return {};
        case Sessions::PostgresBackend:
            return "SELECT COUNT(*) FROM pg_catalog.pg_stat_activity WHERE " +
                   sessionNamed(*this, "pid", session);
        case Sessions::MariadbConnection:
            return "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE " +
                   sessionNamed(*this, "ID", session);
    }
    return {};
}

std::string Dialect::tableCatalog(const std::string& table) const {
    const std::string name = literal(table);
    if (tableQuery == TableQuery::Postgres) {
        // The relation the unquoted name reaches on the search path, as a
        // statement naming the table reaches it, if it is a table (not a
        // view); an index's columns by number, which is cheaper for the
        // server than a row each.
        const std::string oid = "pg_catalog.to_regclass(" + name + ")";
        return "SELECT 0, t.relname, 0, '' FROM pg_catalog.pg_class t WHERE t.oid = " + oid +
               " AND t.relkind IN ('r', 'p') "
               "UNION ALL SELECT 1, '', a.attnum, a.attname FROM pg_catalog.pg_attribute a "
               "WHERE a.attrelid = " +
               oid +
               " AND a.attnum > 0 AND NOT a.attisdropped "
               "UNION ALL SELECT CASE WHEN x.indisunique THEN 3 ELSE 2 END, "
               "x.indexrelid::pg_catalog.regclass::text, 0, x.indkey::text "
               "FROM pg_catalog.pg_index x WHERE x.indrelid = " +
               oid;
    }
    if (tableQuery == TableQuery::InformationSchema) {
        // The schema and the name as constants: the server opens that table alone.
        const std::string where = " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " + name;
        return "SELECT 0, TABLE_NAME, 0, '' FROM information_schema.TABLES" + where +
               " AND TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED') UNION ALL SELECT 1, '', "
               "ORDINAL_POSITION, COLUMN_NAME "
               "FROM information_schema.COLUMNS" +
               where +
               " UNION ALL SELECT 3 - NON_UNIQUE, INDEX_NAME, SEQ_IN_INDEX, "
               "COALESCE(COLUMN_NAME, '') FROM information_schema.STATISTICS" +
               where;
    }
    return {};
}

std::string Dialect::wholeText(const std::string& column) const {
    return textEndsAtNul ? "CAST(" + column + " AS BLOB)" : column;
}

std::string Dialect::literal(std::string_view text) const {
    return sql::quoted(text);
}

std::string Dialect::likePattern(std::string_view text) const {
    return literal(sql::likeEscaped(text)) + " Escape " +
           sql::quoted(std::string(1, sql::LikeEscape));
}

std::optional<std::string> Dialect::unstorable(std::string_view text) const {
    if (anyBytes) return std::nullopt;
    if (text.find('\0') != std::string_view::npos)
        return "text holds a NUL character, which the data source cannot store";
    if (!isUtf8(text)) return "text is not UTF-8, which the data source cannot store";
    return std::nullopt;
}

bool Dialect::isConstraintViolation(const std::vector<Diag>& diags) const {
    for (const Diag& d : diags) {
        if (d.sqlstate.rfind("23", 0) == 0) return true;
        if (sqliteResultCodes && (d.sqlstate == "HY000" || d.sqlstate == "S1000") && d.native == 19)
            return true;
    }
    return false;
}

bool Dialect::isDuplicateKey(const std::vector<Diag>& diags) const {
    for (const Diag& d : diags)
        if (d.sqlstate == "23505" || (mariadbErrorCodes && d.native == 1062)) return true;
    return false;
}

bool Dialect::isConnectionLost(const std::vector<Diag>& diags) const {
    for (const Diag& d : diags) {
        // Class 08, the server shut down or ended an idle session, no answer in time.
        if (d.sqlstate.rfind("08", 0) == 0 || d.sqlstate == "57P01" || d.sqlstate == "57P05" ||
            d.sqlstate == "HYT01")
            return true;
        // Server gone, lost during a query, a write that broke off, killed.
        if (mariadbErrorCodes &&
            (d.native == 2006 || d.native == 2013 || d.native == 5014 || d.native == 1927))
            return true;
    }
    return false;
}

bool Dialect::isLockWaitFailure(const std::vector<Diag>& diags) const {
    for (const Diag& d : diags) {
        if (d.sqlstate == "55P03") return true;  // the server's lock_timeout
        if (mariadbErrorCodes && d.native == 1205) return true;
        // SQLITE_BUSY and SQLITE_LOCKED, once the driver has waited its Timeout.
        if (sqliteResultCodes && (d.native == 5 || d.native == 6)) return true;
    }
    return false;
}

bool Dialect::isWriteConflict(const std::vector<Diag>& diags) const {
    for (const Diag& d : diags)
        if (d.sqlstate == "40001" || d.sqlstate == "40P01" ||
            (mariadbErrorCodes && d.native == 1213))
            return true;
    return false;
}

std::string Dialect::lockWaitLimit(int milliseconds) const {
    switch (lockWait) {
        case LockWait::Driver:
            return {};
        case LockWait::LockTimeout:
            return "SET LOCAL lock_timeout = " + std::to_string(milliseconds);
        case LockWait::InnodbSeconds:
            // Whole seconds, and 0 does not wait: never longer than what is left.
            return "SET SESSION innodb_lock_wait_timeout = " + std::to_string(milliseconds / 1000);
    }
    return {};
}

std::string Dialect::sessionLockWait(int milliseconds) const {
    switch (lockWait) {
        case LockWait::Driver:
            return {};
        case LockWait::LockTimeout:
            return "SET lock_timeout = " + std::to_string(milliseconds);
        case LockWait::InnodbSeconds:
            return lockWaitLimit(milliseconds);
    }
    return {};
}

std::string Dialect::lockWaitReset() const {
    switch (lockWait) {
        case LockWait::Driver:
            return {};
        case LockWait::LockTimeout:
            return "SET lock_timeout = DEFAULT";
        case LockWait::InnodbSeconds:
            return "SET SESSION innodb_lock_wait_timeout = DEFAULT";
    }
    return {};
}

}  // namespace platform::odbc
