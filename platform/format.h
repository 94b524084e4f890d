#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fields.h"

// Pictures, dates and the text operations of the procedures.
namespace platform {

// Render a number through a picture: "n-13" (13 positions, minus sign when
// negative), "n04" (at least four digits, zero-filled), "d11" (a day number
// as a date), "D4" (long date), "T3" (time of day in hundredths).
std::string formatNumber(std::int64_t value, std::string_view picture);
// Render a text through a picture: "s20" shows at most 20 characters; a date
// picture shows a text holding a day number as that date, other text as stored.
std::string formatText(std::string_view value, std::string_view picture);
// A bound variable's value as its picture shows it; without a picture, as stored.
std::string variableText(const FieldRef& variable, std::string_view picture);
// Read a typed text back through a numeric picture; nothing when it is not a
// number or does not fit the picture.
std::optional<std::int64_t> parseNumber(std::string_view text, std::string_view picture);

// Today as a day number: day numbers that are multiples of 7 fall on a Sunday.
std::int32_t today();
// The time of day in hundredths of a second since midnight, plus 1.
std::int32_t clockTime();
// Day number of a calendar date and back.
std::int32_t dayNumber(int year, int month, int day);

// Text operations.
std::string upper(std::string_view text);
// Upper case one character for one (no "ß" to "SS"), so that a position in
// the result is the same position in the text.
std::string upperEach(std::string_view text);
std::string lower(std::string_view text);
std::string clip(std::string_view text);  // without trailing blanks
// Position (from 1) of needle in haystack at or after start, 0 when absent.
int instring(std::string_view needle, std::string_view haystack, int start = 1);
// Position (from 1) of needle in text blank-padded to `width` characters, with
// the text upper-cased by upperEach first when `upperText` is set: what
// instring gives on that padded copy, without making it.
int instringPadded(std::string_view needle, std::string_view text, int width, bool upperText);
int len(std::string_view text);                                 // characters
std::string sub(std::string_view text, int start, int length);  // characters, from 1

}  // namespace platform
