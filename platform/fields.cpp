#include "platform/fields.h"

namespace platform {

namespace {
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}
}  // namespace

int characterCount(std::string_view text) {
    int count = 0;
    for (unsigned char c : text)
        if (!isContinuation(c)) ++count;
    return count;
}

namespace {
// Bytes of the first `capacity` characters of text.
std::size_t bytesOfCharacters(std::string_view text, int capacity) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuation(static_cast<unsigned char>(text[i]))) continue;
        if (count == capacity) return i;
        ++count;
    }
    return text.size();
}
}  // namespace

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
    for (const FieldRef& field : fields) {
        std::visit(
            [](auto* p) {
                using T = std::remove_pointer_t<decltype(p)>;
                if constexpr (std::is_same_v<T, TextField>)
                    p->clear();
                else
                    *p = 0;
            },
            field);
    }
}

}  // namespace platform
