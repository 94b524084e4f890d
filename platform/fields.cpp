#include "platform/fields.h"

#include <algorithm>

namespace platform {

namespace {

// Where the character that starts at i ends; any byte that starts no
// well-formed sequence (a stray continuation byte, a lead without its
// followers, Latin-1 from another program) is a character of its own, so
// that no byte goes uncounted.
std::size_t characterEnd(std::string_view text, std::size_t i) {
    return i + static_cast<std::size_t>(std::max(decodeUtf8(text, i).length, 1));
}

}  // namespace

Utf8Character decodeUtf8(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    int length = 0;
    char32_t code = 0;
    // The second byte's range rules out the overlong forms, the surrogates
    // and what lies past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    if (text.size() - at < static_cast<std::size_t>(length)) return {};
    if (byte(1) < low || byte(1) > high) return {};
    for (int k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return {};
        code = (code << 6) | (byte(k) & 0x3F);
    }
    return {code, length};
}

std::size_t characterBytes(std::string_view text, int characters) {
    // No character is shorter than a byte.
    if (text.size() <= static_cast<std::size_t>(std::max(characters, 0))) return text.size();
    int count = 0;
    for (std::size_t i = 0; i < text.size(); i = characterEnd(text, i)) {
        if (count == characters) return i;
        ++count;
    }
    return text.size();
}

int characterCount(std::string_view text) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); i = characterEnd(text, i)) ++count;
    return count;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const int length = decodeUtf8(text, i).length;
        if (length == 0) return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

std::string cutToCharacters(std::string_view text, int capacity) {
    return std::string(text.substr(0, characterBytes(text, capacity)));
}

TextField& TextField::assign(std::string_view value) {
    // In place: a field assigned over and over keeps its storage.
    const std::size_t kept = characterBytes(value, capacity_);
    cut_ = kept < value.size();
    value_.assign(value.substr(0, kept));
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
