#include "platform/tables/table_statements.h"

#include <algorithm>

#include "platform/tables/table_impl.h"
#include "platform/tables/table_sql.h"

namespace platform {

void TableStatements::set(const std::string& statement) {
    end();
    t_.current().reset();
    t_.snapshot().reset();
    // From here sequential reads take the statement's rows, and none when it has none.
    streaming_ = true;
    if (!t_.connect()) return;
    odbc::DataSource& source = *t_.source();
    if (!sql::isQuery(statement)) {
        if (t_.checks().isOpen() && t_.checks().readOnly()) return setError(ErrAccessDenied);
        const odbc::FreeStatementWait longer(source.main());
        const auto run = [&] {
            Result r = source.execute(statement);
            // A table the statement names that is not there is the data source's
            // error, told in its words: this table is there.
            if (!r) return reportFailure(r);
            clearError();
            noteDiagnostics(r.diags);
        };
        // Other statements may not run in a transaction (VACUUM), or end it.
        return sql::changesRows(statement) ? t_.writes().alone(ErrRowChanged, run) : run();
    }
    stream_.start(
        source, statement,
        [this](std::size_t columns) { return t_.boundColumns(std::min(columns, t_.bufferSize())); },
        t_.primaryFields());
}

void TableStatements::next() {
    std::optional<Row> row = stream_.next(*t_.source());
    if (!row) return;
    if (!t_.loadBuffer(*row)) {
        t_.current().reset();
        t_.snapshot().reset();
        return;
    }
    Row key;
    for (int f : t_.primaryFields()) key.push_back(t_.bufferCell(f));
    t_.current() = std::move(key);
    t_.snapshot().reset();
}

}  // namespace platform
