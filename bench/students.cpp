#include "bench/students.h"

#include <stdexcept>

#include "bench/child_runs.h"
#include "bench/raw_odbc.h"
#include "data/student.h"
#include "platform/errors.h"
#include "tests/support/test_support.h"

namespace benchstudents {

void useStudents(const std::string& source, int rows) {
    const std::string size = std::to_string(rows);
    const bool sqlite = source == "sqlite";
    // A folder per source too, for its ODBC set-up: processes on the other
    // sources at the same size run beside this one and write theirs.
    testsupport::useBenchDataSources(
        benchruns::benchDirectory(sqlite ? "students-" + size : source + "-students-" + size),
        {{"Sample", sqlite ? "" : "students_sample_" + size, "", source}});
    rawodbc::Connection raw("Sample");
    // Fails where there is no table yet, which is made below.
    raw.exec("DELETE FROM STUDENT WHERE Studnum > " + size);
    if (raw.number("SELECT COUNT(*) FROM STUDENT") == rows &&
        raw.number("SELECT MAX(Studnum) FROM STUDENT") == rows)
        return;
    raw.exec("DROP TABLE IF EXISTS STUDENT");
    Student().create();
    if (platform::errorCode() != platform::NoError)
        throw std::runtime_error("cannot create STUDENT on " + source);
    Student().close();
    raw.fill("STUDENT", rows);
}

std::string sizeName(int rows) {
    const std::string digits = std::to_string(rows / 1000);
    std::string name;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) name += ',';
        name += digits[i];
    }
    return name + "k";
}

void removeAdded(int rows) {
    if (!rawodbc::Connection("Sample").exec("DELETE FROM STUDENT WHERE Studnum > " +
                                            std::to_string(rows)))
        throw std::runtime_error("cannot remove the rows added");
}

}  // namespace benchstudents
