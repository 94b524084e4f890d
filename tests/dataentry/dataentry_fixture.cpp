/*
 * Plays the user of the data entry window for the tests, while a separate station fills and reads
 * the table behind it. Rows are normally seeded before the window opens, since it lists what it
 * finds then. The helpers assert on their own, and a failed ASSERT leaves only the helper, so the
 * calling test runs on.
 */
#include "tests/dataentry/dataentry_fixture.h"

#include "data/student.h"
#include "dataentry/win_data_entry.h"
#include "platform/tables/table.h"

namespace dataentrytest {

void DataEntryTest::SetUp() {
    STUDENTS_USE_TEST_DATA_SOURCE();
    Student().create();
    ASSERT_EQ(platform::errorCode(), platform::NoError);
    station.emplace();
}

void DataEntryTest::TearDown() {
    // Observers capture locals of the test by reference, and a failed ASSERT can skip the test's
    // own reset.
    platform::observeStatements(nullptr);
}

void DataEntryTest::seed(int first, int last) {
    for (int n = first; n <= last; ++n) {
        const std::string s = std::to_string(n);
        ASSERT_TRUE(station->insertStudent(n, "Surname" + s, "AB", "Address " + s, "", "M"))
            << station->error();
    }
}

TestWindow DataEntryTest::open() {
    driver.startStrand(Win_DataEntry);
    return driver.window(Caption);
}

std::string DataEntryTest::shown(const TestWindow& w) {
    return w.text("?STU:SURNAME");
}

std::string DataEntryTest::answerNotice() {
    if (!driver.messageOpen()) return {};
    // Taken before the answer, which closes the message.
    const platform::testing::MessageInfo m = driver.message();
    EXPECT_TRUE(driver.answer(platform::BtnOK));
    return m.caption + ": " + m.text;
}

std::vector<std::string> DataEntryTest::walkToEnd(TestWindow& w) {
    std::vector<std::string> surnames;
    for (int i = 0; i < 100000 && !driver.messageOpen(); ++i) {
        if (!w.click("?NEXT")) {
            ADD_FAILURE() << "Next could not be clicked after " << surnames.size() << " rows";
            break;
        }
        // The click that raises the notice adds no surname: from row 1 of 3 the result is
        // Surname2, Surname3.
        if (!driver.messageOpen()) surnames.push_back(shown(w));
    }
    EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
    return surnames;
}

void DataEntryTest::query(TestWindow& w, const std::string& surname, const std::string& initials,
                          const std::string& address) {
    ASSERT_TRUE(w.click("?SQL"));
    const std::pair<const char*, const std::string&> entries[] = {
        {"?STU:SURNAME", surname}, {"?STU:INITIALS", initials}, {"?STU:ADDRESS", address}};
    for (const auto& [use, value] : entries) {
        if (!value.empty()) enter(w, use, value);
    }
    ASSERT_TRUE(w.click("?EXECSQL"));
}

void DataEntryTest::enter(TestWindow& w, const std::string& use, const std::string& text) {
    ASSERT_TRUE(w.type(use, text)) << use;
    ASSERT_TRUE(w.press(use, Key::Tab)) << use;
}

// A typed Select runs as it stands only with the entries blank, so click ?SQL first when a row is
// shown.
void DataEntryTest::typeStatement(TestWindow& w, const std::string& sql) {
    ASSERT_TRUE(w.type("?LOC:SQLSTATEMENT", sql));
    ASSERT_TRUE(w.click("?EXECSQL"));
}

}  // namespace dataentrytest
