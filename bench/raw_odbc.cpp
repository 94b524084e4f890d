/*
 * Runs SQL through the ODBC C API and fetches rows into fixed buffers without keeping them, so
 * callers get back counts, flags or a single number. Direct execution goes through the one
 * statement handle a Connection owns, so each call closes its cursor before returning. A
 * PreparedRead allocates a second statement on the same connection and keeps its bindings between
 * reads; it must be destroyed before that Connection. Failure to connect, fill or prepare throws,
 * while a failed read looks like zero rows.
 */
#include "bench/raw_odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <stdexcept>

namespace rawodbc {

namespace {

// ODBC takes non-const pointers even for input text. The result points into the string's own
// storage, so it lasts only as long as that string; a temporary lives until the end of the full
// call expression.
SQLCHAR* text(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

// Buffers for the six columns of a student row.
struct StudentColumns {
    SQLINTEGER studnum = 0;
    // Each size is the longest text plus a terminator: 20 characters of surname need 21 elements.
    // The bindings pass sizeof because ODBC counts buffer lengths in bytes, even for wide text.
    SQLWCHAR surname[21], initials[7], address[41], birthdate[11], sex[2];
    SQLLEN ind[6];

    void bind(SQLHSTMT s) {
        SQLBindCol(s, 1, SQL_C_SLONG, &studnum, 0, &ind[0]);
        SQLBindCol(s, 2, SQL_C_WCHAR, surname, sizeof surname, &ind[1]);
        SQLBindCol(s, 3, SQL_C_WCHAR, initials, sizeof initials, &ind[2]);
        SQLBindCol(s, 4, SQL_C_WCHAR, address, sizeof address, &ind[3]);
        SQLBindCol(s, 5, SQL_C_WCHAR, birthdate, sizeof birthdate, &ind[4]);
        SQLBindCol(s, 6, SQL_C_WCHAR, sex, sizeof sex, &ind[5]);
    }
};

// The count is tested before the fetch, so no row beyond the limit is requested. End of data and a
// fetch error both end the loop and look the same to the caller.
int fetchRows(SQLHSTMT s, int rows) {
    int read = 0;
    while (read < rows && SQL_SUCCEEDED(SQLFetch(s))) ++read;
    return read;
}

}  // namespace

struct Connection::Impl {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    StudentColumns columns;
    bool postgres = false;
    bool mariadb = false;
};

Connection::Connection(const std::string& dsn) : impl_(std::make_unique<Impl>()) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &impl_->env);
    // The version must be set before a connection handle can be allocated from the environment.
    SQLSetEnvAttr(impl_->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, impl_->env, &impl_->dbc);
    SQLRETURN rc = SQLDriverConnect(impl_->dbc, nullptr, text("DSN=" + dsn + ";"), SQL_NTS, nullptr,
                                    0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) throw std::runtime_error("cannot connect to " + dsn);
    // Zeroed so that a failed name query leaves an empty string, which sets neither flag and
    // selects the last SQL form in fill.
    SQLCHAR dbms[64] = {};
    SQLGetInfo(impl_->dbc, SQL_DBMS_NAME, dbms, sizeof dbms, nullptr);
    const std::string name = reinterpret_cast<char*>(dbms);
    impl_->postgres = name == "PostgreSQL";
    impl_->mariadb = name == "MariaDB" || name == "MySQL";
    SQLAllocHandle(SQL_HANDLE_STMT, impl_->dbc, &impl_->stmt);
}

Connection::~Connection() {
    // Handles go from child to parent, since ODBC refuses to free one that is still in use by
    // another.
    SQLFreeHandle(SQL_HANDLE_STMT, impl_->stmt);
    SQLDisconnect(impl_->dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, impl_->dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, impl_->env);
}

bool Connection::exec(const std::string& sql) {
    SQLRETURN rc = SQLExecDirect(impl_->stmt, text(sql), SQL_NTS);
    SQLFreeStmt(impl_->stmt, SQL_CLOSE);
    // SQL_NO_DATA counts as success: an UPDATE or DELETE that matches no rows returns it.
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

int Connection::readRows(const std::string& sql, int rows, const std::int32_t* parameter) {
    SQLHSTMT s = impl_->stmt;
    SQLINTEGER key = parameter ? *parameter : 0;
    SQLLEN keyIndicator = 0;
    SQLFreeStmt(s, SQL_RESET_PARAMS);
    if (parameter)
        SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0,
                         &keyIndicator);
    impl_->columns.bind(s);
    int read = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(s, text(sql), SQL_NTS))) read = fetchRows(s, rows);
    SQLFreeStmt(s, SQL_CLOSE);
    // Without this the column buffers would stay bound, and the fetch in number() would write into
    // them.
    SQLFreeStmt(s, SQL_UNBIND);
    return read;
}

bool Connection::insertStudent(std::int32_t studnum) {
    SQLHSTMT s = impl_->stmt;
    SQLINTEGER number = studnum;
    std::string surname = "Student" + std::to_string(studnum);
    std::string address = "Address No:" + std::to_string(studnum);
    // Byte lengths without the terminator; the entry for the integer is not used as a length.
    SQLLEN lengths[3] = {0, static_cast<SQLLEN>(surname.size()),
                         static_cast<SQLLEN>(address.size())};
    SQLFreeStmt(s, SQL_RESET_PARAMS);
    SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0,
                     &lengths[0]);
    SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text(surname), 0,
                     &lengths[1]);
    SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, text(address), 0,
                     &lengths[2]);
    SQLRETURN rc = SQLExecDirect(s,
                                 text("INSERT INTO STUDENT (Studnum, Surname, Initials, Address, "
                                      "Birthdate, Sex) VALUES (?, ?, '', ?, '', 'M')"),
                                 SQL_NTS);
    SQLFreeStmt(s, SQL_CLOSE);
    // The parameters point into this frame: MariaDB's driver would send them
    // with the next statement, parameters or not.
    SQLFreeStmt(s, SQL_RESET_PARAMS);
    return SQL_SUCCEEDED(rc);
}

void Connection::fill(const std::string& table, int n) {
    // The rows made by the database itself, in one statement: ten million
    // round trips would take many minutes.
    if (impl_->postgres) {
        // Multiplying by 7919 scatters the surnames relative to the keys: with n = 1000, rows 1
        // and 2 get Surname0000919 and Surname0000838. The bigint cast matters because a 32-bit
        // product overflows from i = 271182 on.
        const std::string rows = std::to_string(n);
        if (!exec("INSERT INTO " + table +
                  " (Studnum, Surname, Initials, Address, Birthdate, Sex) SELECT i, 'Surname' || "
                  "lpad(((i::bigint * 7919) % " +
                  rows +
                  ")::text, 7, '0'), 'AB', 'Address ' || i, '2000-01-01', 'F' FROM "
                  "generate_series(1, " +
                  rows + ") AS i") ||
            !exec("ANALYZE " + table))
            throw std::runtime_error("cannot fill " + table);
        return;
    }
    if (impl_->mariadb) {
        const std::string rows = std::to_string(n);
        if (!exec("INSERT INTO " + table +
                  " (Studnum, Surname, Initials, Address, Birthdate, Sex) SELECT seq, "
                  "CONCAT('Surname', LPAD((seq * 7919) % " +
                  rows +
                  ", 7, '0')), 'AB', CONCAT('Address ', seq), '2000-01-01', 'F' FROM seq_1_to_" +
                  rows) ||
            !exec("ANALYZE TABLE " + table))
            throw std::runtime_error("cannot fill " + table);
        return;
    }
    const std::string rows = std::to_string(n);
    // A recursive query counts from 1 to n here. The padding prepends seven zeros and keeps the
    // last seven characters, so 919 becomes 0000000919 and then 0000919.
    if (!exec("INSERT INTO " + table +
              " (Studnum, Surname, Initials, Address, Birthdate, Sex) WITH RECURSIVE s(i) AS "
              "(SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
              rows + ") SELECT i, 'Surname' || substr('0000000' || (i * 7919 % " + rows +
              "), -7), 'AB', 'Address ' || i, '2000-01-01', 'F' FROM s"))
        throw std::runtime_error("cannot fill " + table);
}

std::int64_t Connection::number(const std::string& sql) {
    SQLHSTMT s = impl_->stmt;
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(s, text(sql), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(s)))
        SQLGetData(s, 1, SQL_C_SBIGINT, &value, 0, &indicator);
    SQLFreeStmt(s, SQL_CLOSE);
    // NULL, an empty result and a failed query all give 0.
    return indicator == SQL_NULL_DATA ? 0 : value;
}

struct PreparedRead::Impl {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLINTEGER key = 0;
    SQLLEN keyIndicator = 0;
    SQLINTEGER studnum = 0;
    // Room for 40 characters of up to four UTF-8 bytes each, plus a terminator: 161 bytes per
    // column.
    char text[5][4 * 40 + 1] = {};
    SQLWCHAR wide[5][41] = {};
    SQLLEN indicators[6] = {};
};

PreparedRead::PreparedRead(Connection& connection, const std::string& sql, bool utf8)
    : impl_(std::make_unique<Impl>()) {
    Impl& p = *impl_;
    SQLAllocHandle(SQL_HANDLE_STMT, connection.impl_->dbc, &p.stmt);
    if (!SQL_SUCCEEDED(SQLPrepare(p.stmt, text(sql), SQL_NTS)))
        throw std::runtime_error("cannot prepare " + sql);
    SQLBindParameter(p.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &p.key, 0,
                     &p.keyIndicator);
    SQLBindCol(p.stmt, 1, SQL_C_SLONG, &p.studnum, 0, &p.indicators[0]);
    // Column 1 is the integer, so text buffer c belongs to result column c + 2 and indicator c +
    // 1.
    for (SQLUSMALLINT c = 0; c < 5; ++c) {
        if (utf8)
            SQLBindCol(p.stmt, c + 2, SQL_C_CHAR, p.text[c], sizeof p.text[c],
                       &p.indicators[c + 1]);
        else
            SQLBindCol(p.stmt, c + 2, SQL_C_WCHAR, p.wide[c], sizeof p.wide[c],
                       &p.indicators[c + 1]);
    }
}

PreparedRead::~PreparedRead() {
    SQLFreeHandle(SQL_HANDLE_STMT, impl_->stmt);
}

int PreparedRead::read(std::int32_t key, int rows) {
    // The driver reads the bound address at execution, so storing the key here is enough to change
    // the parameter.
    impl_->key = key;
    int read = 0;
    if (SQL_SUCCEEDED(SQLExecute(impl_->stmt)))
        while (read < rows && SQL_SUCCEEDED(SQLFetch(impl_->stmt))) ++read;
    // Closing the cursor keeps the prepared statement and its bindings; with it left open, the
    // next SQLExecute would fail.
    SQLFreeStmt(impl_->stmt, SQL_CLOSE);
    return read;
}

}  // namespace rawodbc
