/*
 * Builds the SQL text of the table services and the parameters that go with it, without a data
 * source. The pieces are made to be joined: a key condition and an order go into the `rest` of a
 * bounded SELECT. keysetWhere() and limitedBy() take their parameters from keysetParams() and
 * limitParam(), which can also be called alone to send a kept text with new values, so each pair
 * must change together. Other functions write the DDL for a declaration, put values into a
 * statement as literals, and tell by its first word what a statement does.
 */
#include "platform/tables/table_sql.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/format.h"

namespace platform::sql {

std::string columnList(const std::vector<std::string>& columns) {
    std::string s;
    for (const std::string& c : columns) s += (s.empty() ? "" : ", ") + c;
    return s;
}

std::string equalTo(const std::vector<std::string>& columns, const Row& values,
                    std::vector<Cell>& params) {
    std::string s;
    // values[i] belongs to columns[i], so there must be at least as many values as columns. A NULL
    // adds text but no parameter.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        s += (i ? " AND " : "") + columns[i];
        if (values[i].isNull()) {
            s += " IS NULL";
        } else {
            s += " = ?";
            params.push_back(values[i]);
        }
    }
    return s;
}

// `rest` brings its own leading space, as in " FROM t".
std::string limited(RowLimit limit, const std::string& select, const std::string& rest, int rows) {
    const std::string n = std::to_string(rows);
    switch (limit) {
        case RowLimit::Limit:
            return "SELECT " + select + rest + " LIMIT " + n;
        case RowLimit::Top:
            return "SELECT TOP " + n + " " + select + rest;
        case RowLimit::FetchFirst:
            break;
    }
    return "SELECT " + select + rest + " FETCH FIRST " + n + " ROWS ONLY";
}

std::string limitedBy(RowLimit limit, const std::string& select, const std::string& rest,
                      std::vector<Cell>& params, int rows) {
    // The parameters of `rest` must be in params already, since the number's place is before or
    // after all of them.
    limitParam(limit, params, rows);
    switch (limit) {
        case RowLimit::Limit:
            return "SELECT " + select + rest + " LIMIT ?";
        case RowLimit::Top:
            return "SELECT TOP (?) " + select + rest;
        case RowLimit::FetchFirst:
            break;
    }
    return "SELECT " + select + rest + " FETCH FIRST ? ROWS ONLY";
}

// TOP stands ahead of the rest of the text, so its number becomes the first parameter; the other
// forms end the text, and theirs the last.
void limitParam(RowLimit limit, std::vector<Cell>& params, int rows) {
    if (limit == RowLimit::Top)
        params.insert(params.begin(), Cell::integer(rows));
    else
        params.push_back(Cell::integer(rows));
}

// Needs at least one column and a value for each. For (name, id) at ("Li", 7), forward, not
// inclusive and with NULLs first, it gives "name >= ? AND (name > ? OR (name = ? AND id > ?))"
// with "Li", "Li", "Li", 7.
std::string keysetWhere(const std::vector<std::string>& order, const Row& values, bool forward,
                        bool inclusive, bool nullsFirst, std::vector<Cell>& params) {
    // NULL is no value to compare with: it lies before every value in the
    // direction read, or after them, and matches by IS.
    const bool nullsBefore = forward == nullsFirst;
    const std::string strict = forward ? " > ?" : " < ?", orAt = forward ? " >= ?" : " <= ?";
    // The condition for column i to lie past its value in the direction read. At a NULL with NULLs
    // before, every other value lies past it; with NULLs after, nothing does, and an inclusive
    // read takes the NULLs alone.
    const auto beyond = [&](std::size_t i, bool inclusiveHere) {
        const std::string& c = order[i];
        if (values[i].isNull()) {
            if (nullsBefore) return inclusiveHere ? std::string("1 = 1") : c + " IS NOT NULL";
            return inclusiveHere ? c + " IS NULL" : std::string("1 = 0");
        }
        const std::string cmp = c + (inclusiveHere ? orAt : strict);
        // The first column's NULLs beyond a value are left to a read from
        // the other end: its bound is what lets the index serve the read.
        return nullsBefore || i == 0 ? cmp : "(" + cmp + " OR " + c + " IS NULL)";
    };
    // Built from the last column outwards:
    // c1 > ? OR (c1 = ? AND (c2 > ? OR (c2 = ? AND c3 >= ?)))
    std::string nested;
    for (std::size_t i = order.size(); i-- > 0;) {
        // Inclusive counts for the last column alone: rows equal in an earlier column are taken in
        // by the "= ?" branch, which goes on to the next column.
        const std::string cmp = beyond(i, inclusive && i + 1 == order.size());
        const std::string at = order[i] + (values[i].isNull() ? " IS NULL" : " = ?");
        nested = nested.empty() ? cmp : "(" + cmp + " OR (" + at + " AND " + nested + "))";
    }
    keysetParams(values, params);
    // A single column's comparison is already the bound.
    if (order.size() == 1) return nested;
    // The bound admits equal values even in a strict read, because rows with the same first column
    // may still lie beyond by a later one.
    if (!values[0].isNull()) return order[0] + orAt + " AND " + nested;
    // At a NULL first column with NULLs before, the non-NULL rows still lie ahead, so no bound can
    // be given. With NULLs after, only NULL rows are left: (a, b) at (NULL, 5) forward gives "a IS
    // NULL AND (1 = 0 OR (a IS NULL AND (b > ? OR b IS NULL)))" and the one parameter 5.
    return nullsBefore ? nested : order[0] + " IS NULL AND " + nested;
}

// Three values give v1, v1, v1, v2, v2, v3; a single value is given once. The list must not be
// empty.
void keysetParams(const Row& values, std::vector<Cell>& params) {
    // A NULL takes none.
    const auto add = [&](const Cell& value) {
        if (!value.isNull()) params.push_back(value);
    };
    if (values.size() > 1) add(values[0]);  // the leading bound
    // In the order the text names them: each level but the last twice, then the last.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        add(values[i]);
        add(values[i]);
    }
    add(values.back());
}

// DESC follows each column, since it applies to one column alone; the backward order is then the
// exact reverse of the forward one.
std::string orderBy(const std::vector<std::string>& order, bool forward) {
    std::string s = " ORDER BY ";
    for (std::size_t i = 0; i < order.size(); ++i)
        s += (i ? ", " : "") + order[i] + (forward ? "" : " DESC");
    return s;
}

std::string createTable(const TableDecl& decl, const KeyDecl* primary,
                        const std::string& textCollation) {
    // Keys number their fields from 1, the field list from 0; hence the +1 here and the -1 where
    // columns are looked up.
    const auto inPrimary = [&](int field) {
        return primary && std::find(primary->fields.begin(), primary->fields.end(), field + 1) !=
                              primary->fields.end();
    };
    std::string sql = "CREATE TABLE " + decl.name + " (";
    for (std::size_t i = 0; i < decl.fields.size(); ++i) {
        const FieldDecl& f = decl.fields[i];
        sql += (i ? ", " : "") + f.column + " ";
        // A text field of size 21 becomes VARCHAR(20), and the length is kept at 1 or more. The
        // collation goes with text columns alone.
        sql += f.type == FieldType::Long
                   ? "INTEGER"
                   : "VARCHAR(" + std::to_string(std::max(f.size - 1, 1)) + ")" + textCollation;
        if (inPrimary(static_cast<int>(i))) sql += " NOT NULL";
    }
    // `primary` may be null. A key not marked primary still makes its columns NOT NULL but gets no
    // PRIMARY KEY clause.
    if (primary && primary->primary) {
        std::vector<std::string> columns;
        for (int f : primary->fields) columns.push_back(decl.fields[f - 1].column);
        sql += ", PRIMARY KEY (" + columnList(columns) + ")";
    }
    return sql + ")";
}

// Takes what follows the label's first colon: "K:ByName" on table T gives T_ByName, and a label
// without a colon is used whole.
std::string indexName(const TableDecl& decl, const KeyDecl& key) {
    const auto colon = key.label.find(':');
    return decl.name + "_" + (colon == std::string::npos ? key.label : key.label.substr(colon + 1));
}

std::string createIndex(const TableDecl& decl, const KeyDecl& key) {
    std::vector<std::string> columns;
    for (int f : key.fields) columns.push_back(decl.fields[f - 1].column);
    return std::string("CREATE ") + (key.unique ? "UNIQUE " : "") + "INDEX " +
           indexName(decl, key) + " ON " + decl.name + " (" + columnList(columns) + ")";
}

namespace {
// Writes twice each character of the text that occurs in `doubled`; quoting and LIKE escaping
// differ in that set alone.
std::string doubling(std::string_view text, std::string_view doubled) {
    std::string out;
    for (char c : text) {
        out += c;
        if (doubled.find(c) != std::string_view::npos) out += c;
    }
    return out;
}
}  // namespace

std::string quoted(std::string_view text) {
    return "'" + doubling(text, "'") + "'";
}

// Values are appended to the output and not scanned again, so a "?" inside a value stays as it is.
// Once the values run out, further "?" are copied unchanged.
std::string inlined(const std::string& statement, const std::vector<Cell>& params) {
    std::string out;
    std::size_t next = 0;
    bool inQuotes = false;
    for (char c : statement) {
        // A doubled quote inside a literal flips this twice, so the scan is still inside the
        // literal after it.
        if (c == '\'') inQuotes = !inQuotes;
        if (c != '?' || inQuotes || next == params.size()) {
            out += c;
            continue;
        }
        const Cell& value = params[next++];
        out += value.isNull()                     ? std::string("NULL")
               : value.kind == Cell::Kind::Integer ? std::to_string(value.number)
                                                   : quoted(value.text);
    }
    return out;
}

std::string likeEscaped(std::string_view text) {
    // LikeEscape is a single character with no terminator, so the view is given its length.
    return doubling(text, std::string_view(&LikeEscape, 1));
}

namespace {
std::string firstWord(const std::string& statement) {
    // Opening parentheses are skipped as well, so that "(SELECT ..." counts as a select.
    std::size_t i = statement.find_first_not_of(" \t\r\n(");
    if (i == std::string::npos) return {};
    std::string word;
    // The cast is needed because isalpha is undefined for a negative char.
    while (i < statement.size() && std::isalpha(static_cast<unsigned char>(statement[i])))
        word += statement[i++];
    return lower(word);
}
}  // namespace

bool isQuery(const std::string& statement) {
    const std::string word = firstWord(statement);
    return word == "select" || word == "with" || word == "values";
}

bool changesRows(const std::string& statement) {
    static const std::set<std::string> verbs{"insert", "update", "delete", "merge", "replace"};
    // Trailing blanks and semicolons are left out: "DELETE FROM t;" passes, while a semicolon
    // before the last other character is refused, even one inside a literal such as 'a;b'.
    const std::size_t end = statement.find_last_not_of(" \t\r\n;");
    if (end == std::string::npos || statement.find(';') < end) return false;
    return verbs.count(firstWord(statement)) > 0;
}

}  // namespace platform::sql
