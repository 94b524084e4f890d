#include "data/ri_update.h"

#include "data/student.h"
#include "platform/errors.h"
#include "platform/fields.h"
#include "platform/tables/table.h"
#include "platform/windows/window.h"
#include "shared/warnings.h"

using namespace platform;

namespace {

constexpr int TransactionTimeLimit = 2;

// The transaction is rolled back before the warning waits for the user, so
// that it blocks no other window or station meanwhile; the warning still
// shows the error that ended it. The caller's wait cursor is off by then.
std::int32_t fail(Transaction& transaction, std::int32_t warning, const std::string& text1,
                  const std::string& text2 = {}) {
    const SavedError error = saveError();
    transaction.rollback();
    restoreError(error);
    setCursor(Cursor::Normal);
    RaiseWarning(warning, text1, text2);
    return 1;
}

}  // namespace

std::int32_t RIUpdateStudent() {
    Transaction transaction({&Student()}, TransactionTimeLimit);
    if (errorCode() != NoError) return fail(transaction, 34, "Update", "Student");
    Student().put();
    // A commit that fails leaves the row unwritten: that is a failed write, not a success.
    if (errorCode() == NoError && transaction.commit()) return 0;
    if (errorCode() == ErrRowChanged)
        return fail(transaction, 15, "Record Changed by Another Station");
    return fail(transaction, 15, "Student");
}

std::int32_t RIDeleteStudent() {
    const Text<512> position{Student().position()};
    Transaction transaction({&Student()}, TransactionTimeLimit);
    if (errorCode() != NoError) return fail(transaction, 34, "Delete", "Student");
    // Armed, so that the delete removes the row as re-read here and not a
    // version another station wrote in between.
    Student().watch();
    Student().reget(position);
    Student().remove();
    if (errorCode() == NoError && transaction.commit()) return 0;
    return fail(transaction, 17, "Student");
}
