/*
 * Runs typed SQL through boundable, which judges from the text alone whether a bound on the rows
 * can be added to it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/tables/free_statement.h"

namespace {

// Which typed SELECTs a bound on their rows may follow as they stand: any
// other runs as typed.
TEST(FreeStatementSql, ABoundFollowsOnlyAPlainSelectWithoutOneOfItsOwn) {
    struct Case {
        std::string query;
        // When set, a # opens a comment up to the end of the line, as in MariaDB. The last row
        // depends on it: otherwise the quote after the # would open a string that never ends.
        bool hashComments;
        bool boundable;
    };
    const Case cases[] = {
        {"Select * from Student", false, true},
        {"select * from Student where Surname Like 'x; LIMIT'", false, true},
        {"SELECT * FROM STUDENT ORDER BY Surname -- limit 5", false, true},
        {"SELECT * FROM t WHERE a IN (SELECT b FROM u LIMIT 1) ORDER BY a", false, true},
        {"SELECT \"limit\", `for`, [into] FROM t /* for update */", false, true},
        {"SELECT a FROM t UNION SELECT a FROM u", false, true},
        {"SELECT * FROM t\n# into\n", true, true},
        {"SELECT * FROM t LIMIT 10", false, false},
        {"SELECT * FROM t ORDER BY a OFFSET 5 ROWS", false, false},
        {"SELECT * FROM t FETCH FIRST 3 ROWS ONLY", false, false},
        {"SELECT * FROM t FOR UPDATE", false, false},
        {"SELECT * FROM t LOCK IN SHARE MODE", true, false},
        {"SELECT * INTO u FROM t", false, false},
        {"SELECT 1; DELETE FROM t", false, false},
        {"SELECT 1;", false, false},
        {"UPDATE t SET a = 1", false, false},
        {"WITH x AS (SELECT 1) SELECT * FROM x", false, false},
        {"SELECT 'unterminated", false, false},
        {"SELECT (1", false, false},
        {"SELECT /*! LIMIT 1 */ 1", true, false},
        // A backslash is itself: the quote after it ends the string, on
        // MariaDB too.
        {"SELECT 'a\\' LIMIT 1 -- '", false, false},
        {"SELECT 'a\\' LIMIT 1 -- '", true, false},
        {"SELECT 'a\\' FROM t # '", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::boundable(c.query, c.hashComments), c.boundable) << c.query;
}

}  // namespace
