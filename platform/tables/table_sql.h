#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/odbc_api.h"
#include "platform/tables/table.h"

// The SQL text the table services send, built from names and values alone so
// that it can be checked without a data source. Values go as parameters
// ("?"), in the order the text names them.
namespace platform::sql {

using odbc::Cell;
using Row = std::vector<Cell>;

// How a data source bounds the number of rows of a SELECT.
enum class RowLimit { Limit, FetchFirst, Top };

std::string columnList(const std::vector<std::string>& columns);

// "a = ? AND b IS NULL": a NULL value is matched as NULL, never as "= NULL",
// which matches nothing.
std::string equalTo(const std::vector<std::string>& columns, const Row& values,
                    std::vector<Cell>& params);

// "SELECT <select><rest>" bounded to a number of rows in the dialect's
// syntax; limitedBy passes the number as a parameter (one prepared statement
// then serves every batch size).
std::string limited(RowLimit limit, const std::string& select, const std::string& rest, int rows);
std::string limitedBy(RowLimit limit, const std::string& select, const std::string& rest,
                      std::vector<Cell>& params, int rows);
// Only the number's parameter, where limitedBy puts it, for its text kept from before.
void limitParam(RowLimit limit, std::vector<Cell>& params, int rows);

// The rows after (or before, reading backwards) a position in a key order:
// (c1, c2, ...) > (v1, v2, ...) spelled out for every dialect, led by a bound
// on the first column so that an index serves it. NULLs lie where the
// dialect's order puts them (nullsFirst: before every value, ascending); the
// text differs by which values are NULL.
std::string keysetWhere(const std::vector<std::string>& order, const Row& values, bool forward,
                        bool inclusive, bool nullsFirst, std::vector<Cell>& params);
// The parameters of that text alone, for a text kept from before.
void keysetParams(const Row& values, std::vector<Cell>& params);
std::string orderBy(const std::vector<std::string>& order, bool forward);

// The table with its primary key, and the index of one of its other keys.
// The collation clause follows the type of every text column.
std::string createTable(const TableDecl& decl, const KeyDecl* primary,
                        const std::string& textCollation);
std::string indexName(const TableDecl& decl, const KeyDecl& key);
std::string createIndex(const TableDecl& decl, const KeyDecl& key);

// A string literal for a statement built from a typed value: every quote
// doubled, a backslash itself (the SQL standard).
std::string quoted(std::string_view text);

// The statement with its values in place of its parameters ("?" outside
// quotes), as numbers, literals and NULL.
std::string inlined(const std::string& statement, const std::vector<Cell>& params);

// The character that likeEscaped() names in LIKE's ESCAPE clause: not the
// backslash, which some dialects' literals would take for their own.
constexpr char LikeEscape = '!';
// The text with every LikeEscape doubled, so that it matches itself while
// '%' and '_' stay patterns.
std::string likeEscaped(std::string_view text);

// A statement whose rows are read (SELECT, WITH, VALUES), by its first word.
bool isQuery(const std::string& statement);
// One statement that writes rows and nothing else (INSERT, UPDATE, DELETE,
// MERGE, REPLACE), by its first word; a text with a semicolon before its end
// may be more than one, whatever the semicolon stands in.
bool changesRows(const std::string& statement);

}  // namespace platform::sql
