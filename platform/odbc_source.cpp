/*
 * Manages one ODBC data source per name and strand: it connects when first needed, works out the
 * SQL dialect from the DBMS name, runs statements and brackets them in transactions.
 * ensureConnected comes first, because execute and beginTransaction depend on the flags it sets.
 * The execute methods hand failures back in their Result; the connecting and transaction methods
 * put them in the strand's error state.
 */
#include "platform/odbc_source.h"

#include <algorithm>
#include <map>

#include "platform/threads.h"

namespace platform::odbc {

namespace {

using Sources = std::map<std::string, std::shared_ptr<DataSource>>;
const StrandLocal<Sources> sources;

std::function<void(const std::string&)>& observer() {
    static std::function<void(const std::string&)> f;
    return f;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

void notifyStatement(const std::string& sql) {
    if (observer()) observer()(sql);
}

void setStatementObserver(std::function<void(const std::string&)> f) {
    observer() = std::move(f);
}

void reportFailure(const Result& result) {
    setDriverError(result.diags);
}

std::shared_ptr<DataSource> dataSource(const std::string& dsn) {
    std::shared_ptr<DataSource>& source = sources.get()[dsn];
    if (!source) source = std::make_shared<DataSource>(dsn);
    return source;
}

DataSource::~DataSource() {
    // The statement was allocated on main_, so it is released before the connection goes.
    writer_.reset();
    // Calls the connection directly, so a failed roll-back leaves the strand's error state alone.
    if (inTransaction_) main_.endTransaction(false);
}

bool DataSource::ensureConnected() {
    if (main_.connected()) return true;
    Result r = main_.connect("DSN=" + dsn_ + ";");
    if (!r) {
        reportFailure(r);
        return false;
    }
    std::string dbms = upper(main_.info(SQL_DBMS_NAME));
    sqlite_ = dbms.find("SQLITE") != std::string::npos;
    postgres_ = dbms.find("POSTGRES") != std::string::npos;
    if (sqlite_ || postgres_ || dbms.find("MYSQL") != std::string::npos ||
        dbms.find("MARIADB") != std::string::npos)
        rowLimit_ = RowLimit::Limit;
    else if (dbms.find("SQL SERVER") != std::string::npos ||
             dbms.find("ACCESS") != std::string::npos || dbms.find("SYBASE") != std::string::npos)
        rowLimit_ = RowLimit::Top;
    else
        rowLimit_ = RowLimit::FetchFirst;
    return true;
}

// Opens the caller's connection on first use and returns a pointer to that same object, or null on
// failure; the dialect flags stay as they are.
Connection* DataSource::reader(Connection& connection) {
    if (connection.connected()) return &connection;
    Result r = connection.connect("DSN=" + dsn_ + ";");
    if (!r) {
        reportFailure(r);
        return nullptr;
    }
    return &connection;
}

Result DataSource::execute(const std::string& sql, const std::vector<Cell>& params) {
    // Stays -1 when the statement fails, so an old count is not taken for this one.
    rowsAffected_ = -1;
    if (!writer_) writer_ = main_.statement();
    if (!writer_) return Result{false, false, {{"HY001", 0, "Could not allocate a statement"}}};
    Result r = execute(*writer_, sql, params);
    if (r) rowsAffected_ = writer_->rowsAffected();
    writer_->closeCursor();
    return r;
}

Result DataSource::execute(Statement& stmt, const std::string& sql,
                           const std::vector<Cell>& params) {
    // Told before execution, so the observer sees statements that fail too.
    notifyStatement(sql);
    // The SQLite driver keeps text as UTF-8 itself.
    return stmt.execute(sql, params, sqlite_);
}

bool DataSource::beginTransaction(int timeLimitSeconds) {
    if (inTransaction_) {
        setDriverError(Diag{"25000", 0, "A transaction is already in progress"});
        return false;
    }
    const std::string limitMs = std::to_string(std::max(timeLimitSeconds, 0) * 1000);
    // The SQLite driver waits for locks as long as its data source's Timeout
    // says (set-up writes 2000 ms) with a busy handler of its own; PostgreSQL
    // is told the limit for this transaction.
    Result r = main_.setAutocommit(false);
    if (!r) {
        reportFailure(r);
        return false;
    }
    // Set before the SET LOCAL below, since endTransaction does nothing while the flag is false.
    inTransaction_ = true;
    if (postgres_) {
        r = execute("SET LOCAL lock_timeout = " + limitMs);
        if (!r) {
            endTransaction(false);
            // Reported after the roll-back, which may have set an error of its own.
            reportFailure(r);
            return false;
        }
    }
    return true;
}

bool DataSource::endTransaction(bool commit) {
    if (!inTransaction_) return true;
    Result r = main_.endTransaction(commit);
    // The failed transaction must be closed first: in ODBC, switching autocommit back on commits
    // what is pending. r still holds the commit's failure for the report.
    if (!r && commit) main_.endTransaction(false);
    main_.setAutocommit(true);
    inTransaction_ = false;
    if (!r) {
        reportFailure(r);
        return false;
    }
    return true;
}

}  // namespace platform::odbc
