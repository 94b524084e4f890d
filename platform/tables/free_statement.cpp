#include "platform/tables/free_statement.h"

namespace platform {

using odbc::Result;

FreeStatement::~FreeStatement() {
    stmt_.reset();
    if (server_) odbc::handOn(connection_);
}

Result FreeStatement::run(odbc::DataSource& source, const std::string& query,
                          const Binding& binding) {
    if (!source.reader(connection_)) return Result{false, false, diagnostics()};
    server_ = !source.dialect().databaseFile;
    if (!stmt_) stmt_ = connection_.statement();
    if (!stmt_) return odbc::noStatement();
    Result r = source.execute(*stmt_, query);
    if (r)
        r = stmt_->bind(binding(static_cast<std::size_t>(stmt_->columns())),
                        source.dialect().utf8Text);
    if (!r) stmt_->closeCursor();
    return r;
}

bool FreeStatement::start(odbc::DataSource& source, const std::string& query,
                          const Binding& binding) {
    end();
    // Given up while it streamed: this query streams on a new connection.
    if (connection_.givenUp()) {
        stmt_.reset();
        connection_.disconnect();
    }
    Result r = run(source, query, binding);
    // A query that met a lost connection read nothing: it runs again on a new
    // one, but not at a server that has just failed to answer.
    if (odbc::connectionLost(source.dialect(), r) && !odbc::timedOut(r)) {
        stmt_.reset();
        connection_.disconnect();
        r = run(source, query, binding);
    }
    if (!r) {
        if (source.dialect().isUndefinedTable(r.diags))
            setError(ErrNotFound);
        else
            odbc::reportFailure(r);
        return false;
    }
    if (!fetchAhead()) return false;
    clearError();
    noteDiagnostics(r.diags);
    return true;
}

bool FreeStatement::fetchAhead() {
    pending_.reset();
    Row row;
    bool cut = false;
    Result r = stmt_->fetchRow(row, cut);
    if (!r || r.noData) {
        stmt_->closeCursor();
        if (!r) odbc::reportFailure(r);
        return r.ok;
    }
    pendingDiags_.insert(pendingDiags_.end(), r.diags.begin(), r.diags.end());
    pending_ = std::move(row);
    return true;
}

std::optional<FreeStatement::Row> FreeStatement::next() {
    if (!pending_) {
        if (!pendingFailure_) {
            setError(ErrNoRow);
            return std::nullopt;
        }
        restoreError(*pendingFailure_);
        pendingFailure_.reset();
        return std::nullopt;
    }
    Row row = std::move(*pending_);
    std::vector<Diag> info = std::move(pendingDiags_);
    pendingDiags_.clear();
    // A failure reading ahead shows at the next read; the row in hand is delivered.
    if (!fetchAhead()) pendingFailure_ = saveError();
    clearError();
    noteDiagnostics(std::move(info));
    return row;
}

void FreeStatement::end() {
    if (stmt_) stmt_->closeCursor();
    pending_.reset();
    pendingDiags_.clear();
    pendingFailure_.reset();
}

}  // namespace platform
