#pragma once

#ifndef STUDENTS_TABLES_INTERNAL
#error "an internal header of the tables service: include platform/tables/table.h"
#endif

#include <string>

#include "platform/tables/free_statement.h"

// The statements a procedure sends through a table: any statement run as it
// stands, and a SELECT whose rows the table's sequential reads then take in
// turn, into its buffer. The row current is the table's.
namespace platform {

class TableImpl;

class TableStatements {
public:
    explicit TableStatements(TableImpl& table) : t_(table) {}
    TableStatements(const TableStatements&) = delete;
    TableStatements& operator=(const TableStatements&) = delete;

    void set(const std::string& statement);
    // Whether sequential reads take the statement's rows.
    bool streaming() const { return streaming_; }
    // The statement's next row into the buffer, current; at the end, or on a
    // failure, the error says so.
    void next();
    // Sequential reads are the key's again.
    void end() {
        stream_.end();
        streaming_ = false;
    }

private:
    TableImpl& t_;
    FreeStatement stream_;  // the free SELECT read now, if streaming_
    bool streaming_ = false;
};

}  // namespace platform
