/*
 * Prints listings from the viewer into PDF files and reads them back with the command line tools
 * pdfinfo and pdftotext. A test writes the file to view, starts the viewer and clicks its print
 * button; driver.printTo() has to name the target before that click. The PDF then becomes words
 * with positions, which linesByPage() reduces to line numbers page by page. A tool that fails or
 * is absent yields empty output, seen as no words or no pages.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/windows/window.h"
#include "tests/viewer/viewer_fixture.h"

namespace viewertest {
namespace {

struct Word {
    int page = 0;         // from 1
    double x = 0, y = 0;  // top left, in points from the page's top left corner
    std::string text;
};

// What the shell command writes to its standard output, read to the end. The exit status is
// dropped, and a command that cannot be started gives an empty string.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The words of a PDF as pdftotext places them.
std::vector<Word> words(const std::string& pdf) {
    // The quotes hold a path with blanks together, as the saved "Listing ..." has; the path itself
    // must contain no single quote.
    const std::string html = output("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    // One pattern for both tags keeps them in document order, so a word belongs to the page tag
    // met last. A page tag leaves group 1 unmatched, which tells the two apart. Entities in the
    // text stay undecoded.
    static const std::regex tag(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[^"]*" yMax="[^"]*">([^<]*)</word>)re");
    std::vector<Word> out;
    int page = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
        if (!(*it)[1].matched) {
            ++page;
            continue;
        }
        out.push_back({page, std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    }
    return out;
}

// 0 when pdfinfo reports no page count, as for a file that does not exist.
int pages(const std::string& pdf) {
    const std::string info = output("pdfinfo '" + pdf + "' 2>/dev/null");
    std::smatch m;
    return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : 0;
}

constexpr double PointsPerInch = 72;

class PrintTest : public ViewerTest {
protected:
    std::string pdf(const std::string& name) const { return dir + "/" + name; }

    // "Line 1" ... "Line n"
    void writeNumberedLines(int n) const {
        std::vector<std::string> file;
        for (int i = 1; i <= n; ++i) file.push_back("Line " + std::to_string(i));
        writeLines(file);
    }

    // The numbers of the lines printed on each page, in the order they stand.
    static std::vector<std::vector<int>> linesByPage(const std::string& file) {
        // Expects a file from writeNumberedLines(): a word other than "Line" has to be a number,
        // or stoi throws.
        std::vector<std::vector<int>> out;
        for (const Word& w : words(file)) {
            if (w.text == "Line") continue;
            out.resize(std::max<std::size_t>(out.size(), w.page));
            out[w.page - 1].push_back(std::stoi(w.text));
        }
        return out;
    }
};

// Both ends are included: numbers(36, 40) gives five numbers.
std::vector<int> numbers(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
}

TEST_F(PrintTest, ThirtyFiveLinesAPageInFileOrder) {
    // 70 lines fill two pages exactly and must not start a third; 71 put a single line on it.
    const struct {
        int lines;
        std::vector<std::vector<int>> pages;
    } cases[] = {
        {70, {numbers(1, 35), numbers(36, 70)}},
        {71, {numbers(1, 35), numbers(36, 70), {71}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        writeNumberedLines(c.lines);
        const std::string file = pdf(std::to_string(c.lines) + ".pdf");
        driver.printTo(file);
        TestWindow w = startLoaded();
        ASSERT_TRUE(w.click("?ASCIIPRINT"));
        EXPECT_FALSE(driver.messageOpen());
        // Counted apart from the lines, since a blank last page would be missing from
        // linesByPage().
        EXPECT_EQ(pages(file), static_cast<int>(c.pages.size()));
        EXPECT_EQ(linesByPage(file), c.pages);
        ASSERT_TRUE(w.click("?CLOSE"));
    }
}

// The print queue names the job after the file it lists.
TEST_F(PrintTest, TheJobIsNamedAfterTheFile) {
    writeNumberedLines(3);
    driver.printTo(pdf("named.pdf"));
    TestWindow w = startLoaded();
    ASSERT_TRUE(w.click("?ASCIIPRINT"));
    const std::string info = output("pdfinfo '" + pdf("named.pdf") + "' 2>/dev/null");
    std::smatch title;
    // The dot does not match a line end, so the group holds the title line alone.
    ASSERT_TRUE(std::regex_search(info, title, std::regex(R"(Title:\s+(.*))"))) << info;
    EXPECT_EQ(title[1].str(), "Tumbly.ASC");
}

TEST_F(PrintTest, LinesStandWhereTheBodyAndTheBandPutThem) {
    writeLines({"First line", "", "Third line", "   indented"});
    driver.printTo(pdf("listing.pdf"));
    TestWindow w = startLoaded();
    ASSERT_TRUE(w.click("?ASCIIPRINT"));
    const std::vector<Word> all = words(pdf("listing.pdf"));
    // First, line, Third, line, indented: the blank line adds no word, so the lines begin at words
    // 0, 2 and 4.
    ASSERT_EQ(all.size(), 5u);
    const Word& first = all[0];
    const Word& third = all[2];
    const Word& indented = all[4];
    EXPECT_EQ(first.text, "First");
    EXPECT_EQ(third.text, "Third");
    // 1.104 inches are 79.488 points from the left edge, and 2.5 inches are 180 from the top.
    EXPECT_NEAR(first.x, 1.104 * PointsPerInch, 0.05);
    EXPECT_NEAR(first.y, 2.5 * PointsPerInch, 0.05);
    // The blank line keeps its band: two bands of 167 thousandths further down.
    EXPECT_NEAR(third.y - first.y, 2 * 0.167 * PointsPerInch, 0.05);
    EXPECT_NEAR(third.x, first.x, 0.05);
    // Three bands down, 36.072 points: the blank line counts here too.
    EXPECT_NEAR(indented.y - first.y, 3 * 0.167 * PointsPerInch, 0.05);
    // Only that the leading blanks take up room is checked, as their width depends on the font.
    EXPECT_GT(indented.x, first.x + 1);
}

TEST_F(PrintTest, AnEmptyListPrintsNothing) {
    driver.printTo(pdf("empty.pdf"));
    // No file was written, so the viewer opens with a message and an empty list.
    TestWindow w = start();
    ASSERT_TRUE(driver.answer(platform::BtnOK));  // the missing file
    ASSERT_TRUE(w.click("?ASCIIPRINT"));
    EXPECT_FALSE(driver.messageOpen());
    EXPECT_FALSE(std::filesystem::exists(pdf("empty.pdf")));
}

TEST_F(PrintTest, PrintingTwiceGivesTheSameListingAndLeavesTheHighlight) {
    writeNumberedLines(40);
    TestWindow w = startLoaded();
    ASSERT_TRUE(w.clickRow(List, 5));
    for (const char* name : {"one.pdf", "two.pdf"}) {
        // A target for each round, so that the second listing can be compared with the first;
        // lines left over from the first print would make it longer.
        driver.printTo(pdf(name));
        ASSERT_TRUE(w.click("?ASCIIPRINT"));
    }
    EXPECT_EQ(linesByPage(pdf("one.pdf")),
              (std::vector<std::vector<int>>{numbers(1, 35), numbers(36, 40)}));
    EXPECT_EQ(linesByPage(pdf("two.pdf")), linesByPage(pdf("one.pdf")));
    EXPECT_EQ(w.highlighted(List), 5);
}

// With nowhere to print, the listing goes to the documents folder and the user is told.
TEST_F(PrintTest, WithoutAPrinterTheListingIsSavedInTheDocumentsFolder) {
    writeNumberedLines(3);
    // The destructor puts HOME back even when an ASSERT leaves the test early; the environment is
    // shared by the whole process.
    struct KeepHome {
        std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
        ~KeepHome() { setenv("HOME", home.c_str(), 1); }
    } keepHome;
    setenv("HOME", dir.c_str(), 1);
    // Without it, the XDG default is .config under HOME, so the settings of the user running the
    // test cannot name another documents folder.
    unsetenv("XDG_CONFIG_HOME");
    driver.printTo("");
    TestWindow w = startLoaded();
    ASSERT_TRUE(w.click("?ASCIIPRINT"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(driver.message().caption, "Print");
    // Copied, because the second listing's message is compared with it below.
    const std::string text = driver.message().text;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        text, m,
        std::regex("No printer is set up: the listing was saved as (.*/Listing .*\\.pdf)\\.")))
        << text;
    const std::string saved = m[1];
    // rfind() from position 0 matches only at the start: the path must begin with this folder.
    EXPECT_EQ(saved.rfind(dir + "/Documents/", 0), 0u) << saved;
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    EXPECT_EQ(linesByPage(saved), (std::vector<std::vector<int>>{{1, 2, 3}}));

    // A second listing does not overwrite the first.
    ASSERT_TRUE(w.click("?ASCIIPRINT"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_NE(driver.message().text, text);
    ASSERT_TRUE(driver.answer(platform::BtnOK));
    EXPECT_TRUE(std::filesystem::exists(saved));

    // A documents folder that cannot be made: the user hears that too.
    setenv("HOME", "/proc/self/nowhere", 1);
    // Not even root can create a directory under /proc, so the save fails whoever runs the test.
    ASSERT_TRUE(w.click("?ASCIIPRINT"));
    ASSERT_TRUE(driver.messageOpen());
    EXPECT_EQ(
        driver.message().text.rfind("The listing could not be saved as /proc/self/nowhere/", 0), 0u)
        << driver.message().text;
    ASSERT_TRUE(driver.answer(platform::BtnOK));
}

}  // namespace
}  // namespace viewertest
