/*
 * Asks for the highest student number in SQL and adds a hundred rows after it, one add() each,
 * under the wait cursor.
 */
#include "data/add_hundred_students.h"

#include <cstdint>
#include <string>

#include "data/student.h"
#include "platform/format.h"
#include "platform/windows/window.h"

using namespace platform;

void AddHundredStudents() {
    setCursor(Cursor::Wait);
    Student().setSQL("Select Max(StudNum) From Student");
    Student().next();
    std::int32_t last = STU().Studnum;
    for (int i = 0; i < 100; ++i) {
        // Raised before use: a highest number of 1000 gives 1001 to 1100.
        ++last;
        STU().Studnum = last;
        STU().Surname = "Student" + formatNumber(last, "n04");
        STU().Sex = "M";
        STU().Address = "Address No:" + formatNumber(last, "n04");
        Student().add();
    }
    setCursor(Cursor::Normal);
}
