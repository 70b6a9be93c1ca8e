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
// Inline: the scan asks it of every waiting entry that is another caller's,
// and a first byte that differs ends it at once.
inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); ++at) {
    const auto x = static_cast<unsigned char>(a[at]);
    const auto y = static_cast<unsigned char>(b[at]);
    if (x == y) continue;
    // One letter in two cases differs in bit 5 alone, which set gives a to z.
    const unsigned lower = x | 0x20U;
    if (lower != (y | 0x20U) || lower < 'a' || lower > 'z') return false;
  }
  return true;
}

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TEXT_H_
