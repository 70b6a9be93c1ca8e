// SPDX-License-Identifier: MIT
// The directory record: cut by columns, joined back, matched and marked, on
// any line. A line that is not taken must come back byte for byte; a taken
// one may differ in column 105 only.
//
// Input: the caller's name up to the first LF, then directory bytes, read
// into lines by the program's own line reader, as the scan reads them.
// Without a LF, the whole input is taken as one line of any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "directory/directory_record.h"
#include "fuzz_check.h"
#include "line_bytes.h"
#include "services/line_reader.h"
#include "services/run_error.h"

namespace paklist {
namespace {

constexpr std::size_t kFlagColumn = 105;

// A field of `width` columns from column `first` on, as the line has it.
std::string_view Columns(std::string_view line, std::size_t first, std::size_t width) {
  if (line.size() < first) return {};
  return line.substr(first - 1, width);
}

std::string_view WithoutOuterBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Whether the line is waiting for the caller.
bool CheckLine(std::string_view line, std::string_view caller) {
  DirectoryRecord record = SplitDirectoryLine(line);
  FUZZ_CHECK(record.FileName == Columns(line, 1, 12));
  FUZZ_CHECK(record.Middle == Columns(line, 13, 61));
  FUZZ_CHECK(record.Addressee == Columns(line, 74, 31));
  FUZZ_CHECK(record.Flag == Columns(line, kFlagColumn, 1));
  FUZZ_CHECK(record.Rest == Columns(line, kFlagColumn + 1, std::string_view::npos));
  FUZZ_CHECK(JoinDirectoryRecord(record) == line);

  const bool waiting = IsWaitingFor(record, caller);
  FUZZ_CHECK(waiting == (record.Flag == "*" && WithoutOuterBlanks(record.Addressee) == caller));
  if (!waiting) {
    std::string appended = "kept";
    AppendDirectoryRecord(record, appended);
    FUZZ_CHECK(appended == "kept" + std::string(line));
    return false;
  }
  FUZZ_CHECK(line.size() >= kFlagColumn && line[kFlagColumn - 1] == '*');
  MarkTaken(record);
  FUZZ_CHECK(!IsWaitingFor(record, caller));
  const std::string taken = JoinDirectoryRecord(record);
  FUZZ_CHECK(taken.size() == line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    FUZZ_CHECK(taken[i] == (i == kFlagColumn - 1 ? '!' : line[i]));
  }
  return true;
}

}  // namespace
}  // namespace paklist

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace paklist;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) {
    CheckLine(input, {});  // raw bytes, control characters and all
    return 0;
  }
  const std::string_view caller = input.substr(0, newline);
  const std::string_view directory = input.substr(newline + 1);
  CheckLine(directory, caller);

  // The whole directory through the scan's steps, each line with its own
  // end: the bytes come back but for the flags of the taken lines.
  MemorySource source(directory);
  LineReader reader(source, directory.size() + 1);  // the default buffer is a large clear per run
  std::string expected = Visible(directory);
  std::string rewritten;
  TextLine line;
  try {
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      DirectoryRecord record = SplitDirectoryLine(line.text);
      if (CheckLine(line.text, caller)) {
        MarkTaken(record);
        expected.at(rewritten.size() + kFlagColumn - 1) = '!';
      }
      AppendDirectoryRecord(record, rewritten);
      rewritten += EndBytes(line.end);
    }
  } catch (const RunError& e) {
    FUZZ_CHECK(e.number() == error::kIllegalFunctionCall);  // a line longer than a text
    return 0;
  }
  FUZZ_CHECK(rewritten == expected);
  return 0;
}
