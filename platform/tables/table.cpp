#include "platform/tables/table.h"

#include <charconv>
#include <limits>

#include "platform/tables/table_impl.h"
#include "platform/tables/table_sql.h"

namespace platform {

Cell TableImpl::bufferCell(int field) const {
    return visitField(
        buffer_[field], [](const TextField& t) { return Cell::string(t.str()); },
        [](auto n) { return Cell::integer(n); });
}

Row TableImpl::bufferCells() const {
    Row row;
    for (std::size_t i = 0; i < buffer_.size(); ++i) row.push_back(bufferCell(static_cast<int>(i)));
    return row;
}

namespace {

std::int64_t numberIn(const odbc::CellView& c) {
    if (c.isNull()) return 0;
    std::int64_t n = c.number;
    if (c.kind == Cell::Kind::Text)
        std::from_chars(c.text.data(), c.text.data() + c.text.size(), n);
    return n;
}

// A column's value into a field of the buffer: a text cut to the field's
// capacity, a number read from a text, NULL as 0 or empty.
void loadField(const FieldRef& field, const odbc::CellView& c) {
    visitField(
        field,
        [&](TextField& t) {
            if (c.kind == Cell::Kind::Integer)
                t.assign(std::to_string(c.number));
            else
                t.assign(c.text);
        },
        [&](auto& number) {
            number = static_cast<std::remove_reference_t<decltype(number)>>(numberIn(c));
        });
}

}  // namespace

bool TableImpl::loadBuffer(RowRef row) {
    const std::size_t columns = std::min(buffer_.size(), row.size());
    // A stored number that its field cannot hold is not taken for the number
    // it would wrap to (another row's key): the row is not read at all.
    for (std::size_t i = 0; i < columns; ++i) {
        const std::int64_t n = numberIn(row[i]);
        const std::optional<std::string> range = visitField(
            buffer_[i], [](const TextField&) { return std::optional<std::string>(); },
            [&](auto& number) -> std::optional<std::string> {
                using Limits = std::numeric_limits<std::remove_reference_t<decltype(number)>>;
                const std::int64_t low = Limits::min(), high = Limits::max();
                if (n >= low && n <= high) return std::nullopt;
                return std::to_string(low) + " to " + std::to_string(high);
            });
        if (range) {
            setDriverError(Diag{"22003", 0,
                                "The stored " + decl_.fields[i].column + " " + std::to_string(n) +
                                    " does not fit its field (" + *range + ")"});
            return false;
        }
    }
    for (std::size_t i = 0; i < columns; ++i) loadField(buffer_[i], row[i]);
    return true;
}

Cell TableImpl::asLoaded(int field, const odbc::CellView& c) const {
    return visitField(
        buffer_[field],
        [&](const TextField& t) {
            TextField scratch(t.capacity());
            loadField(&scratch, c);
            return Cell::string(scratch.str());
        },
        [&](auto n) {
            decltype(n) scratch = 0;
            loadField(&scratch, c);
            return Cell::integer(scratch);
        });
}

std::vector<int> TableImpl::allFields() const {
    std::vector<int> all(decl_.fields.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    return all;
}

std::string TableImpl::equalTo(const std::vector<int>& fields, const Row& values,
                               std::vector<Cell>& params) const {
    return sql::equalTo(columns(fields), values, params);
}

// A read outside a transaction that met a lost connection changed nothing:
// it is read again, once, on a new connection (but not from a server that
// has just failed to answer: the read would wait as long again).
template <class Read>
Result TableImpl::readAgainIfLost(const Read& read) {
    const bool inTransaction = source_->inTransaction();
    Result r = read();
    if (odbc::connectionLost(source_->dialect(), r) && !odbc::timedOut(r) && !inTransaction &&
        connect())
        r = read();
    return r;
}

Checked<std::vector<Row>> TableImpl::fetchWhere(const std::string& where,
                                                const std::vector<Cell>& params) {
    std::string columns;
    for (const FieldDecl& f : decl_.fields)
        columns +=
            (columns.empty() ? "" : ", ") +
            (f.type == FieldType::String ? source_->dialect().wholeText(f.column) : f.column);
    const std::string sql = "SELECT " + columns + " FROM " + decl_.name + " WHERE " + where;
    std::vector<Row> rows;
    Result r = readAgainIfLost([&] {
        rows.clear();
        auto stmt = source_->main().statement();
        if (!stmt) return odbc::noStatement();
        Result run = source_->execute(*stmt, sql, params);
        return run ? odbc::fetchAll(*stmt, cellTypes(), rows) : run;
    });
    if (!r) {
        reportFailure(r);
        return std::nullopt;
    }
    clearError();
    noteDiagnostics(r.diags);
    return rows;
}

std::optional<Row> TableImpl::fetchByPrimary(const Row& key) {
    std::vector<Cell> params;
    const std::string where = equalTo(primaryFields(), key, params);
    Checked<std::vector<Row>> rows = fetchWhere(where, params);
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
}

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
        std::size_t end = i + 1 < pk.size() ? token.find('\x1f', start) : token.size();
        if (end == std::string::npos) return std::nullopt;
        std::string part = token.substr(start, end - start);
        if (decl_.fields[pk[i]].type == FieldType::Long) {
            std::int64_t n = 0;
            auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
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
    if (!loadBuffer(*row)) return;
    becomeCurrent(*row);
    if (armed) snapshot_ = *row;
}

bool TableImpl::elsewhere() {
    if (!requireOpen() || !primary_) return false;
    const Row cells = bufferCells();
    const std::vector<int>& pk = primaryFields();
    std::vector<Cell> params;
    std::string where = "NOT (" + equalTo(pk, project(cells, pk), params) + ")";
    std::vector<int> compared;
    for (int f : allFields()) {
        if (std::find(pk.begin(), pk.end(), f) != pk.end()) continue;
        compared.push_back(f);
        // A value the field may have cut, or read from a NULL, narrows
        // nothing here: the rows found are compared as the field reads them.
        const Cell& c = cells[f];
        if (c.kind == Cell::Kind::Text
                ? c.text.empty() || characterCount(c.text) >= decl_.fields[f].size - 1
                : c.number == 0)
            continue;
        where += " AND " + column(f) + " = ?";
        params.push_back(c);
    }
    Checked<std::vector<Row>> rows = fetchWhere(where, params);
    if (!rows) return false;
    for (const Row& row : *rows) {
        bool same = true;
        for (int f : compared) same = same && asLoaded(f, odbc::view(row[f])) == cells[f];
        if (same) return true;
    }
    return false;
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
                            std::size_t most, Batch& rows) {
    return readAgainIfLost([&] {
        rows.clear();
        return readPrepared(sql, params, most, rows);
    });
}

// Reads a bounded query's rows into buffers bound once, and closes its cursor.
Result TableImpl::readPrepared(const std::string& sql, const std::vector<Cell>& params,
                               std::size_t most, Batch& rows) {
    constexpr std::size_t MostPrepared = 32;  // filters could make texts without end
    if (reads_.size() >= MostPrepared && !reads_.count(sql)) reads_.clear();
    std::unique_ptr<odbc::Statement>& stmt = reads_[sql];
    Result r;
    if (!stmt) {
        stmt = source_->main().statement();
        if (!stmt) {
            reads_.erase(sql);
            return odbc::noStatement();
        }
        r = source_->prepare(*stmt, sql);
    }
    // Buffers for the whole batch: its rows come in one call to the driver.
    if (r && !stmt->boundFor(most))
        r = stmt->bind(boundColumns(decl_.fields.size()), source_->dialect().utf8Text, most);
    if (r) r = source_->run(*stmt, sql, params);
    odbc::Statement& readStmt = *stmt;
    while (r && rows.size() < most) {
        Result f = readStmt.fetchRows(rows.rows, most);
        if (!f) r = f;
        if (!f || f.noData || readStmt.rowsFetched() < readStmt.rowsBound()) break;
    }
    readStmt.closeCursor();
    // Prepared again next time: the failure may have been the statement's own.
    if (!r) reads_.erase(sql);
    // A stored text longer than its field (another program wrote it): its
    // full value is what positions and comparisons need.
    for (std::size_t i = 0; r && i < rows.size(); ++i) {
        if (!rows.rows.cut(i)) continue;
        std::optional<Row> full = fetchByPrimary(project({rows.rows, i}, primaryFields()));
        if (full) rows.rows.replace(i, *full);
    }
    return r;
}

const std::string& TableImpl::batchText(KeyCursor& cursor, KeyCursor::Shape shape) {
    if (shape == cursor.shape && !cursor.text.empty()) return cursor.text;
    const std::vector<int>& order = orderFields(shape.key);
    std::vector<Cell> unused;
    std::string where;
    if (shape.at)
        where = sql::keysetWhere(columns(order), cursor.position.values, shape.forward,
                                 shape.inclusive, source_->dialect().nullsFirst, unused);
    if (!shape.filter.empty())
        where = where.empty() ? "(" + shape.filter + ")" : where + " AND (" + shape.filter + ")";
    const std::string rest = " FROM " + decl_.name + (where.empty() ? "" : " WHERE " + where) +
                             sql::orderBy(columns(order), shape.forward);
    cursor.text = shape.limit
                      ? sql::limited(source_->dialect().rowLimit, columnList(), rest, shape.limit)
                      : sql::limitedBy(source_->dialect().rowLimit, columnList(), rest, unused,
                                       cursor.batchSize);
    cursor.shape = std::move(shape);
    return cursor.text;
}

void TableImpl::read(KeyCursor& cursor, bool forward, const std::string& filter) {
    if (!requireOpen()) return;
    if (decl_.keys.empty()) return setError(ErrNoRow);
    if (cursor.batchForward != forward) {
        cursor.batch.clear();
        cursor.batchLast = false;
        cursor.batchForward = forward;
    }
    if (cursor.batch.empty()) {
        using Kind = Position::Kind;
        Kind kind = cursor.position.kind;
        if ((forward && kind == Kind::AfterEnd) || (!forward && kind == Kind::BeforeStart) ||
            cursor.batchLast) {
            cursor.position.kind = forward ? Kind::AfterEnd : Kind::BeforeStart;
            cursor.position.values.clear();
            cursor.batchLast = false;
            return setError(ErrNoRow);
        }
        const std::vector<int>& order = orderFields(cursor.key);
        std::vector<Cell> params;
        const bool at = kind == Kind::At;
        if (at) sql::keysetParams(cursor.position.values, params);
        // The number of rows is written into a text that has parameters of
        // its own (the SQLite driver runs it faster so), and passed as one
        // into a text that has none: the SQLite driver streams a SELECT
        // without parameters, and a batch must be read whole at execute.
        if (!at) sql::limitParam(source_->dialect().rowLimit, params, cursor.batchSize);
        const auto most = static_cast<std::size_t>(cursor.batchSize);
        std::vector<bool> nulls;
        if (at)
            for (const Cell& value : cursor.position.values) nulls.push_back(value.isNull());
        const std::string& text =
            batchText(cursor, {cursor.key, connection_, at ? cursor.batchSize : 0, forward, at,
                               cursor.position.inclusive, std::move(nulls), filter});
        Result r = readBatch(text, params, most, cursor.batch);
        if (!r) {
            cursor.batch.clear();
            return reportFailure(r);
        }
        cursor.batchLast = cursor.batch.size() < most;
        cursor.batchSize = std::min(cursor.batchSize * 2, LargestBatch);
        if (cursor.position.exact) {
            cursor.position.exact = false;
            if (cursor.batch.empty() ||
                !sameValues({cursor.batch.rows, 0}, order, cursor.position.values)) {
                // The row repositioned on is gone: the rows read lie beyond it.
                cursor.position.inclusive = false;
                return setError(ErrNoRow);
            }
        }
        if (cursor.batch.empty()) {
            cursor.position.kind = forward ? Kind::AfterEnd : Kind::BeforeStart;
            cursor.position.values.clear();
            cursor.batchLast = false;
            return setError(ErrNoRow);
        }
    }
    const RowRef row(cursor.batch.rows, cursor.batch.take());
    ++cursor.run;
    cursor.position.kind = Position::Kind::At;
    cursor.position.inclusive = false;
    projectInto(row, orderFields(cursor.key), cursor.position.values);
    // A row that cannot be read is passed, and no row is current.
    if (!loadBuffer(row)) {
        current_.reset();
        snapshot_.reset();
        return;
    }
    becomeCurrent(row);
    clearError();
}

void TableImpl::setSQL(const std::string& statement) {
    endStream();
    current_.reset();
    snapshot_.reset();
    cursor_.restart(Position{});
    // From here sequential reads take the statement's rows, and none when it has none.
    streaming_ = true;
    if (!connect()) return;
    if (!sql::isQuery(statement)) {
        if (checks_.isOpen() && checks_.readOnly()) return setError(ErrAccessDenied);
        const odbc::FreeStatementWait longer(source_->main());
        const auto run = [&] {
            Result r = source_->execute(statement);
            // A table the statement names that is not there is the data source's
            // error, told in its words: this table is there.
            if (!r) return reportFailure(r);
            clearError();
            noteDiagnostics(r.diags);
        };
        // Other statements may not run in a transaction (VACUUM), or end it.
        return sql::changesRows(statement) ? writes_.alone(ErrRowChanged, run) : run();
    }
    stream_.start(
        *source_, statement,
        [this](std::size_t columns) { return boundColumns(std::min(columns, buffer_.size())); },
        primaryFields());
}

void TableImpl::setQuery(int key, const std::string& condition) {
    startCursor(cursor_, key, Position{});
    current_.reset();
    snapshot_.reset();
    // The first part a page of the data-entry window, as for a free SELECT.
    cursor_.batchSize = static_cast<int>(FirstPart);
    query_ = condition;
    if (connect()) clearError();
}

std::string TableImpl::likePattern(const std::string& value) {
    if (!connect()) return {};
    clearError();
    return source_->dialect().likePattern(value);
}

void TableImpl::readStream() {
    std::optional<Row> row = stream_.next(*source_);
    if (!row) return;
    if (!loadBuffer(*row)) {
        current_.reset();
        snapshot_.reset();
        return;
    }
    Row key;
    for (int f : primaryFields()) key.push_back(bufferCell(f));
    current_ = std::move(key);
    snapshot_.reset();
}

Table::Table(const TableDecl& decl, FieldList buffer)
    : impl_(std::make_unique<TableImpl>(decl, std::move(buffer))) {}
Table::~Table() = default;
const TableDecl& Table::decl() const {
    return impl_->decl();
}
std::string Table::name() const {
    return impl_->decl().name;
}
void Table::open(int accessMode) {
    impl_->open(accessMode);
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
    impl_->writes().add();
}
void Table::put() {
    impl_->writes().put();
}
void Table::remove() {
    impl_->writes().remove();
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
std::string Table::position() const {
    return impl_->position();
}
void Table::reset(int key, const std::string& token) {
    impl_->reset(key, token);
}
void Table::reget(const std::string& token) {
    impl_->reget(token);
}
void Table::watch() {
    impl_->watch();
}
HeldRow Table::hold() const {
    return impl_->hold();
}
void Table::takeUp(const HeldRow& row) {
    impl_->takeUp(row);
}
std::string Table::likePattern(const std::string& value) {
    return impl_->likePattern(value);
}
bool Table::duplicate(int key) {
    return impl_->writes().duplicate(key);
}
bool Table::elsewhere() {
    return impl_->elsewhere();
}
void Table::setSQL(const std::string& statement) {
    impl_->setSQL(statement);
}
void Table::setQuery(int key, const std::string& condition) {
    impl_->setQuery(key, condition);
}

void observeStatements(std::function<void(const std::string& sql)> observer) {
    odbc::setStatementObserver(std::move(observer));
}

}  // namespace platform
