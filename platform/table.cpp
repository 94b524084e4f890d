/*
 * Maps a record buffer onto the rows of an SQL table: keyed reading in both directions, writes
 * with optional change detection, free SELECT streams, views and transactions. Table and View
 * forward to TableImpl, which remembers the current row by its primary key. A keyed read turns a
 * cursor's position into one bounded query, queues the rows and loads them into the buffer one per
 * call; a write sends the buffer's cells to the current row. Outcomes go to the running strand's
 * error state. Keyed reads and writes need an open table, and setSQL diverts sequential reads to
 * its result until the table is repositioned or closed.
 */
#include "platform/table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <map>
#include <optional>

#include "platform/odbc_api.h"
#include "platform/odbc_source.h"
#include "platform/threads.h"

namespace platform {

using odbc::Cell;
using odbc::CellType;
using odbc::Result;
using Row = std::vector<Cell>;

namespace {

// Rows read by the first bounded query after a reposition: at first this many,
// later one more than the longest run of reads that followed a reposition (a
// page and its edge row, for a browse). A longer run doubles the batch.
constexpr int FirstBatch = 32;
// The cap holds for doubling and for the size taken from a long run alike: batches grow 32, 64,
// 128, 256, 512 and then stay at 512.
constexpr int LargestBatch = 512;

std::string lower(std::string s) {
    // Each byte goes through unsigned char because tolower is undefined for the negative values
    // that a plain char can take.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool sameName(const std::string& a, const std::string& b) {
    return lower(a) == lower(b);
}

// The part of a label that serves in index names: "CUS:ByName" gives "ByName", and a label without
// a colon is returned whole.
std::string afterColon(const std::string& label) {
    auto p = label.find(':');
    return p == std::string::npos ? label : label.substr(p + 1);
}

// Decides whether setSQL streams a result or just executes. Blanks and opening brackets are
// skipped, so "(SELECT 1) UNION ..." counts as a query; the word ends at the first character that
// is not a letter, so "select*" does too. An empty text is no query.
bool isQuery(const std::string& sql) {
    std::size_t i = sql.find_first_not_of(" \t\r\n(");
    if (i == std::string::npos) return false;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) word += sql[i++];
    word = lower(word);
    return word == "select" || word == "with" || word == "values";
}

// SQLSTATE class 23 is the standard's integrity constraint violation, so comparing the first two
// characters covers 23000, 23505 and the rest of the class. rfind with start 0 tests the prefix
// alone, without searching further on.
bool isConstraintViolation(const std::vector<Diag>& diags) {
    for (const Diag& d : diags) {
        if (d.sqlstate.rfind("23", 0) == 0) return true;
        // The SQLite driver reports SQLite's own result code: 19 is a constraint.
        if ((d.sqlstate == "HY000" || d.sqlstate == "S1000") && d.native == 19) return true;
    }
    return false;
}

// 42P01 is PostgreSQL's own state for a missing table, 42S02 the one ODBC defines. setSQL turns
// either into ErrNotFound.
bool isUndefinedTable(const std::vector<Diag>& diags) {
    for (const Diag& d : diags)
        if (d.sqlstate == "42P01" || d.sqlstate == "42S02") return true;
    return false;
}

// Where a cursor stands between reads. The values count for At alone; the other kinds put no bound
// on the query, so reading backward from Start or AfterEnd begins at the last row, and reading
// forward from Start or BeforeStart at the first.
struct Position {
    enum class Kind { Start, AfterEnd, BeforeStart, At };
    Kind kind = Kind::Start;
    Row values;  // the key order's columns
    bool inclusive = false;
    // Repositioned on a row: the next read must return that very row, or
    // report that it is gone and go on from where it stood.
    bool exact = false;
};

}  // namespace

// Reading in a key's order, one bounded query per batch; no cursor stays open.
struct KeyCursor {
    int key = 1;
    Position position;
    std::deque<Row> batch;
    // The direction the queued rows were read in; read() drops the queue when asked for the other
    // one.
    bool batchForward = true;
    bool batchLast = false;  // the query that filled the batch reached the end
    int batchSize = FirstBatch;
    int run = 0;      // rows read since the last reposition
    int longest = 0;  // the longest such run so far

    // The finished run is measured before it is reset, since it decides the next batch size: after
    // a run of 20 rows the next query asks for 21, after one of 600 for 512, and with no run so
    // far for 32. The key number is left as it is.
    void restart(Position p) {
        position = std::move(p);
        batch.clear();
        batchLast = false;
        longest = std::max(longest, run);
        run = 0;
        batchSize = longest ? std::min(longest + 1, LargestBatch) : FirstBatch;
    }
};

// Does the work of Table and lends its reading to View. A snapshot exists only beside a current
// row: whatever makes another row current drops it, and reget sets it anew. The cursor's position
// is separate from the current row, so reget, put and remove do not disturb sequential reading.
class TableImpl {
public:
    TableImpl(const TableDecl& decl, FieldList buffer) : decl_(decl), buffer_(std::move(buffer)) {
        // The primary key identifies rows for positions, updates and deletes. Where none is
        // declared, the first unique key takes its place; with neither, primary_ stays null, put
        // and remove end in ErrNoRow and no position token can be parsed.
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
        // For example, a key with duplicates on field 3 and a primary key on field 1 give key
        // fields {2} and order fields {2, 0}. Without the added column, rows with equal keys would
        // have no fixed order, and a read that goes on strictly after the last row would skip its
        // equals.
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
    bool isOpen() const { return open_; }

    void open();
    void opened();
    void close();
    void create();
    void build();
    void add();
    void put();
    void remove();
    void clearCurrent() {
        current_.reset();
        snapshot_.reset();
        clearError();
    }
    void set(int key) { startCursor(cursor_, key, Position{}); }
    void setFromBuffer(int key) { startCursor(cursor_, key, fromBuffer(key)); }
    void next() { streaming_ ? readStream() : read(cursor_, true); }
    // A stream is read forward only, so there is no row before the current one to give.
    void previous() {
        if (streaming_) return setError(ErrNoRow);
        read(cursor_, false);
    }
    std::string position() const;
    void reset(KeyCursor& cursor, int key, const std::string& token);
    // The stream ends even when the token then turns out to be unusable; the cursor itself moves
    // only on success.
    void reset(int key, const std::string& token) {
        endStream();
        reset(cursor_, key, token);
    }
    void reget(const std::string& token);
    // Arms detection for one reget. The row which that call reads becomes the snapshot that put
    // and remove compare with.
    void watch() {
        armed_ = true;
        clearError();
    }
    bool duplicate(int key);
    void setSQL(const std::string& statement);

    bool requireOpen() {
        if (!open_) {
            setError(ErrNotOpen);
            return false;
        }
        return connect();
    }
    // Prepared statements belong to the connection they were prepared on. When the source's
    // connection number differs from the one remembered, the data source has connected anew, so
    // they are dropped here and readPrepared prepares them again as they are needed.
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

    // Positions the table's own cursor without reading anything; the query is sent by the first
    // read. A key number outside the declared keys falls back to key 1.
    void startCursor(KeyCursor& cursor, int key, Position p) {
        endStream();
        cursor.key = validKey(key) ? key : 1;
        cursor.restart(std::move(p));
        clearError();
    }
    // The position covers the primary key's columns too where the key allows duplicates. With
    // order (name, id) and the buffer at 'B' and 5, reading forward starts at the first 'B' whose
    // id is at least 5; a caller who wants every 'B' must set id low first.
    Position fromBuffer(int key) const {
        Position p;
        p.kind = Position::Kind::At;
        p.inclusive = true;
        Row cells = bufferCells();
        for (int f : orderFields(validKey(key) ? key : 1)) p.values.push_back(cells[f]);
        return p;
    }
    void read(KeyCursor& cursor, bool forward, const std::string& filter = {});

private:
    bool validKey(int key) const { return key >= 1 && key <= static_cast<int>(decl_.keys.size()); }
    const std::vector<int>& keyFields(int key) const { return keyFields_[key - 1]; }
    const std::vector<int>& primaryFields() const { return primaryFields_; }
    // A key's columns, made unique by the primary key's where the key allows duplicates.
    const std::vector<int>& orderFields(int key) const {
        // A table declared without keys gets this empty order instead of an index outside the
        // vector; read() refuses such a table before it builds a query.
        static const std::vector<int> none;
        return decl_.keys.empty() ? none : orderFields_[key - 1];
    }
    std::string column(int field) const { return decl_.fields[field].column; }
    std::string columnList() const {
        std::string s;
        for (const FieldDecl& f : decl_.fields) s += (s.empty() ? "" : ", ") + f.column;
        return s;
    }
    std::vector<CellType> cellTypes() const {
        std::vector<CellType> t;
        for (const FieldDecl& f : decl_.fields)
            t.push_back(f.type == FieldType::Long ? CellType::Integer : CellType::Text);
        return t;
    }
    Cell bufferCell(int field) const;
    Row bufferCells() const;
    void loadBuffer(const Row& row, std::size_t columns);
    Row project(const Row& row, const std::vector<int>& fields) const {
        Row out;
        for (int f : fields) out.push_back(row[f]);
        return out;
    }
    std::string equalTo(const std::vector<int>& fields, const Row& values,
                        std::vector<Cell>& params) const;
    std::optional<Row> fetchByPrimary(const Row& key);
    bool anyRowWith(const std::vector<int>& fields, const Row& values,
                    const std::optional<Row>& except);
    bool duplicatesUniqueKey(const std::optional<Row>& except);
    void reportWriteFailure(const Result& r, const std::optional<Row>& except);
    void keepForRollback();
    bool storable(const Row& cells);
    // Takes a full row in declaration order. It drops the snapshot, so a caller that wants change
    // detection must set the snapshot after this call.
    void becomeCurrent(const Row& row) {
        current_ = project(row, primaryFields());
        snapshot_.reset();
    }
    std::optional<Row> parseToken(const std::string& token) const;
    bool existsInCatalog(std::string& storedName, bool& failed);
    std::vector<std::string> storedColumns(const std::string& storedName, bool& failed);
    bool keyPresent(const KeyDecl& key, const std::string& storedName, bool& failed);
    std::string indexName(const KeyDecl& key) const {
        return decl_.name + "_" + afterColon(key.label);
    }
    std::string limited(const std::string& select, const std::string& rest, int rows) const;
    // The same with the number of rows as a parameter, so that one prepared
    // statement serves every batch size.
    std::string limitedBy(const std::string& select, const std::string& rest,
                          std::vector<Cell>& params, int rows) const;
    std::vector<odbc::BoundColumn> boundColumns(std::size_t count) const;
    Result readBatch(const std::string& sql, const std::vector<Cell>& params,
                     std::vector<Row>& rows);
    Result readPrepared(const std::string& sql, const std::vector<Cell>& params,
                        std::vector<Row>& rows);
    Result readAgainIfLost(const std::function<Result()>& read);
    static Result noStatement() {
        return Result{false, false, {{"HY001", 0, "Could not allocate a statement"}}};
    }
    bool fetchAhead();
    void readStream();
    // Closes the cursor but keeps the statement and its connection for the next SELECT. Row,
    // diagnostics and failure read ahead are dropped with it, so nothing of an old result can show
    // up in a later one.
    void endStream() {
        if (stream_) stream_->closeCursor();
        streaming_ = false;
        pending_.reset();
        pendingDiags_.clear();
        pendingFailure_.reset();
    }

    // Held by reference, and primary_ points into it, so the declaration must outlive the table.
    const TableDecl& decl_;
    FieldList buffer_;
    const KeyDecl* primary_ = nullptr;
    std::vector<int> primaryFields_;
    std::vector<std::vector<int>> keyFields_, orderFields_;
    std::shared_ptr<odbc::DataSource> source_;
    bool open_ = false;
    std::optional<Row> current_;   // the current row's primary key
    std::optional<Row> snapshot_;  // its columns as re-read with detection armed
    bool armed_ = false;
    // What the current row and its snapshot were before this table's first
    // write in the data source's transaction; put back if it rolls back.
    std::shared_ptr<std::function<void()>> undo_;
    // The transaction whose first write has already saved its state, so that later writes in the
    // same one do not save over it.
    int undoTransaction_ = 0;
    KeyCursor cursor_;
    // The bounded reads, each prepared once with its columns bound; a page
    // read then sends only its key values.
    std::map<std::string, std::unique_ptr<odbc::Statement>> reads_;
    int connection_ = 0;  // the data source's connection they were prepared on
    // This table's own, for its free SELECTs.
    odbc::Connection streamConnection_{odbc::Use::FreeStatements};
    // Declared after streamConnection_, so that it is destroyed before the connection it runs on.
    // reads_ likewise comes after source_.
    std::unique_ptr<odbc::Statement> stream_;
    bool streaming_ = false;
    std::optional<Row> pending_;  // the stream's next row, read ahead
    std::vector<Diag> pendingDiags_;
    std::optional<SavedError> pendingFailure_;
};

Cell TableImpl::bufferCell(int field) const {
    return std::visit(
        [](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, TextField>)
                return Cell::string(p->str());
            else
                return Cell::integer(*p);
        },
        buffer_[field]);
}

Row TableImpl::bufferCells() const {
    Row row;
    for (std::size_t i = 0; i < buffer_.size(); ++i) row.push_back(bufferCell(static_cast<int>(i)));
    return row;
}

// Loads as many fields as the columns asked for, the buffer and the row all have; fields beyond
// that keep their contents. Cells are converted where the stored type differs: the number 12 in a
// text field becomes "12", the text "12" in a numeric field becomes 12, and a null in a numeric
// field becomes 0.
void TableImpl::loadBuffer(const Row& row, std::size_t columns) {
    for (std::size_t i = 0; i < columns && i < buffer_.size() && i < row.size(); ++i) {
        const Cell& c = row[i];
        std::visit(
            [&](auto* p) {
                using T = std::remove_pointer_t<decltype(p)>;
                if constexpr (std::is_same_v<T, TextField>) {
                    if (c.kind == Cell::Kind::Integer)
                        p->assign(std::to_string(c.number));
                    else
                        p->assign(c.text);
                } else {
                    std::int64_t n = c.number;
                    if (c.kind == Cell::Kind::Text)
                        std::from_chars(c.text.data(), c.text.data() + c.text.size(), n);
                    *p = static_cast<T>(c.isNull() ? 0 : n);
                }
            },
            buffer_[i]);
    }
}

// Values run parallel to the field list, not to the declaration. A null needs IS NULL, since "=
// NULL" is true for no row, and takes no parameter: fields a and b with 5 and null give "a = ? AND
// b IS NULL" and one parameter. Parameters are appended, so a caller may already have put in those
// of the text before it.
std::string TableImpl::equalTo(const std::vector<int>& fields, const Row& values,
                               std::vector<Cell>& params) const {
    std::string s;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        s += (i ? " AND " : "") + column(fields[i]);
        if (values[i].isNull()) {
            s += " IS NULL";
        } else {
            s += " = ?";
            params.push_back(values[i]);
        }
    }
    return s;
}

// The select part is the column list without the keyword, and rest begins with " FROM ", because
// TOP has to stand between SELECT and the columns while the other two forms go at the end.
std::string TableImpl::limited(const std::string& select, const std::string& rest, int rows) const {
    const std::string n = std::to_string(rows);
    switch (source_->rowLimit()) {
        case odbc::RowLimit::Limit:
            return "SELECT " + select + rest + " LIMIT " + n;
        case odbc::RowLimit::Top:
            return "SELECT TOP " + n + " " + select + rest;
        case odbc::RowLimit::FetchFirst:
            break;
    }
    return "SELECT " + select + rest + " FETCH FIRST " + n + " ROWS ONLY";
}

std::string TableImpl::limitedBy(const std::string& select, const std::string& rest,
                                 std::vector<Cell>& params, int rows) const {
    switch (source_->rowLimit()) {
        case odbc::RowLimit::Limit:
            params.push_back(Cell::integer(rows));
            return "SELECT " + select + rest + " LIMIT ?";
        case odbc::RowLimit::Top:
            // Placeholders are matched by their order in the text: TOP's comes before those of the
            // WHERE clause, so the row count goes to the front, while the other dialects take it
            // last.
            params.insert(params.begin(), Cell::integer(rows));
            return "SELECT TOP (?) " + select + rest;
        case odbc::RowLimit::FetchFirst:
            break;
    }
    params.push_back(Cell::integer(rows));
    return "SELECT " + select + rest + " FETCH FIRST ? ROWS ONLY";
}

// An empty result has two meanings, told apart by the error state: NoError when no row has this
// key, otherwise the failure already reported. The columns are read without the bound buffers'
// length limit, which is why readPrepared comes here for rows with a cut text.
std::optional<Row> TableImpl::fetchByPrimary(const Row& key) {
    std::vector<Cell> params;
    std::string columns;
    for (const FieldDecl& f : decl_.fields)
        columns += (columns.empty() ? "" : ", ") +
                   (f.type == FieldType::String ? source_->wholeText(f.column) : f.column);
    std::string sql = "SELECT " + columns + " FROM " + decl_.name + " WHERE " +
                      equalTo(primaryFields(), key, params);
    std::vector<Row> rows;
    Result r = readAgainIfLost([&] {
        rows.clear();
        auto stmt = source_->main().statement();
        if (!stmt) return noStatement();
        Result run = source_->execute(*stmt, sql, params);
        return run ? odbc::fetchAll(*stmt, cellTypes(), rows) : run;
    });
    if (!r) {
        reportFailure(r);
        return std::nullopt;
    }
    clearError();
    noteDiagnostics(r.diags);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

// A read outside a transaction that met a lost connection changed nothing:
// it is read again, once, on a new connection (but not from a server that
// has just failed to answer: the read would wait as long again).
Result TableImpl::readAgainIfLost(const std::function<Result()>& read) {
    // Noted before the read, because what counts is whether the read began inside a transaction:
    // its earlier writes go with the lost connection, and a repeat outside it would hide that.
    // connect() also drops the statements prepared on the old connection, so the second run
    // prepares its own.
    const bool inTransaction = source_->inTransaction();
    Result r = read();
    if (odbc::connectionLost(r) && !odbc::timedOut(r) && !inTransaction && connect()) r = read();
    return r;
}

// Two rows are enough: the primary key is unique, so at most one of them is the excepted row and
// the other proves a match. Both sides are compared in primary key order. A failed query answers
// false, which leaves a caller such as reportWriteFailure to report the original error.
bool TableImpl::anyRowWith(const std::vector<int>& fields, const Row& values,
                           const std::optional<Row>& except) {
    std::vector<Cell> params;
    std::vector<int> pk = primaryFields();
    std::string sql = " FROM " + decl_.name + " WHERE " + equalTo(fields, values, params);
    std::string select;
    for (int f : pk) select += (select.empty() ? "" : ", ") + column(f);
    auto stmt = source_->main().statement();
    std::vector<Row> rows;
    std::vector<CellType> types;
    for (int f : pk) types.push_back(cellTypes()[f]);
    Result r =
        stmt ? source_->execute(*stmt, limited(select, sql, 2), params) : Result{false, false, {}};
    if (r) r = odbc::fetchAll(*stmt, types, rows);
    if (!r) return false;
    for (const Row& row : rows)
        if (!except || row != *except) return true;
    return false;
}

// Tries each unique key with the values now in the buffer. The row to except is the one being
// changed, which must not count as its own duplicate; an insert excepts none.
bool TableImpl::duplicatesUniqueKey(const std::optional<Row>& except) {
    Row cells = bufferCells();
    for (std::size_t k = 0; k < decl_.keys.size(); ++k) {
        if (!decl_.keys[k].unique) continue;
        std::vector<int> fields = keyFields(static_cast<int>(k + 1));
        if (anyRowWith(fields, project(cells, fields), except)) return true;
    }
    return false;
}

void TableImpl::reportWriteFailure(const Result& r, const std::optional<Row>& except) {
    // psqlODBC names a unique violation; the SQLite driver only says "constraint",
    // so look at the table itself.
    for (const Diag& d : r.diags)
        if (d.sqlstate == "23505") return setError(ErrDuplicateKey);
    if (isConstraintViolation(r.diags) && duplicatesUniqueKey(except))
        return setError(ErrDuplicateKey);
    reportFailure(r);
}

// Looks for the table in the catalog without regard to case and hands back the name as stored,
// which the further catalog calls use. False with failed unset means there is no such table; with
// failed set the error is already reported and must not be replaced. The name is the third column
// of an SQLTables row.
bool TableImpl::existsInCatalog(std::string& storedName, bool& failed) {
    auto stmt = source_->main().statement();
    odbc::notifyStatement("SQLTables");
    Result r = stmt ? stmt->tables() : Result{false, false, {}};
    std::vector<Row> rows;
    if (r) r = odbc::fetchAll(*stmt, {CellType::Text, CellType::Text, CellType::Text}, rows);
    if (!r) {
        failed = true;
        reportFailure(r);
        return false;
    }
    for (const Row& row : rows)
        if (sameName(row[2].text, decl_.name)) {
            storedName = row[2].text;
            return true;
        }
    return false;
}

std::vector<std::string> TableImpl::storedColumns(const std::string& storedName, bool& failed) {
    auto stmt = source_->main().statement();
    odbc::notifyStatement("SQLColumns");
    Result r = stmt ? stmt->columnsOf(storedName) : Result{false, false, {}};
    std::vector<Row> rows;
    if (r)
        r = odbc::fetchAll(*stmt, {CellType::Text, CellType::Text, CellType::Text, CellType::Text},
                           rows);
    if (!r) {
        failed = true;
        reportFailure(r);
        return {};
    }
    std::vector<std::string> names;
    // The fourth column of an SQLColumns row is the column's name.
    for (const Row& row : rows) names.push_back(row[3].text);
    return names;
}

// A declared key is present when an index (or, for the primary key, the
// table's primary key) covers exactly its columns in order.
bool TableImpl::keyPresent(const KeyDecl& key, const std::string& storedName, bool& failed) {
    std::vector<std::string> wanted;
    for (int f : key.fields) wanted.push_back(lower(decl_.fields[f - 1].column));
    auto stmt = source_->main().statement();
    if (!stmt) {
        failed = true;
        setDriverError(Diag{"HY001", 0, "Could not allocate a statement"});
        return false;
    }
    if (key.primary) {
        odbc::notifyStatement("SQLPrimaryKeys");
        Result r = stmt->primaryKeys(storedName);
        std::vector<Row> rows;
        if (r)
            r = odbc::fetchAll(
                *stmt,
                {CellType::Text, CellType::Text, CellType::Text, CellType::Text, CellType::Integer},
                rows);
        if (!r) {
            failed = true;
            reportFailure(r);
            return false;
        }
        // The fifth column is the position within the key, and the rows are put in that order
        // because order matters: a key on (a, b) is not the same as one on (b, a). Without a match
        // the search goes on among the indexes.
        std::sort(rows.begin(), rows.end(),
                  [](const Row& a, const Row& b) { return a[4].number < b[4].number; });
        std::vector<std::string> got;
        for (const Row& row : rows) got.push_back(lower(row[3].text));
        if (got == wanted) return true;
    }
    odbc::notifyStatement("SQLStatistics");
    Result r = stmt->statistics(storedName);
    std::vector<Row> rows;
    if (r)
        r = odbc::fetchAll(
            *stmt,
            {CellType::Text, CellType::Text, CellType::Text, CellType::Integer, CellType::Text,
             CellType::Text, CellType::Integer, CellType::Integer, CellType::Text},
            rows);
    if (!r) {
        failed = true;
        reportFailure(r);
        return false;
    }
    std::map<std::string, std::vector<std::pair<std::int64_t, std::string>>> indexes;
    std::map<std::string, bool> unique;
    for (const Row& row : rows) {
        // SQLStatistics can also return a row about the table itself, which describes no index and
        // has no index name.
        if (row[6].number == SQL_TABLE_STAT || row[5].isNull()) continue;
        indexes[row[5].text].push_back({row[7].number, lower(row[8].text)});
        unique[row[5].text] = row[3].number == SQL_FALSE;
    }
    for (auto& [name, columns] : indexes) {
        // The pairs sort by the column's place in the index first, which gives the columns in
        // index order.
        std::sort(columns.begin(), columns.end());
        std::vector<std::string> got;
        for (auto& c : columns) got.push_back(c.second);
        // The columns must agree exactly, so neither an index on (name) nor one on (name, id,
        // city) serves a key on (name, id). A unique index also serves a key that allows
        // duplicates, but not the other way round.
        if (got == wanted && (unique[name] || !key.unique)) return true;
    }
    return false;
}

// For an SQL table, 47 (invalid declaration) means the stored table lacks a
// declared column or the record buffer does not match the declaration; 46
// (keys need rebuilding) means a declared key has no index (the primary key
// no primary key or unique index) on its columns.
// The access modes are DOS file sharing; an SQL data source arbitrates sharing itself.
void TableImpl::open() {
    if (open_) return setError(ErrAlreadyOpen);
    if (buffer_.size() != decl_.fields.size()) return setError(ErrInvalidTable);
    if (!connect()) return;
    if (decl_.statementsOnly) return opened();
    // The catalog, not a prepared statement: a driver may describe a statement
    // from a schema it has cached before another station changed the table.
    std::string storedName;
    bool failed = false;
    if (!existsInCatalog(storedName, failed)) return failed ? void() : setError(ErrNotFound);
    std::vector<std::string> columns = storedColumns(storedName, failed);
    if (failed) return;
    for (const FieldDecl& f : decl_.fields) {
        bool found = std::any_of(columns.begin(), columns.end(),
                                 [&](const std::string& c) { return sameName(c, f.column); });
        if (!found) return setError(ErrInvalidTable);
    }
    for (const KeyDecl& key : decl_.keys) {
        if (!keyPresent(key, storedName, failed))
            return failed ? void() : setError(ErrKeysNeedRebuild);
    }
    opened();
}

void TableImpl::opened() {
    open_ = true;
    current_.reset();
    snapshot_.reset();
    armed_ = false;
    endStream();
    cursor_.restart(Position{});
    clearError();
}

// The data source, the prepared reads and the streaming connection are kept, so opening again is
// cheap. The current row is forgotten, so no write can reach it after a reopening.
void TableImpl::close() {
    open_ = false;
    endStream();
    current_.reset();
    snapshot_.reset();
    armed_ = false;
    cursor_.restart(Position{});
    clearError();
}

void TableImpl::create() {
    if (!connect()) return;
    std::vector<int> pk = primaryFields();
    std::string sql = "CREATE TABLE " + decl_.name + " (";
    for (std::size_t i = 0; i < decl_.fields.size(); ++i) {
        const FieldDecl& f = decl_.fields[i];
        sql += (i ? ", " : "") + f.column + " ";
        // A text column holds one character less than the field's size, as boundColumns has it
        // too, and at least one: size 31 gives VARCHAR(30), size 1 gives VARCHAR(1).
        sql += f.type == FieldType::Long
                   ? "INTEGER"
                   : "VARCHAR(" + std::to_string(std::max(f.size - 1, 1)) + ")";
        if (std::find(pk.begin(), pk.end(), static_cast<int>(i)) != pk.end()) sql += " NOT NULL";
    }
    // A unique key standing in for a primary key gets no PRIMARY KEY clause here; the loop below
    // gives it a unique index, while its columns are NOT NULL already.
    if (primary_ && primary_->primary) {
        sql += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < pk.size(); ++i) sql += (i ? ", " : "") + column(pk[i]);
        sql += ")";
    }
    sql += ")";
    Result r = source_->execute(sql);
    if (!r) return reportFailure(r);
    for (const KeyDecl& key : decl_.keys) {
        if (key.primary) continue;
        std::string index = std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " +
                            indexName(key) + " ON " + decl_.name + " (";
        for (std::size_t i = 0; i < key.fields.size(); ++i)
            index += (i ? ", " : "") + column(key.fields[i] - 1);
        r = source_->execute(index + ")");
        // A failure here leaves the table and the indexes made so far to stand unless a
        // transaction takes them back; build() can then add the missing ones.
        if (!r) return reportFailure(r);
    }
    clearError();
}

// Creates an index for each declared key that has none, so it may be run again after a partial
// failure. A primary key missing in the stored table gets an index as well, which keyPresent
// accepts in its place. The failed flag is tested before anything is created: a key that could not
// be looked up is not known to be missing.
void TableImpl::build() {
    if (!connect()) return;
    std::string storedName;
    bool failed = false;
    if (!existsInCatalog(storedName, failed)) return failed ? void() : setError(ErrNotFound);
    for (const KeyDecl& key : decl_.keys) {
        if (keyPresent(key, storedName, failed)) continue;
        if (failed) return;
        std::string index = std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " +
                            indexName(key) + " ON " + decl_.name + " (";
        for (std::size_t i = 0; i < key.fields.size(); ++i)
            index += (i ? ", " : "") + column(key.fields[i] - 1);
        Result r = source_->execute(index + ")");
        if (!r) return reportFailure(r);
    }
    clearError();
}

// A rolled-back write leaves the row current and its change detection as
// they were, so that trying again compares with what the table still holds.
void TableImpl::keepForRollback() {
    // Must run before a write changes the current row or its snapshot. Outside a transaction there
    // is nothing to restore, and within one the first write's state is the one to go back to, so
    // later writes return here.
    if (!source_->inTransaction() || undoTransaction_ == source_->transactionNumber()) return;
    undoTransaction_ = source_->transactionNumber();
    undo_ =
        std::make_shared<std::function<void()>>([this, current = current_, snapshot = snapshot_] {
            current_ = current;
            snapshot_ = snapshot;
        });
    source_->onRollback(undo_);
}

// Nothing reaches the data source changed behind the user's back.
bool TableImpl::storable(const Row& cells) {
    // The index serves for cells and declared fields alike, since open() has checked that the
    // buffer has as many fields as the declaration.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].kind != Cell::Kind::Text) continue;
        if (std::optional<std::string> why = source_->unstorable(cells[i].text)) {
            setDriverError(Diag{"22021", 0, "The " + decl_.fields[i].column + " " + *why});
            return false;
        }
    }
    return true;
}

void TableImpl::add() {
    if (!requireOpen()) return;
    Row cells = bufferCells();
    if (!storable(cells)) return;
    keepForRollback();
    std::string marks;
    for (std::size_t i = 0; i < cells.size(); ++i) marks += i ? ", ?" : "?";
    Result r = source_->execute(
        "INSERT INTO " + decl_.name + " (" + columnList() + ") VALUES (" + marks + ")", cells);
    if (!r) {
        // A failed add leaves no row current, so that duplicate() compares with every row.
        current_.reset();
        snapshot_.reset();
        return reportWriteFailure(r, std::nullopt);
    }
    becomeCurrent(cells);
    clearError();
    noteDiagnostics(r.diags);
}

// The parameters follow the text: first the new values of all columns, then those of the WHERE
// clause. With a snapshot every column must still hold what was read, so a row changed meanwhile
// matches nothing and gives ErrRowChanged; without one the primary key alone decides and the last
// writer wins.
void TableImpl::put() {
    if (!requireOpen()) return;
    if (!current_ || !primary_) return setError(ErrNoRow);
    Row cells = bufferCells();
    if (!storable(cells)) return;
    keepForRollback();
    std::vector<Cell> params = cells;
    std::string sql = "UPDATE " + decl_.name + " SET ";
    for (std::size_t i = 0; i < decl_.fields.size(); ++i)
        sql += (i ? ", " : "") + decl_.fields[i].column + " = ?";
    std::vector<int> all(decl_.fields.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    sql += " WHERE " + (snapshot_ ? equalTo(all, *snapshot_, params)
                                  : equalTo(primaryFields(), *current_, params));
    Result r = source_->execute(sql, params);
    if (!r) return reportWriteFailure(r, current_);
    if (source_->rowsAffected() == 0) return setError(ErrRowChanged);
    // The key may have been changed by this update, so the row is known by its new one from here
    // on, and a second put compares with what the first has written.
    current_ = project(cells, primaryFields());
    if (snapshot_) snapshot_ = cells;
    clearError();
    noteDiagnostics(r.diags);
}

// Finds its row as put does, by snapshot or by primary key. The sequential cursor stays where it
// was, so a loop may delete the row just read and go on with next().
void TableImpl::remove() {
    if (!requireOpen()) return;
    if (!current_ || !primary_) return setError(ErrNoRow);
    keepForRollback();
    std::vector<Cell> params;
    std::vector<int> all(decl_.fields.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    std::string sql = "DELETE FROM " + decl_.name + " WHERE " +
                      (snapshot_ ? equalTo(all, *snapshot_, params)
                                 : equalTo(primaryFields(), *current_, params));
    Result r = source_->execute(sql, params);
    if (!r) return reportFailure(r);
    if (source_->rowsAffected() == 0) return setError(ErrRowChanged);
    current_.reset();
    snapshot_.reset();
    clearError();
    noteDiagnostics(r.diags);
}

// Writes the primary key's values with the character 0x1F between them: 7 and "AB" give "7", 0x1F,
// "AB". The token is empty when no row is current, and is cut at 512 bytes. It does not depend on
// the key in use for reading.
std::string TableImpl::position() const {
    if (!current_) return {};
    std::string token;
    for (std::size_t i = 0; i < current_->size(); ++i) {
        const Cell& c = (*current_)[i];
        if (i) token += '\x1f';
        token += c.kind == Cell::Kind::Integer ? std::to_string(c.number) : c.text;
    }
    return token.substr(0, 512);
}

std::optional<Row> TableImpl::parseToken(const std::string& token) const {
    std::vector<int> pk = primaryFields();
    if (pk.empty()) return std::nullopt;
    Row key;
    std::size_t start = 0;
    for (std::size_t i = 0; i < pk.size(); ++i) {
        // The last part runs to the end of the token, so a text in the last key column may itself
        // contain the separator. A token with too few parts is refused.
        std::size_t end = i + 1 < pk.size() ? token.find('\x1f', start) : token.size();
        if (end == std::string::npos) return std::nullopt;
        std::string part = token.substr(start, end - start);
        if (decl_.fields[pk[i]].type == FieldType::Long) {
            std::int64_t n = 0;
            auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
            // The whole part must be a number in the 32-bit range: "12x", an empty part or
            // 3000000000 make the token invalid instead of leading to another row.
            if (ec != std::errc() || p != part.data() + part.size() || n < INT32_MIN ||
                n > INT32_MAX)
                return std::nullopt;
            key.push_back(Cell::integer(n));
        } else {
            key.push_back(Cell::string(part));
        }
        start = end + 1;
    }
    return key;
}

// Places the cursor on a row without reading it or making it current; the next read returns that
// row. If the row is already gone, an order other than the primary key's reports it here, since
// its columns must be fetched first, while the primary key's own order leaves it to the next read.
void TableImpl::reset(KeyCursor& cursor, int key, const std::string& token) {
    if (!requireOpen()) return;
    std::optional<Row> pk = parseToken(token);
    if (!pk) return setError(ErrNoRow);
    key = validKey(key) ? key : 1;
    Position p;
    p.kind = Position::Kind::At;
    p.inclusive = true;
    p.exact = true;
    if (orderFields(key) == primaryFields()) {
        p.values = *pk;
    } else {
        std::optional<Row> row = fetchByPrimary(*pk);
        if (!row) {
            if (errorCode() == NoError) setError(ErrNoRow);
            return;
        }
        p.values = project(*row, orderFields(key));
    }
    cursor.key = key;
    cursor.restart(std::move(p));
    clearError();
}

// Reads the row afresh by its primary key and leaves the cursors alone. The arming by watch() is
// used up at the start, so a failed reget does not pass it on to a later one.
void TableImpl::reget(const std::string& token) {
    bool armed = armed_;
    armed_ = false;
    // A row that cannot be read again is no longer current: a later write or
    // delete must not reach the row read before it.
    current_.reset();
    snapshot_.reset();
    if (!requireOpen()) return;
    std::optional<Row> pk = parseToken(token);
    if (!pk) return setError(ErrNoRow);
    std::optional<Row> row = fetchByPrimary(*pk);
    if (!row) {
        if (errorCode() == NoError) setError(ErrNoRow);
        return;
    }
    loadBuffer(*row, row->size());
    becomeCurrent(*row);
    if (armed) snapshot_ = *row;
}

// Asks whether another row already has the buffer's values in this key. The current row is left
// out, so an unchanged record is not its own duplicate; with no row current, every row counts.
bool TableImpl::duplicate(int key) {
    if (!requireOpen() || !validKey(key)) return false;
    std::vector<int> fields = keyFields(key);
    bool found = anyRowWith(fields, project(bufferCells(), fields), current_);
    clearError();
    return found;
}

std::vector<odbc::BoundColumn> TableImpl::boundColumns(std::size_t count) const {
    std::vector<odbc::BoundColumn> columns;
    for (std::size_t i = 0; i < count; ++i) {
        const FieldDecl& f = decl_.fields[i];
        columns.push_back(f.type == FieldType::Long
                              ? odbc::BoundColumn{CellType::Integer, 0}
                              : odbc::BoundColumn{CellType::Text, f.size - 1});
    }
    return columns;
}

Result TableImpl::readBatch(const std::string& sql, const std::vector<Cell>& params,
                            std::vector<Row>& rows) {
    return readAgainIfLost([&] {
        // A first attempt may have delivered some rows before the connection was lost; they would
        // be there twice after the second.
        rows.clear();
        return readPrepared(sql, params, rows);
    });
}

// Reads a bounded query's rows into buffers bound once, and closes its cursor.
Result TableImpl::readPrepared(const std::string& sql, const std::vector<Cell>& params,
                               std::vector<Row>& rows) {
    constexpr std::size_t MostPrepared = 32;  // filters could make texts without end
    // At 32 different texts a new one empties the whole map. This must happen before the reference
    // below is taken, which clearing would leave dangling.
    if (reads_.size() >= MostPrepared && !reads_.count(sql)) reads_.clear();
    std::unique_ptr<odbc::Statement>& stmt = reads_[sql];
    Result r;
    if (!stmt) {
        stmt = source_->main().statement();
        if (!stmt) {
            reads_.erase(sql);
            return noStatement();
        }
        r = source_->prepare(*stmt, sql);
        if (r) r = stmt->bind(boundColumns(decl_.fields.size()), source_->isSQLite());
    }
    if (r) r = source_->run(*stmt, sql, params);
    odbc::Statement& readStmt = *stmt;
    std::vector<std::size_t> cutRows;
    while (r) {
        Row row;
        bool cut = false;
        Result f = readStmt.fetchRow(row, cut);
        if (!f || f.noData) {
            if (!f) r = f;
            break;
        }
        // Remembered by index, because the vector moves its rows as it grows.
        if (cut) cutRows.push_back(rows.size());
        rows.push_back(std::move(row));
    }
    // Closed on success and failure alike, before another query runs on the connection. After this
    // the statement must not be used again: the erase below destroys it, and fetchByPrimary may
    // reconnect, which empties reads_.
    readStmt.closeCursor();
    // Prepared again next time: the failure may have been the statement's own.
    if (!r) reads_.erase(sql);
    // A stored text longer than its field (another program wrote it): its
    // full value is what positions and comparisons need.
    for (std::size_t i : cutRows) {
        if (!r) break;
        std::optional<Row> full = fetchByPrimary(project(rows[i], primaryFields()));
        if (full) rows[i] = std::move(*full);
    }
    return r;
}

// Delivers the next row in the given direction from the queue, and sends a query when the queue is
// empty. It serves the table's own cursor and those of views, each with its own position, but
// loads the one buffer and sets the one current row of the table.
void TableImpl::read(KeyCursor& cursor, bool forward, const std::string& filter) {
    if (!requireOpen()) return;
    if (decl_.keys.empty()) return setError(ErrNoRow);
    // The position is that of the last row delivered, not of the last row queued. With 3 delivered
    // and 4 and 5 waiting, reading backward drops both and asks for what lies before 3.
    if (cursor.batchForward != forward) {
        cursor.batch.clear();
        cursor.batchLast = false;
        cursor.batchForward = forward;
    }
    if (cursor.batch.empty()) {
        using Kind = Position::Kind;
        Kind kind = cursor.position.kind;
        // The end is already known, so no query is sent. The position is noted as lying beyond the
        // end, from where a read in the other direction starts with the nearest row.
        if ((forward && kind == Kind::AfterEnd) || (!forward && kind == Kind::BeforeStart) ||
            cursor.batchLast) {
            cursor.position.kind = forward ? Kind::AfterEnd : Kind::BeforeStart;
            cursor.position.values.clear();
            cursor.batchLast = false;
            return setError(ErrNoRow);
        }
        std::vector<int> order = orderFields(cursor.key);
        std::vector<Cell> params;
        std::string where;
        if (kind == Kind::At) {
            // (c1, c2, ...) > (v1, v2, ...) spelled out for every dialect, led
            // by a bound on the first column so that the index is used.
            const Row& v = cursor.position.values;
            const std::string strict = forward ? " > ?" : " < ?";
            // Inclusion concerns the last column alone: a row equal in all columns passes only
            // through the innermost comparison.
            const std::string last =
                cursor.position.inclusive ? (forward ? " >= ?" : " <= ?") : strict;
            std::string nested;
            // Built from the last column outward. For order (name, id) at 'B' and 7, going
            // forward, the clause becomes "name >= ? AND (name > ? OR (name = ? AND id > ?))" with
            // the parameters 'B', 'B', 'B', 7.
            for (std::size_t i = order.size(); i-- > 0;) {
                std::string cmp = column(order[i]) + (i + 1 == order.size() ? last : strict);
                nested = nested.empty()
                             ? cmp
                             : "(" + cmp + " OR (" + column(order[i]) + " = ? AND " + nested + "))";
            }
            // Parameters in textual order: for each level i < n-1 the value twice, then the last.
            for (std::size_t i = 0; i + 1 < order.size(); ++i) {
                params.push_back(v[i]);
                params.push_back(v[i]);
            }
            params.push_back(v.back());
            if (order.size() > 1) {
                where = column(order[0]) + (forward ? " >= ?" : " <= ?") + " AND " + nested;
                params.insert(params.begin(), v[0]);
            } else {
                where = nested;
            }
        }
        // The brackets keep an OR within the filter from undoing the bound on the key.
        if (!filter.empty())
            where = where.empty() ? "(" + filter + ")" : where + " AND (" + filter + ")";
        std::string rest =
            " FROM " + decl_.name + (where.empty() ? "" : " WHERE " + where) + " ORDER BY ";
        // Going backward each column is sorted descending, so that the limited number of rows are
        // those nearest to the position.
        for (std::size_t i = 0; i < order.size(); ++i)
            rest += (i ? ", " : "") + column(order[i]) + (forward ? "" : " DESC");
        std::vector<Row> rows;
        // The row count that limitedBy adds reaches readBatch in whichever order the arguments are
        // evaluated, because params is passed by reference.
        Result r = readBatch(limitedBy(columnList(), rest, params, cursor.batchSize), params, rows);
        // The position has not moved, so the same read can simply be tried again.
        if (!r) return reportFailure(r);
        // A short batch shows the end: 20 rows for 32 asked mean that the read after the twentieth
        // fails without a query. Exactly 32 rows leave the question open, and one more query
        // answers it.
        cursor.batchLast = static_cast<int>(rows.size()) < cursor.batchSize;
        cursor.batchSize = std::min(cursor.batchSize * 2, LargestBatch);
        if (cursor.position.exact) {
            // Cleared before the comparison, so the missing row is reported once. The rows already
            // read stay queued, and the next read delivers the first of them.
            cursor.position.exact = false;
            if (rows.empty() || project(rows.front(), order) != cursor.position.values) {
                // The row repositioned on is gone: the rows read lie beyond it.
                cursor.position.inclusive = false;
                for (Row& row : rows) cursor.batch.push_back(std::move(row));
                return setError(ErrNoRow);
            }
        }
        if (rows.empty()) {
            cursor.position.kind = forward ? Kind::AfterEnd : Kind::BeforeStart;
            cursor.position.values.clear();
            cursor.batchLast = false;
            return setError(ErrNoRow);
        }
        for (Row& row : rows) cursor.batch.push_back(std::move(row));
    }
    Row row = std::move(cursor.batch.front());
    cursor.batch.pop_front();
    ++cursor.run;
    // The position moves with each row delivered, so that a change of direction or a new query
    // goes on strictly beyond this row.
    cursor.position.kind = Position::Kind::At;
    cursor.position.inclusive = false;
    cursor.position.values = project(row, orderFields(cursor.key));
    loadBuffer(row, row.size());
    becomeCurrent(row);
    clearError();
}

// Runs any statement; a query's rows then come through next(). An open table is not needed, only a
// connection. Whatever was current or being streamed is given up first, so a failed statement
// leaves next() with ErrNoRow and not with rows of an earlier one.
void TableImpl::setSQL(const std::string& statement) {
    endStream();
    current_.reset();
    snapshot_.reset();
    cursor_.restart(Position{});
    // From here sequential reads take the statement's rows, and none when it has none.
    streaming_ = true;
    if (!connect()) return;
    if (!isQuery(statement)) {
        const odbc::FreeStatementWait longer(source_->main());
        Result r = source_->execute(statement);
        if (!r) return isUndefinedTable(r.diags) ? setError(ErrNotFound) : reportFailure(r);
        clearError();
        return noteDiagnostics(r.diags);
    }
    // Given up while it streamed: the next statement streams on a new connection.
    if (streamConnection_.givenUp()) {
        // The statement goes first, because it belongs to the connection that is closed next.
        stream_.reset();
        streamConnection_.disconnect();
    }
    odbc::Connection* reader = source_->reader(streamConnection_);
    if (!reader) return;
    if (!stream_) stream_ = reader->statement();
    if (!stream_) return setDriverError(Diag{"HY001", 0, "Could not allocate a statement"});
    Result r = source_->execute(*stream_, statement);
    // Result columns go to the fields by place, not by name, and take the declared field's type.
    // Surplus columns are not bound, and with fewer columns the later fields keep their contents.
    if (r)
        r = stream_->bind(boundColumns(std::min<std::size_t>(stream_->columns(), buffer_.size())),
                          source_->isSQLite());
    if (!r) {
        stream_->closeCursor();
        return isUndefinedTable(r.diags) ? setError(ErrNotFound) : reportFailure(r);
    }
    if (!fetchAhead()) return;
    clearError();
    noteDiagnostics(r.diags);
}

// Reads one row ahead, so that a result's end closes its cursor as soon as it
// is reached: an open cursor holds a snapshot (and, on PostgreSQL, a transaction).
bool TableImpl::fetchAhead() {
    pending_.reset();
    Row row;
    bool cut = false;
    Result r = stream_->fetchRow(row, cut);
    if (!r || r.noData) {
        stream_->closeCursor();
        if (!r) reportFailure(r);
        return r.ok;
    }
    pendingDiags_.insert(pendingDiags_.end(), r.diags.begin(), r.diags.end());
    pending_ = std::move(row);
    return true;
}

void TableImpl::readStream() {
    if (!pending_) {
        if (!pendingFailure_) return setError(ErrNoRow);
        restoreError(*pendingFailure_);
        pendingFailure_.reset();
        return;
    }
    Row row = std::move(*pending_);
    // Taken out before reading ahead, since fetchAhead adds the following row's diagnostics to the
    // same list.
    std::vector<Diag> info = std::move(pendingDiags_);
    pendingDiags_.clear();
    // A failure reading ahead shows at the next read; the row in hand is delivered.
    if (!fetchAhead()) pendingFailure_ = saveError();
    loadBuffer(row, row.size());
    // The key is taken from the loaded buffer, so put and remove can follow a streamed row. This
    // needs a statement that returns the primary key's columns in their declared places.
    Row key;
    for (int f : primaryFields()) key.push_back(bufferCell(f));
    current_ = std::move(key);
    snapshot_.reset();
    clearError();
    noteDiagnostics(std::move(info));
}

// ---- Table -------------------------------------------------------------------

Table::Table(const TableDecl& decl, FieldList buffer)
    : impl_(std::make_unique<TableImpl>(decl, std::move(buffer))) {}
Table::~Table() = default;
const TableDecl& Table::decl() const {
    return impl_->decl();
}
std::string Table::name() const {
    return impl_->decl().name;
}
void Table::open(int) {
    impl_->open();
}
void Table::close() {
    impl_->close();
}
bool Table::isOpen() const {
    return impl_->isOpen();
}
void Table::create() {
    impl_->create();
}
void Table::build() {
    impl_->build();
}
void Table::add() {
    impl_->add();
}
void Table::put() {
    impl_->put();
}
void Table::remove() {
    impl_->remove();
}
void Table::clearCurrent() {
    impl_->clearCurrent();
}
void Table::set(int key) {
    impl_->set(key);
}
void Table::setFromBuffer(int key) {
    impl_->setFromBuffer(key);
}
void Table::next() {
    impl_->next();
}
void Table::previous() {
    impl_->previous();
}
// The key number is not used: the token names the row by its primary key, whichever order it was
// read in. reget ignores it likewise.
std::string Table::position(int) const {
    return impl_->position();
}
void Table::reset(int key, const std::string& token) {
    impl_->reset(key, token);
}
void Table::reget(int, const std::string& token) {
    impl_->reget(token);
}
void Table::watch() {
    impl_->watch();
}
bool Table::duplicate(int key) {
    return impl_->duplicate(key);
}
void Table::setSQL(const std::string& statement) {
    impl_->setSQL(statement);
}

// ---- transactions ------------------------------------------------------------

namespace {
// The sources whose transaction this strand has begun. A list that is not empty means a
// transaction is in progress.
const StrandLocal<std::vector<std::shared_ptr<odbc::DataSource>>> transactionSources;
}

// Begins a transaction on the data source of each table, once for tables that share one. When any
// step fails, those already begun are rolled back, so the call leaves either all of them begun or
// none.
void beginTransaction(const std::vector<Table*>& tables, int timeLimitSeconds) {
    std::vector<std::shared_ptr<odbc::DataSource>>& open = transactionSources.get();
    if (!open.empty())
        return setDriverError(Diag{"25000", 0, "A transaction is already in progress"});
    for (Table* t : tables) {
        if (!t->impl().requireOpen()) {
            rollback();
            return setError(ErrNotOpen);
        }
        if (!t->impl().connect()) {
            std::vector<Diag> diags = diagnostics();
            rollback();
            return setDriverError(diags);
        }
        odbc::DataSource* s = t->impl().source();
        if (s->inTransaction()) continue;
        if (!s->beginTransaction(timeLimitSeconds)) {
            // Copied before the rollback, which sets the error state itself and would replace the
            // reason for the failure.
            std::vector<Diag> diags = diagnostics();
            rollback();
            return setDriverError(diags);
        }
        open.push_back(odbc::dataSource(s->dsn()));
    }
    clearError();
}

static void endTransactions(bool commitThem) {
    std::vector<std::shared_ptr<odbc::DataSource>> open;
    // The list is emptied before any source is ended, so the strand can begin a new transaction
    // even when ending one fails.
    open.swap(transactionSources.get());
    std::vector<Diag> failure;
    // The sources are ended one after another, with no commit common to them. If the second of
    // three fails to commit, the first stays committed and the third is still tried; the first
    // failure is the one reported.
    for (auto& s : open)
        if (!s->endTransaction(commitThem) && failure.empty()) failure = diagnostics();
    if (!failure.empty()) return setDriverError(failure);
    clearError();
}

void commit() {
    endTransactions(true);
}
void rollback() {
    endTransactions(false);
}

// ---- View ---------------------------------------------------------------------

class ViewImpl {
public:
    ViewImpl(Table& table, int key) : table(table) { cursor.key = key; }
    Table& table;
    KeyCursor cursor;
    bool open = false;
    std::string filter;
};

View::View(Table& table, int key) : impl_(std::make_unique<ViewImpl>(table, key)) {}
View::~View() = default;

void View::open() {
    if (!impl_->table.impl().requireOpen()) return;
    impl_->open = true;
    clearError();
}

// Drops the queued rows but keeps the position, so a view opened again goes on from the last row
// it read, with a fresh query.
void View::close() {
    impl_->open = false;
    impl_->cursor.restart(impl_->cursor.position);
    clearError();
}

// Goes into the next query as SQL text. Rows already queued were chosen by the earlier filter and
// are still delivered, so reposition the view after changing it.
void View::setFilter(const std::string& filter) {
    impl_->filter = filter;
    clearError();
}

void View::set() {
    impl_->cursor.restart(Position{});
    clearError();
}

void View::setFromBuffer() {
    impl_->cursor.restart(impl_->table.impl().fromBuffer(impl_->cursor.key));
    clearError();
}

static void viewRead(ViewImpl& v, bool forward) {
    if (!v.open) return setError(ErrNotOpen);
    v.table.impl().read(v.cursor, forward, v.filter);
}

void View::next() {
    viewRead(*impl_, true);
}
void View::previous() {
    viewRead(*impl_, false);
}
// The table's current row, which need not be the one this view read last if the table or another
// view has read since.
std::string View::position() const {
    return impl_->table.impl().position();
}
// Moves the view's cursor alone; the table's own cursor and a stream in progress go on
// undisturbed.
void View::reset(const std::string& token) {
    impl_->table.impl().reset(impl_->cursor, impl_->cursor.key, token);
}

void observeStatements(std::function<void(const std::string& sql)> observer) {
    odbc::setStatementObserver(std::move(observer));
}

}  // namespace platform
