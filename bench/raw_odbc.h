#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The baselines: the same reads and writes hand-written on the ODBC C API,
// with bound columns and parameters, each statement closed when done.
namespace rawodbc {

class Connection {
public:
    explicit Connection(const std::string& dsn);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement whose result is not read; false on failure.
    bool exec(const std::string& sql);
    // Reads at most `rows` rows of a query with one optional integer
    // parameter into bound columns; returns the rows read.
    int readRows(const std::string& sql, int rows, const std::int32_t* parameter = nullptr);
    // One plain INSERT of a student row in autocommit mode.
    bool insertStudent(std::int32_t studnum);
    // Fills the table with students 1..n in one transaction.
    void fill(const std::string& table, int n);
    std::int64_t number(const std::string& sql);

    struct Impl;

private:
    friend class PreparedRead;
    std::unique_ptr<Impl> impl_;
};

// A keyset page read as a hand-written program at its best keeps it: prepared
// once, its columns and its one integer parameter bound once; each read sets
// the key and executes. Text comes as UTF-8 or as wide characters.
class PreparedRead {
public:
    PreparedRead(Connection& connection, const std::string& sql, bool utf8);
    ~PreparedRead();
    PreparedRead(const PreparedRead&) = delete;
    PreparedRead& operator=(const PreparedRead&) = delete;

    // Reads at most `rows` rows for the key; returns the rows read.
    int read(std::int32_t key, int rows);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rawodbc
