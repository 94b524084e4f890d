/*
 * Turns stored numbers and texts into what a picture shows, reads typed text back, and supplies
 * date, time and character-based text operations. parsePicture splits the picture, and
 * formatNumber and parseNumber choose a helper by its kind. Dates pass through day numbers counted
 * from 28 December 1800 and times through hundredths counted from 1, so 0 is free to mean no date
 * or time and shows as empty text. Positions and lengths are in characters while searches run on
 * bytes, so the search results are converted at the end.
 */
#include "platform/format.h"

#include <sys/time.h>

#include <QList>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include "platform/fields.h"

namespace platform {

namespace {

// How dates and times look: the one place that decides it.
constexpr const char* MonthNames[] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};

// "d" pictures: 2026-12-22. Sorts as text and reads the same everywhere.
std::string shortDate(int year, int month, int day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

// "D" pictures: December 22, 2026.
std::string longDate(int year, int month, int day) {
    return std::string(MonthNames[month - 1]) + " " + std::to_string(day) + ", " +
           std::to_string(year);
}

// "T" pictures: 1:05PM.
std::string clockText(int hours, int minutes) {
    char buf[16];
    // Hours 0 and 12 both show as 12: 0:05 is 12:05AM and 12:05 is 12:05PM.
    std::snprintf(buf, sizeof buf, "%d:%02d%s", hours % 12 == 0 ? 12 : hours % 12, minutes,
                  hours < 12 ? "AM" : "PM");
    return buf;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, so January and February go to the year before and a leap day
    // falls at the year's end.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // March is month 0 here, and (153 * month + 2) / 5 gives the days before a month: 0, 31, 61,
    // 92 and so on.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves the zero from 1 March of year 0 to 1 January
    // 1970. For 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Day 0 is Sunday 28 December 1800, so multiples of 7 are Sundays.
constexpr std::int64_t DaysFromEpochToBase = daysFromCivil(1800, 12, 28);

struct Civil {
    std::int64_t year;
    int month, day;
};

// The inverse of daysFromCivil; parseDate depends on the two agreeing exactly.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, so a year's leap day does not count as the
    // next year: doe 1460 gives 1459 / 365 = 3, still the fourth year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

struct Picture {
    char kind = 0;  // 'n', 's', 'd', 'D', 'T' or 0 for none
    bool minus = false;
    bool zeroFill = false;
    int width = 0;
};

// The order is fixed: sign, zero, width. So n-13 gives minus and width 13, and n04 gives zeroFill
// and width 4. An @ at either end is dropped. Without digits the width stays 0, which parseNumber
// takes as no limit for n pictures.
Picture parsePicture(std::string_view picture) {
    if (!picture.empty() && picture.front() == '@') picture.remove_prefix(1);
    if (!picture.empty() && picture.back() == '@') picture.remove_suffix(1);
    Picture p;
    if (picture.empty()) return p;
    p.kind = picture.front();
    std::size_t i = 1;
    if (p.kind == 'n') {
        if (i < picture.size() && picture[i] == '-') p.minus = true, ++i;
        if (i < picture.size() && picture[i] == '0') p.zeroFill = true, ++i;
    }
    std::from_chars(picture.data() + i, picture.data() + picture.size(), p.width);
    return p;
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The whole text must be a number: 12a, a leading plus, a blank text and values beyond 64 bits all
// give nothing.
std::optional<std::int64_t> integerText(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string dateText(std::int64_t day, char kind) {
    // A day number of 0 (or below) is no date at all.
    if (day <= 0) return {};
    const Civil c = civilFromDays(day + DaysFromEpochToBase);
    return kind == 'D' ? longDate(static_cast<int>(c.year), c.month, c.day)
                       : shortDate(static_cast<int>(c.year), c.month, c.day);
}

std::string timeText(std::int64_t hundredths) {
    if (hundredths <= 0) return {};
    // Midnight is 1, so 1 comes off first: 4710001 gives 785 minutes, which is 13 hours and 5
    // minutes, shown as 1:05PM.
    const std::int64_t minutes = (hundredths - 1) / 6000;
    return clockText(static_cast<int>(minutes / 60 % 24), static_cast<int>(minutes % 60));
}

std::string numberText(std::int64_t value, const Picture& p) {
    const bool negative = value < 0;
    // Magnitude through unsigned so that the most negative value stays exact.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    // Zeros go in before the sign, and the width counts digits only: -7 through n04 becomes -0007.
    if (p.zeroFill && static_cast<int>(digits.size()) < p.width)
        digits.insert(0, p.width - digits.size(), '0');
    if (negative) digits.insert(0, 1, '-');
    // Right-aligned; a number wider than the picture keeps all its digits.
    if (!p.zeroFill && static_cast<int>(digits.size()) < p.width)
        digits.insert(0, p.width - digits.size(), ' ');
    return digits;
}

std::optional<std::int64_t> parseDate(std::string_view text) {
    int y = 0, m = 0, d = 0;
    auto field = [&](std::string_view part, int& out) {
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
        return ec == std::errc() && end == part.data() + part.size() && !part.empty();
    };
    const std::size_t a = text.find('-');
    const std::size_t b = a == std::string_view::npos ? a : text.find('-', a + 1);
    if (b == std::string_view::npos || text.size() - b - 1 == 0) return std::nullopt;
    if (!field(text.substr(0, a), y) || !field(text.substr(a + 1, b - a - 1), m) ||
        !field(text.substr(b + 1), d))
        return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    // An impossible date rolls over, so 2026-04-31 gets the day number of 2026-05-01. A year whose
    // day number does not fit 32 bits comes out as another date, and the comparison below refuses
    // that too.
    const std::int32_t day = dayNumber(y, m, d);
    // Rejects 31 April and the like: the date must come back unchanged.
    const Civil c = civilFromDays(day + DaysFromEpochToBase);
    if (c.year != y || c.month != m || c.day != d || day <= 0) return std::nullopt;
    return day;
}

std::optional<std::int64_t> parseTime(std::string_view text) {
    int h = 0, m = 0;
    const std::size_t colon = text.find(':');
    // Two characters of minutes and a two-letter suffix must follow the colon; a blank before the
    // suffix makes it fail the test below.
    if (colon == std::string_view::npos || text.size() < colon + 5) return std::nullopt;
    const std::string_view hours = text.substr(0, colon), mins = text.substr(colon + 1, 2);
    const std::string suffix = upper(text.substr(colon + 3));
    auto [he, hec] = std::from_chars(hours.data(), hours.data() + hours.size(), h);
    auto [me, mec] = std::from_chars(mins.data(), mins.data() + mins.size(), m);
    if (hec != std::errc() || he != hours.data() + hours.size() || mec != std::errc() ||
        me != mins.data() + mins.size() || h < 1 || h > 12 || m > 59 ||
        (suffix != "AM" && suffix != "PM"))
        return std::nullopt;
    // 12 counts as 0, so 12:30AM is 0:30 and 12:30PM is 12:30.
    const int h24 = h % 12 + (suffix == "PM" ? 12 : 0);
    // The 1 matches what timeText takes off: 1:05PM is 785 * 6000 + 1 = 4710001.
    return (h24 * 60 + m) * 6000 + 1;
}

std::tm localNow(long* microseconds = nullptr) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    if (microseconds) *microseconds = tv.tv_usec;
    return tm;
}

}  // namespace

std::string formatNumber(std::int64_t value, std::string_view picture) {
    const Picture p = parsePicture(picture);
    switch (p.kind) {
        case 'n':
            return numberText(value, p);
        case 'd':
        case 'D':
            return dateText(value, p.kind);
        case 'T':
            return timeText(value);
        case 's':
            return cutToCharacters(std::to_string(value), p.width);
        default:
            return std::to_string(value);
    }
}

std::string formatText(std::string_view value, std::string_view picture) {
    const Picture p = parsePicture(picture);
    if (p.kind == 's') return cutToCharacters(value, p.width);
    if (p.kind == 'n' || p.kind == 'd' || p.kind == 'D' || p.kind == 'T') {
        if (const auto number = integerText(value)) return formatNumber(*number, picture);
    }
    return std::string(value);
}

// Both number paths widen n to an integer type first, so a std::uint8_t shows as a number, not as
// a character.
std::string variableText(const FieldRef& variable, std::string_view picture) {
    return visitField(
        variable,
        [&](const TextField& t) {
            return picture.empty() ? t.str() : formatText(t.str(), picture);
        },
        [&](auto n) { return picture.empty() ? std::to_string(n) : formatNumber(n, picture); });
}

std::optional<std::int64_t> parseNumber(std::string_view text, std::string_view picture) {
    const Picture p = parsePicture(picture);
    text = trimBlanks(text);
    // An emptied field reads as 0, which date and time pictures show as empty again.
    if (text.empty()) return 0;
    switch (p.kind) {
        case 'd':
        case 'D':
            return parseDate(text);
        case 'T':
            return parseTime(text);
        case 'n':
            break;
        default:
            return integerText(text);
    }
    const bool negative = text.front() == '-';
    if (negative && !p.minus) return std::nullopt;
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // The sign takes one of the picture's positions.
    if (p.width > 0 && static_cast<int>(text.size()) > p.width) return std::nullopt;
    return integerText(text);
}

std::int32_t today() {
    const std::tm tm = localNow();
    return dayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::int32_t clockTime() {
    long micro = 0;
    const std::tm tm = localNow(&micro);
    // Runs from 1 at midnight to 8640000 at 23:59:59.99.
    return ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 100 +
           static_cast<std::int32_t>(micro / 10000) + 1;
}

// Does not check its arguments; parseDate does so by turning the result back into a date.
// 2026-12-22 is 20809 days after 1970-01-01 and the base lies at -61730, giving 82539.
std::int32_t dayNumber(int year, int month, int day) {
    return static_cast<std::int32_t>(daysFromCivil(year, month, day) - DaysFromEpochToBase);
}

// Uses the full Unicode mapping, which can lengthen the text; where positions matter, use
// upperEach.
std::string upper(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toUpper()
        .toStdString();
}

std::string upperEach(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Starts again from the whole original text, so the letters already changed in out do
            // not matter. Each code point maps to one code point, which keeps the count.
            QList<uint> points =
                QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
            for (uint& p : points) p = QChar::toUpper(static_cast<char32_t>(p));
            return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()),
                                     points.size())
                .toStdString();
        }
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

std::string clip(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

int instring(std::string_view needle, std::string_view haystack, int start) {
    if (needle.empty()) return 0;
    if (start < 1) start = 1;
    // The start becomes a byte offset for the search, and the hit becomes characters again: b in
    // äb is found at byte 2, and the one character before it makes position 2.
    const std::size_t from = characterBytes(haystack, start - 1);
    if (from >= haystack.size()) return 0;
    const std::size_t at = haystack.find(needle, from);
    if (at == std::string_view::npos) return 0;
    return characterCount(haystack.substr(0, at)) + 1;
}

namespace {

bool plainAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Byte offset of the first occurrence of needle in text followed by `blanks`
// blanks, comparing upperAscii(text) when `fold` is set; npos when none.
std::size_t findBeforeBlanks(std::string_view needle, std::string_view text, std::size_t blanks,
                             bool fold) {
    const std::size_t n = text.size(), m = needle.size();
    if (m > n + blanks) return std::string_view::npos;
    // The needle must not be empty, which instringPadded sees to. With fold set, the text must be
    // plain ASCII, because upperAscii changes single bytes only.
    const char first = needle.front();
    // The folded text holds no small letter.
    if (fold && first >= 'a' && first <= 'z') return std::string_view::npos;
    const char lowerFirst = fold && first >= 'A' && first <= 'Z' ? first - 'A' + 'a' : first;
    auto matchesAt = [&](std::size_t at) {
        // The first character was already matched by memchr; positions past the text read as
        // blanks.
        for (std::size_t j = 1; j < m; ++j) {
            const std::size_t k = at + j;
            const char c = k < n ? (fold ? upperAscii(text[k]) : text[k]) : ' ';
            if (c != needle[j]) return false;
        }
        return true;
    };
    for (std::size_t at = 0; at + m <= n + blanks && at < n; ++at) {
        // The first character's candidates found by memchr, in either case.
        const char* p = static_cast<const char*>(std::memchr(text.data() + at, first, n - at));
        if (lowerFirst != first) {
            const char* q =
                static_cast<const char*>(std::memchr(text.data() + at, lowerFirst, n - at));
            // Takes the nearer of the two candidates, so that the leftmost occurrence is not
            // missed.
            if (q && (!p || q < p)) p = q;
        }
        if (!p) break;
        at = static_cast<std::size_t>(p - text.data());
        if (at + m > n + blanks) return std::string_view::npos;
        if (matchesAt(at)) return at;
    }
    // Only blanks lie beyond the text.
    if (first == ' ' && m <= blanks && needle.find_first_not_of(' ') == std::string_view::npos)
        return n;
    return std::string_view::npos;
}

}  // namespace

int instringPadded(std::string_view needle, std::string_view text, int width, bool upperText) {
    if (needle.empty()) return 0;
    // Upper case beyond plain ASCII may change a character's bytes: that text
    // goes the long way.
    if (upperText && !plainAscii(text)) {
        std::string subject = upperEach(text);
        // upperEach keeps the number of characters, so the padding can be worked out from the text
        // before the change.
        subject.append(static_cast<std::size_t>(std::max(width - characterCount(text), 0)), ' ');
        return instring(needle, subject);
    }
    // No occurrence reaches further into the padding than the needle's own
    // length; no character is shorter than a byte, so a short text needs no count.
    std::size_t blanks = needle.size();
    // Characters are counted only when the padding might be shorter than the needle. For B and a
    // blank in ab, upper-cased, width 10: 2 + 2 is within 10, blanks stays 2, and the match at
    // byte 1 gives position 2.
    if (text.size() + needle.size() > static_cast<std::size_t>(std::max(width, 0)))
        blanks = std::min<std::size_t>(
            blanks, static_cast<std::size_t>(std::max(width - characterCount(text), 0)));
    const std::size_t at = findBeforeBlanks(needle, text, blanks, upperText);
    if (at == std::string_view::npos) return 0;
    // An offset equal to the text's size is a needle of blanks found in the padding: one blank in
    // abc, width 5, gives 3 + 0 + 1 = 4.
    return at < text.size() ? characterCount(text.substr(0, at)) + 1
                            : characterCount(text) + static_cast<int>(at - text.size()) + 1;
}

int len(std::string_view text) {
    return characterCount(text);
}

std::string sub(std::string_view text, int start, int length) {
    if (start < 1) {
        // Positions before 1 use up length without giving characters: start -1 and length 4 become
        // start 1 and length 2.
        length += start - 1;
        start = 1;
    }
    if (length <= 0) return {};
    // A start past the end makes both offsets the text's size, and the result is empty.
    const std::size_t from = characterBytes(text, start - 1);
    const std::size_t to = characterBytes(text, start - 1 + length);
    return std::string(text.substr(from, to - from));
}

}  // namespace platform
