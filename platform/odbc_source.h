#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/odbc_api.h"

namespace platform::odbc {

// How a data source bounds the number of rows of a SELECT.
enum class RowLimit { Limit, FetchFirst, Top };

// The strand's connection to one data source. Free SELECTs stream on a
// connection of their own: an open cursor must not keep this strand's writes
// uncommitted (psqlODBC holds a transaction while it streams) or tie them to
// an old snapshot (SQLite in WAL mode refuses to write from one). Each table
// streams on a connection of its own, because statements that share a
// connection with an open cursor read that cursor's old snapshot (SQLite).
class DataSource {
public:
    explicit DataSource(std::string dsn) : dsn_(std::move(dsn)) {}
    ~DataSource();

    const std::string& dsn() const { return dsn_; }
    // Connects on first use; false with the driver's diagnostics set as the error.
    bool ensureConnected();
    Connection& main() { return main_; }
    // A table's streaming connection to this data source, connected on first
    // use; null (error set) on failure.
    Connection* reader(Connection& connection);

    RowLimit rowLimit() const { return rowLimit_; }
    bool isSQLite() const { return sqlite_; }

    Result execute(const std::string& sql, const std::vector<Cell>& params = {});
    Result execute(Statement& stmt, const std::string& sql, const std::vector<Cell>& params = {});
    std::int64_t rowsAffected() const { return rowsAffected_; }

    bool inTransaction() const { return inTransaction_; }
    bool beginTransaction(int timeLimitSeconds);
    bool endTransaction(bool commit);

private:
    std::string dsn_;
    Connection main_;
    std::unique_ptr<Statement> writer_;  // reused by every statement without a result
    RowLimit rowLimit_ = RowLimit::FetchFirst;
    bool sqlite_ = false;
    bool postgres_ = false;
    bool inTransaction_ = false;
    std::int64_t rowsAffected_ = -1;
};

// The running strand's connection to a data source, shared by its tables.
std::shared_ptr<DataSource> dataSource(const std::string& dsn);

// Every statement sent to a data source passes through the observer.
void notifyStatement(const std::string& sql);
void setStatementObserver(std::function<void(const std::string&)> observer);

// Sets the running strand's error state from a failed call.
void reportFailure(const Result& result);

}  // namespace platform::odbc
