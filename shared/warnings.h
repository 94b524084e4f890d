#pragma once

#include <cstdint>
#include <string>

#include "platform/windows/window.h"

// The catalogue of numbered warnings: shows warning `id` modally on the
// running strand and returns the button pressed (OK 1, Yes 2, No 4, Retry 16,
// Cancel 64). The six fatal warnings end the program instead of returning.
std::int32_t RaiseWarning(std::int32_t id, const std::string& text1 = {},
                          const std::string& text2 = {}, const std::string& text3 = {},
                          const std::string& text4 = {});

// ErrorText as the warnings show it, built from the running strand's error
// state: the message on one line, then its code in brackets, at most 150
// characters; a longer message is cut after a word and ends in "\u2026", the code
// always whole.
std::string ErrorText();

// One warning as it will be shown: what RaiseWarning puts on the screen and
// what it does afterwards.
struct WarningMessage {
    std::string caption;
    std::string message;
    platform::Icon icon = platform::Icon::None;
    int buttons = 0;
    int defaultButton = 0;
    // Non-empty for a fatal warning: the program halts with this text, always
    // or, when haltUnlessYes, on any answer but Yes.
    std::string haltText;
    bool haltUnlessYes = false;
};

// Selects and assembles warning `id` from the texts and an ErrorText; false
// for a number outside the catalogue.
bool composeWarning(std::int32_t id, const std::string& text1, const std::string& text2,
                    const std::string& text3, int errorCode, const std::string& errorText,
                    WarningMessage& out);
