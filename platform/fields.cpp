#include "platform/fields.h"

#include <algorithm>

namespace platform {

namespace {

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Where the character that starts at i ends. A well-formed UTF-8 sequence is
// one character; any byte that does not start one (a stray continuation
// byte, a lead without its followers, Latin-1 from another program) is a
// character of its own, so that no byte goes uncounted.
std::size_t characterEnd(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t followers = 0;
    if (c >= 0xC2 && c <= 0xDF)
        followers = 1;
    else if (c >= 0xE0 && c <= 0xEF)
        followers = 2;
    else if (c >= 0xF0 && c <= 0xF4)
        followers = 3;
    if (i + followers >= text.size() && followers) return i + 1;
    for (std::size_t k = 1; k <= followers; ++k)
        if (!isContinuation(static_cast<unsigned char>(text[i + k]))) return i + 1;
    return i + 1 + followers;
}

// Bytes of the first `capacity` characters of text.
std::size_t bytesOfCharacters(std::string_view text, int capacity) {
    // No character is shorter than a byte.
    if (text.size() <= static_cast<std::size_t>(std::max(capacity, 0))) return text.size();
    int count = 0;
    for (std::size_t i = 0; i < text.size(); i = characterEnd(text, i)) {
        if (count == capacity) return i;
        ++count;
    }
    return text.size();
}

}  // namespace

int characterCount(std::string_view text) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); i = characterEnd(text, i)) ++count;
    return count;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = characterEnd(text, i);
        if (end == i + 1 && static_cast<unsigned char>(text[i]) >= 0x80) return false;
        i = end;
    }
    return true;
}

std::string cutToCharacters(std::string_view text, int capacity) {
    return std::string(text.substr(0, bytesOfCharacters(text, capacity)));
}

TextField& TextField::assign(std::string_view value) {
    // In place: a field assigned over and over keeps its storage.
    value_.assign(value.substr(0, bytesOfCharacters(value, capacity_)));
    return *this;
}

bool TextField::blank() const {
    return value_.find_first_not_of(' ') == std::string::npos;
}

void clearFields(const FieldList& fields) {
    for (const FieldRef& field : fields)
        visitField(
            field, [](TextField& t) { t.clear(); }, [](auto& n) { n = 0; });
}

}  // namespace platform
