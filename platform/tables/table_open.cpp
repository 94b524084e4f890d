#include "platform/tables/table_open.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "platform/format.h"
#include "platform/tables/table_impl.h"
#include "platform/tables/table_sql.h"

namespace platform {

namespace {
bool failed(int code) {
    setError(code);
    return false;
}

bool sameName(const std::string& a, const std::string& b) {
    return lower(a) == lower(b);
}
}  // namespace

// A catalog call's rows, or its failure set as the error.
Checked<std::vector<Row>> TableOpen::catalog(const char* call,
                                             const std::function<Result(odbc::Statement&)>& run,
                                             const std::vector<CellType>& types) {
    auto stmt = t_.source()->main().statement();
    odbc::notifyStatement(call);
    Result r = stmt ? run(*stmt) : odbc::noStatement();
    std::vector<Row> rows;
    if (r) r = odbc::fetchAll(*stmt, types, rows);
    if (!r) {
        reportFailure(r);
        return {};
    }
    return rows;
}

Checked<std::optional<TableOpen::StoredTable>> TableOpen::storedTable() {
    const std::string query = t_.source()->dialect().tableCatalog(t_.decl().name);
    if (!query.empty()) return describedTable(query);
    const auto name = storedName();
    if (!name) return {};
    if (!*name) return std::optional<StoredTable>();
    auto columns = storedColumns(**name);
    if (!columns) return {};
    return std::optional<StoredTable>(StoredTable{**name, std::move(*columns), std::nullopt});
}

Checked<std::optional<std::string>> TableOpen::storedName() {
    const auto rows =
        catalog("SQLTables", [&](odbc::Statement& s) { return s.tables(t_.source()->catalog()); },
                {CellType::Text, CellType::Text, CellType::Text});
    if (!rows) return {};
    for (const Row& row : *rows)
        if (sameName(row[2].text, t_.decl().name)) return std::optional<std::string>(row[2].text);
    // Not listed is not missing until the catalog itself could be read.
    const std::string& check = t_.source()->dialect().catalogCheck;
    if (!check.empty() &&
        !catalog(check.c_str(), [&](odbc::Statement& s) { return s.execute(check); },
                 {CellType::Integer}))
        return {};
    return std::optional<std::string>();
}

Checked<std::vector<std::string>> TableOpen::storedColumns(const std::string& stored) {
    const auto rows =
        catalog("SQLColumns",
                [&](odbc::Statement& s) { return s.columnsOf(t_.source()->catalog(), stored); },
                {CellType::Text, CellType::Text, CellType::Text, CellType::Text});
    if (!rows) return {};
    std::vector<std::string> names;
    for (const Row& row : *rows) names.push_back(row[3].text);
    return names;
}

std::vector<TableOpen::StoredIndex> TableOpen::indexesFrom(
    IndexColumns columns, const std::map<std::string, bool>& unique) {
    std::vector<StoredIndex> indexes;
    for (auto& [name, ordered] : columns) {
        std::sort(ordered.begin(), ordered.end());
        StoredIndex index{{}, unique.at(name)};
        for (auto& c : ordered) index.columns.push_back(c.second);
        indexes.push_back(std::move(index));
    }
    return indexes;
}

// The table as the dialect's one query describes it.
Checked<std::optional<TableOpen::StoredTable>> TableOpen::describedTable(const std::string& query) {
    const auto rows =
        catalog(query.c_str(), [&](odbc::Statement& s) { return s.execute(query); },
                {CellType::Integer, CellType::Text, CellType::Integer, CellType::Text});
    if (!rows) return {};
    StoredTable table;
    bool found = false;
    std::map<std::int64_t, std::string> numbered;
    for (const Row& row : *rows) {
        if (row[0].number == 0) {
            table.name = row[1].text;
            found = true;
        } else if (row[0].number == 1) {
            table.columns.push_back(row[3].text);
            numbered[row[2].number] = row[3].text;
        }
    }
    if (!found) return std::optional<StoredTable>();
    IndexColumns columns;
    std::map<std::string, bool> unique;
    for (const Row& row : *rows) {
        if (row[0].number < 2) continue;
        auto& ordered = columns[row[1].text];
        unique[row[1].text] = row[0].number == 3;
        if (row[2].number > 0) {
            ordered.push_back({row[2].number, lower(row[3].text)});
            continue;
        }
        std::istringstream numbers(row[3].text);
        std::int64_t place = 0;
        for (std::int64_t number = 0; numbers >> number;) {
            const auto column = numbered.find(number);
            ordered.push_back(
                {++place, column == numbered.end() ? std::string() : lower(column->second)});
        }
    }
    table.indexes = indexesFrom(std::move(columns), unique);
    return std::optional<StoredTable>(std::move(table));
}

// The stored table's indexes, each with its columns in order.
Checked<std::vector<TableOpen::StoredIndex>> TableOpen::storedIndexes(const StoredTable& stored,
                                                                      bool fresh) {
    // Read with the table where one query describes it, and so again.
    if (stored.indexes) {
        if (!fresh) return *stored.indexes;
        const auto again = storedTable();
        if (!again) return {};
        // Gone meanwhile: no index is there.
        return *again ? *(*again)->indexes : std::vector<StoredIndex>();
    }
    const auto rows = catalog(
        "SQLStatistics",
        [&](odbc::Statement& s) { return s.statistics(t_.source()->catalog(), stored.name); },
        {CellType::Text, CellType::Text, CellType::Text, CellType::Integer, CellType::Text,
         CellType::Text, CellType::Integer, CellType::Integer, CellType::Text});
    if (!rows) return {};
    IndexColumns columns;
    std::map<std::string, bool> unique;
    for (const Row& row : *rows) {
        if (row[6].number == SQL_TABLE_STAT || row[5].isNull()) continue;
        columns[row[5].text].push_back({row[7].number, lower(row[8].text)});
        unique[row[5].text] = row[3].number == SQL_FALSE;
    }
    return indexesFrom(std::move(columns), unique);
}

// A declared key is present when an index (or, for the primary key, the
// table's primary key) covers exactly its columns in order. The indexes are
// looked at first: where the primary key is a unique index, as on most
// servers, that spares a catalog call.
Checked<bool> TableOpen::keyPresent(const KeyDecl& key, const std::string& stored,
                                    const std::vector<StoredIndex>& indexes) {
    std::vector<std::string> wanted;
    for (int f : key.fields) wanted.push_back(lower(t_.decl().fields[f - 1].column));
    for (const StoredIndex& index : indexes)
        if (index.columns == wanted && (index.unique || !key.unique)) return true;
    if (!key.primary) return false;
    auto rows = catalog(
        "SQLPrimaryKeys",
        [&](odbc::Statement& s) { return s.primaryKeys(t_.source()->catalog(), stored); },
        {CellType::Text, CellType::Text, CellType::Text, CellType::Text, CellType::Integer});
    if (!rows) return {};
    std::sort(rows->begin(), rows->end(),
              [](const Row& a, const Row& b) { return a[4].number < b[4].number; });
    std::vector<std::string> got;
    for (const Row& row : *rows) got.push_back(lower(row[3].text));
    return got == wanted;
}

// For an SQL table, 47 (invalid declaration) means the stored table lacks a
// declared column or the record buffer does not match the declaration; 46
// (keys need rebuilding) means a declared key has no index (the primary key
// no primary key or unique index) on its columns.
// The access modes are DOS file sharing; an SQL data source arbitrates sharing itself.
bool TableOpen::declarationValid() const {
    if (t_.bufferSize() != t_.decl().fields.size()) return false;
    int length = 0;
    for (const FieldDecl& f : t_.decl().fields) {
        if (!t_.decl().prefix.empty() &&
            !sameName(f.label.substr(0, t_.decl().prefix.size() + 1), t_.decl().prefix + ":"))
            return false;
        length += f.size;
    }
    return t_.decl().recordLength == 0 || t_.decl().recordLength == length;
}

bool TableOpen::open(int accessMode) {
    if (open_) return failed(ErrAlreadyOpen);
    if (!declarationValid()) return failed(ErrInvalidTable);
    readOnly_ = accessMode == ReadOnlyDenyAll;
    if (!t_.connect()) return false;
    if (t_.decl().statementsOnly) return open_ = true;
    if (const std::string& check = t_.source()->dialect().namesFoldedCheck; !check.empty()) {
        const auto folded =
            catalog(check.c_str(), [&](odbc::Statement& s) { return s.execute(check); },
                    {CellType::Integer});
        if (!folded) return false;
        if (folded->empty() || (*folded)[0][0].number == 0) return failed(ErrNamesNotFolded);
    }
    // The catalog, not a prepared statement: a driver may describe a statement
    // from a schema it has cached before another station changed the table.
    auto stored = storedTable();
    if (!stored) return false;
    if (!*stored) return failed(ErrNotFound);
    const StoredTable& table = **stored;
    for (const FieldDecl& f : t_.decl().fields) {
        const bool found = std::any_of(table.columns.begin(), table.columns.end(),
                                       [&](const std::string& c) { return sameName(c, f.column); });
        if (!found) return failed(ErrInvalidTable);
    }
    if (t_.decl().keys.empty()) return open_ = true;
    const auto indexes = storedIndexes(table, false);
    if (!indexes) return false;
    for (const KeyDecl& key : t_.decl().keys) {
        const auto present = keyPresent(key, table.name, *indexes);
        if (!present) return false;
        if (!*present) return failed(ErrKeysNeedRebuild);
    }
    return open_ = true;
}

void TableOpen::close() {
    open_ = false;
}

void TableOpen::create() {
    if (!t_.connect()) return;
    Result r = t_.source()->execute(
        sql::createTable(t_.decl(), t_.primaryKey(), t_.source()->dialect().textCollation));
    if (!r) return reportFailure(r);
    for (const KeyDecl& key : t_.decl().keys) {
        if (key.primary) continue;
        r = t_.source()->execute(sql::createIndex(t_.decl(), key));
        if (!r) return reportFailure(r);
    }
    clearError();
}

void TableOpen::build() {
    if (!t_.connect()) return;
    auto stored = storedTable();
    if (!stored) return;
    if (!*stored) return setError(ErrNotFound);
    if (t_.decl().keys.empty()) return clearError();
    const StoredTable& table = **stored;
    auto indexes = storedIndexes(table, false);
    if (!indexes) return;
    for (const KeyDecl& key : t_.decl().keys) {
        const auto present = keyPresent(key, table.name, *indexes);
        if (!present) return;
        if (*present) continue;
        Result r = t_.source()->execute(sql::createIndex(t_.decl(), key));
        if (!r) return reportFailure(r);
        // A later key on the same columns is covered by the index just made.
        indexes = storedIndexes(table, true);
        if (!indexes) return;
    }
    clearError();
}

}  // namespace platform
