/*
 * Pins down how values turn into text through pictures and back, and how the text functions count.
 * Most tests are tables: one row holds an input, a picture and the expected result, and a loop
 * streams the input into the failure message so the bad row can be found. Dates and times travel
 * as plain integers, a day count and a count of hundredths of a second, so they share the number
 * functions. Text positions start at 1 and count characters, not UTF-8 bytes.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fields.h"

using namespace platform;

namespace {

// Also serves dates and times, where value is a day number or a clock value.
struct NumberCase {
    std::int64_t value;
    const char* picture;
    const char* expected;
};

TEST(Format, NumbersThroughPictures) {
    // The n-13 picture right-aligns in 13 characters, so 42 gets eleven blanks in front. A number
    // too wide for an n picture is printed whole, while s4 cuts 1234567 to 1234. With n04 the sign
    // comes on top of the four digits. INT64_MIN is here because its magnitude does not fit in an
    // int64_t, so plain negation would overflow.
    const NumberCase cases[] = {
        {42, "n-13", "           42"},
        {-42, "n-13", "          -42"},
        {0, "n-13", "            0"},
        {1234567890123, "n-13", "1234567890123"},
        {-12345678901234, "n-13", "-12345678901234"},  // too wide: keeps every digit
        {INT64_MIN, "n-13", "-9223372036854775808"},
        {7, "n04", "0007"},
        {2026, "n04", "2026"},
        {12345, "n04", "12345"},
        {-7, "n04", "-0007"},
        {42, "@n-13@", "           42"},
        {1234567, "s4", "1234"},
        {5, "", "5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value, c.picture), c.expected) << c.value << " " << c.picture;
}

TEST(Format, DatesAndTimes) {
    const std::int32_t dec22 = dayNumber(2026, 12, 22);
    // Zero means no date or no time and shows as empty, so clock values start at 1 for midnight.
    // 1:05PM is 13 * 60 + 5 = 785 minutes, times 6000 hundredths, plus 1, which is 4710001.
    // Seconds are dropped, not rounded: the last hundredth of the day still shows 11:59PM.
    const NumberCase cases[] = {
        {0, "d11", ""},
        {1, "d11", "1800-12-29"},
        {dec22, "d11", "2026-12-22"},
        {dec22, "D4", "December 22, 2026"},
        {dayNumber(2000, 2, 29), "D4", "February 29, 2000"},
        {dayNumber(1999, 1, 1), "d11", "1999-01-01"},
        {0, "T3", ""},
        {1, "T3", "12:00AM"},
        {(13 * 60 + 5) * 6000 + 1, "T3", "1:05PM"},
        {(12 * 60 + 0) * 6000 + 1, "T3", "12:00PM"},
        {(23 * 60 + 59) * 6000 + 5999 + 1, "T3", "11:59PM"},
        {(9 * 60 + 30) * 6000 + 1234, "T3", "9:30AM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value, c.picture), c.expected) << c.value << " " << c.picture;
}

TEST(Format, DayNumbersFallOnTheirWeekdays) {
    // Day 0 is a Sunday, so the remainder by 7 is the weekday: 82539 % 7 is 2, a Tuesday.
    EXPECT_EQ(dayNumber(1800, 12, 28), 0);
    EXPECT_EQ(dayNumber(2026, 12, 22), 82539);
    EXPECT_EQ(dayNumber(2026, 12, 20) % 7, 0);  // a Sunday
    EXPECT_EQ(dayNumber(2026, 12, 23) % 7, 3);  // a Wednesday
    EXPECT_EQ(dayNumber(2001, 3, 1) - dayNumber(2001, 2, 28), 1);
    // 2000 is a leap year and 1900 is not, by the Gregorian century rule, so only 2000 has a day
    // between these two dates.
    EXPECT_EQ(dayNumber(2000, 3, 1) - dayNumber(2000, 2, 28), 2);
    EXPECT_EQ(dayNumber(1900, 3, 1) - dayNumber(1900, 2, 28), 1);
}

TEST(Format, TodayAndTheClockAreInRange) {
    // These read the real clock, so only ranges can be checked. The highest clock value, 8640000,
    // is the day's last hundredth, because counting starts at 1.
    const std::int32_t day = today();
    EXPECT_GT(day, dayNumber(2020, 1, 1));
    EXPECT_LT(day, dayNumber(2200, 1, 1));
    const std::int32_t t = clockTime();
    EXPECT_GE(t, 1);
    EXPECT_LE(t, 24 * 60 * 60 * 100);
}

struct TextCase {
    const char* value;
    const char* picture;
    const char* expected;
};

TEST(Format, TextsThroughPictures) {
    // The s20 cut counts characters: the name with umlauts keeps 20 characters, which take 22
    // bytes. Under a date or number picture, text that reads as a number is formatted as one, and
    // other text comes back unchanged.
    const TextCase cases[] = {
        {"Smith", "s20", "Smith"},
        {"abcdefghijklmnopqrstuvwxyz", "s20", "abcdefghijklmnopqrst"},
        {"Müller-Lüdenscheidt Jürgen", "s20", "Müller-Lüdenscheidt "},
        {"82539", "d11", "2026-12-22"},
        {"1990-05-04", "d11", "1990-05-04"},
        {"5th May", "d11", "5th May"},
        {"", "d11", ""},
        {"42", "n-13", "           42"},
        {"forty", "n-13", "forty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatText(c.value, c.picture), c.expected) << c.value << " " << c.picture;
}

struct ParseCase {
    const char* text;
    const char* picture;
    // Nothing means the text is refused, which differs from 0, the result for an empty entry.
    std::optional<std::int64_t> expected;
};

TEST(Format, EntriesReadBackThroughPictures) {
    // Reading is stricter than printing: the sign counts towards the width, so n-13 takes twelve
    // digits after a minus but not thirteen. Under n04, 12345 and -1 are refused although
    // formatNumber prints numbers like them. Dates must exist in the calendar, so April 31 fails,
    // and 13:05PM mixes two clocks.
    const ParseCase cases[] = {
        {"42", "n-13", 42},
        {"  -42 ", "n-13", -42},
        {"", "n-13", 0},
        {"1234567890123", "n-13", 1234567890123},
        {"12345678901234", "n-13", std::nullopt},
        {"-123456789012", "n-13", -123456789012},
        {"-1234567890123", "n-13", std::nullopt},
        {"12a", "n-13", std::nullopt},
        {"1 2", "n-13", std::nullopt},
        {"+5", "n-13", std::nullopt},
        {"-", "n-13", std::nullopt},
        {"0042", "n04", 42},
        {"12345", "n04", std::nullopt},
        {"-1", "n04", std::nullopt},
        {"2026-12-22", "d11", 82539},
        {"2026-04-31", "d11", std::nullopt},
        {"2026-13-01", "d11", std::nullopt},
        {"22/12/2026", "d11", std::nullopt},
        {"1:05PM", "T3", (13 * 60 + 5) * 6000 + 1},
        {"12:00am", "T3", 1},
        {"13:05PM", "T3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseNumber(c.text, c.picture), c.expected) << c.text << " " << c.picture;
}

TEST(Format, RenderedValuesReadBack) {
    // The padding that formatNumber adds must not stop parseNumber; 123456789012 is printed with
    // one leading blank.
    for (std::int64_t v : {0LL, 1LL, -99LL, 123456789012LL})
        EXPECT_EQ(parseNumber(formatNumber(v, "n-13"), "n-13"), v);
    for (std::int64_t d : {1, 36524, 82539, 100000})
        EXPECT_EQ(parseNumber(formatNumber(d, "d11"), "d11"), d);
}

TEST(Format, TextOperationsCountCharacters) {
    // upper turns ß into SS and so lengthens the text, while upperEach leaves ß alone and keeps
    // the character count. Positions found in upperEach's result therefore fit the original:
    // MÜLLER is at 13 here and would be at 14 after upper.
    EXPECT_EQ(upper("straße müller"), "STRASSE MÜLLER");
    EXPECT_EQ(upperEach("straße müller"), "STRAßE MÜLLER");
    EXPECT_EQ(upperEach("plain ascii 42!"), "PLAIN ASCII 42!");
    EXPECT_EQ(instring("MÜLLER", upperEach("Herr straße müller")), 13);
    EXPECT_EQ(lower("ÄBC Def"), "äbc def");
    EXPECT_EQ(clip("Smith   "), "Smith");
    EXPECT_EQ(clip("  a b  "), "  a b");
    EXPECT_EQ(clip("    "), "");
    EXPECT_EQ(len("Müller"), 6);
    EXPECT_EQ(len(""), 0);

    // The start is a 1-based character position, and the result counts from the beginning of the
    // text, not from the start. A start of 0 searches from the first character; a miss, an empty
    // needle or a start past the end gives 0.
    struct {
        const char* needle;
        const char* haystack;
        int start;
        int expected;
    } finds[] = {
        {"ll", "Müller", 1, 3}, {"er", "Müller", 1, 5}, {"ü", "Müller", 1, 2},
        {"ll", "Müller", 4, 0}, {"x", "Müller", 1, 0},  {"", "Müller", 1, 0},
        {"a", "banana", 3, 4},  {"a", "banana", 0, 2},  {"a", "banana", 7, 0},
    };
    for (const auto& f : finds)
        EXPECT_EQ(instring(f.needle, f.haystack, f.start), f.expected)
            << f.needle << " in " << f.haystack << " from " << f.start;

    // A start of 0 counts as a place before the text, so length 2 from there covers only the first
    // character. A length past the end is cut short.
    struct {
        const char* text;
        int start, length;
        const char* expected;
    } pieces[] = {
        {"Müller", 2, 3, "üll"}, {"Müller", 1, 1, "M"}, {"Müller", 5, 10, "er"},
        {"Müller", 7, 2, ""},    {"Müller", 0, 2, "M"}, {"Müller", 3, 0, ""},
    };
    for (const auto& p : pieces)
        EXPECT_EQ(sub(p.text, p.start, p.length), p.expected)
            << p.text << " " << p.start << "," << p.length;
}

// The padded search gives what instring gives on the padded, upper-cased
// copy it stands for, over texts that meet its short cuts and their edges:
// plain ASCII and not, stray bytes, letters whose upper case is plain ASCII
// (ſ to S), texts that reach the width by characters or only by bytes, and
// needles that run into the padding or lie wholly in it.
TEST(Format, PaddedSearchIsTheSearchOfThePaddedText) {
    // The é case has 10 characters but 11 bytes, so a byte count would misjudge its width. Its
    // pieces are joined with + because a hex escape takes every hex digit that follows, and the c
    // and a of cat are hex digits.
    const std::string texts[] = {
        "",
        "the cat sat",
        "The CAT",
        "concat cat",
        "cat ",
        "ends in cat",
        "ſtudent ſat",
        "Straße müller cat",
        "M\xFCller cat",
        "\xE2\x82x cat",
        std::string(8, 'x') + "ca",
        std::string(7, 'x') + "cat",
        std::string(6, 'x') + "\xC3\xA9" + "cat",
        std::string(4, ' '),
    };
    const std::string needles[] = {"CAT", "cat",     "CAT ",   "CAT  ",  "CA", " ",  "   ",
                                   "X",   "STUDENT", "MÜLLER", "müller", "É",  "XC", "T C"};
    for (const std::string& text : texts)
        for (const std::string& needle : needles)
            for (int width : {10, 11, 12, 255})
                for (bool upperText : {false, true}) {
                    // A longer text would make the padding count negative, and the cast below
                    // would turn that into a huge size.
                    if (characterCount(text) > width) continue;
                    std::string subject = upperText ? upperEach(text) : text;
                    // The padding is measured on the original text, which works because upperEach
                    // keeps the number of characters.
                    subject.append(static_cast<std::size_t>(width - characterCount(text)), ' ');
                    EXPECT_EQ(instringPadded(needle, text, width, upperText),
                              instring(needle, subject))
                        << "'" << needle << "' in '" << text << "', width " << width
                        << (upperText ? ", upper-cased" : "");
                }
}

// Every byte is counted: one that starts no well-formed sequence is a
// character of its own, so no text passes a capacity by being ill-formed.
TEST(Format, IllFormedTextCountsEveryStrayByte) {
    // The last row gives its length explicitly, since building a string from the literal alone
    // would stop at the zero byte.
    struct {
        std::string text;
        int characters;
        bool utf8;
    } cases[] = {
        {"Müller", 6, true},
        {"\xF0\x9F\x98\x80!", 2, true},
        {"M\xFCller", 6, false},  // Latin-1
        {std::string(10, '\x80'), 10, false},
        {"\xC3", 1, false},       // a lead at the end
        {"\xE2\x82x", 3, false},  // a lead cut short
        {std::string("a\0b", 3), 3, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(characterCount(c.text), c.characters) << c.text;
        EXPECT_EQ(isUtf8(c.text), c.utf8) << c.text;
    }
    EXPECT_EQ(cutToCharacters(std::string(100, '\x80'), 20).size(), 20u);
    // Two characters are kept: the stray byte and the whole four-byte sequence, five bytes in all.
    EXPECT_EQ(cutToCharacters("\x80\xF0\x9F\x98\x80\x80", 2), "\x80\xF0\x9F\x98\x80");
}

}  // namespace
