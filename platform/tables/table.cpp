/*
 * Moves rows between the database and the fields of a table's buffer, and passes each call on a
 * Table to its TableImpl. A read goes through fetchWhere(), which returns whole rows of cells in
 * the order of the declared fields; loadBuffer() then checks a row against the fields before it
 * writes any of them. The same conversion serves comparisons, so that a stored value counts as
 * equal when it would read into the buffer as the same thing. Failures are left in the error
 * state, and the return value alone often does not tell them from "nothing found".
 */
#include "platform/tables/table.h"

#include <charconv>
#include <limits>

#include "platform/tables/table_impl.h"
#include "platform/tables/table_sql.h"

namespace platform {

// Never gives a NULL cell: a field that was loaded from NULL comes back as an empty text or 0.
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

// A text is read up to its first character that is no digit, so "12ab" gives 12. Where from_chars
// finds no number at the start, or one beyond 64 bits, it leaves n as it was, at c.number.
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

// Two passes, so that a refused row leaves the buffer as it was: the first only checks, the second
// writes. Fields beyond the row's last column keep their values.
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
                // For a field of 16 bits the range is -32768 to 32767: a stored 40000 is refused
                // here, where the cast in loadField() would make it -25536.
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

// Loads the value into a scratch field of the same capacity or number type, so that it is cut and
// converted exactly as loadBuffer() would do it, without touching the buffer.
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

// The values are matched to the fields by position, and go into `params` for the statement's
// placeholders.
std::string TableImpl::equalTo(const std::vector<int>& fields, const Row& values,
                               std::vector<Cell>& params) const {
    return sql::equalTo(columns(fields), values, params);
}

// `where` goes into the statement as it stands, so values belong in `params`, in the order of
// their placeholders. No matching row gives an empty vector; only a failure gives nullopt.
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
        // The read may run a second time after a lost connection: rows fetched before the loss
        // would otherwise be returned twice.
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
    // Cleared before the diagnostics are noted, so that those of a successful read are kept and an
    // older error is not.
    clearError();
    noteDiagnostics(r.diags);
    return rows;
}

// nullopt stands for a failed read as well as for no such row: fetchWhere() has reported an error
// in the first case and cleared it in the second.
std::optional<Row> TableImpl::fetchByPrimary(const Row& key) {
    std::vector<Cell> params;
    const std::string where = equalTo(primaryFields(), key, params);
    Checked<std::vector<Row>> rows = fetchWhere(where, params);
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
}

// Whether a row with another primary key has the buffer's values in all its other fields. The
// statement narrows the rows as far as it safely can, and the loop below decides. False also when
// the table is not open, has no primary key or could not be read.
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
        // A field of size 11 holds 10 characters: a text of 9 is complete and can be compared by
        // the server, one of 10 may be the start of a longer one. An "= ?" on an empty text or 0
        // would miss the rows that hold NULL.
        if (c.kind == Cell::Kind::Text
                ? c.text.empty() || characterCount(c.text) >= decl_.fields[f].size - 1
                : c.number == 0)
            continue;
        where += " AND " + column(f) + " = ?";
        // Follows the key's parameters, as its placeholder follows theirs in `where`.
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

// Covers the first `count` declared fields, so `count` may not exceed their number. A text of size
// 21 is bound for 20 characters, the same limit that elsewhere() takes for a full field.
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

// The dialect is known only once connected, hence the connection first; without one the pattern is
// empty.
std::string TableImpl::likePattern(const std::string& value) {
    if (!connect()) return {};
    clearError();
    return source_->dialect().likePattern(value);
}

// The list refers to the caller's own fields, which loads write through, so they must outlive the
// table.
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
    return impl_->reads().position();
}
void Table::reset(int key, const std::string& token) {
    impl_->reset(key, token);
}
void Table::reget(const std::string& token) {
    impl_->reads().reget(token);
}
void Table::watch() {
    impl_->reads().watch();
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

// Not tied to one table: the observer is told of the statements sent to every data source.
void observeStatements(std::function<void(const std::string& sql)> observer) {
    odbc::setStatementObserver(std::move(observer));
}

}  // namespace platform
