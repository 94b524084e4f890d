// The one UTF-8 decoding, as each service meets it: the capacity of a field,
// a line of a text file, the text sent to a driver and the check before it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/errors.h"
#include "platform/fields.h"
#include "platform/tables/dialect.h"
#include "platform/tables/odbc_api.h"
#include "platform/textfiles/textfile.h"

using namespace platform;

namespace {

const std::string Replacement = "\xEF\xBF\xBD";

// The line a text file of these bytes reads as.
std::string lineOf(const std::string& bytes) {
    std::string dir = ::testing::TempDir() + "utf8-XXXXXX";
    if (!mkdtemp(dir.data())) return "no directory";
    const std::string path = dir + "/t.txt";
    std::ofstream(path, std::ios::binary) << bytes;
    Text<80> name(path);
    TextFile file(name);
    file.open();
    file.next();
    const std::string line = errorCode() == NoError ? file.Line.str() : "read error";
    file.close();
    std::filesystem::remove_all(dir);
    return line;
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// The classic malformed sequences: not one of them is a character, and every
// byte of each stands for one unknown character, on every path alike.
TEST(Utf8, MalformedSequencesAreNoTextOnAnyPath) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"overlong NUL in two bytes", "\xC0\x80"},
        {"overlong two-byte form", "\xC1\xBF"},
        {"overlong slash in three bytes", "\xE0\x80\xAF"},
        {"overlong NUL in three bytes", "\xE0\x80\x80"},
        {"longest overlong three-byte form", "\xE0\x9F\xBF"},
        {"overlong slash in four bytes", "\xF0\x80\x80\xAF"},
        {"longest overlong four-byte form", "\xF0\x8F\xBF\xBF"},
        {"first surrogate", "\xED\xA0\x80"},
        {"last surrogate", "\xED\xBF\xBF"},
        {"surrogate pair, each encoded", "\xED\xA0\x80\xED\xB0\x80"},
        {"U+110000", "\xF4\x90\x80\x80"},
        {"lead F5", "\xF5\x80\x80\x80"},
        {"five-byte form", "\xF8\x88\x80\x80\x80"},
        {"six-byte form", "\xFC\x84\x80\x80\x80\x80"},
        {"byte FE", "\xFE"},
        {"byte FF", "\xFF"},
        {"lone continuation 80", "\x80"},
        {"lone continuation BF", "\xBF"},
        {"two-byte form cut short", "\xC3"},
        {"three-byte form cut short", "\xE2\x82"},
        {"four-byte form cut short", "\xF0\x9F\x98"},
    };
    const odbc::Dialect postgres = odbc::describeDialect("PostgreSQL", "psqlodbcw.so");
    const odbc::Dialect mariadb = odbc::describeDialect("MariaDB", "libmaodbc.so");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "a" + c.bytes + "b";
        const std::size_t unknown = c.bytes.size();

        EXPECT_EQ(decodeUtf8(c.bytes, 0).length, 0);
        EXPECT_FALSE(isUtf8(text));
        EXPECT_EQ(characterCount(text), static_cast<int>(c.bytes.size()) + 2);
        EXPECT_EQ(cutToCharacters(text, 2), text.substr(0, 2));

        EXPECT_EQ(lineOf(text), "a" + repeated(Replacement, unknown) + "b");
        EXPECT_EQ(odbc::toUtf16(text), u"a" + std::u16string(unknown, u'\uFFFD') + u"b");
        EXPECT_TRUE(postgres.unstorable(text));
        EXPECT_TRUE(mariadb.unstorable(text));
    }
}

// The characters at the edges of the ranges that the rules above cut into.
TEST(Utf8, CharactersAtTheEdgesOfTheRangesAreText) {
    const struct {
        std::string bytes;
        char32_t code;
        std::u16string wide;
    } cases[] = {
        {"\xC2\xA0", 0xA0, u"\u00A0"},
        {"\xDF\xBF", 0x7FF, u"\u07FF"},
        {"\xE0\xA0\x80", 0x800, u"\u0800"},
        {"\xED\x9F\xBF", 0xD7FF, u"\uD7FF"},
        {"\xEE\x80\x80", 0xE000, u"\uE000"},
        {"\xEF\xBF\xBD", 0xFFFD, u"\uFFFD"},
        {"\xF0\x90\x80\x80", 0x10000, u"\U00010000"},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, u"\U0010FFFF"},
    };
    const odbc::Dialect postgres = odbc::describeDialect("PostgreSQL", "psqlodbcw.so");
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.code));
        const Utf8Character decoded = decodeUtf8(c.bytes, 0);
        EXPECT_EQ(decoded.code, c.code);
        EXPECT_EQ(decoded.length, static_cast<int>(c.bytes.size()));
        EXPECT_TRUE(isUtf8(c.bytes));
        EXPECT_EQ(characterCount("a" + c.bytes), 2);
        EXPECT_EQ(lineOf(c.bytes), c.bytes);
        EXPECT_EQ(odbc::toUtf16(c.bytes), c.wide);
        EXPECT_EQ(odbc::toUtf8(c.wide), c.bytes);
        std::string appended = "ab";
        odbc::appendUtf8(u"cd" + c.wide + u"e", appended);
        EXPECT_EQ(appended, "abcd" + c.bytes + "e");
        EXPECT_FALSE(postgres.unstorable(c.bytes));
    }
}

// What a driver hands back as wide text: a surrogate without its partner has
// no UTF-8 form.
TEST(Utf8, UnpairedSurrogatesFromADriverAreUnknownCharacters) {
    EXPECT_EQ(odbc::toUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a" + Replacement + "b");
    EXPECT_EQ(odbc::toUtf8(std::u16string{char16_t(0xDC00), char16_t(0xD800)}),
              Replacement + Replacement);
    EXPECT_EQ(odbc::toUtf8(std::u16string{char16_t(0xD83D), char16_t(0xDE00)}), "\xF0\x9F\x98\x80");
}

}  // namespace
