#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tables/odbc_api.h"
#include "platform/tables/table.h"

// A table's open: whether the stored table is as declared (its columns, an
// index for each key), read from the catalog, and the DDL that makes it so.
// It keeps whether the table is open, and for reading only.
namespace platform {

using odbc::Row;

// A value, or none when finding it failed: that failure is then the error.
template <class T>
using Checked = std::optional<T>;

class TableImpl;

class TableOpen {
public:
    explicit TableOpen(TableImpl& table) : t_(table) {}
    TableOpen(const TableOpen&) = delete;
    TableOpen& operator=(const TableOpen&) = delete;

    // Whether it opened; if not, the error says why.
    bool open(int accessMode);
    void close();
    bool isOpen() const { return open_; }
    bool readOnly() const { return readOnly_; }
    void create();
    void build();

private:
    bool declarationValid() const;
    Checked<std::vector<Row>> catalog(const char* call,
                                      const std::function<odbc::Result(odbc::Statement&)>& run,
                                      const std::vector<odbc::CellType>& types);
    struct StoredIndex {
        std::vector<std::string> columns;  // lower case, in the index's order
        bool unique = false;
    };
    struct StoredTable {
        std::string name;  // as the catalog spells it
        std::vector<std::string> columns;
        // Read with the rest where one query describes the table.
        std::optional<std::vector<StoredIndex>> indexes;
    };
    // The stored table; none when it is not stored.
    Checked<std::optional<StoredTable>> storedTable();
    Checked<std::optional<StoredTable>> describedTable(const std::string& query);
    Checked<std::optional<std::string>> storedName();
    Checked<std::vector<std::string>> storedColumns(const std::string& stored);
    // Per index, its columns by their places in it.
    using IndexColumns = std::map<std::string, std::vector<std::pair<std::int64_t, std::string>>>;
    static std::vector<StoredIndex> indexesFrom(IndexColumns columns,
                                                const std::map<std::string, bool>& unique);
    // Its indexes, read again where `fresh`.
    Checked<std::vector<StoredIndex>> storedIndexes(const StoredTable& stored, bool fresh);
    Checked<bool> keyPresent(const KeyDecl& key, const std::string& stored,
                             const std::vector<StoredIndex>& indexes);

    TableImpl& t_;
    bool open_ = false;
    bool readOnly_ = false;
};

}  // namespace platform
