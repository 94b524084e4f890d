#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/fields.h"

// Tables over ODBC. Every operation sets the running strand's error state
// (errors.h); nothing throws.
namespace platform {

enum class FieldType { Long, String };

struct FieldDecl {
    std::string label;   // "STU:Surname"
    std::string column;  // "Surname"
    FieldType type;
    int size;  // bytes in the record layout; a string holds size - 1 characters
};

struct KeyDecl {
    std::string label;        // "STU:PrimaryKey"
    std::vector<int> fields;  // field numbers from 1, ascending
    bool unique = false;
    bool primary = false;
};

struct TableDecl {
    std::string label;   // "Student"
    std::string prefix;  // "STU": every field's label starts "STU:"
    std::string name;    // the SQL table, "STUDENT"
    std::string owner;   // ODBC data source name
    std::vector<FieldDecl> fields;
    std::vector<KeyDecl> keys;  // key numbers from 1 in this order
    int recordLength = 0;       // the sum of the fields' sizes, when given
    // Only runs free statements: opening it needs no stored table of its name.
    bool statementsOnly = false;
};

// Access modes in the DOS file-sharing numbering. A table opened read-only
// refuses writes (5); what other stations may do is the data source's to
// arbitrate, so the deny parts ask nothing of them.
enum AccessModes : int {
    ReadWriteDenyNone = 0x42,
    ReadWriteDenyWrite = 0x22,
    ReadOnlyDenyAll = 0x10
};

class TableImpl;
struct HeldRowData;

// A row kept aside with what its change detection remembers (Table::hold).
class HeldRow {
public:
    explicit operator bool() const { return data_ != nullptr; }

private:
    friend class TableImpl;
    std::shared_ptr<const HeldRowData> data_;
};

// One instance of a declared table with its record buffer; one connection per
// strand and data source, shared by that strand's tables.
class Table {
public:
    Table(const TableDecl& decl, FieldList buffer);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const TableDecl& decl() const;
    std::string name() const;

    // Checks the declaration (47 when a field's label lacks the prefix or the
    // sizes do not add up to the record length) and the stored table.
    void open(int accessMode = ReadWriteDenyNone);
    void close();
    bool isOpen() const;
    void create();  // the table, its primary key and its other keys' indexes
    void build();   // rebuild the keys' indexes

    void add();  // the buffer as a new row; it becomes current
    // Write the buffer back to the current row; re-read with detection armed,
    // only the fields that no longer hold what the re-read put into them.
    void put();
    void remove();        // delete the current row
    void clearCurrent();  // make no row current

    // Sequential reading in a key's order.
    void set(int key);            // start at the key's first row
    void setFromBuffer(int key);  // start at the first row whose key is at least the buffer's
    void next();
    void previous();

    // Position tokens (at most 512 characters): the current row's primary
    // key, whatever key's order it was read in, so that neither taking one nor
    // re-reading by one needs a key.
    std::string position() const;  // of the current row
    void reset(int key,
               const std::string& token);  // the next read in the key's order returns that row
    void reget(const std::string& token);  // re-read that row into the buffer
    void watch();                          // arm change detection for the next re-read
    // The current row kept aside, so that later reads leave it be; taken up
    // again, a write or delete reaches that row only while it is as it was
    // re-read with detection armed (89 otherwise). Nothing held: no row current.
    HeldRow hold() const;
    void takeUp(const HeldRow& row);

    // Whether the buffer duplicates an existing entry of a unique key.
    bool duplicate(int key);
    // Whether a row under another primary key holds what the buffer holds in
    // every other field, as those fields would read it: the row the buffer
    // was read from, since given another key.
    bool elsewhere();

    // Runs the statement at once; a SELECT's rows then come by next(), columns
    // into the buffer's fields in order. Afterwards no row is current.
    void setSQL(const std::string& statement);
    // The rows of "SELECT * FROM <table> WHERE condition" in the key's order,
    // by next() as setSQL's (and by previous() back from the row read): each
    // part of them after the first is read on from the last row read, so that
    // the key's index finds it wherever it lies. Afterwards no row is current.
    void setQuery(int key, const std::string& condition);
    // The value as a LIKE pattern in the data source's SQL, to build into a
    // statement: '%' and '_' match as patterns, every other character itself.
    std::string likePattern(const std::string& value);

private:
    friend class View;
    friend class Transaction;
    friend void beginTransaction(const std::vector<Table*>& tables, int timeLimitSeconds);
    std::unique_ptr<TableImpl> impl_;
};

// Transactions on the running strand's connection.
void beginTransaction(const std::vector<Table*>& tables, int timeLimitSeconds);
void commit();
void rollback();

// A transaction as an object: begun when made (the error state tells whether
// it was), rolled back when it goes out of scope unless it was committed.
class Transaction {
public:
    Transaction(const std::vector<Table*>& tables, int timeLimitSeconds);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool commit();    // false with the error set: then nothing was written
    void rollback();  // also when it never began, which does nothing

private:
    bool open_ = false;
};

class ViewImpl;

// One table, all columns, one key order, a filter. Reads a page at a time by
// key and holds no cursor open while the strand waits for events. Closing it
// keeps the table's current row.
class View {
public:
    View(Table& table, int key);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    void open();
    void close();
    void setFilter(const std::string& filter);  // an SQL condition on the columns; empty for none
    void set();                                 // start of the key order
    void setFromBuffer();                       // first row whose key is at least the buffer's
    void next();
    void previous();
    std::string position() const;
    void reset(const std::string& token);

private:
    std::unique_ptr<ViewImpl> impl_;
};

// Every statement the table services send to a data source (catalog calls by
// their function name) passes through the observer; for tests and diagnostics.
void observeStatements(std::function<void(const std::string& sql)> observer);

}  // namespace platform
