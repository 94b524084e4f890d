/*
 * Reads a table's rows in a key's order, forwards or backwards, through bounded queries that each
 * start from the last row handed out. start(), reset() and setQuery() place a cursor without
 * reading a batch; read() then serves rows from the cursor's batch and, when that is used up, has
 * batchText() make the SELECT and readBatch() run it. Statements are kept by their text, so the
 * text and the parameters that read() gathers must agree in number and order. Apart from the
 * cursors, position() turns the current row into a token, which reset() and reget() take apart
 * again with parseToken().
 */
#include "platform/tables/table_reads.h"

#include <charconv>
#include <cstdint>

#include "platform/tables/free_statement.h"
#include "platform/tables/table_impl.h"
#include "platform/tables/table_sql.h"

namespace platform {

// Drops the condition and sizes the batch anew through restart(), so a caller that wants its own
// condition or batch size sets them after this call.
void TableReads::start(int key, Position p) {
    query_.clear();
    cursor_.key = t_.validKey(key) ? key : 1;
    cursor_.restart(std::move(p));
    clearError();
}

// The position is inclusive but not exact: a row equal to the buffer comes first, and if there is
// none the read goes on to the next one without an error.
Position TableReads::fromBuffer(int key) const {
    Position p;
    p.kind = Position::Kind::At;
    p.inclusive = true;
    Row cells = t_.bufferCells();
    for (int f : t_.orderFields(t_.validKey(key) ? key : 1)) p.values.push_back(cells[f]);
    return p;
}

// Good for one reget, which clears the flag at its start and so uses it up even when it fails.
void TableReads::watch() {
    armed_ = true;
    clearError();
}

// The values are joined by the character 0x1F: 12 and "ab" give "12", 0x1F, "ab". The token is
// empty when no row is current.
std::string TableReads::position() const {
    const std::optional<Row>& current = t_.current();
    if (!current) return {};
    std::string token;
    for (std::size_t i = 0; i < current->size(); ++i) {
        const Cell& c = (*current)[i];
        if (i) token += '\x1f';
        token += c.kind == Cell::Kind::Integer ? std::to_string(c.number) : c.text;
    }
    return token.substr(0, 512);
}

// None when the table has no primary fields, the token has too few parts, or a Long part is not a
// whole 32-bit number.
std::optional<Row> TableReads::parseToken(const std::string& token) const {
    std::vector<int> pk = t_.primaryFields();
    if (pk.empty()) return std::nullopt;
    Row key;
    std::size_t start = 0;
    for (std::size_t i = 0; i < pk.size(); ++i) {
        // The last part runs to the token's end, so a separator inside a last text value stays
        // part of it.
        std::size_t end = i + 1 < pk.size() ? token.find('\x1f', start) : token.size();
        if (end == std::string::npos) return std::nullopt;
        std::string part = token.substr(start, end - start);
        if (t_.decl().fields[pk[i]].type == FieldType::Long) {
            std::int64_t n = 0;
            auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
            // The end pointer must reach the end of the part: "12x" parses as 12 but leaves the
            // "x", and is refused.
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

// The cursor moves at the end, once every value is known; on failure it keeps its key, position
// and batch.
void TableReads::reset(KeyCursor& cursor, int key, const std::string& token) {
    if (!t_.requireOpen()) return;
    std::optional<Row> pk = parseToken(token);
    if (!pk) return setError(ErrNoRow);
    key = t_.validKey(key) ? key : 1;
    Position p;
    p.kind = Position::Kind::At;
    p.inclusive = true;
    p.exact = true;
    // When the key's order is the primary key itself, the token holds all the values and no row is
    // fetched. Whether the row still exists is then found by the first read, through `exact`.
    if (t_.orderFields(key) == t_.primaryFields()) {
        p.values = *pk;
    } else {
        std::optional<Row> row = t_.fetchByPrimary(*pk);
        if (!row) {
            // An error already set is kept; with none set, no row means that it does not exist.
            if (errorCode() == NoError) setError(ErrNoRow);
            return;
        }
        p.values = t_.project(*row, t_.orderFields(key));
    }
    cursor.key = key;
    cursor.restart(std::move(p));
    clearError();
}

void TableReads::reget(const std::string& token) {
    bool armed = armed_;
    armed_ = false;
    // A row that cannot be read again is no longer current: a later write or
    // delete must not reach the row read before it.
    t_.current().reset();
    t_.snapshot().reset();
    if (!t_.requireOpen()) return;
    std::optional<Row> pk = parseToken(token);
    if (!pk) return setError(ErrNoRow);
    std::optional<Row> row = t_.fetchByPrimary(*pk);
    if (!row) {
        if (errorCode() == NoError) setError(ErrNoRow);
        return;
    }
    // Current and snapshot were reset above, so a row that does not load leaves the table without
    // a current row.
    if (!t_.loadBuffer(*row)) return;
    t_.becomeCurrent(*row);
    if (armed) t_.snapshot() = *row;
}

Result TableReads::readBatch(const std::string& sql, const std::vector<Cell>& params,
                             std::size_t most, Batch& rows) {
    return t_.readAgainIfLost([&] {
        // Cleared within the repeated part: a second attempt must not add its rows to those of a
        // first that broke off.
        rows.clear();
        return readPrepared(sql, params, most, rows);
    });
}

// Reads a bounded query's rows into buffers bound once, and closes its cursor.
Result TableReads::readPrepared(const std::string& sql, const std::vector<Cell>& params,
                                std::size_t most, Batch& rows) {
    constexpr std::size_t MostPrepared = 32;  // filters could make texts without end
    // Emptied before the reference below is taken, since clearing the map would destroy the
    // statement it refers to.
    if (prepared_.size() >= MostPrepared && !prepared_.count(sql)) prepared_.clear();
    std::unique_ptr<odbc::Statement>& stmt = prepared_[sql];
    Result r;
    if (!stmt) {
        stmt = t_.source()->main().statement();
        if (!stmt) {
            prepared_.erase(sql);
            return odbc::noStatement();
        }
        r = t_.source()->prepare(*stmt, sql);
    }
    // Buffers for the whole batch: its rows come in one call to the driver.
    if (r && !stmt->boundFor(most))
        r = stmt->bind(t_.boundColumns(t_.decl().fields.size()), t_.source()->dialect().utf8Text,
                       most);
    if (r) r = t_.source()->run(*stmt, sql, params);
    odbc::Statement& readStmt = *stmt;
    while (r && rows.size() < most) {
        Result f = readStmt.fetchRows(rows.rows, most);
        if (!f) r = f;
        // A fetch that returns fewer rows than were bound has reached the end, which saves a
        // further call to learn of it.
        if (!f || f.noData || readStmt.rowsFetched() < readStmt.rowsBound()) break;
    }
    // Closed on failure too, and before the erase below, which destroys the statement that
    // readStmt refers to.
    readStmt.closeCursor();
    // Prepared again next time: the failure may have been the statement's own.
    if (!r) prepared_.erase(sql);
    // A stored text longer than its field (another program wrote it): its
    // full value is what positions and comparisons need.
    for (std::size_t i = 0; r && i < rows.size(); ++i) {
        if (!rows.rows.cut(i)) continue;
        std::optional<Row> full = t_.fetchByPrimary(t_.project({rows.rows, i}, t_.primaryFields()));
        // If the row cannot be fetched again, the cut text stays in the batch.
        if (full) rows.rows.replace(i, *full);
    }
    return r;
}

// The parameters gathered here are thrown away: read() makes its own with keysetParams() or
// limitParam(), which is what lets a kept text be sent with new values. The reference returned is
// to the cursor's own text and changes with the next one built.
const std::string& TableReads::batchText(KeyCursor& cursor, KeyCursor::Shape shape) {
    if (shape == cursor.shape && !cursor.text.empty()) return cursor.text;
    const std::vector<int>& order = t_.orderFields(shape.key);
    std::vector<Cell> unused;
    std::string where;
    if (shape.at)
        where = sql::keysetWhere(t_.columns(order), cursor.position.values, shape.forward,
                                 shape.inclusive, t_.source()->dialect().nullsFirst, unused);
    // The parentheses keep an OR in the filter from undoing the position's bound, as AND binds
    // tighter.
    if (!shape.filter.empty())
        where = where.empty() ? "(" + shape.filter + ")" : where + " AND (" + shape.filter + ")";
    const std::string rest = " FROM " + t_.decl().name + (where.empty() ? "" : " WHERE " + where) +
                             sql::orderBy(t_.columns(order), shape.forward);
    cursor.text = shape.limit ? sql::limited(t_.source()->dialect().rowLimit, t_.columnList(), rest,
                                             shape.limit)
                              : sql::limitedBy(t_.source()->dialect().rowLimit, t_.columnList(),
                                               rest, unused, cursor.batchSize);
    cursor.shape = std::move(shape);
    return cursor.text;
}

void TableReads::read(KeyCursor& cursor, bool forward, const std::string& filter) {
    if (!t_.requireOpen()) return;
    if (t_.decl().keys.empty()) return setError(ErrNoRow);
    // Rows left in the batch can be dropped because the position follows the rows handed out, not
    // those fetched: with 32 rows read and the fifth handed out, a turn backwards goes on with the
    // fourth.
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
            // The end reached is remembered, so reading the same way asks no query, while reading
            // the other way starts from that end: backwards from AfterEnd there is no bound, and
            // the table's last row comes first.
            cursor.position.kind = forward ? Kind::AfterEnd : Kind::BeforeStart;
            cursor.position.values.clear();
            cursor.batchLast = false;
            return setError(ErrNoRow);
        }
        const std::vector<int>& order = t_.orderFields(cursor.key);
        std::vector<Cell> params;
        const bool at = kind == Kind::At;
        if (at) sql::keysetParams(cursor.position.values, params);
        // The number of rows is written into a text that has parameters of
        // its own (the SQLite driver runs it faster so), and passed as one
        // into a text that has none: the SQLite driver streams a SELECT
        // without parameters, and a batch must be read whole at execute.
        if (!at) sql::limitParam(t_.source()->dialect().rowLimit, params, cursor.batchSize);
        // Taken before batchSize is doubled below, because whether the batch came short is judged
        // by the number asked for.
        const auto most = static_cast<std::size_t>(cursor.batchSize);
        std::vector<bool> nulls;
        // Part of the shape, as a NULL changes the text ("IS NULL" for "= ?") and takes no
        // parameter.
        if (at)
            for (const Cell& value : cursor.position.values) nulls.push_back(value.isNull());
        const std::string& text =
            batchText(cursor, {cursor.key, connection_, at ? cursor.batchSize : 0, forward, at,
                               cursor.position.inclusive, std::move(nulls), filter});
        Result r = readBatch(text, params, most, cursor.batch);
        // The position is untouched, so the next read asks for the same rows again.
        if (!r) {
            cursor.batch.clear();
            return reportFailure(r);
        }
        // A full batch leaves the end unknown; if no rows follow, the next query comes back empty
        // and settles it.
        cursor.batchLast = cursor.batch.size() < most;
        // A run that starts with 20 rows asks for 40, 80, 160, 320 and then 512 at a time.
        cursor.batchSize = std::min(cursor.batchSize * 2, LargestBatch);
        // The query included the position, so the row sought can only be the first. With 7 sought
        // and 5 and 9 stored, a forward read reports ErrNoRow but keeps the batch, and the next
        // read returns 9.
        if (cursor.position.exact) {
            cursor.position.exact = false;
            if (cursor.batch.empty() ||
                !t_.sameValues({cursor.batch.rows, 0}, order, cursor.position.values)) {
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
    // restart() sizes the next first batch by the longest run: 21 rows read between two
    // repositions make it ask for 21.
    ++cursor.run;
    cursor.position.kind = Position::Kind::At;
    cursor.position.inclusive = false;
    t_.projectInto(row, t_.orderFields(cursor.key), cursor.position.values);
    // A row that cannot be read is passed, and no row is current.
    if (!t_.loadBuffer(row)) {
        t_.current().reset();
        t_.snapshot().reset();
        return;
    }
    t_.becomeCurrent(row);
    clearError();
}

// The condition is kept, not run here; the first next() or previous() puts it into its query.
void TableReads::setQuery(int key, const std::string& condition) {
    start(key, Position{});
    t_.current().reset();
    t_.snapshot().reset();
    // The first part a page of the data-entry window, as for a free SELECT.
    cursor_.batchSize = static_cast<int>(FirstPart);
    query_ = condition;
    if (t_.connect()) clearError();
}

}  // namespace platform
