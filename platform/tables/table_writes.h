#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/tables/odbc_api.h"
#include "platform/tables/odbc_source.h"

// A table's writes: add, change and delete with change detection, a write
// alone in a transaction of its own, and what became of writes whose commit
// was lost with the connection. It keeps what it wrote; the row current is
// the table's.
namespace platform {

using odbc::Row;

// What became of a write whose connection was lost, told after the failure:
// a user told only that the server did not answer cannot know whether to
// write again.
constexpr const char* NothingWritten = "; nothing was written";
constexpr const char* WrittenNotKnown = "; whether it was written is not known";
constexpr const char* WrittenNotKnownYet =
    "; whether it was written is not known until the server answers";
// The failure with the outcome, where the connection was lost.
SavedError withOutcome(SavedError failure, const odbc::Dialect& dialect, std::string_view outcome);

class TableImpl;
// The answer to the commit of the source's transaction was lost with the
// connection (`session` on the server): the tables that wrote in it find out
// whether it landed. None where it did; else the failure to report.
std::optional<SavedError> commitOutcome(odbc::DataSource& source, int transaction,
                                        const std::string& session,
                                        const std::vector<TableImpl*>& tables);

class TableWrites {
public:
    explicit TableWrites(TableImpl& table) : t_(table) {}
    TableWrites(const TableWrites&) = delete;
    TableWrites& operator=(const TableWrites&) = delete;

    void add();
    void put();
    void remove();
    // Whether another row holds the buffer's values of the key.
    bool duplicate(int key);
    // A write outside a transaction, in one of its own on a server;
    // `conflict` is what a commit refused for another station's write that
    // came first means to it (a key taken meanwhile, a row changed meanwhile).
    void alone(int conflict, const std::function<void()>& write);
    // An earlier write of the current row (of a row added, for none) that
    // landed after all: the row as it wrote it becomes what the change
    // detection knows. The row it left; none where it deleted the row, or
    // where nothing was settled.
    std::optional<Row> settleEarlierWrite();
    // Whether the writes of the transaction just ended landed, when the answer
    // to its commit was lost with the connection: each row is read again on a
    // new one and compared with what was written and with what it held
    // before. Unknown when it cannot be read or is neither (another station
    // wrote it meanwhile). Landed, the table stands as the writes left it;
    // not read, its one write is found out before the row is written again
    // (the commit went on `session`).
    enum class Landed { Yes, No, Unknown };
    Landed landedWhenCommitLost(int transaction, const std::string& session);

private:
    bool anyRowWith(const std::vector<int>& fields, const Row& values,
                    const std::optional<Row>& except);
    bool duplicatesUniqueKey(const std::optional<Row>& except);
    void reportWriteFailure(const odbc::Result& r, const std::optional<Row>& except);
    void tellNotWritten();
    // Whether the unsettled write (its commit in doubt) to the row that was
    // `before` landed, now that its session is over; settled, it is forgotten. Nullopt while the
    // server cannot tell, or for another row.
    std::optional<bool> settled(const std::optional<Row>& before);
    void keepForRollback();
    // Whether the data source would store those fields of the row as they are.
    bool storable(const Row& cells, const std::vector<int>& fields);

    TableImpl& t_;
    struct UnsettledWrite {
        std::string session;         // the session that was sent it
        std::optional<Row> before;   // the key of the row it changed; none for an add
        std::optional<Row> written;  // the row as it stands if it landed; none for a delete
    };
    std::optional<UnsettledWrite> unsettled_;
    // The last write was refused for another transaction's write to the same
    // rows, and its transaction rolled back whole.
    bool conflicted_ = false;
    // What the current row and its snapshot were before this table's first
    // write in the data source's transaction; put back if it rolls back.
    std::shared_ptr<std::function<void()>> undo_;
    int undoTransaction_ = 0;
    // The writes of the transaction in progress (or last ended), whole rows
    // before and after; no row is nullopt, a row before not known also.
    struct Written {
        Row beforeKey, afterKey;
        std::optional<Row> before, after;
        bool beforeKnown = false;
        std::optional<Row> current, snapshot;  // as the write left them
        UnsettledWrite doubt;                  // the write, should its commit be in doubt
    };
    void noteWritten(Written written);
    std::vector<Written> written_;
    int writtenTransaction_ = 0;
};

}  // namespace platform
