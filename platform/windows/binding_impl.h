#pragma once

#ifndef STUDENTS_WINDOWS_INTERNAL
#error "an internal header of the windows service: include platform/windows/window.h"
#endif

#include <optional>
#include <string>
#include <string_view>

#include "platform/fields.h"

// Variables bound to controls and back, through the controls' pictures: what
// a control shows for its variable and what it stores when the user changes
// it. No widgets here, so that the rules can be tried on their own.
namespace platform::detail {

// A text as shown: "&" marks an access key, "&&" stands for "&".
std::string withoutAccessKeys(std::string_view text);

// The characters an "s" picture shows ("s20": 20); 0 for other pictures.
int pictureWidth(std::string_view picture);

// The text an entry shows for its variable: a number, or a text through a
// numeric picture, without the blanks around it; other text without its
// trailing blanks.
std::string entryText(const FieldRef& variable, std::string_view picture);

// Whether an entry shows its variable whole: not a text cut on its way into
// the variable, nor one that holds a NUL or bytes that are not UTF-8.
bool shownWhole(const FieldRef& variable);

// Stores a typed text into the entry's variable through its picture and
// returns what the entry shows then; nothing, with the variable unchanged,
// when the text is not a number the picture and the variable can hold.
std::optional<std::string> takeEntryText(const FieldRef& variable, std::string_view text,
                                         std::string_view picture);

// The characters an entry takes: the picture's width, within the capacity of a
// text variable; 0 for no limit.
int entryLimit(const FieldRef& variable, std::string_view picture);

// The stored value without the blanks around it: what an option group or a
// sheet compares its choices' texts with.
std::string choiceValue(const FieldRef& variable);
// A check box is checked for any value but empty and 0.
bool isChecked(const FieldRef& variable);
void takeChecked(const FieldRef& variable, bool checked);
// A chosen text (a radio button's, a tab's, a text box's) goes into a text
// variable; a number variable keeps its value.
void takeText(const FieldRef& variable, std::string_view text);
// A progress bar shows 0 to 100.
int progressValue(const FieldRef& variable);

}  // namespace platform::detail
