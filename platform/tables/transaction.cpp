/*
 * Opens one transaction over the data sources of several tables and ends it on them together. The
 * sources taking part are listed per strand, and a list that is not empty is what marks a
 * transaction as in progress. Transaction wraps this in a scope that rolls back unless it was
 * ended by hand.
 */
#include <memory>
#include <vector>

#include "platform/strands/threads.h"
#include "platform/tables/table_impl.h"

namespace platform {

namespace {
const StrandLocal<std::vector<std::shared_ptr<odbc::DataSource>>> transactionSources;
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
            // Copied before the rollback, which sets the error state anew and would lose the
            // reason.
            std::vector<Diag> diags = diagnostics();
            rollback();
            return setDriverError(diags);
        }
        odbc::DataSource* s = table.source();
        // Tables may share a source, which is begun and listed once.
        if (s->inTransaction()) continue;
        if (!s->beginTransaction(timeLimitSeconds)) {
            std::vector<Diag> diags = diagnostics();
            rollback();
            return setDriverError(diags);
        }
        open.push_back(odbc::dataSource(s->dsn()));
    }
    clearError();
}

static void endTransactions(bool commitThem) {
    std::vector<std::shared_ptr<odbc::DataSource>> open;
    // The list is emptied first, so a new transaction can begin even when ending this one fails. A
    // failure does not stop the loop, and the first one is reported.
    open.swap(transactionSources.get());
    std::vector<Diag> failure;
    for (auto& s : open)
        if (!s->endTransaction(commitThem) && failure.empty()) failure = diagnostics();
    if (!failure.empty()) return setDriverError(failure);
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
