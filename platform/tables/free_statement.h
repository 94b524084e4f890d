#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"
#include "platform/tables/odbc_source.h"

namespace platform {

// The first part of a query's result: a page of the data-entry window, so that
// a selective query stops as soon as it has one. Each part after it reads
// twice as many rows as the one before.
constexpr std::size_t FirstPart = 50;

// The result of a free SELECT, read on the strand's connection a part at a
// time, each part a run of the query of its own whose cursor is freed once
// the part is read: a cursor left open while the user waits would hold a
// snapshot, on PostgreSQL a transaction and the table's lock, on MariaDB the
// table's metadata lock, and on SQLite the log that a checkpoint must write
// back (and it would tie the strand's writes to its old snapshot). Each run
// reads the result from its start, and the rows of the parts before are left
// out by their key, so that a row comes once even when the order has ties or
// another station changed rows before it; the parts double, so that reading
// a whole result costs a few runs of it.
class FreeStatement {
public:
    using Row = std::vector<odbc::Cell>;
    // How to bind a result of so many columns.
    using Binding = std::function<std::vector<odbc::BoundColumn>(std::size_t columns)>;

    FreeStatement() = default;
    FreeStatement(const FreeStatement&) = delete;
    FreeStatement& operator=(const FreeStatement&) = delete;

    // Runs the query and reads its first part; false with the error set.
    // Rows are told apart by their cells at `key` (all of them when none).
    bool start(odbc::DataSource& source, const std::string& query, const Binding& binding,
               std::vector<int> key);
    // The next row, with the error state clear; none at the end (33) or
    // after a failure running the query again (its error).
    std::optional<Row> next(odbc::DataSource& source);
    void end();

private:
    struct Fetched {
        Row row;
        std::vector<Diag> diags;
    };
    odbc::Result run(odbc::DataSource& source);
    odbc::Result execute(odbc::DataSource& source);
    odbc::Result readPart(odbc::DataSource& source);
    std::string identity(const Row& row) const;

    std::unique_ptr<odbc::Statement> stmt_;
    std::string query_;
    Binding binding_;
    std::vector<int> key_;
    // The query runs once and its stored result is read on (a statement that
    // a driver which stores results cannot be given a bound).
    bool readOn_ = false;
    // Each run is bounded to the rows it reads (a driver that stores results).
    bool bounded_ = false;
    std::size_t wanted_ = 0;  // rows the next run reads from the result's start
    bool more_ = false;       // the last run ended before the result did
    std::deque<Fetched> pending_;
    std::unordered_map<std::string, int> delivered_;  // rows read, by identity
};

// A SELECT that a bound on its rows can follow as it stands: one statement,
// without a bound, a lock or a target of its own at its top level (what is
// in parentheses, strings, quoted names and comments aside). A backslash in a
// string is itself, as every session is set to read it.
bool boundable(const std::string& query, bool hashComments);

}  // namespace platform
