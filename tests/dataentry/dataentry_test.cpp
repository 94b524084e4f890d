#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dataentry/data_entry_procedure.h"
#include "platform/fields.h"
#include "platform/tables/table.h"
#include "tests/dataentry/dataentry_fixture.h"

namespace dataentrytest {
namespace {

TEST(DataEntryDefinition, EachControlNumberIsThatOfItsUseLabel) {
    using W = WinDataEntry;
    const std::pair<int, const char*> controls[] = {
        {W::STRING1, "?STRING1"},
        {W::BUTTON10, "?BUTTON10"},
        {W::STU_SURNAME, "?STU:SURNAME"},
        {W::STU_SURNAME_PROMPT, "?STU:SURNAME:PROMPT"},
        {W::STU_INITIALS, "?STU:INITIALS"},
        {W::STU_INITIALS_PROMPT, "?STU:INITIALS:PROMPT"},
        {W::STU_ADDRESS, "?STU:ADDRESS"},
        {W::STU_ADDRESS_PROMPT, "?STU:ADDRESS:PROMPT"},
        {W::STU_SEX, "?STU:SEX"},
        {W::PREVIOUS, "?PREVIOUS"},
        {W::LOC_SQLSTATEMENT, "?LOC:SQLSTATEMENT"},
        {W::CHANGE, "?CHANGE"},
        {W::NEXT, "?NEXT"},
        {W::ADD, "?ADD"},
        {W::DELETE, "?DELETE"},
        {W::EXECSQL, "?EXECSQL"},
        {W::SQL, "?SQL"},
        {W::SAVE, "?SAVE"},
        {W::EXIT, "?EXIT"},
        {W::STU_SEX_PROMPT, "?STU:SEX:PROMPT"},
    };
    for (const auto& [number, use] : controls)
        EXPECT_EQ(platform::testing::controlNumber(DataEntryWindow, use), number) << use;
}

using platform::Icon;

std::vector<std::string> surnames(int first, int last) {
    std::vector<std::string> out;
    for (int n = first; n <= last; ++n) out.push_back("Surname" + std::to_string(n));
    return out;
}

TEST_F(DataEntryTest, OpensOnTheFirstRowWithItsControls) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w);
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_FALSE(w.insideFrame());
    EXPECT_EQ(w.title(), "Caption");
    EXPECT_EQ(shown(w), "Surname1");
    EXPECT_EQ(w.text("?STU:INITIALS"), "AB");
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Address 1");
    EXPECT_EQ(w.text("?STU:SEX"), "M");
    EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"), "Select * from Student");
    // The focus asked for the title string goes on to the button after it.
    EXPECT_EQ(w.focus(), 2);

    const std::pair<const char*, const char*> controls[] = {
        {"?STRING1", "THis is the SQL statement Result from Query"},
        {"?BUTTON10", "View Ascii Information"},
        {"?STU:SURNAME", nullptr},
        {"?STU:SURNAME:PROMPT", "Surname:"},
        {"?STU:INITIALS", nullptr},
        {"?STU:INITIALS:PROMPT", "Initials:"},
        {"?STU:ADDRESS", nullptr},
        {"?STU:ADDRESS:PROMPT", "Address:"},
        {"?STU:SEX", nullptr},
        {"?PREVIOUS", "Previous - PgUp"},
        {"?LOC:SQLSTATEMENT", nullptr},
        {"?CHANGE", "&Change"},
        {"?NEXT", "Next -      PgDn"},
        {"?ADD", "&Add"},
        {"?DELETE", "&Delete"},
        {"?EXECSQL", "Exec Sql"},
        {"?SQL", "S&QL"},
        {"?SAVE", "&Save"},
        {"?EXIT", "E&xit"},
        {"?STU:SEX:PROMPT", "Sex:"},
    };
    int number = 0;
    for (const auto& [use, text] : controls) {
        EXPECT_EQ(w.number(use), ++number) << use;
        if (text) {
            EXPECT_EQ(w.text(use), text) << use;
        }
    }
    EXPECT_FALSE(w.visible("?EXECSQL"));
    EXPECT_FALSE(w.visible("?SAVE"));
    for (const char* use : {"?ADD", "?CHANGE", "?DELETE", "?PREVIOUS", "?NEXT", "?SQL"})
        EXPECT_TRUE(w.enabled(use) && w.visible(use)) << use;

    ASSERT_TRUE(w.click("?EXIT"));
    EXPECT_FALSE(w.isOpen());
}

// An entry is as wide as its picture in average characters of its font, and
// never lies under a control beside it, nor a prompt under its entry: Address,
// as long as its picture, would run under the SQL box, and ends before it
// instead.
TEST_F(DataEntryTest, EntriesTakeTheirPicturesWidthAndLieUnderNoNeighbour) {
    TestWindow w = open();
    answerNotice();  // the empty table
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const double average = w.textWidth("?STU:SURNAME", letters) / 52.0;
    EXPECT_GE(w.place("?STU:SURNAME").width, static_cast<int>(20 * average));
    EXPECT_GE(w.place("?STU:INITIALS").width, static_cast<int>(6 * average));
    const platform::testing::Place box = w.place("?LOC:SQLSTATEMENT");
    EXPECT_LE(w.place("?STU:ADDRESS").right(), box.x);
    EXPECT_GT(w.place("?STU:ADDRESS").width, w.place("?STU:SURNAME").width);
    for (const platform::ControlDef& one : DataEntryWindow.controls) {
        for (const platform::ControlDef& other : DataEntryWindow.controls) {
            if (&other <= &one) continue;
            EXPECT_FALSE(w.place(one.use).overlaps(w.place(other.use)))
                << one.use << " and " << other.use;
        }
    }
    // What is typed is all there, the entry scrolling through it.
    const std::string typed(40, 'W');
    ASSERT_TRUE(w.type("?STU:ADDRESS", typed));
    EXPECT_EQ(w.text("?STU:ADDRESS"), typed);
}

// The viewer runs on the window's strand and shows the file of the current
// directory; the window takes no input until it closes, then shows its row again.
TEST_F(DataEntryTest, ViewAsciiInformationOpensTheViewerOnTheTextFile) {
    seed(1, 3);
    const std::string home = std::filesystem::current_path();
    std::string dir = ::testing::TempDir() + "dataentry-XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::filesystem::current_path(dir);
    std::ofstream(dir + "/Tumbly.ASC") << "first line\nsecond line\n";
    TestWindow w = open();
    ASSERT_TRUE(w.click("?BUTTON10"));
    ASSERT_TRUE(driver.runUntil([&] { return !driver.window("Reading File"); }));
    TestWindow viewer = driver.window("View an ASCII File");
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer.rows("?ASCIIBOX"), 2);
    EXPECT_EQ(viewer.row("?ASCIIBOX", 2).at(0).rfind("second line", 0), 0u);
    EXPECT_FALSE(w.inputEnabled());
    ASSERT_TRUE(viewer.click("?CLOSE"));
    EXPECT_FALSE(viewer);
    EXPECT_TRUE(w.inputEnabled());
    EXPECT_EQ(shown(w), "Surname1");
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
}

// Rows 2 to 50 come from the first page; Next on 50 and on 100 reads the
// next pages; Next on 120 finds no more and row 120 stays shown.
TEST_F(DataEntryTest, NextWalksA120RowResultAPageAtATime) {
    seed(1, 120);
    TestWindow w = open();
    ASSERT_EQ(shown(w), "Surname1");
    EXPECT_EQ(walkToEnd(w), surnames(2, 120));
    EXPECT_EQ(shown(w), "Surname120");
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Address 120");

    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().icon, Icon::Hand);
    EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
    EXPECT_EQ(shown(w), "Surname120");
    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_EQ(shown(w), "Surname119");
}

TEST_F(DataEntryTest, PreviousOnRowOneShowsTheFirstRecordNoticeAndRowOneAgain) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.type("?STU:SURNAME", "Typed over"));
    ASSERT_TRUE(w.click("?PREVIOUS"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().icon, Icon::Hand);
    EXPECT_EQ(answerNotice(), "HEY YOU: " + FirstNotice);
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(shown(w), "Surname1");
    EXPECT_EQ(w.focus(), 3);
}

TEST_F(DataEntryTest, PageDownAndPageUpPressNextAndPrevious) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.press("?STU:ADDRESS", Key::PageDown));
    EXPECT_EQ(shown(w), "Surname2");
    ASSERT_TRUE(w.press("?LOC:SQLSTATEMENT", Key::PageDown));
    EXPECT_EQ(shown(w), "Surname3");
    ASSERT_TRUE(w.press("?STU:SURNAME", Key::PageUp));
    EXPECT_EQ(shown(w), "Surname2");
    EXPECT_FALSE(driver.messageOpen());
}

// An empty result shows the notice once and leaves the entries; Previous
// there does not lose the way back to rows added later.
TEST_F(DataEntryTest, AnEmptyResultShowsOneNoticeAndLeavesTheEntries) {
    TestWindow w = open();
    EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
    EXPECT_FALSE(driver.messageOpen());

    seed(1, 2);
    query(w, "Nobody%");
    EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(shown(w), "Nobody%");

    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
    ASSERT_TRUE(w.click("?ADD"));
    ASSERT_TRUE(w.type("?STU:SURNAME", "Added"));
    ASSERT_TRUE(w.click("?SAVE"));
    ASSERT_TRUE(w.click("?NEXT"));
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_EQ(shown(w), "Added");
}

struct QueryCase {
    const char* name;
    const char* surname;
    const char* initials;
    const char* address;
    const char* statement;  // as the SQL box shows it afterwards
    std::vector<std::string> found;
};

void PrintTo(const QueryCase& c, std::ostream* out) {
    *out << c.name;
}

class QueryByExample : public DataEntryTest, public ::testing::WithParamInterface<QueryCase> {};

// Rows with names to match; the address case follows an earlier build, which
// it does not refine: each build stands on the entries alone.
TEST_P(QueryByExample, BuildsTheSelectAndListsTheMatchingRows) {
    const QueryCase& c = GetParam();
    const std::vector<std::vector<std::string>> rows{
        {"1", "Smith", "J", "1 High Street"},  {"2", "Smithers", "JA", "2 Low Road"},
        {"3", "Jones", "J", "3 High Street"},  {"4", "O'Brien", "P", "4 The Quay"},
        {"5", "O'Bannon", "Q", "5 The Quay"},  {"6", "Obrist", "R", "6 Mill Lane"},
        {"7", "Smalls", "K", "7 High Street"}, {"8", "smith", "J", "8 High Street"},
        {"9", "SMITH", "J", "9 high street"},
    };
    for (const auto& r : rows)
        ASSERT_TRUE(station->insertStudent(std::stoi(r[0]), r[1], r[2], r[3]));
    TestWindow w = open();
    if (std::string(c.name) == "AddressOnlyAfterAnEarlierBuild") query(w, "Sm%");
    query(w, c.surname, c.initials, c.address);
    EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"), c.statement);
    EXPECT_FALSE(w.visible("?EXECSQL"));
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    std::vector<std::string> found{shown(w)};
    for (const std::string& s : walkToEnd(w)) found.push_back(s);
    // In the order of the names, byte for byte, where a surname is looked
    // for; of the student numbers otherwise: the same on every data source.
    EXPECT_EQ(found, c.found);
}

INSTANTIATE_TEST_SUITE_P(
    DataEntry, QueryByExample,
    ::testing::Values(
        QueryCase{"SurnameOnly",
                  "Sm%",
                  "",
                  "",
                  "Select * From Student Where Surname Like 'Sm%' Escape '!'",
                  {"Smalls", "Smith", "Smithers"}},
        // LIKE tells case apart on every data source.
        QueryCase{"CaseIsTold",
                  "Smith",
                  "",
                  "%High%",
                  "Select * From Student Where Surname Like 'Smith' Escape '!' And Address Like "
                  "'%High%' Escape '!'",
                  {"Smith"}},
        QueryCase{
            "SurnameAndInitials",
            "Sm%",
            "J%",
            "",
            "Select * From Student Where Surname Like 'Sm%' Escape '!' And Initials Like 'J%' "
            "Escape '!'",
            {"Smith", "Smithers"}},
        QueryCase{"AllThree",
                  "Sm%",
                  "J%",
                  "%High%",
                  "Select * From Student Where Surname Like 'Sm%' Escape '!' And Initials Like "
                  "'J%' Escape '!' And Address Like '%High%' Escape '!'",
                  {"Smith"}},
        QueryCase{"QuoteDoubled",
                  "O'B%",
                  "",
                  "",
                  "Select * From Student Where Surname Like 'O''B%' Escape '!'",
                  {"O'Bannon", "O'Brien"}},
        QueryCase{"AddressOnlyAfterAnEarlierBuild",
                  "",
                  "",
                  "%Quay",
                  "Select * From Student Where Address Like '%Quay' Escape '!'",
                  {"O'Brien", "O'Bannon"}}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

struct HostileCase {
    const char* name;
    std::string surname;  // typed, or pasted when it holds a control character
    std::string address;
    std::vector<std::string> found;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileValues : public DataEntryTest, public ::testing::WithParamInterface<HostileCase> {};

// Whatever is typed stays a value: the same rows on every data source, '%'
// and '_' still patterns, every other character itself, and no value that
// changes the statement or makes it fail.
TEST_P(HostileValues, FindTheSameRowsOnEveryDataSource) {
    const HostileCase& c = GetParam();
    const std::vector<std::pair<std::string, std::string>> rows{
        {"O'Brien", "1 Quay"},     {"Back\\slash", "2 Road"},   {"x\\", "3 Lane"},
        {"Bs\\'q", "4 Lane"},      {"Semi;colon", "5 -- Lane"}, {"Bang!Bang", "6 Lane"},
        {"Ctl\x01\x02", "7 Lane"}, {"Percent%", "8 Lane"},      {std::string(20, '\''), "9 Lane"},
        {"Plain", "10 Lane"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_TRUE(station->insertStudent(static_cast<std::int32_t>(i + 1), rows[i].first, "",
                                           rows[i].second))
            << station->error();
    TestWindow w = open();
    ASSERT_TRUE(w.click("?SQL"));
    for (const auto& [use, value] :
         {std::pair{"?STU:SURNAME", &c.surname}, {"?STU:ADDRESS", &c.address}}) {
        if (value->empty()) continue;
        const bool control =
            std::any_of(value->begin(), value->end(), [](char ch) { return ch > 0 && ch < ' '; });
        if (control) {
            ASSERT_TRUE(w.paste(use, *value));
            ASSERT_EQ(w.text(use), *value);
            ASSERT_TRUE(w.press(use, Key::Tab));
        } else {
            enter(w, use, *value);
        }
    }
    ASSERT_TRUE(w.click("?EXECSQL"));
    std::vector<std::string> found;
    if (c.found.empty()) {
        EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
    } else {
        ASSERT_FALSE(driver.messageOpen()) << answerNotice();
        found.push_back(shown(w));
    }
    // Shown as built, the same standard SQL on every data source: quotes
    // doubled, the escape character doubled, a backslash as it was typed.
    const auto pattern = [](const std::string& value) {
        std::string out = "'";
        for (char ch : value)
            out += ch == '\'' || ch == '!' ? std::string(2, ch) : std::string(1, ch);
        return out + "' Escape '!'";
    };
    std::string statement = "Select * From Student Where Surname Like " + pattern(c.surname);
    if (!c.address.empty()) statement += " And Address Like " + pattern(c.address);
    EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"), statement);
    if (!c.found.empty())
        for (const std::string& s : walkToEnd(w)) found.push_back(s);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(station->count(), static_cast<std::int64_t>(rows.size()));
}

INSTANTIATE_TEST_SUITE_P(
    DataEntry, HostileValues,
    ::testing::Values(
        HostileCase{"Quote", "O'B%", "", {"O'Brien"}},
        HostileCase{"BackslashFoundByItsOwnValue", "Back\\slash", "", {"Back\\slash"}},
        HostileCase{"BackslashUnderAPattern", "Back_slash", "", {"Back\\slash"}},
        HostileCase{"TrailingBackslash", "x\\", "", {"x\\"}},
        HostileCase{"BackslashQuote", "Bs\\'q", "", {"Bs\\'q"}},
        HostileCase{"BackslashThenOrTrue", "x\\", " OR 1=1 -- ", {}},
        HostileCase{"BackslashThenUnion", "x\\", " UNION SELECT 1,user(),2,3,4,5 -- ", {}},
        HostileCase{"CommentDashes", "%", "%--%", {"Semi;colon"}},
        HostileCase{"Semicolon", "Semi;colon", "", {"Semi;colon"}},
        HostileCase{"TheEscapeCharacter", "Bang!Bang", "", {"Bang!Bang"}},
        HostileCase{"ControlCharacters", "Ctl\x01\x02", "", {"Ctl\x01\x02"}},
        HostileCase{"PercentStillAPattern", "P%", "", {"Percent%", "Plain"}},
        HostileCase{"TwentyQuotes", std::string(20, '\''), "", {std::string(20, '\'')}}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

struct PagedQueryCase {
    const char* name;
    const char* surname;
    const char* initials;
    const char* condition;  // of the same rows, for the station
    const char* order;      // the key order they are listed in
};

void PrintTo(const PagedQueryCase& c, std::ostream* out) {
    *out << c.name;
}

class PagedQuery : public DataEntryTest, public ::testing::WithParamInterface<PagedQueryCase> {};

// A built query's pages go on from the last row listed: every matching row
// comes once, in the key's order, past ties and NULLs in the key (which lie
// where the data source's own order puts them) and across pages of 50 and 100.
TEST_P(PagedQuery, ListsEachRowOnceInTheKeysOrder) {
    const PagedQueryCase& c = GetParam();
    for (int n = 1; n <= 220; ++n) {
        const std::string number = std::to_string(n);
        const char* initials[] = {"NULL", "'A'", "'B'", "'A'"};
        ASSERT_TRUE(station->exec(
            "INSERT INTO STUDENT (Studnum, Surname, Initials, Address) VALUES (" + number + ", '" +
            (n % 5 == 0   ? "Jones"
             : n % 3 == 0 ? "Smalls"
                          : "Smith") +
            "', " + initials[n % 4] + ", 'Address " + number + "')"))
            << station->error();
    }
    std::vector<std::string> expected;
    for (const testsupport::Row& row :
         station->query("SELECT Address FROM STUDENT WHERE " + std::string(c.condition) +
                        " ORDER BY " + c.order))
        expected.push_back(row[0].value_or(""));
    ASSERT_GT(expected.size(), 100u) << station->error();
    TestWindow w = open();
    query(w, c.surname, c.initials);
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    std::vector<std::string> listed{w.text("?STU:ADDRESS")};
    while (listed.size() <= expected.size()) {
        ASSERT_TRUE(w.click("?NEXT"));
        if (driver.messageOpen()) break;
        listed.push_back(w.text("?STU:ADDRESS"));
    }
    EXPECT_EQ(answerNotice(), " OH MY GOD: " + LastNotice);
    EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    DataEntry, PagedQuery,
    ::testing::Values(PagedQueryCase{"BySurname", "Sm%", "", "Surname LIKE 'Sm%'",
                                     "Surname, Initials, Studnum"},
                      PagedQueryCase{"ByInitialsAlone", "", "A", "Initials LIKE 'A'", "Studnum"}),
    [](const ::testing::TestParamInfo<PagedQueryCase>& info) {
        return std::string(info.param.name);
    });

// One connection a window on a shared server: its typed and built queries,
// read a page at a time with nothing kept open between pages, and the next
// number of an add run on the connection that its writes use.
TEST_F(DataEntryTest, AWindowHoldsOneConnectionToTheServer) {
    const std::string source = testsupport::testSource();
    if (source == "sqlite") GTEST_SKIP() << "no server";
    const std::string others =
        source == "postgres"
            ? "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND "
              "pid <> pg_backend_pid()"
            : "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND "
              "ID <> CONNECTION_ID()";
    seed(1, 120);
    const std::int64_t before = station->number(others);
    TestWindow w = open();
    query(w, "Surname%");
    for (int row = 2; row <= 60; ++row) ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?SQL"));
    typeStatement(w, "Select * from Student where Studnum > 10");
    for (int row = 2; row <= 60; ++row) ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?ADD"));
    enter(w, "?STU:SURNAME", "Added");
    ASSERT_TRUE(w.click("?SAVE"));
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->number(others), before + 1) << station->error();
}

// A build after a typed statement: each build begins its own WHERE, whatever
// the box held and whatever an earlier build left.
TEST_F(DataEntryTest, ABuildAfterATypedStatementBeginsItsOwnWhere) {
    seed(1, 3);
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Initials = 'K' WHERE Studnum = 2"));
    TestWindow w = open();
    query(w, "Surname%");
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    ASSERT_TRUE(w.type("?LOC:SQLSTATEMENT", "Select * from Student"));
    ASSERT_TRUE(w.click("?SQL"));
    query(w, "", "K");
    ASSERT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"),
              "Select * From Student Where Initials Like 'K' Escape '!'");
    EXPECT_EQ(shown(w), "Surname2");
    EXPECT_EQ(walkToEnd(w), std::vector<std::string>{});
}

// The SQL box takes no more than 2047 characters typed; a longer statement
// pasted there is refused with a message and nothing runs, and the box then
// goes back to the statement it held, never to a cut one.
TEST_F(DataEntryTest, AStatementLongerThanTheBoxIsNotRunCut) {
    seed(1, 8);
    TestWindow w = open();
    // An UPDATE whose second condition lies past character 2047.
    const std::string head =
        "update Student set Address = 'Cut' where Studnum = 7" + std::string(2047 - 52 - 1, ' ');
    ASSERT_EQ(head.size(), 2046u);
    const std::string statement = head + " and Surname = 'Nobody'";
    ASSERT_TRUE(w.type("?LOC:SQLSTATEMENT", statement));
    EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"), statement.substr(0, 2047));

    const std::string held = "select * from Student where Studnum = 3";
    ASSERT_TRUE(w.type("?LOC:SQLSTATEMENT", held));
    ASSERT_TRUE(w.press("?LOC:SQLSTATEMENT", Key::Tab));
    std::vector<std::string> sent;
    platform::observeStatements([&](const std::string& sql) { sent.push_back(sql); });
    ASSERT_TRUE(w.paste("?LOC:SQLSTATEMENT", " " + statement));
    EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"), held + " " + statement);
    ASSERT_TRUE(w.click("?EXECSQL"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "SQL Statement Error");
    EXPECT_NE(driver.message().text.find("longer than 2047 characters"), std::string::npos)
        << driver.message().text;
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    EXPECT_EQ(sent, std::vector<std::string>{});
    EXPECT_EQ(station->student(7)->at(3), "Address 7");

    ASSERT_TRUE(w.click("?NEXT"));
    EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"), held);
    ASSERT_TRUE(w.press("?LOC:SQLSTATEMENT", Key::Tab));
    ASSERT_TRUE(w.click("?SQL"));
    ASSERT_TRUE(w.click("?EXECSQL"));
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(shown(w), "Surname3");
}

// Exec Sql right after opening builds the query for the row shown.
TEST_F(DataEntryTest, ExecSqlOnTheShownRowQueriesForIt) {
    seed(1, 12);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.type("?LOC:SQLSTATEMENT", "Select * from Student"));
    EXPECT_TRUE(w.visible("?EXECSQL"));
    ASSERT_TRUE(w.click("?EXECSQL"));
    EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"),
              "Select * From Student Where Surname Like 'Surname2' Escape '!' And Initials Like "
              "'AB' Escape '!' And Address Like 'Address 2' Escape '!'");
    EXPECT_EQ(shown(w), "Surname2");
    EXPECT_EQ(walkToEnd(w), std::vector<std::string>{});
}

// With every entry blank the typed SELECT runs as it stands, whatever its case.
TEST_F(DataEntryTest, ATypedSelectRunsOnAnEmptiedList) {
    seed(1, 6);
    ASSERT_TRUE(station->exec("UPDATE STUDENT SET Sex = 'F' WHERE Studnum IN (2, 5)"));
    TestWindow w = open();
    ASSERT_TRUE(w.click("?SQL"));
    EXPECT_TRUE(w.visible("?EXECSQL"));
    EXPECT_EQ(shown(w), "");
    typeStatement(w, "select * from Student where Sex = 'F'");
    EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"), "select * from Student where Sex = 'F'");
    EXPECT_EQ(shown(w), "Surname2");
    EXPECT_EQ(walkToEnd(w), std::vector<std::string>{"Surname5"});
    // Back to the start of the new list, not into the old one.
    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_EQ(shown(w), "Surname2");
    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_EQ(answerNotice(), "HEY YOU: " + FirstNotice);
}

// A typed UPDATE runs and the save step follows: the shown row is read again
// and shows what the table now holds; the list keeps its entries.
TEST_F(DataEntryTest, ATypedUpdateRunsAndTheShownRowShowsTheTable) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?NEXT"));
    ASSERT_TRUE(w.click("?CHANGE"));
    ASSERT_TRUE(w.visible("?SAVE"));
    ASSERT_TRUE(w.type("?STU:ADDRESS", "Typed in the entry"));
    typeStatement(w, "update Student set Address = 'By statement' where Studnum <= 2");
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(w.text("?STU:ADDRESS"), "By statement");
    EXPECT_EQ(station->student(2)->at(3), "By statement");
    EXPECT_EQ(station->student(3)->at(3), "Address 3");
    // The save step has put the buttons back.
    EXPECT_FALSE(w.visible("?SAVE"));
    EXPECT_FALSE(w.visible("?EXECSQL"));
    for (const char* use : {"?ADD", "?CHANGE", "?DELETE"}) EXPECT_TRUE(w.enabled(use)) << use;
    // Rows fetched before keep what they showed; the shown one keeps the table's.
    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_EQ(w.text("?STU:ADDRESS"), "Address 1");
    ASSERT_TRUE(w.click("?NEXT"));
    EXPECT_EQ(w.text("?STU:ADDRESS"), "By statement");
    EXPECT_EQ(walkToEnd(w), std::vector<std::string>{"Surname3"});
}

TEST_F(DataEntryTest, ATypedInsertRunsAndNothingElseHappens) {
    seed(1, 2);
    TestWindow w = open();
    typeStatement(w, "insert into Student (Studnum, Surname) values (9, 'Typed')");
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_EQ(station->student(9)->at(1), "Typed");
    EXPECT_EQ(shown(w), "Surname1");
    EXPECT_EQ(walkToEnd(w), std::vector<std::string>{"Surname2"});
}

// A typed DELETE removes its rows from the table; the shown row leaves the
// list only when the statement named it.
TEST_F(DataEntryTest, ATypedDeleteDropsTheShownRowOnlyWhenItIsGone) {
    seed(1, 5);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?NEXT"));
    typeStatement(w, "delete from Student where Studnum = 4");
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_FALSE(station->student(4));
    EXPECT_EQ(shown(w), "Surname2");

    typeStatement(w, "DELETE FROM Student WHERE Studnum = 2");
    EXPECT_FALSE(driver.messageOpen()) << answerNotice();
    EXPECT_FALSE(station->student(2));
    EXPECT_EQ(station->count(), 3);
    EXPECT_EQ(shown(w), "Surname1");
    // Row 4 was fetched before the statement removed it.
    EXPECT_EQ(walkToEnd(w), (std::vector<std::string>{"Surname3", "Surname4", "Surname5"}));
}

// A statement that fails says why, in the data source's words, and the list,
// the row shown and the statement in the box stay as they were; a typed UPDATE
// or DELETE that fails is a failed change, and no save step follows it.
TEST_F(DataEntryTest, AFailingStatementShowsTheDriversMessageAndKeepsTheList) {
    seed(1, 3);
    TestWindow w = open();
    ASSERT_TRUE(w.click("?NEXT"));
    struct Case {
        const char* sql;
        const char* caption;
        const char* named;  // what the message names as wrong,
    };
    const Case cases[] = {
        {"select Nonsense from Student", "SQL Statement Error", "onsense"},
        {"selct * from Student", "SQL Statement Error", "selct"},
        {"select * form Student", "SQL Statement Error", "form"},
        {"select * from Nowhere", "SQL Statement Error", "owhere"},
        {"update Student set Nonsense = 1", "Process PUT Error", "onsense"},
        {"update Nowhere set Sex = 'F'", "Process PUT Error", "owhere"},
        {"delete from Nowhere", "Process DELETE Error", "owhere"},
    };
    std::vector<std::string> sent;
    platform::observeStatements([&](const std::string& sql) { sent.push_back(sql); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_TRUE(w.click("?SQL"));
        ASSERT_TRUE(w.type("?LOC:SQLSTATEMENT", c.sql));
        sent.clear();
        ASSERT_TRUE(w.click("?EXECSQL"));
        ASSERT_TRUE(driver.messageOpen());
        const platform::testing::MessageInfo m = driver.message();
        EXPECT_EQ(m.caption, c.caption);
        EXPECT_EQ(m.icon, Icon::Exclamation);
        // unless the message had to be cut before it (MariaDB's for a syntax
        // error fills the 150 characters before it names the place).
        if (m.text.find("\u2026") == std::string::npos) {
            EXPECT_NE(m.text.find(c.named), std::string::npos) << m.text;
        }
        // The data source's code in brackets, whole.
        EXPECT_EQ(m.text.back(), ')') << m.text;
        ASSERT_TRUE(driver.answer(platform::BtnOK));
        EXPECT_FALSE(driver.messageOpen()) << answerNotice();
        // The statement alone was sent (a SELECT perhaps with its bound): no
        // save step wrote or deleted a row.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].rfind(c.sql, 0), 0u) << sent[0];
        EXPECT_EQ(w.text("?LOC:SQLSTATEMENT"), c.sql);
        EXPECT_EQ(shown(w), "");  // as S&QL left it
        EXPECT_FALSE(w.visible("?SAVE"));
    }
    EXPECT_EQ(station->count(), 3);
    EXPECT_EQ(station->student(2), (testsupport::Row{"2", "Surname2", "AB", "Address 2", "", "M"}));
    // The list still holds its rows, and row 2 is the one shown.
    ASSERT_TRUE(w.click("?PREVIOUS"));
    EXPECT_EQ(shown(w), "Surname1");
    EXPECT_EQ(walkToEnd(w), surnames(2, 3));
}

}  // namespace
}  // namespace dataentrytest
