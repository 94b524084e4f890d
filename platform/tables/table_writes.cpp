#include "platform/tables/table_writes.h"

#include "platform/tables/table_impl.h"
#include "platform/tables/table_sql.h"

namespace platform {

bool TableWrites::anyRowWith(const std::vector<int>& fields, const Row& values,
                             const std::optional<Row>& except) {
    std::vector<Cell> params;
    std::vector<int> pk = t_.primaryFields();
    std::string sql = " FROM " + t_.decl().name + " WHERE " + t_.equalTo(fields, values, params);
    std::string select;
    for (int f : pk) select += (select.empty() ? "" : ", ") + t_.column(f);
    auto stmt = t_.source()->main().statement();
    std::vector<Row> rows;
    std::vector<CellType> types;
    for (int f : pk) types.push_back(t_.cellTypes()[f]);
    Result r =
        stmt ? t_.source()->execute(
                   *stmt, sql::limited(t_.source()->dialect().rowLimit, select, sql, 2), params)
             : odbc::noStatement();
    if (r) r = odbc::fetchAll(*stmt, types, rows);
    if (!r) return false;
    for (const Row& row : rows)
        if (!except || row != *except) return true;
    return false;
}

bool TableWrites::duplicatesUniqueKey(const std::optional<Row>& except) {
    Row cells = t_.bufferCells();
    for (std::size_t k = 0; k < t_.decl().keys.size(); ++k) {
        if (!t_.decl().keys[k].unique) continue;
        std::vector<int> fields = t_.keyFields(static_cast<int>(k + 1));
        if (anyRowWith(fields, t_.project(cells, fields), except)) return true;
    }
    return false;
}

void TableWrites::reportWriteFailure(const Result& r, const std::optional<Row>& except) {
    // Where the driver only says "constraint", look at the table itself.
    const odbc::Dialect& dialect = t_.source()->dialect();
    if (dialect.isDuplicateKey(r.diags)) return setError(ErrDuplicateKey);
    // Another station wrote the row first: a change meets a row changed
    // meanwhile, an add a key taken meanwhile.
    if (dialect.isWriteConflict(r.diags)) {
        conflicted_ = true;
        return setError(except ? ErrRowChanged : ErrDuplicateKey);
    }
    if (dialect.isConstraintViolation(r.diags) && duplicatesUniqueKey(except))
        return setError(ErrDuplicateKey);
    reportFailure(r);
}

SavedError withOutcome(SavedError failure, const odbc::Dialect& dialect, std::string_view outcome) {
    if (failure.code == ErrDriver && dialect.isConnectionLost({failure.diag}))
        failure.diag.message += outcome;
    return failure;
}

// Outside a transaction a write to a server goes in one of its own, its lock
// waits bounded as a lone statement's are: given up before its commit went
// out, it is certainly not written, since the connection it went on is
// dropped with its transaction; only a commit whose answer was lost is in
// doubt, and that is found out as a transaction's is. An embedded database
// answers every write.
//
// Refused for another transaction's write (a deadlock's victim, a Galera
// node's certification), the server has rolled the whole transaction back:
// nothing of it is written, and it is tried again, so that what the user is
// told is what the row says (it lands, or its key is taken, or the row has
// changed) and not that InnoDB picked it to break a cycle of lock waits.
void TableWrites::alone(int conflict, const std::function<void()>& write) {
    if (t_.source()->inTransaction() || t_.source()->dialect().databaseFile) return write();
    const auto tell = [this](const char* outcome) {
        restoreError(withOutcome(saveError(), t_.source()->dialect(), outcome));
    };
    constexpr int MostTries = 3;
    for (int tries = 1;; ++tries) {
        if (!t_.source()->beginTransaction(std::nullopt)) return tell(NothingWritten);
        const int transaction = t_.source()->transactionNumber();
        conflicted_ = false;
        write();
        if (errorCode() != NoError) {
            // The failure has left the row current that it means to (none after
            // an add); the roll-back puts back the one before the write, which
            // the next try starts from.
            const SavedError failed = saveError();
            const std::optional<Row> current = t_.current(), snapshot = t_.snapshot();
            t_.source()->endTransaction(false);
            if (conflicted_ && tries < MostTries) continue;
            t_.current() = current;
            t_.snapshot() = snapshot;
            restoreError(failed);
            return tell(NothingWritten);
        }
        const std::vector<Diag> warnings = diagnostics();
        const std::string session = t_.source()->session();
        if (!t_.source()->endTransaction(true)) {
            // Refused at its commit, where a Galera node certifies it.
            if (t_.source()->dialect().isWriteConflict(diagnostics())) {
                if (tries < MostTries) continue;
                return setError(conflict);
            }
            if (!t_.source()->dialect().isConnectionLost(diagnostics())) return;
            // A statement the user typed names no row to read again.
            if (writtenTransaction_ != transaction) return tell(WrittenNotKnown);
            const std::optional<SavedError> failure =
                commitOutcome(*t_.source(), transaction, session, {&t_});
            if (failure) return restoreError(*failure);
        }
        clearError();
        return noteDiagnostics(warnings);
    }
}

std::optional<bool> TableWrites::settled(const std::optional<Row>& before) {
    if (!unsettled_ || unsettled_->before != before) return std::nullopt;
    if (!t_.source()->sessionEnded(unsettled_->session)) return std::nullopt;
    const Row key = unsettled_->written ? t_.project(*unsettled_->written, t_.primaryFields())
                                        : *unsettled_->before;
    const std::optional<Row> row = t_.fetchByPrimary(key);
    if (errorCode() != NoError) return std::nullopt;
    // Landed as written, or (a delete) the row gone.
    const bool landed = row == unsettled_->written;
    unsettled_.reset();
    return landed;
}

std::optional<Row> TableWrites::settleEarlierWrite() {
    if (!unsettled_) return std::nullopt;
    const std::optional<Row> written = unsettled_->written;
    if (settled(t_.current()) != true || !written) return std::nullopt;
    t_.current() = t_.project(*written, t_.primaryFields());
    if (t_.snapshot()) t_.snapshot() = *written;
    return written;
}

// A rolled-back write leaves the row current and its change detection as
// they were, so that trying again compares with what the table still holds.
void TableWrites::keepForRollback() {
    if (!t_.source()->inTransaction() || undoTransaction_ == t_.source()->transactionNumber())
        return;
    undoTransaction_ = t_.source()->transactionNumber();
    undo_ = std::make_shared<std::function<void()>>(
        [this, current = t_.current(), snapshot = t_.snapshot()] {
            t_.current() = current;
            t_.snapshot() = snapshot;
        });
    t_.source()->onRollback(undo_);
}

// Nothing reaches the data source changed behind the user's back.
bool TableWrites::storable(const Row& cells, const std::vector<int>& fields) {
    for (int f : fields) {
        if (cells[f].kind != Cell::Kind::Text) continue;
        if (std::optional<std::string> why = t_.source()->dialect().unstorable(cells[f].text)) {
            setDriverError(Diag{"22021", 0, "The " + t_.decl().fields[f].column + " " + *why});
            return false;
        }
    }
    return true;
}

void TableWrites::add() {
    if (!t_.requireWritable()) return tellNotWritten();
    Row cells = t_.bufferCells();
    if (!storable(cells, t_.allFields())) return;
    // The same row, added already by an add whose commit was in doubt.
    if (unsettled_ && !unsettled_->before) {
        t_.current().reset();
        if (settleEarlierWrite() == cells) {
            t_.becomeCurrent(cells);
            return clearError();
        }
    }
    alone(ErrDuplicateKey, [&] {
        keepForRollback();
        std::string marks;
        for (std::size_t i = 0; i < cells.size(); ++i) marks += i ? ", ?" : "?";
        Result r = t_.source()->execute(
            "INSERT INTO " + t_.decl().name + " (" + t_.columnList() + ") VALUES (" + marks + ")",
            cells);
        if (!r) {
            // A failed add leaves no row current, so that duplicate() compares with every row.
            t_.current().reset();
            t_.snapshot().reset();
            return reportWriteFailure(r, std::nullopt);
        }
        t_.becomeCurrent(cells);
        noteWritten({t_.project(cells, t_.primaryFields()),
                     *t_.current(),
                     std::nullopt,
                     cells,
                     true,
                     t_.current(),
                     t_.snapshot(),
                     {{}, std::nullopt, cells}});
        clearError();
        noteDiagnostics(r.diags);
    });
}

void TableWrites::put() {
    if (!t_.requireWritable()) return tellNotWritten();
    if (!t_.current() || !t_.primaryKey()) return setError(ErrNoRow);
    settleEarlierWrite();
    const Row cells = t_.bufferCells();
    // Re-read with detection armed, a column is written only where the
    // buffer no longer holds what the row put into it: a text longer than its
    // field, a NULL, bytes the data source would not take again stay as they
    // are stored.
    std::vector<int> written;
    for (int f : t_.allFields())
        if (!t_.snapshot() || !(cells[f] == t_.asLoaded(f, odbc::view((*t_.snapshot())[f]))))
            written.push_back(f);
    // Nothing changed: the key is written as it is, so that the statement
    // still reaches the row only as it was re-read.
    if (written.empty()) written = t_.primaryFields();
    if (!storable(cells, written)) return;
    alone(ErrRowChanged, [&] {
        keepForRollback();
        std::vector<Cell> params = t_.project(cells, written);
        std::string sql = "UPDATE " + t_.decl().name + " SET ";
        for (std::size_t i = 0; i < written.size(); ++i)
            sql += (i ? ", " : "") + t_.column(written[i]) + " = ?";
        sql += " WHERE " + (t_.snapshot() ? t_.equalTo(t_.allFields(), *t_.snapshot(), params)
                                          : t_.equalTo(t_.primaryFields(), *t_.current(), params));
        Result r = t_.source()->execute(sql, params);
        if (!r) return reportWriteFailure(r, t_.current());
        // The key reaches one row at most; a count the driver could not give is
        // no proof that the write landed.
        if (t_.source()->rowsAffected() != 1) return setError(ErrRowChanged);
        // The row as it stands once the write has landed.
        Row landed = t_.snapshot() ? *t_.snapshot() : cells;
        for (int f : written) landed[f] = cells[f];
        Written note{*t_.current(),
                     t_.project(cells, t_.primaryFields()),
                     t_.snapshot(),
                     cells,
                     t_.snapshot().has_value(),
                     std::nullopt,
                     std::nullopt,
                     {{}, t_.current(), std::move(landed)}};
        t_.current() = note.afterKey;
        if (t_.snapshot())
            for (int f : written) (*t_.snapshot())[f] = cells[f];
        note.current = t_.current();
        note.snapshot = t_.snapshot();
        noteWritten(std::move(note));
        clearError();
        noteDiagnostics(r.diags);
    });
}

void TableWrites::remove() {
    if (!t_.requireWritable()) return tellNotWritten();
    if (!t_.current() || !t_.primaryKey()) return setError(ErrNoRow);
    // Deleted already by a delete whose commit was in doubt.
    if (unsettled_ && !unsettled_->written && unsettled_->before == t_.current() &&
        settled(t_.current()) == true) {
        t_.current().reset();
        t_.snapshot().reset();
        return clearError();
    }
    settleEarlierWrite();
    alone(ErrRowChanged, [&] {
        keepForRollback();
        std::vector<Cell> params;
        std::string sql = "DELETE FROM " + t_.decl().name + " WHERE " +
                          (t_.snapshot() ? t_.equalTo(t_.allFields(), *t_.snapshot(), params)
                                         : t_.equalTo(t_.primaryFields(), *t_.current(), params));
        Result r = t_.source()->execute(sql, params);
        if (!r && t_.source()->dialect().isWriteConflict(r.diags)) {
            conflicted_ = true;
            return setError(ErrRowChanged);
        }
        if (!r) return reportFailure(r);
        if (t_.source()->rowsAffected() != 1) return setError(ErrRowChanged);  // as for put()
        noteWritten({*t_.current(),
                     *t_.current(),
                     t_.snapshot(),
                     std::nullopt,
                     t_.snapshot().has_value(),
                     std::nullopt,
                     std::nullopt,
                     {{}, t_.current(), std::nullopt}});
        t_.current().reset();
        t_.snapshot().reset();
        clearError();
        noteDiagnostics(r.diags);
    });
}

// A write that could not even reach the data source.
void TableWrites::tellNotWritten() {
    if (t_.source()) restoreError(withOutcome(saveError(), t_.source()->dialect(), NothingWritten));
}

void TableWrites::noteWritten(Written written) {
    if (!t_.source()->inTransaction()) return;
    if (writtenTransaction_ != t_.source()->transactionNumber()) {
        written_.clear();
        writtenTransaction_ = t_.source()->transactionNumber();
    }
    written_.push_back(std::move(written));
}

TableWrites::Landed TableWrites::landedWhenCommitLost(int transaction, const std::string& session) {
    if (writtenTransaction_ != transaction || written_.empty()) return Landed::No;
    // Found out at the row's next write, once the server answers.
    const auto unreadable = [&] {
        if (written_.size() == 1) {
            unsettled_ = written_.front().doubt;
            unsettled_->session = session;
        }
        return Landed::Unknown;
    };
    if (!t_.connect()) return unreadable();
    // A text longer than its field compares as the field holds it.
    const auto sameRow = [this](const std::optional<Row>& stored, const std::optional<Row>& row,
                                bool asBuffered) {
        if (!stored || !row) return stored.has_value() == row.has_value();
        for (int f : t_.allFields())
            if (!(asBuffered ? t_.asLoaded(f, odbc::view((*stored)[f])) == (*row)[f]
                             : (*stored)[f] == (*row)[f]))
                return false;
        return true;
    };
    bool landed = true, notLanded = true;
    for (const Written& w : written_) {
        const std::optional<Row> after = t_.fetchByPrimary(w.afterKey);
        if (errorCode() != NoError) return unreadable();
        const bool asWritten = sameRow(after, w.after, true);
        std::optional<Row> before = after;
        if (w.beforeKey != w.afterKey) {
            before = t_.fetchByPrimary(w.beforeKey);
            if (errorCode() != NoError) return unreadable();
        }
        // A row changed in place is no longer there as written; unknown
        // before, any other value is taken for it.
        const bool asBefore = w.beforeKnown ? sameRow(before, w.before, false) : !asWritten;
        landed = landed && asWritten && (w.beforeKey == w.afterKey || !before);
        notLanded = notLanded && asBefore && (w.beforeKey == w.afterKey || !w.after || !after);
    }
    if (landed) {
        t_.current() = written_.back().current;
        t_.snapshot() = written_.back().snapshot;
        clearError();
        return Landed::Yes;
    }
    return notLanded ? Landed::No : Landed::Unknown;
}

bool TableWrites::duplicate(int key) {
    if (!t_.requireOpen() || !t_.validKey(key)) return false;
    std::vector<int> fields = t_.keyFields(key);
    bool found = anyRowWith(fields, t_.project(t_.bufferCells(), fields), t_.current());
    clearError();
    return found;
}

}  // namespace platform
