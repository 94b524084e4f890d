#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/tables/odbc_watchdog.h"

// A thin layer over the unixODBC C API: owned handles, statements with bound
// parameters, and every diagnostic record of each call.
namespace platform::odbc {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);
// As toUtf8(), onto the end of `out`.
void appendUtf8(std::u16string_view utf16, std::string& out);

// The outcome of one ODBC call: success or not, with all its diagnostic
// records (warnings of a successful call included).
struct Result {
    bool ok = true;
    bool noData = false;
    std::vector<Diag> diags;
    explicit operator bool() const { return ok; }
};

Result check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);
// The one error for a statement handle that could not be allocated.
Result noStatement();

// How long a server may take to answer. A call that outlives its limit fails
// with HYT01, and its connection is given up (the driver's own timeouts do
// not end the wait of a server that has stopped; see odbc_watchdog.h).
struct WaitLimits {
    // Making a connection (the driver's login timeout, for each address tried;
    // the connect as a whole at most 2 s more): a handful of round trips,
    // well under a second even far away.
    std::chrono::milliseconds connect{5000};
    // A statement of the table services: a bounded read by key or a write of
    // one row, milliseconds on a healthy server; the lock wait that its
    // transaction allows comes on top.
    std::chrono::milliseconds service{5000};
    // The user's own statements, which may legitimately run long (an UPDATE
    // of 1,000,000 students took 8 s on the test server).
    std::chrono::milliseconds free{60000};
    // A server that did not answer is not asked again for this long: the
    // operations that follow one a user started (a batch, the steps of a
    // window that closes on the error) fail at once instead of each waiting
    // its limit again; the user's next try a little later asks again.
    std::chrono::milliseconds askAgainAfter{10000};
};
// For connections made from now on.
void setWaitLimits(const WaitLimits& limits);
const WaitLimits& waitLimits();

// The call failed because its server did not answer within its limit.
bool timedOut(const Result& result);

// The process-wide environment (ODBC 3 behaviour).
SQLHENV environment();

class Handle {
public:
    Handle() = default;
    Handle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : type_(other.type_), handle_(other.handle_) {
        other.handle_ = SQL_NULL_HANDLE;
    }
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
    void reset();

private:
    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// A value of one column or parameter; NULL when empty.
struct Cell {
    enum class Kind { Null, Integer, Text };
    Kind kind = Kind::Null;
    std::int64_t number = 0;
    std::string text;

    static Cell integer(std::int64_t n) { return {Kind::Integer, n, {}}; }
    static Cell string(std::string s) { return {Kind::Text, 0, std::move(s)}; }
    bool isNull() const { return kind == Kind::Null; }
    bool operator==(const Cell&) const = default;
};

// A row's cells, in column order.
using Row = std::vector<Cell>;

// A cell as read, its text held by what it was read from.
struct CellView {
    Cell::Kind kind = Cell::Kind::Null;
    std::int64_t number = 0;
    std::string_view text;
    bool isNull() const { return kind == Cell::Kind::Null; }
    bool operator==(const Cell& c) const {
        return kind == c.kind && number == c.number && text == c.text;
    }
    // Into the cell in place, keeping its text's storage.
    void copyTo(Cell& out) const {
        out.kind = kind;
        out.number = number;
        if (text.empty())
            out.text.clear();
        else
            out.text.assign(text);
    }
};

inline CellView view(const Cell& c) {
    return {c.kind, c.number, c.text};
}

enum class CellType { Integer, Text };

// Rows fetched, kept much as the driver wrote them: each column's texts side
// by side. Cleared, it keeps its storage for the next rows.
class RowSet {
public:
    std::size_t size() const { return rows_; }
    std::size_t columns() const { return columns_.size(); }
    void clear();
    CellView cell(std::size_t row, std::size_t column) const {
        const Column& c = columns_[column];
        const Slot& s = c.slots[row];
        return {s.kind, s.number, std::string_view(c.bytes.data() + s.offset, s.length)};
    }
    // A text of the row was longer than its buffer.
    bool cut(std::size_t row) const { return cut_[row] != 0; }
    // The row's full values in place of those read.
    void replace(std::size_t row, const std::vector<Cell>& cells);

private:
    friend class Statement;
    struct Slot {
        Cell::Kind kind;
        std::int64_t number;
        std::size_t offset, length;  // of the text in its column's bytes
    };
    struct Column {
        std::string bytes;
        std::vector<Slot> slots;
    };
    std::vector<Column> columns_;
    std::vector<char> cut_;
    std::size_t rows_ = 0;
};

// A result column read into a buffer of its own: a text of up to `characters`.
struct BoundColumn {
    CellType type;
    int characters = 0;
};

class Statement;

// One connection to a data source.
class Connection {
public:
    Connection() = default;
    // Takes the other's connection over and leaves it unconnected. None of
    // the other's statements may be left.
    Connection& operator=(Connection&& other);
    // Never made from another: a connection's use is that of the place made
    // for it (a source's, a free statement's), and the other is moved into
    // that place.
    Connection(Connection&&) = delete;
    // Connects with the connection string; on failure the returned result
    // carries the driver's diagnostics (or, while a server that did not
    // answer is not asked again, says so at once).
    Result connect(const std::string& connectionString);
    bool connected() const { return connected_; }
    const std::string& connectionString() const { return connectionString_; }
    // Statements made on it that are still alive.
    std::size_t statementsAlive() const { return statements_ ? statements_->size() : 0; }
    // It ran a statement the user typed, which may have changed its session.
    bool ranUsersStatement() const { return ranUsersStatement_; }
    void disconnect();
    ~Connection() { disconnect(); }

    SQLHDBC get() const { return static_cast<SQLHDBC>(dbc_.get()); }
    std::string info(SQLUSMALLINT infoType) const;

    // The failure its calls met since a call outlived its limit and the
    // connection was given up; none while it serves.
    std::optional<Result> givenUp() const;
    // The server has ended it while it was idle (a timeout of idle sessions,
    // an administrator): nothing of a statement sent now would arrive. Costs
    // no round trip.
    bool closedByServer() const { return connected_ && watch_->closedByPeer(); }
    // Statements may wait this long for locks beyond their limit (a transaction's).
    void allowLockWait(std::chrono::milliseconds wait);
    // Once given up, the connection's session (as the server names it) is
    // ended on the server by this statement, sent on a connection of its own.
    void endSessionWhenGivenUp(const std::string& session, const std::string& statement);
    // Its session, as the server names it; empty where there is no server.
    const std::string& session() const { return session_; }

    Result setAutocommit(bool on);
    Result endTransaction(bool commit);

    Result execute(const std::string& sql, const std::vector<Cell>& params = {});
    // Rows affected by the last execute() (-1 when unknown).
    std::int64_t rowsAffected() const { return rowsAffected_; }

    std::unique_ptr<Statement> statement();

private:
    friend class FreeStatementWait;
    void applyLimit();

    Handle dbc_;
    std::string connectionString_;
    bool connected_ = false;
    // The handles of its statements, freed before it disconnects; lives as
    // long as the connection.
    std::shared_ptr<std::set<Handle*>> statements_;
    std::int64_t rowsAffected_ = -1;
    std::shared_ptr<Watch> watch_ = std::make_shared<Watch>();
    int freeStatements_ = 0;  // FreeStatementWait scopes open
    bool ranUsersStatement_ = false;
    std::chrono::milliseconds lockWait_{0};
    std::string session_;
};

// While it lives, the connection's calls run the user's own statement. A
// query leaves the session as it found it (the connection may still be handed
// on); any other statement may have changed it.
class FreeStatementWait {
public:
    explicit FreeStatementWait(Connection& connection, bool query = false);
    ~FreeStatementWait();
    FreeStatementWait(const FreeStatementWait&) = delete;
    FreeStatementWait& operator=(const FreeStatementWait&) = delete;

private:
    Connection& connection_;
};

class Statement {
public:
    // A connection frees its statements before it disconnects: one that
    // outlives its connection has no handle, and its calls fail as on an
    // invalid one.
    Statement(Handle stmt, std::weak_ptr<std::set<Handle*>> connection,
              std::shared_ptr<Watch> watch);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT get() const { return static_cast<SQLHSTMT>(stmt_.get()); }

    // Its statements write: on an embedded database, whose calls are
    // otherwise made on the spot, they may wait for the file's lock that
    // another process holds (as long as the data source's Timeout), so that
    // a strand waits for their execute as for a server's calls.
    void writes() { writes_ = true; }

    // Binds the parameters (kept alive until the next execute) and runs the
    // statement; text goes as UTF-8 (SQL_C_CHAR) when `utf8` is set, and get()
    // then reads it the same way. A number outside 32 bits goes as a 64-bit one.
    Result execute(const std::string& sql, const std::vector<Cell>& params = {}, bool utf8 = false);
    // Prepares the statement once (text as for execute); run() then executes
    // it with new parameters, its bound columns kept.
    Result prepare(const std::string& sql, bool utf8 = false);
    Result run(const std::vector<Cell>& params);
    Result fetch();  // noData at the end
    // Binds the first columns of the result to buffers of their own, room
    // for `rows` rows each (a driver may allow fewer: rowsBound() tells;
    // boundFor() whether it was asked for as many).
    // Text comes as UTF-8 (SQL_C_CHAR) when `utf8` is set: for drivers that
    // keep UTF-8 themselves, which then convert nothing.
    Result bind(const std::vector<BoundColumn>& columns, bool utf8 = false, std::size_t rows = 1);
    std::size_t rowsBound() const { return rowsBound_; }
    bool boundFor(std::size_t rows) const { return rowsAsked_ >= rows; }
    // The next rows, as many as bound for, in one call to the driver, added
    // to `into` up to `most` rows in all; noData when none was left. Fewer
    // than bound for (rowsFetched()): the result has no more.
    Result fetchRows(RowSet& into, std::size_t most);
    std::size_t rowsFetched() const { return rowsFetched_; }
    // The next row, on a statement bound for one; `cut` tells that a text
    // was longer than its buffer.
    Result fetchRow(std::vector<Cell>& row, bool& cut);
    Result get(int column, CellType type, Cell& out);
    int columns();
    std::int64_t rowsAffected();
    void closeCursor();

    // Catalog calls within a catalog (none named when empty); their result
    // sets are read with fetch()/get().
    Result tables(const std::string& catalog);
    Result columnsOf(const std::string& catalog, const std::string& table);
    Result primaryKeys(const std::string& catalog, const std::string& table);
    Result statistics(const std::string& catalog, const std::string& table);

private:
    Result bindParameters(const std::vector<Cell>& params);
    // The next rows into the bound buffers.
    Result fetchBound();
    template <class Call>
    Result watched(Call call, bool mayWaitForLock = false);

    Handle stmt_;
    std::weak_ptr<std::set<Handle*>> connection_;
    std::shared_ptr<Watch> watch_;
    std::vector<std::u16string> wideParams_;
    std::vector<std::string> utf8Params_;
    std::vector<SQLINTEGER> numberParams_;
    std::vector<SQLBIGINT> wideNumberParams_;
    std::vector<SQLLEN> indicators_;
    bool numbersBound_ = false;  // the parameters bound are all numbers
    bool utf8_ = false;
    bool writes_ = false;
    // A bound column's buffers, a value and an indicator for each row, side
    // by side: texts of `room` bytes (or UTF-16 units) and a terminator.
    struct BoundBuffer {
        CellType type = CellType::Integer;
        std::size_t room = 0;
        std::vector<SQLBIGINT> numbers;
        std::vector<char> utf8;
        std::vector<char16_t> wide;
        std::vector<SQLLEN> indicators;
    };
    std::vector<BoundBuffer> bound_;
    std::size_t rowsBound_ = 0, rowsAsked_ = 0;
    SQLULEN rowsFetched_ = 0;
    std::vector<SQLUSMALLINT> rowStatus_;  // of each row fetched, when bound for more than one
    // A text's length in the buffers at `row`, cut at their end (and `cut` set).
    std::size_t textLength(const BoundBuffer& b, std::size_t row, bool& cut) const {
        const SQLLEN indicator = b.indicators[row];
        const std::size_t unit = utf8_ ? 1 : sizeof(char16_t);
        if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) <= b.room * unit)
            return static_cast<std::size_t>(indicator) / unit;
        cut = true;
        return b.room;
    }
};

// Reads every row of a statement's result as cells of the given types.
Result fetchAll(Statement& stmt, const std::vector<CellType>& types,
                std::vector<std::vector<Cell>>& rows);

}  // namespace platform::odbc
