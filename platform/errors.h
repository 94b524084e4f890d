#pragma once

#include <string>
#include <vector>

namespace platform {

// Error codes of the table, queue and file services; the procedures test these.
enum ErrorCodes : int {
    NoError = 0,
    ErrNotFound = 2,          // the table (or file) does not exist
    ErrNotAFile = 3,          // a directory or a device where a text file was named
    ErrAccessDenied = 5,      // no permission, or another opener holds the file
    ErrEntryNotFound = 30,    // a queue entry number outside the queue
    ErrNoRow = 33,            // no further row in that direction, or no current row
    ErrNotOpen = 37,          // the table is not open
    ErrDuplicateKey = 40,     // a unique key would be duplicated
    ErrKeysNeedRebuild = 46,  // a declared key's index is missing
    ErrInvalidTable = 47,     // the stored table does not match its declaration
    ErrAlreadyOpen = 52,
    ErrRowChanged = 89,  // changed or removed by another station since it was read
    ErrDriver = 90,      // reported by the driver: its own code and message are kept
    ErrFileSystem = 91,  // any other failure of the file system
    // The server tells table names apart by case: a statement naming the
    // table otherwise than its declaration does would not find it.
    ErrNamesNotFolded = 92,
};

// A driver diagnostic record.
struct Diag {
    std::string sqlstate;
    int native = 0;
    std::string message;
};

// The error state of the running strand, set by every service operation.
int errorCode();
// The services' message text for errorCode() (or for a given code).
std::string errorMessage();
std::string errorMessage(int code);
// For ErrDriver: the driver's own code (SQLSTATE and native code) and message.
std::string driverErrorCode();
std::string driverErrorMessage();

// Every diagnostic record of the last operation: for ErrDriver the error's
// records (the first is the one reported), after a success its warnings.
const std::vector<Diag>& diagnostics();

void setError(int code);
void setDriverError(const Diag& diag);
void setDriverError(std::vector<Diag> diags);
// Keeps the warnings of an operation that succeeded.
void noteDiagnostics(std::vector<Diag> diags);
void clearError();

// The whole error state, kept aside so that an error can still be reported
// after other operations (a roll-back) have set a new one.
struct SavedError {
    int code = 0;
    Diag diag;
};
SavedError saveError();
void restoreError(const SavedError& saved);

}  // namespace platform
