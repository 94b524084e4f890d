#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/free_statement.h"
#include "platform/tables/odbc_api.h"
#include "platform/tables/odbc_source.h"
#include "platform/tables/table.h"
#include "platform/tables/table_open.h"
#include "platform/tables/table_writes.h"

// The inside of a table, shared by the units that make up the table services:
// table.cpp (rows and reads), table_writes.* (writes), table_open.* (the
// open checks and the DDL), table_view.cpp (views), transaction.cpp.
namespace platform {

using odbc::Cell;
using odbc::CellType;
using odbc::Result;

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

// A row's cells by column: of a batch, or cells of its own.
class RowRef {
public:
    RowRef(const Row& row) : row_(&row) {}
    RowRef(const odbc::RowSet& rows, std::size_t index) : rows_(&rows), index_(index) {}
    odbc::CellView operator[](std::size_t column) const {
        return rows_ ? rows_->cell(index_, column) : odbc::view((*row_)[column]);
    }
    std::size_t size() const { return rows_ ? rows_->columns() : row_->size(); }

private:
    const Row* row_ = nullptr;
    const odbc::RowSet* rows_ = nullptr;
    std::size_t index_ = 0;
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

struct HeldRowData {
    std::optional<Row> current;
    std::optional<Row> snapshot;
};

class TableImpl {
public:
    TableImpl(const TableDecl& decl, FieldList buffer)
        : decl_(decl), buffer_(std::move(buffer)), checks_(*this), writes_(*this) {
        for (const KeyDecl& k : decl_.keys)
            if (k.primary) primary_ = &k;
        if (!primary_)
            for (const KeyDecl& k : decl_.keys)
                if (k.unique) {
                    primary_ = &k;
                    break;
                }
        // Field numbers from 0, worked out once: every row read needs them.
        if (primary_)
            for (int f : primary_->fields) primaryFields_.push_back(f - 1);
        for (const KeyDecl& k : decl_.keys) {
            std::vector<int>& fields = keyFields_.emplace_back();
            for (int f : k.fields) fields.push_back(f - 1);
            std::vector<int>& order = orderFields_.emplace_back(fields);
            if (!k.unique)
                for (int f : primaryFields_)
                    if (std::find(order.begin(), order.end(), f) == order.end()) order.push_back(f);
        }
    }

    const TableDecl& decl() const { return decl_; }
    bool isOpen() const { return checks_.isOpen(); }

    void open(int accessMode) {
        if (checks_.open(accessMode)) forgetRows();
    }
    void close() {
        checks_.close();
        forgetRows();
    }
    void create() { checks_.create(); }
    void build() { checks_.build(); }
    TableWrites& writes() { return writes_; }
    // The current row's primary key, and its columns as re-read with detection armed.
    std::optional<Row>& current() { return current_; }
    std::optional<Row>& snapshot() { return snapshot_; }
    const KeyDecl* primaryKey() const { return primary_; }
    std::size_t bufferSize() const { return buffer_.size(); }
    void clearCurrent() {
        current_.reset();
        snapshot_.reset();
        clearError();
    }
    void set(int key) { startCursor(cursor_, key, Position{}); }
    void setFromBuffer(int key) { startCursor(cursor_, key, fromBuffer(key)); }
    void next() { streaming_ ? readStream() : read(cursor_, true, query_); }
    void previous() {
        if (streaming_) return setError(ErrNoRow);
        read(cursor_, false, query_);
    }
    std::string position() const;
    void reset(KeyCursor& cursor, int key, const std::string& token);
    void reset(int key, const std::string& token) {
        endStream();
        reset(cursor_, key, token);
    }
    void reget(const std::string& token);
    void watch() {
        armed_ = true;
        clearError();
    }
    HeldRow hold() const {
        HeldRow held;
        if (current_)
            held.data_ = std::make_shared<const HeldRowData>(HeldRowData{current_, snapshot_});
        return held;
    }
    void takeUp(const HeldRow& row) {
        current_ = row ? row.data_->current : std::nullopt;
        snapshot_ = row ? row.data_->snapshot : std::nullopt;
        clearError();
    }
    bool elsewhere();
    void setSQL(const std::string& statement);
    void setQuery(int key, const std::string& condition);
    std::string likePattern(const std::string& value);

    bool requireWritable() {
        if (!requireOpen()) return false;
        if (!checks_.readOnly()) return true;
        setError(ErrAccessDenied);
        return false;
    }
    bool requireOpen() {
        if (!checks_.isOpen()) {
            setError(ErrNotOpen);
            return false;
        }
        return connect();
    }
    bool connect() {
        if (!source_) source_ = odbc::dataSource(decl_.owner);
        if (!source_->ensureConnected()) return false;
        if (connection_ != source_->connection()) {
            reads_.clear();
            connection_ = source_->connection();
        }
        return true;
    }
    odbc::DataSource* source() const { return source_.get(); }

    void startCursor(KeyCursor& cursor, int key, Position p) {
        endStream();
        cursor.key = validKey(key) ? key : 1;
        cursor.restart(std::move(p));
        clearError();
    }
    Position fromBuffer(int key) const {
        Position p;
        p.kind = Position::Kind::At;
        p.inclusive = true;
        Row cells = bufferCells();
        for (int f : orderFields(validKey(key) ? key : 1)) p.values.push_back(cells[f]);
        return p;
    }
    void read(KeyCursor& cursor, bool forward, const std::string& filter = {});

    bool validKey(int key) const { return key >= 1 && key <= static_cast<int>(decl_.keys.size()); }
    const std::vector<int>& keyFields(int key) const { return keyFields_[key - 1]; }
    const std::vector<int>& primaryFields() const { return primaryFields_; }
    // A key's columns, made unique by the primary key's where the key allows duplicates.
    const std::vector<int>& orderFields(int key) const {
        static const std::vector<int> none;
        return decl_.keys.empty() ? none : orderFields_[key - 1];
    }
    std::string column(int field) const { return decl_.fields[field].column; }
    std::vector<std::string> columns(const std::vector<int>& fields) const {
        std::vector<std::string> out;
        for (int f : fields) out.push_back(column(f));
        return out;
    }
    std::string columnList() const {
        std::vector<std::string> all;
        for (const FieldDecl& f : decl_.fields) all.push_back(f.column);
        return sql::columnList(all);
    }
    std::vector<CellType> cellTypes() const {
        std::vector<CellType> t;
        for (const FieldDecl& f : decl_.fields)
            t.push_back(f.type == FieldType::Long ? CellType::Integer : CellType::Text);
        return t;
    }
    Cell bufferCell(int field) const;
    Row bufferCells() const;
    // False, with the error set and the buffer as it was, when the row holds
    // a number that its field cannot.
    bool loadBuffer(RowRef row);
    // The cell a column's value becomes in the buffer's field: what the field
    // holds of it.
    Cell asLoaded(int field, const odbc::CellView& c) const;
    std::vector<int> allFields() const;
    Row project(RowRef row, const std::vector<int>& fields) const {
        Row out;
        projectInto(row, fields, out);
        return out;
    }
    // Into the cells `out` holds already, keeping their storage.
    static void projectInto(RowRef row, const std::vector<int>& fields, Row& out) {
        if (out.size() != fields.size()) out.resize(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) row[fields[i]].copyTo(out[i]);
    }
    static bool sameValues(RowRef row, const std::vector<int>& fields, const Row& values) {
        if (fields.size() != values.size()) return false;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!(row[fields[i]] == values[i])) return false;
        return true;
    }
    std::string equalTo(const std::vector<int>& fields, const Row& values,
                        std::vector<Cell>& params) const;
    // Every column of the rows that meet the condition, texts whole.
    Checked<std::vector<Row>> fetchWhere(const std::string& where, const std::vector<Cell>& params);
    std::optional<Row> fetchByPrimary(const Row& key);
    void becomeCurrent(RowRef row) {
        if (!current_) current_.emplace();
        projectInto(row, primaryFields(), *current_);
        snapshot_.reset();
    }

private:
    const std::string& batchText(KeyCursor& cursor, KeyCursor::Shape shape);
    std::optional<Row> parseToken(const std::string& token) const;
    std::vector<odbc::BoundColumn> boundColumns(std::size_t count) const;
    // A query bounded to `most` rows: once it has given them, it is not asked for more.
    Result readBatch(const std::string& sql, const std::vector<Cell>& params, std::size_t most,
                     Batch& rows);
    Result readPrepared(const std::string& sql, const std::vector<Cell>& params, std::size_t most,
                        Batch& rows);
    template <class Read>
    Result readAgainIfLost(const Read& read);
    void readStream();
    // Opened or closed, no row is current and reads start again.
    void forgetRows() {
        current_.reset();
        snapshot_.reset();
        armed_ = false;
        endStream();
        cursor_.restart(Position{});
        clearError();
    }
    void endStream() {
        stream_.end();
        streaming_ = false;
        query_.clear();
    }

    const TableDecl& decl_;
    FieldList buffer_;
    const KeyDecl* primary_ = nullptr;
    std::vector<int> primaryFields_;
    std::vector<std::vector<int>> keyFields_, orderFields_;
    std::shared_ptr<odbc::DataSource> source_;
    std::optional<Row> current_;
    std::optional<Row> snapshot_;
    bool armed_ = false;
    KeyCursor cursor_;
    // The bounded reads, each prepared once with its columns bound; a page
    // read then sends only its key values.
    std::map<std::string, std::unique_ptr<odbc::Statement>> reads_;
    int connection_ = 0;    // the data source's connection they were prepared on
    FreeStatement stream_;  // the free SELECT read now, if streaming_
    bool streaming_ = false;
    std::string query_;  // the condition of the query that cursor_ reads, if any
    TableOpen checks_;
    TableWrites writes_;
};

}  // namespace platform
