#pragma once

#ifndef STUDENTS_PLATFORM_INTERNAL
#error "an internal header of the platform services"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/tables/odbc_source.h"

namespace platform {

// The result of a free SELECT, streamed on a connection of the table's own
// (statements beside an open cursor on one connection read its old snapshot
// on SQLite) and read one row ahead, so that the result's end closes its
// cursor as soon as it is reached: an open cursor holds a snapshot and, on
// PostgreSQL, a transaction.
class FreeStatement {
public:
    using Row = std::vector<odbc::Cell>;
    // How to bind a result of so many columns.
    using Binding = std::function<std::vector<odbc::BoundColumn>(std::size_t columns)>;

    FreeStatement() = default;
    FreeStatement(const FreeStatement&) = delete;
    FreeStatement& operator=(const FreeStatement&) = delete;
    // Its connection to a server goes on to the next strand.
    ~FreeStatement();

    // Runs the query; false with the error set.
    bool start(odbc::DataSource& source, const std::string& query, const Binding& binding);
    // The next row, with the error state clear; none at the end (33) or
    // after a failure reading ahead (its error).
    std::optional<Row> next();
    void end();

private:
    odbc::Result run(odbc::DataSource& source, const std::string& query, const Binding& binding);
    bool fetchAhead();

    odbc::Connection connection_{odbc::Use::FreeStatements};
    std::unique_ptr<odbc::Statement> stmt_;
    std::optional<Row> pending_;
    std::vector<Diag> pendingDiags_;
    std::optional<SavedError> pendingFailure_;
    bool server_ = false;  // the connection is to a server, not an embedded database
};

}  // namespace platform
