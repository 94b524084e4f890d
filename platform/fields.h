#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform {

// Text with a capacity counted in characters (UTF-8 inside the program);
// a longer value is cut at the capacity, never in the middle of a character.
class TextField {
public:
    explicit TextField(int capacity) : capacity_(capacity) {}
    TextField(const TextField&) = default;
    TextField& operator=(const TextField& other) {
        assign(other.value_);
        cut_ = cut_ || other.cut_;
        return *this;
    }
    TextField& operator=(std::string_view value) { return assign(value); }

    TextField& assign(std::string_view value);
    const std::string& str() const { return value_; }
    operator const std::string&() const { return value_; }
    int capacity() const { return capacity_; }
    // The value lost characters to a capacity on its way here: whole, it is
    // only where it came from.
    bool cut() const { return cut_; }
    void clear() {
        value_.clear();
        cut_ = false;
    }
    // Empty or nothing but blanks.
    bool blank() const;

private:
    int capacity_;
    std::string value_;
    bool cut_ = false;
};

template <int N>
class Text : public TextField {
public:
    Text() : TextField(N) {}
    Text(std::string_view value) : TextField(N) { assign(value); }
    Text(const Text&) = default;
    Text& operator=(const Text& other) = default;
    Text& operator=(std::string_view value) {
        assign(value);
        return *this;
    }
};

// A variable that a window control, a table column or a list column is bound to.
using FieldRef = std::variant<std::int32_t*, std::uint8_t*, TextField*>;
using FieldList = std::vector<FieldRef>;

// Calls onText(TextField&) for a text, onNumber(N&) for a number of either
// width; both return the same type. The one place that tells the kinds apart.
template <class OnText, class OnNumber>
decltype(auto) visitField(const FieldRef& field, OnText&& onText, OnNumber&& onNumber) {
    return std::visit(
        [&](auto* p) -> decltype(auto) {
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(p)>, TextField>)
                return onText(*p);
            else
                return onNumber(*p);
        },
        field);
}

// Numbers to 0, texts to empty.
void clearFields(const FieldList& fields);

// UTF-8, the one decoding of the services. A character is a well-formed
// sequence: the shortest form of a code point up to U+10FFFF that is not a
// surrogate. Overlong forms (C0 80 for NUL), encoded surrogates (ED A0 80),
// code points past U+10FFFF (F4 90 80 80), the bytes F5 to FF, stray
// continuation bytes and sequences cut short are not.
struct Utf8Character {
    char32_t code = 0;
    int length = 0;  // bytes; 0 where no well-formed sequence starts
};
Utf8Character decodeUtf8(std::string_view text, std::size_t at);

// A byte that starts no well-formed sequence counts as one character.
int characterCount(std::string_view text);
bool isUtf8(std::string_view text);
std::string cutToCharacters(std::string_view text, int capacity);
// Bytes of the first `characters` characters of text (all of it when shorter).
std::size_t characterBytes(std::string_view text, int characters);

}  // namespace platform
