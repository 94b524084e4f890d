#include <memory>
#include <optional>
#include <vector>

#include "platform/strands/threads.h"
#include "platform/tables/table_impl.h"

namespace platform {

namespace {
const StrandLocal<std::vector<std::shared_ptr<odbc::DataSource>>> transactionSources;
const StrandLocal<std::vector<TableImpl*>> transactionTables;
}  // namespace

// It may have landed or not, and the tables that wrote find out which before
// it is reported, so that a write is never taken for failed and made again.
// Neither (another station wrote the row meanwhile) is a row changed by
// another station.
std::optional<SavedError> commitOutcome(odbc::DataSource& source, int transaction,
                                        const std::string& session,
                                        const std::vector<TableImpl*>& tables) {
    const SavedError lost = saveError();
    bool landed = true, notLanded = true;
    for (TableImpl* table : tables) {
        if (table->source() != &source) continue;
        switch (table->writes().landedWhenCommitLost(transaction, session)) {
            case TableWrites::Landed::Yes:
                notLanded = false;
                break;
            case TableWrites::Landed::No:
                landed = false;
                break;
            case TableWrites::Landed::Unknown:
                // Not read: found out at the row's next write.
                if (errorCode() != NoError)
                    return withOutcome(lost, source.dialect(), WrittenNotKnownYet);
                landed = notLanded = false;
        }
    }
    if (landed) return std::nullopt;
    if (notLanded) return withOutcome(lost, source.dialect(), NothingWritten);
    setError(ErrRowChanged);
    return saveError();
}

void beginTransaction(const std::vector<Table*>& tables, int timeLimitSeconds) {
    std::vector<std::shared_ptr<odbc::DataSource>>& open = transactionSources.get();
    if (!open.empty())
        return setDriverError(Diag{"25000", 0, "A transaction is already in progress"});
    for (Table* t : tables) {
        TableImpl& table = *t->impl_;
        if (!table.isOpen()) {
            rollback();
            return setError(ErrNotOpen);
        }
        if (!table.connect()) {
            std::vector<Diag> diags = diagnostics();
            rollback();
            return setDriverError(diags);
        }
        odbc::DataSource* s = table.source();
        if (s->inTransaction()) continue;
        // Before it begins: a transaction reads the server's list of sessions
        // as it stood when it first looked (PostgreSQL).
        table.writes().settleEarlierWrite();
        if (!s->beginTransaction(timeLimitSeconds)) {
            std::vector<Diag> diags = diagnostics();
            rollback();
            return setDriverError(diags);
        }
        open.push_back(odbc::dataSource(s->dsn()));
    }
    transactionTables.get().clear();
    for (Table* t : tables) transactionTables.get().push_back(t->impl_.get());
    clearError();
}

static void endTransactions(bool commitThem) {
    std::vector<std::shared_ptr<odbc::DataSource>> open;
    open.swap(transactionSources.get());
    std::optional<SavedError> failure;
    for (auto& s : open) {
        const int transaction = s->transactionNumber();
        const std::string session = s->session();
        if (s->endTransaction(commitThem) || failure) continue;
        if (commitThem && s->dialect().isWriteConflict(diagnostics())) {
            // Refused at commit for a write of another station's that came
            // first (a Galera node certifies only then).
            setError(ErrRowChanged);
            failure = saveError();
            continue;
        }
        failure = commitThem && s->dialect().isConnectionLost(diagnostics())
                      ? commitOutcome(*s, transaction, session, transactionTables.get())
                      : saveError();
    }
    transactionTables.get().clear();
    if (failure) return restoreError(*failure);
    clearError();
}

void commit() {
    endTransactions(true);
}
void rollback() {
    endTransactions(false);
}

Transaction::Transaction(const std::vector<Table*>& tables, int timeLimitSeconds) {
    beginTransaction(tables, timeLimitSeconds);
    // Stays false when another transaction was in progress, so the destructor leaves that one
    // alone.
    open_ = errorCode() == NoError;
}

// Going out of scope leaves the error state as the caller had it.
Transaction::~Transaction() {
    if (!open_) return;
    const SavedError error = saveError();
    rollback();
    restoreError(error);
}

bool Transaction::commit() {
    open_ = false;
    platform::commit();
    return errorCode() == NoError;
}

void Transaction::rollback() {
    open_ = false;
    platform::rollback();
}

}  // namespace platform
