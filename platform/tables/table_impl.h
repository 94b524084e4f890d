#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/odbc_api.h"
#include "platform/tables/odbc_source.h"
#include "platform/tables/table.h"
#include "platform/tables/table_open.h"
#include "platform/tables/table_reads.h"
#include "platform/tables/table_statements.h"
#include "platform/tables/table_writes.h"

// The inside of a table, shared by the units that make up the table services:
// table.cpp (the buffer and the row current), table_reads.* (reads in a
// key's order), table_statements.* (free statements), table_writes.*
// (writes), table_open.* (the open checks and the DDL), table_view.cpp
// (views), transaction.cpp.
namespace platform {

using odbc::Cell;
using odbc::CellType;
using odbc::Result;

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

struct HeldRowData {
    std::optional<Row> current;
    std::optional<Row> snapshot;
};

class TableImpl {
public:
    TableImpl(const TableDecl& decl, FieldList buffer)
        : decl_(decl),
          buffer_(std::move(buffer)),
          reads_(*this),
          statements_(*this),
          checks_(*this),
          writes_(*this) {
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
    const TableOpen& checks() const { return checks_; }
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
    TableReads& reads() { return reads_; }
    // Sequential reads take a free statement's rows until a read in a key's
    // order is set; setting a statement starts the key's reads again.
    void set(int key) {
        statements_.end();
        reads_.set(key);
    }
    void setFromBuffer(int key) {
        statements_.end();
        reads_.setFromBuffer(key);
    }
    void next() { statements_.streaming() ? statements_.next() : reads_.next(); }
    void previous() {
        if (statements_.streaming()) return setError(ErrNoRow);
        reads_.previous();
    }
    void reset(int key, const std::string& token) {
        statements_.end();
        reads_.reset(key, token);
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
    void setSQL(const std::string& statement) {
        reads_.restart();
        statements_.set(statement);
    }
    void setQuery(int key, const std::string& condition) {
        statements_.end();
        reads_.setQuery(key, condition);
    }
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
        reads_.connectedOn(source_->connection());
        return true;
    }
    odbc::DataSource* source() const { return source_.get(); }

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
    // How the first `count` fields are bound: a text as long as its field holds.
    std::vector<odbc::BoundColumn> boundColumns(std::size_t count) const;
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
    // A read outside a transaction that met a lost connection changed nothing:
    // it is read again, once, on a new connection (but not from a server that
    // has just failed to answer: the read would wait as long again).
    template <class Read>
    Result readAgainIfLost(const Read& read) {
        const bool inTransaction = source_->inTransaction();
        Result r = read();
        if (odbc::connectionLost(source_->dialect(), r) && !odbc::timedOut(r) && !inTransaction &&
            connect())
            r = read();
        return r;
    }
    // Every column of the rows that meet the condition, texts whole.
    Checked<std::vector<Row>> fetchWhere(const std::string& where, const std::vector<Cell>& params);
    std::optional<Row> fetchByPrimary(const Row& key);
    void becomeCurrent(RowRef row) {
        if (!current_) current_.emplace();
        projectInto(row, primaryFields(), *current_);
        snapshot_.reset();
    }

private:
    // Opened or closed, no row is current and reads start again.
    void forgetRows() {
        current_.reset();
        snapshot_.reset();
        statements_.end();
        reads_.forget();
        clearError();
    }

    const TableDecl& decl_;
    FieldList buffer_;
    const KeyDecl* primary_ = nullptr;
    std::vector<int> primaryFields_;
    std::vector<std::vector<int>> keyFields_, orderFields_;
    std::shared_ptr<odbc::DataSource> source_;
    std::optional<Row> current_;
    std::optional<Row> snapshot_;
    TableReads reads_;
    TableStatements statements_;
    TableOpen checks_;
    TableWrites writes_;
};

}  // namespace platform
