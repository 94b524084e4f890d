/*
 * Keeps one error state per strand: a code and the driver's diagnostic records. Setting a code
 * replaces the whole state, so a caller must read or save it before its next service operation.
 * With ErrDriver the records explain the error; after a success they are warnings added by
 * noteDiagnostics().
 */
#include "platform/errors.h"

#include "platform/strands/threads.h"

namespace platform {

namespace {

struct ErrorState {
    int code = NoError;
    std::vector<Diag> diags;
};

const StrandLocal<ErrorState> state;

ErrorState& current() {
    return state.get();
}

}  // namespace

int errorCode() {
    return current().code;
}

std::string errorMessage() {
    return errorMessage(errorCode());
}

std::string errorMessage(int code) {
    switch (code) {
        case NoError:
            return "No error";
        case ErrNotFound:
            return "File not found";
        case ErrNotAFile:
            return "Not a file";
        case ErrAccessDenied:
            return "Access denied";
        case ErrEntryNotFound:
            return "Entry not found";
        case ErrNotOpen:
            return "File not open";
        case ErrNoRow:
            return "Record not available";
        case ErrDuplicateKey:
            return "Creates duplicate key";
        case ErrKeysNeedRebuild:
            return "Invalid key file";
        case ErrInvalidTable:
            return "Invalid record declaration";
        case ErrAlreadyOpen:
            return "File already open";
        case ErrRowChanged:
            return "Record changed by another station";
        case ErrDriver:
            return "Database driver error";
        case ErrFileSystem:
            return "File system error";
        case ErrNamesNotFolded:
            return "The server folds no table names to lower case: set "
                   "lower_case_table_names = 1 in its configuration";
        default:
            return "Unknown error";
    }
}

// Empty unless the code is ErrDriver, so warnings kept after a success are not taken for an error.
// SQLSTATE HY000 with native code 1045 gives "HY000/1045"; a native code of 0 is left off.
std::string driverErrorCode() {
    const ErrorState& s = current();
    if (s.code != ErrDriver || s.diags.empty()) return {};
    const Diag& d = s.diags.front();
    return d.native != 0 ? d.sqlstate + "/" + std::to_string(d.native) : d.sqlstate;
}

std::string driverErrorMessage() {
    const ErrorState& s = current();
    if (s.code != ErrDriver || s.diags.empty()) return {};
    return s.diags.front().message;
}

// A reference to the live list: the strand's next setError() or clearError() empties it, so copy
// what must last.
const std::vector<Diag>& diagnostics() {
    return current().diags;
}

void setError(int code) {
    ErrorState& s = current();
    s.code = code;
    s.diags.clear();
}

void setDriverError(const Diag& diag) {
    setDriverError(std::vector<Diag>{diag});
}

void setDriverError(std::vector<Diag> diags) {
    ErrorState& s = current();
    s.code = ErrDriver;
    s.diags = std::move(diags);
    // Keeps the rule that ErrDriver comes with at least one record, even when the caller passes
    // none.
    if (s.diags.empty()) s.diags.push_back({"HY000", 0, "Unknown driver error"});
}

// Appends and leaves the code alone, so earlier records stay unless the state was cleared first.
void noteDiagnostics(std::vector<Diag> diags) {
    ErrorState& s = current();
    s.diags.insert(s.diags.end(), diags.begin(), diags.end());
}

void clearError() {
    setError(NoError);
}

SavedError saveError() {
    const ErrorState& s = current();
    return {s.code, s.diags.empty() ? Diag{} : s.diags.front()};
}

// saveError() keeps the first record only, and it is put back only for ErrDriver: a saved success
// returns without its warnings.
void restoreError(const SavedError& saved) {
    ErrorState& s = current();
    s.code = saved.code;
    s.diags.clear();
    if (saved.code == ErrDriver) s.diags.push_back(saved.diag);
}

}  // namespace platform
