#pragma once

#include <cstdint>
#include <string>

// The catalogue of numbered warnings: shows warning `id` modally on the
// running strand and returns the button pressed (OK 1, Yes 2, No 4, Retry 16,
// Cancel 64). The six fatal warnings end the program instead of returning.
std::int32_t RaiseWarning(std::int32_t id, const std::string& text1 = {},
                          const std::string& text2 = {}, const std::string& text3 = {},
                          const std::string& text4 = {});

// ErrorText as the warnings show it, built from the running strand's error state.
std::string ErrorText();
