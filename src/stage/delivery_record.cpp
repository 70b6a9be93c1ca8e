// SPDX-License-Identifier: MIT
#include "stage/delivery_record.h"

#include <charconv>

#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// Writes a delivery record as text and reads it back strictly. RecordHeading and RecordLine make
// the lines, and ParseDeliveryRecord takes them apart in the same order through Field and Taken.
// Escaping leaves no raw LF inside a field, so each LF can be read as the end of a line. Reading
// stops at the first line that does not fit, and its number comes back in place of a record.
constexpr std::size_t kHeadingLines = 3;

// A decimal number of digits alone, ended by a blank; `text` is left after
// the blank.
std::optional<std::uint64_t> NumberThenBlank(std::string_view& text) {
  const std::size_t blank = text.find(' ');
  // A blank in front means there are no digits, and no blank at all means the number is not ended.
  if (blank == 0 || blank == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + blank;
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // A number too large for 64 bits comes back as an error, and a stop short of the end means that
  // something other than a digit stands before the blank.
  if (failure != std::errc() || stop != end || text.front() == '+') return std::nullopt;
  text.remove_prefix(blank + 1);
  return value;
}

std::optional<std::string> Field(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  return Unescaped(line.substr(key.size()));
}

std::optional<TakenEntry> Taken(std::string_view line) {
  if (!line.starts_with(texts::kRecordTaken)) return std::nullopt;
  line.remove_prefix(texts::kRecordTaken.size());
  TakenEntry entry;
  const std::optional<std::uint64_t> number = NumberThenBlank(line);
  // Lines count from 1, so a 0 here is damage, while an offset of 0 is the directory's first byte.
  if (!number || *number == 0) return std::nullopt;
  const std::optional<std::uint64_t> offset = NumberThenBlank(line);
  // All that is left of the line is the entry, blanks included, which is why blanks need no
  // escape. From "12 340 !AB C" the numbers 12 and 340 are taken and "!AB C" stays.
  std::optional<std::string> bytes = Unescaped(line);
  if (!offset || !bytes || bytes->empty()) return std::nullopt;
  return TakenEntry{*number, *offset, std::move(*bytes)};
}

}  // namespace

// Appended, not joined: a directory line may be longer than a text.
std::string RecordHeading(std::string_view caller, std::string_view directory) {
  std::string heading(texts::kRecordTitle);
  heading.append("\n").append(texts::kRecordCaller).append(Escaped(caller));
  heading.append("\n").append(texts::kRecordDirectory).append(Escaped(directory)).append("\n");
  return heading;
}

std::string RecordLine(const TakenEntry& entry) {
  std::string line(texts::kRecordTaken);
  line.append(std::to_string(entry.line)).append(" ").append(std::to_string(entry.offset));
  line.push_back(' ');
  AppendEscaped(line, entry.bytes);
  line.push_back('\n');
  return line;
}

ReadRecord ParseDeliveryRecord(std::string_view text) {
  DeliveryRecord record;
  std::uint64_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    // Every line ends with LF: a last line without one was cut short.
    if (end == std::string_view::npos) return {std::nullopt, number};
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (number == 1) {
      if (line != texts::kRecordTitle) return {std::nullopt, number};
    } else if (number == 2) {
      std::optional<std::string> caller = Field(line, texts::kRecordCaller);
      if (!caller) return {std::nullopt, number};
      record.caller = std::move(*caller);
    } else if (number == 3) {
      std::optional<std::string> directory = Field(line, texts::kRecordDirectory);
      // The directory may not be empty, though an empty caller is let through above.
      if (!directory || directory->empty()) return {std::nullopt, number};
      record.directory = std::move(*directory);
    } else {
      std::optional<TakenEntry> entry = Taken(line);
      if (!entry) return {std::nullopt, number};
      record.taken.push_back(std::move(*entry));
    }
  }
  if (number <= kHeadingLines) return {std::nullopt, number + 1};
  return {std::move(record), 0};
}

}  // namespace paklist
