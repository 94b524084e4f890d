/*
 * Compares a declared table with what the data source's catalog reports, and creates what is
 * missing. Opening looks up the table's stored name first, then its columns, then an index for
 * each declared key, and only then resets the row state and marks the table open. Building reuses
 * the same lookups but creates the missing indexes instead of refusing. The lookups return a plain
 * answer plus a failed flag: when the flag is set, the error is already reported and callers must
 * return without setting another.
 */
#include <algorithm>
#include <map>

#include "platform/format.h"
#include "platform/table_impl.h"
#include "platform/table_sql.h"

namespace platform {

namespace {
bool sameName(const std::string& a, const std::string& b) {
    return lower(a) == lower(b);
}
}  // namespace

// A false return means either no such table or a failed lookup, and only the flag tells them
// apart. The flag is never cleared here, so callers start it at false. Names match without regard
// to case, and storedName receives the catalog's own spelling, which the later catalog calls are
// given.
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

// An empty list may also mean failure, so the flag must be tested before the names are used.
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
    for (const Row& row : rows) names.push_back(row[3].text);
    return names;
}

// A declared key is present when an index (or, for the primary key, the
// table's primary key) covers exactly its columns in order.
bool TableImpl::keyPresent(const KeyDecl& key, const std::string& storedName, bool& failed) {
    std::vector<std::string> wanted;
    // Field numbers in a key start at 1, so field 1 is fields[0]. A 0 here would index before the
    // start.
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
        std::sort(rows.begin(), rows.end(),
                  [](const Row& a, const Row& b) { return a[4].number < b[4].number; });
        std::vector<std::string> got;
        for (const Row& row : rows) got.push_back(lower(row[3].text));
        // A primary key that differs is not yet a no: an index on the same columns may still
        // satisfy the declaration below.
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
        // Statistics rows about the table itself name no index column and would otherwise form a
        // false index.
        if (row[6].number == SQL_TABLE_STAT || row[5].isNull()) continue;
        indexes[row[5].text].push_back({row[7].number, lower(row[8].text)});
        // The catalog column says non-unique, so SQL_FALSE marks a unique index.
        unique[row[5].text] = row[3].number == SQL_FALSE;
    }
    for (auto& [name, columns] : indexes) {
        // Pairs sort by their place in the index first. Rows (2, "name") and (1, "id") become id,
        // name, which matches a key on id, name but not one on name, id, nor one on id alone.
        std::sort(columns.begin(), columns.end());
        std::vector<std::string> got;
        for (auto& c : columns) got.push_back(c.second);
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
    // Checked before connecting, so a mismatched record buffer costs no round trip.
    if (buffer_.size() != decl_.fields.size()) return setError(ErrInvalidTable);
    if (!connect()) return;
    if (decl_.statementsOnly) return opened();
    // The catalog, not a prepared statement: a driver may describe a statement
    // from a schema it has cached before another station changed the table.
    std::string storedName;
    bool failed = false;
    // After a failed lookup the reported error stands; setting ErrNotFound would overwrite it.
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

// Shared end of both paths through open(), with and without catalog checks. It drops any row,
// snapshot and stream left from earlier use, so reading starts from a fresh position.
void TableImpl::opened() {
    open_ = true;
    current_.reset();
    snapshot_.reset();
    armed_ = false;
    endStream();
    cursor_.restart(Position{});
    clearError();
}

void TableImpl::close() {
    open_ = false;
    endStream();
    current_.reset();
    snapshot_.reset();
    armed_ = false;
    cursor_.restart(Position{});
    clearError();
}

// Stops at the first failure, and nothing here undoes the table or the indexes already made.
// Primary keys get no separate index.
void TableImpl::create() {
    if (!connect()) return;
    Result r = source_->execute(sql::createTable(decl_, primary_));
    if (!r) return reportFailure(r);
    for (const KeyDecl& key : decl_.keys) {
        if (key.primary) continue;
        r = source_->execute(sql::createIndex(decl_, key));
        if (!r) return reportFailure(r);
    }
    clearError();
}

// Keys already covered are skipped, so running it again after a failure creates only what is still
// missing.
void TableImpl::build() {
    if (!connect()) return;
    std::string storedName;
    bool failed = false;
    if (!existsInCatalog(storedName, failed)) return failed ? void() : setError(ErrNotFound);
    for (const KeyDecl& key : decl_.keys) {
        if (keyPresent(key, storedName, failed)) continue;
        // Without this test a failed lookup would be taken for a missing index and one would be
        // created.
        if (failed) return;
        Result r = source_->execute(sql::createIndex(decl_, key));
        if (!r) return reportFailure(r);
    }
    clearError();
}

}  // namespace platform
