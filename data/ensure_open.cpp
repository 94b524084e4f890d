/*
 * Opens a table, accepting one that is open already, and answers failures with numbered warnings;
 * it tries to mend two of them, by creating a missing table and by rebuilding keys.
 */
#include "data/ensure_open.h"

#include "platform/errors.h"
#include "platform/windows/window.h"
#include "shared/warnings.h"

using namespace platform;

namespace {

// Halts the program only if the warning returns nonzero; otherwise the caller goes on without an
// open table.
void fileAccessError(Table& table) {
    if (RaiseWarning(30, table.name()) != 0) halt("Disk Error");
}

void createTable(Table& table, int mode) {
    table.create();
    if (errorCode() != NoError) {
        RaiseWarning(4, table.name());
        return;
    }
    table.open(mode);
    if (errorCode() != NoError) RaiseWarning(5, table.name());
}

}  // namespace

void EnsureOpen(Table& table, std::optional<unsigned char> create, std::optional<int> mode) {
    const int accessMode = mode.value_or(ReadWriteDenyNone);
    table.open(accessMode);
    switch (errorCode()) {
        case NoError:
        case ErrAlreadyOpen:
            return;
        case ErrNotFound:
            // Three cases: no value is an access error, 1 creates the table, and another value
            // gives warning 4 and creates nothing.
            if (!create) return fileAccessError(table);
            if (*create != 1) {
                RaiseWarning(4, table.name());
                return;
            }
            return createTable(table, accessMode);
        case ErrInvalidTable:
            RaiseWarning(1, table.name());
            return;
        case ErrKeysNeedRebuild:
            RaiseWarning(2, table.name());
            table.build();
            if (errorCode() != NoError) {
                RaiseWarning(3, table.name());
                return;
            }
            // The first open failed, so it is repeated once the keys are rebuilt.
            table.open(accessMode);
            if (errorCode() != NoError) fileAccessError(table);
            return;
        default:
            fileAccessError(table);
    }
}
