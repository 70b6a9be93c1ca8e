// SPDX-License-Identifier: MIT
// Texts are strings of 8-bit characters of at most 32767 characters.
#ifndef PAKLIST_SERVICES_TEXT_H_
#define PAKLIST_SERVICES_TEXT_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace paklist {

inline constexpr std::size_t kMaxTextLength = 32767;

// Joins the pieces into one text; raises "Illegal function call" when the
// result would be longer than a text may be.
std::string Join(std::initializer_list<std::string_view> pieces);

// The text without the blanks (code 32 only) at its end.
std::string_view TrimTrailingBlanks(std::string_view text);

// The text without the blanks (code 32 only) at either end.
std::string_view TrimBlanks(std::string_view text);

// ASCII letters a to z become A to Z; every other byte stays.
char UpperAscii(char c);
char LowerAscii(char c);

// Whether the two texts are equal but for the letter case of ASCII letters.
bool SameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TEXT_H_
