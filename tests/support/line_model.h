// SPDX-License-Identifier: MIT
// The line rule written the plain way, one byte at a time over the whole
// file, for tests and fuzz targets to hold the line reader against.
#ifndef PAKLIST_TESTS_SUPPORT_LINE_MODEL_H_
#define PAKLIST_TESTS_SUPPORT_LINE_MODEL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/line_reader.h"

namespace paklist::testing {

struct ModelLine {
  std::string text;   // without its end and its NULs
  std::string bytes;  // as it stands in the file, its end included
  LineEnd end = LineEnd::kNone;
};

struct ModelFile {
  std::vector<ModelLine> lines;
  LineEnds convention = LineEnds::kDos;  // as the file's first end says
  std::string rest;                      // from the first Ctrl-Z on
};

// The first CR or LF decides, when `ends` leaves it to the file: a LF says
// Unix even when a CR follows it.
inline LineEnds ModelConvention(std::string_view bytes, LineEnds ends) {
  if (ends != LineEnds::kFirstEnd) return ends;
  const std::size_t first = bytes.substr(0, bytes.find('\x1a')).find_first_of("\r\n");
  return first != std::string_view::npos && bytes[first] == '\n' ? LineEnds::kUnix : LineEnds::kDos;
}

inline ModelFile ModelLines(std::string_view bytes, LineEnds ends) {
  ModelFile file;
  file.convention = ModelConvention(bytes, ends);
  const bool unix = file.convention == LineEnds::kUnix;
  const std::size_t mark = bytes.find('\x1a');
  if (mark != std::string_view::npos) file.rest = std::string(bytes.substr(mark));
  const std::string_view lines = bytes.substr(0, mark);
  // The next byte at or after `i` that is not a NUL.
  auto next_visible = [&](std::size_t i) {
    while (i < lines.size() && lines[i] == '\0') ++i;
    return i;
  };
  std::size_t i = 0;
  while (i < lines.size()) {
    ModelLine line;
    std::size_t start = i;
    for (;;) {
      if (i == lines.size()) {
        line.end = mark == std::string_view::npos ? LineEnd::kNone : LineEnd::kEndMark;
        break;
      }
      const char c = lines[i];
      // In a DOS file a CR right after a LF of the text is text too.
      if (!unix && c == '\r' && !line.text.ends_with('\n')) {
        const std::size_t after = next_visible(i + 1);
        if (after < lines.size() && lines[after] == '\n') {
          line.end = LineEnd::kCrLf;
          i = after + 1;
        } else {
          line.end = LineEnd::kCr;
          ++i;  // NULs after a CR alone start the next line
        }
        break;
      }
      if (unix && c == '\n') {
        line.end = LineEnd::kLf;
        ++i;
        break;
      }
      if (unix && c == '\r') {
        const std::size_t after = next_visible(i + 1);
        if (after < lines.size() && lines[after] == '\n') {
          line.end = LineEnd::kCrLf;
          i = after + 1;
          break;
        }
      }
      if (c != '\0') line.text.push_back(c);
      ++i;
    }
    line.bytes = std::string(lines.substr(start, i - start));
    file.lines.push_back(std::move(line));
  }
  return file;
}

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_LINE_MODEL_H_
