/*
 * Formats a bound variable into the text or state its control shows, and takes what the user
 * entered back into the variable. Both directions go through the control's picture, and visitField
 * picks the rule for a text or a number variable. Nothing is kept between calls: the variable
 * holds the value.
 */
#include "platform/windows/binding_impl.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include "platform/format.h"

namespace platform::detail {

namespace {

bool isNumericPicture(std::string_view picture) {
    return !picture.empty() && std::string_view("ndDT").find(picture[0]) != std::string_view::npos;
}

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string withoutAccessKeys(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // Of a doubled "&" the second is copied and stepped over, so "R&&D" gives "R&D"; a
            // single one is dropped, also at the end of the text.
            if (i + 1 < text.size() && text[i + 1] == '&') out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

int pictureWidth(std::string_view picture) {
    if (picture.size() < 2 || picture[0] != 's') return 0;
    int width = 0;
    // Without digits after the "s", or with a number too large for an int, from_chars leaves width
    // at 0.
    std::from_chars(picture.data() + 1, picture.data() + picture.size(), width);
    return width;
}

std::string entryText(const FieldRef& variable, std::string_view picture) {
    const std::string text = variableText(variable, picture);
    if (isNumericPicture(picture) || !std::holds_alternative<TextField*>(variable))
        return trimmed(text);
    return clip(text);
}

bool shownWhole(const FieldRef& variable) {
    const auto* const* text = std::get_if<TextField*>(&variable);
    if (!text) return true;
    const std::string& value = (*text)->str();
    return !(*text)->cut() && value.find('\0') == std::string::npos && isUtf8(value);
}

std::optional<std::string> takeEntryText(const FieldRef& variable, std::string_view text,
                                         std::string_view picture) {
    const bool blank = trimmed(text).empty();
    const bool taken = visitField(
        variable,
        [&](TextField& t) {
            // The number is only checked here: the variable takes the characters as typed, and a
            // blank text passes.
            if (isNumericPicture(picture) && !blank && !parseNumber(text, picture)) return false;
            t.assign(text);
            return true;
        },
        [&](auto& n) {
            using N = std::remove_reference_t<decltype(n)>;
            if (blank) {
                n = 0;
                return true;
            }
            const auto value = parseNumber(text, picture.empty() ? "n-13" : picture);
            // The range is checked before the cast, which would otherwise turn a number too large
            // for N into a different one.
            if (!value || *value < std::numeric_limits<N>::min() ||
                *value > std::numeric_limits<N>::max())
                return false;
            n = static_cast<N>(*value);
            return true;
        });
    if (!taken) return std::nullopt;
    return trimmed(variableText(variable, picture));
}

int entryLimit(const FieldRef& variable, std::string_view picture) {
    const int width = pictureWidth(picture);
    return visitField(
        variable,
        [&](const TextField& t) {
            // With "s20", a text of capacity 10 gives 10 and one of capacity 30 gives 20.
            return width > 0 ? std::min(width, t.capacity()) : t.capacity();
        },
        [&](auto) { return width; });
}

std::string choiceValue(const FieldRef& variable) {
    return trimmed(variableText(variable, {}));
}

bool isChecked(const FieldRef& variable) {
    const std::string value = choiceValue(variable);
    // The comparison is by text, so a value of "00" counts as checked.
    return !value.empty() && value != "0";
}

void takeChecked(const FieldRef& variable, bool checked) {
    visitField(
        variable, [&](TextField& t) { t.assign(checked ? "1" : "0"); },
        [&](auto& n) { n = checked ? 1 : 0; });
}

void takeText(const FieldRef& variable, std::string_view text) {
    if (auto* t = std::get_if<TextField*>(&variable)) (*t)->assign(text);
}

int progressValue(const FieldRef& variable) {
    // Text that does not start with a number gives 0; 150 becomes 100 and -5 becomes 0.
    return std::clamp(std::atoi(variableText(variable, {}).c_str()), 0, 100);
}

}  // namespace platform::detail
