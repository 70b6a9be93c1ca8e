// SPDX-License-Identifier: MIT
#include "services/text.h"

#include "services/run_error.h"

namespace paklist {

// Builds, trims and folds the case of texts. Join adds up the sizes first, so a result over
// kMaxTextLength raises before any of it is built, and the trims return views into the caller's
// bytes, good only while those bytes stay.
std::string Join(std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  if (length > kMaxTextLength) RaiseError(error::kIllegalFunctionCall);
  std::string joined;
  joined.reserve(length);
  for (std::string_view piece : pieces) joined.append(piece);
  return joined;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  std::string_view::size_type last = text.find_last_not_of(' ');
  // npos means an empty text or nothing but blanks. For "AB  " the last other character is at 1,
  // so two are kept.
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view TrimBlanks(std::string_view text) {
  std::string_view::size_type first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return TrimTrailingBlanks(text.substr(first));
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace paklist
