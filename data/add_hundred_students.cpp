#include "data/add_hundred_students.h"

#include <cstdint>
#include <limits>
#include <string>

#include "data/student.h"
#include "platform/format.h"
#include "platform/windows/window.h"
#include "shared/warnings.h"

using namespace platform;

namespace {

// The highest student number into STU:Studnum (0 for an empty table). A
// failure leaves nothing to number on from: numbering on from whatever the
// buffer held would make up numbers, so the user is asked to try again.
bool ReadHighestNumber() {
    for (;;) {
        Student().setSQL("Select Max(StudNum) From Student");
        if (errorCode() == NoError) Student().next();
        if (errorCode() == NoError) return true;
        setCursor(Cursor::Normal);
        if (RaiseWarning(25) != BtnRetry) return false;
        setCursor(Cursor::Wait);
    }
}

}  // namespace

void AddHundredStudents() {
    setCursor(Cursor::Wait);
    if (!ReadHighestNumber()) return;
    std::int32_t last = STU().Studnum;
    for (int i = 0; i < 100; ++i) {
        // The numbers end with the field's largest: the batch adds what fits.
        if (last == std::numeric_limits<std::int32_t>::max()) {
            setCursor(Cursor::Normal);
            RaiseWarning(8, "STU:Studnum", std::to_string(std::int64_t{last} + 1));
            return;
        }
        ++last;
        STU().Studnum = last;
        STU().Surname = "Student" + formatNumber(last, "n04");
        STU().Sex = "M";
        STU().Address = "Address No:" + formatNumber(last, "n04");
        Student().add();
        // A number taken meanwhile is skipped; any other failure (a full
        // disk, a lost server) would fail every add after it: told once.
        if (errorCode() != NoError && errorCode() != ErrDuplicateKey) {
            setCursor(Cursor::Normal);
            RaiseWarning(14);
            return;
        }
    }
    setCursor(Cursor::Normal);
}
