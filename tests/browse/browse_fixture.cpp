/*
 * Sets up the student table for the browse tests and reads back what a browse shows. SetUp creates
 * the table before it connects the station, and seed then inserts rows through that station.
 * openBrowse runs Brw_Students on a strand of its own, which records the open counts in a
 * BrowseRun, and returns the window once the driver is idle.
 */
#include "tests/browse/browse_fixture.h"

#include "browse/brw_students.h"
#include "data/ensure_open.h"
#include "data/student.h"
#include "procedure/globals.h"

namespace browsetest {

void BrowseTest::SetUp() {
    STUDENTS_USE_TEST_DATA_SOURCE();
    Student().create();
    ASSERT_EQ(platform::errorCode(), platform::NoError);
    station.emplace();
}

void BrowseTest::seed(int first, int last, int step) {
    for (int n = first; n <= last; n += step) {
        const std::string s = std::to_string(n);
        ASSERT_TRUE(station->insertStudent(n, "Surname" + s, "AB", "Address " + s, "", "M"))
            << station->error();
    }
}

TestWindow BrowseTest::openBrowse(BrowseRun& run, bool alreadyOpen) {
    // The strand keeps a reference to run and writes to it after the window closes, so run must
    // outlive the strand.
    driver.startStrand([&run, alreadyOpen] {
        if (alreadyOpen) {
            EnsureOpen(Student(), 1);
            ++StudentOpenCount();
        }
        // Taken after the optional open above, so that a table already in use is part of the
        // expected count.
        run.countBefore = StudentOpenCount();
        Brw_Students();
        run.countAfter = StudentOpenCount();
        run.tableOpenAfter = Student().isOpen();
        run.ended = true;
    });
    driver.runUntilIdle();
    return driver.window(BrowseCaption);
}

TestWindow BrowseTest::openBrowse() {
    // Each record is allocated on its own, so its address holds when the vector grows while
    // earlier strands still refer to theirs.
    runs.push_back(std::make_unique<BrowseRun>());
    return openBrowse(*runs.back());
}

std::vector<int> BrowseTest::page(const TestWindow& w) const {
    std::vector<int> numbers;
    for (int i = 1; i <= w.rows(List); ++i) numbers.push_back(std::stoi(w.row(List, i).at(0)));
    return numbers;
}

int BrowseTest::highlightedNumber(const TestWindow& w) const {
    const int row = w.highlighted(List);
    return row > 0 ? std::stoi(w.row(List, row).at(0)) : 0;
}

std::string BrowseTest::surnameOf(std::int32_t studnum) {
    const auto row = station->student(studnum);
    return row && (*row)[1] ? *(*row)[1] : "<none>";
}

std::vector<int> range(int first, int last, int step) {
    std::vector<int> numbers;
    for (int n = first; n <= last; n += step) numbers.push_back(n);
    return numbers;
}

}  // namespace browsetest
