/*
 * Hands out the rows of a SELECT one at a time while fetching them in parts. start() chooses how
 * later parts are got: by reading on from one open statement, or by running the query again and
 * leaving out the rows already queued. next() takes rows from pending_ and calls readPart() once
 * that is empty and more_ is set. delivered_ remembers from run to run what was queued, so it must
 * live exactly as long as the query does.
 */
#include "platform/tables/free_statement.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/format.h"

namespace platform {

using odbc::Result;

// Tells whether a row limit may be appended to the query. It gathers the lower-cased words outside
// quotes, comments and parentheses, then wants "select" first and no word from the set. The limit
// in "SELECT a FROM t WHERE b IN (SELECT c FROM u LIMIT 1)" stands at depth 1 and does not count;
// a query that opens with WITH is refused. A false costs only the bound: start() then reads on
// from a single run.
bool boundable(const std::string& query, bool hashComments) {
    static const std::set<std::string> own{"limit", "offset", "fetch",    "for",
                                           "into",  "lock",   "procedure"};
    std::vector<std::string> words;
    int depth = 0;
    for (std::size_t i = 0; i < query.size();) {
        const char c = query[i];
        const char after = i + 1 < query.size() ? query[i + 1] : '\0';
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            std::size_t j = i + 1;
            for (;; ++j) {
                if (j >= query.size()) return false;
                if (query[j] == close) {
                    // A doubled quote stays inside, so 'it''s' is one literal. A backslash needs
                    // no case: the PostgreSQL and MariaDB sessions are set to read it as an
                    // ordinary character.
                    if (close != ']' && j + 1 < query.size() && query[j + 1] == close)
                        ++j;
                    else
                        break;
                }
            }
            i = j + 1;
        } else if ((c == '-' && after == '-') || (hashComments && c == '#')) {
            i = query.find('\n', i);
            if (i == std::string::npos) i = query.size();
        } else if (c == '/' && after == '*') {
            // MariaDB runs what an executable comment ("/*!") holds.
            if (i + 2 < query.size() && query[i + 2] == '!') return false;
            const std::size_t close = query.find("*/", i + 2);
            if (close == std::string::npos) return false;
            i = close + 2;
        } else if (c == '(') {
            ++depth;
            ++i;
        } else if (c == ')') {
            if (--depth < 0) return false;
            ++i;
        } else if (c == ';') {
            return false;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < query.size() &&
                   (std::isalnum(static_cast<unsigned char>(query[j])) || query[j] == '_'))
                ++j;
            if (depth == 0) words.push_back(lower(query.substr(i, j - i)));
            i = j;
        } else {
            ++i;
        }
    }
    if (depth != 0 || words.empty() || words.front() != "select") return false;
    return std::none_of(words.begin(), words.end(),
                        [](const std::string& w) { return own.count(w) > 0; });
}

// With a usable key, a row changed in its other columns between two runs still counts as the same
// row. If there is no key, or a key column lies outside the row, every cell counts.
std::string FreeStatement::identity(const Row& row) const {
    std::string id;
    const bool keyed = !key_.empty() && std::all_of(key_.begin(), key_.end(), [&](int column) {
        return column >= 0 && static_cast<std::size_t>(column) < row.size();
    });
    const auto add = [&](const odbc::Cell& cell) {
        id += static_cast<char>('0' + static_cast<int>(cell.kind));
        const std::string value =
            cell.kind == odbc::Cell::Kind::Integer ? std::to_string(cell.number) : cell.text;
        // The length keeps neighbouring cells apart: "ab", "c" gives 2:ab and 1:c, but "a", "bc"
        // gives 1:a and 2:bc, each behind its kind.
        id += std::to_string(value.size()) + ':' + value;
    };
    if (keyed)
        for (int column : key_) add(row[static_cast<std::size_t>(column)]);
    else
        for (const odbc::Cell& cell : row) add(cell);
    return id;
}

Result FreeStatement::execute(odbc::DataSource& source) {
    if (!source.ensureConnected()) return Result{false, false, diagnostics()};
    if (!stmt_) stmt_ = source.main().statement();
    if (!stmt_) return odbc::noStatement();
    // The bound on a line of its own: the query may end in a comment.
    const std::string n = std::to_string(wanted_);
    const std::string sql = !bounded_ ? query_
                            : source.dialect().rowLimit == sql::RowLimit::Limit
                                ? query_ + "\nLIMIT " + n
                                : query_ + "\nFETCH FIRST " + n + " ROWS ONLY";
    Result r = source.execute(*stmt_, sql);
    if (r)
        r = stmt_->bind(binding_(static_cast<std::size_t>(stmt_->columns())),
                        source.dialect().utf8Text);
    // Dropped so that the second try in run() takes its statement from the new connection.
    if (!r) stmt_.reset();
    return r;
}

// A run that met a lost connection read nothing: it runs again on a new one,
// but not at a server that has just failed to answer, nor in a transaction
// that went with the connection.
Result FreeStatement::run(odbc::DataSource& source) {
    Result r = execute(source);
    if (odbc::connectionLost(source.dialect(), r) && !odbc::timedOut(r) && !source.inTransaction())
        r = execute(source);
    return r;
}

// The rows of the next part: read on from the stored result, or from a new
// run, leaving out the rows read before (as many of each identity as were).
Result FreeStatement::readPart(odbc::DataSource& source) {
    const odbc::FreeStatementWait longer(source.main(), true);
    Result all;
    if (!readOn_) {
        all = run(source);
        if (!all) return all;
    }
    std::unordered_map<std::string, int> seen;
    std::size_t fetched = 0;
    const std::size_t limit = readOn_ ? FirstPart : wanted_;
    for (;;) {
        // Reaching the limit does not prove that another row exists. If the result ends exactly
        // here, the next part finds nothing new, clears more_, and next() reports ErrNoRow.
        if (fetched == limit) {
            more_ = true;
            break;
        }
        Row row;
        bool cut = false;
        Result r = stmt_->fetchRow(row, cut);
        if (!r) {
            // The rows this part has already queued are lost as well, since start() and next()
            // both call end() on a failure.
            stmt_.reset();
            return r;
        }
        if (r.noData) {
            more_ = false;
            break;
        }
        ++fetched;
        if (!readOn_) {
            // Rows are matched by count, not by position. If A was delivered twice, the first two
            // A of a new run are skipped (0 < 2, 1 < 2) and a third is queued, raising the count
            // to 3.
            const std::string id = identity(row);
            int& before = delivered_[id];
            if (seen[id]++ < before) continue;
            ++before;
        }
        pending_.push_back({std::move(row), std::move(r.diags)});
    }
    // Freed, not only closed: the SQLite driver keeps the read transaction of a
    // cursor closed before its end.
    if (!readOn_ || !more_) stmt_.reset();
    // Runs ask for 1, 2, then 4 times FirstPart, so all the runs together fetch less than twice
    // what the last one may.
    wanted_ *= 2;
    return all;
}

bool FreeStatement::start(odbc::DataSource& source, const std::string& query,
                          const Binding& binding, std::vector<int> key) {
    end();
    query_ = query;
    binding_ = binding;
    key_ = std::move(key);
    wanted_ = FirstPart;
    const bool stores = source.dialect().storesResults;
    // A bound is worth adding only where the driver would store the whole result; elsewhere
    // readPart() just stops fetching. TOP is left out because it belongs after SELECT, not at the
    // end.
    bounded_ = stores && source.dialect().rowLimit != sql::RowLimit::Top &&
               boundable(query, source.dialect().hashComments);
    readOn_ = stores && !bounded_;
    Result r;
    if (readOn_) {
        const odbc::FreeStatementWait longer(source.main(), true);
        r = run(source);
    }
    if (r) {
        Result part = readPart(source);
        part.diags.insert(part.diags.begin(), r.diags.begin(), r.diags.end());
        r = std::move(part);
    }
    if (!r) {
        end();
        odbc::reportFailure(r);
        return false;
    }
    clearError();
    noteDiagnostics(r.diags);
    return true;
}

std::optional<FreeStatement::Row> FreeStatement::next(odbc::DataSource& source) {
    while (pending_.empty() && more_) {
        Result r = readPart(source);
        if (!r) {
            // Clears more_ too, so a further call reports ErrNoRow instead of running the query
            // again.
            end();
            odbc::reportFailure(r);
            return std::nullopt;
        }
    }
    if (pending_.empty()) {
        setError(ErrNoRow);
        return std::nullopt;
    }
    Fetched fetched = std::move(pending_.front());
    pending_.pop_front();
    clearError();
    noteDiagnostics(std::move(fetched.diags));
    return std::move(fetched.row);
}

void FreeStatement::end() {
    stmt_.reset();
    pending_.clear();
    delivered_.clear();
    more_ = false;
}

}  // namespace platform
