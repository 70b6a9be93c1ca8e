// SPDX-License-Identifier: MIT
// What the line reader's output must add up to, for the oracles.
#ifndef PAKLIST_FUZZ_LINE_BYTES_H_
#define PAKLIST_FUZZ_LINE_BYTES_H_

#include <string>
#include <string_view>

#include "services/line_reader.h"
#include "support/line_model.h"

namespace paklist {

// The bytes a line end stood for in the input.
inline std::string_view EndBytes(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf: return "\r\n";
    case LineEnd::kCr: return "\r";
    case LineEnd::kLf: return "\n";
    case LineEnd::kNone:
    case LineEnd::kEndMark: break;
  }
  return {};
}

// The end of a line of the model as it stands in the file, NULs inside it
// included.
inline std::string_view EndBytesOf(const testing::ModelLine& line) {
  const std::string_view bytes = line.bytes;
  switch (line.end) {
    case LineEnd::kCrLf: return bytes.substr(bytes.find_last_of('\r'));
    case LineEnd::kCr:
    case LineEnd::kLf: return bytes.substr(bytes.size() - 1);
    case LineEnd::kNone:
    case LineEnd::kEndMark: break;
  }
  return {};
}

// The file up to its first Ctrl-Z with its NULs removed: what the text lines
// and their ends, put back together, must give.
inline std::string Visible(std::string_view in) {
  std::string visible(in.substr(0, in.find('\x1a')));
  std::erase(visible, '\0');
  return visible;
}

}  // namespace paklist

#endif  // PAKLIST_FUZZ_LINE_BYTES_H_
