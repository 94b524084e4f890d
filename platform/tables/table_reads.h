#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tables/odbc_api.h"

// A table's reads in a key's order, and a view's: where each stands in the
// key, the bounded queries that read their batches, prepared once per
// connection, the condition of a query set on the table, and the row read
// again by its position. The row current is the table's.
namespace platform {

using odbc::Row;

// Rows read by the first bounded query after a reposition: at first this many,
// later as many as the longest run of reads that followed a reposition (a
// page and its edge row, for a browse): a row more would be read for nothing.
// A longer run doubles the batch.
constexpr int FirstBatch = 32;
constexpr int LargestBatch = 512;

struct Position {
    enum class Kind { Start, AfterEnd, BeforeStart, At };
    Kind kind = Kind::Start;
    Row values;  // the key order's columns
    bool inclusive = false;
    // Repositioned on a row: the next read must return that very row, or
    // report that it is gone and go on from where it stood.
    bool exact = false;
};

// The rows of one bounded query, handed out in turn. The next query reads
// into the same storage, so that a page read allocates nothing once warm.
class Batch {
public:
    bool empty() const { return next_ >= rows.size(); }
    std::size_t size() const { return rows.size(); }
    void clear() {
        rows.clear();
        next_ = 0;
    }
    // The index of the next row; valid until the batch is read again.
    std::size_t take() { return next_++; }

    odbc::RowSet rows;

private:
    std::size_t next_ = 0;
};

// Reading in a key's order, one bounded query per batch; no cursor stays open.
struct KeyCursor {
    int key = 1;
    Position position;
    Batch batch;
    bool batchForward = true;
    bool batchLast = false;  // the query that filled the batch reached the end
    int batchSize = FirstBatch;
    int run = 0;      // rows read since the last reposition
    int longest = 0;  // the longest such run so far
    // The text of the last bounded query and what it was made for: the next
    // batch of the same kind sends it again with new values.
    struct Shape {
        int key = 0, connection = 0;
        int limit = 0;  // the number of rows written into the text; 0: passed as a parameter
        bool forward = true, at = false, inclusive = false;
        std::vector<bool> nulls;  // which of the position's values are NULL
        std::string filter;
        bool operator==(const Shape&) const = default;
    } shape;
    std::string text;

    void restart(Position p) {
        position = std::move(p);
        batch.clear();
        batchLast = false;
        longest = std::max(longest, run);
        run = 0;
        batchSize = longest ? std::min(longest, LargestBatch) : FirstBatch;
    }
};

class TableImpl;

class TableReads {
public:
    explicit TableReads(TableImpl& table) : t_(table) {}
    TableReads(const TableReads&) = delete;
    TableReads& operator=(const TableReads&) = delete;

    // The table's own reads, in a key's order, of the query set if any.
    void set(int key) { start(key, Position{}); }
    void setFromBuffer(int key) { start(key, fromBuffer(key)); }
    void next() { read(cursor_, true, query_); }
    void previous() { read(cursor_, false, query_); }
    void reset(int key, const std::string& token) {
        query_.clear();
        reset(cursor_, key, token);
    }
    void setQuery(int key, const std::string& condition);
    // From the key's start again, without a query.
    void restart() {
        cursor_.restart(Position{});
        query_.clear();
    }
    // Opened or closed: as restart, and the next reget is not armed.
    void forget() {
        armed_ = false;
        restart();
    }

    // Reads of any cursor on the table: the table's own, or a view's.
    void read(KeyCursor& cursor, bool forward, const std::string& filter = {});
    void reset(KeyCursor& cursor, int key, const std::string& token);
    Position fromBuffer(int key) const;

    // The current row's primary key, as a token that reget reads it again by.
    std::string position() const;
    void reget(const std::string& token);
    // The next reget keeps the row it reads as the one change detection compares with.
    void watch();
    // The reads prepared on another connection are prepared again.
    void connectedOn(int connection) {
        if (connection_ != connection) {
            prepared_.clear();
            connection_ = connection;
        }
    }

private:
    void start(int key, Position p);
    const std::string& batchText(KeyCursor& cursor, KeyCursor::Shape shape);
    std::optional<Row> parseToken(const std::string& token) const;
    // A query bounded to `most` rows: once it has given them, it is not asked for more.
    odbc::Result readBatch(const std::string& sql, const std::vector<odbc::Cell>& params,
                           std::size_t most, Batch& rows);
    odbc::Result readPrepared(const std::string& sql, const std::vector<odbc::Cell>& params,
                              std::size_t most, Batch& rows);

    TableImpl& t_;
    KeyCursor cursor_;
    std::string query_;   // the condition of the query that cursor_ reads, if any
    bool armed_ = false;  // the next reget keeps the row it reads as the snapshot
    // The bounded reads, each prepared once with its columns bound; a page
    // read then sends only its key values.
    std::map<std::string, std::unique_ptr<odbc::Statement>> prepared_;
    int connection_ = 0;  // the data source's connection they were prepared on
};

}  // namespace platform
