// SPDX-License-Identifier: MIT
#include "directory/directory_record.h"

#include "services/text.h"

namespace paklist {
namespace {

struct Field {
  std::size_t first_column;
  std::size_t width;
};

constexpr Field kFileName{1, 12};
constexpr Field kMiddle{13, 61};
constexpr Field kAddressee{74, 31};
constexpr Field kFlag{105, 1};
constexpr std::size_t kRestColumn = 106;

constexpr std::string_view kWaiting = "*";
constexpr std::string_view kTaken = "!";

std::string_view Cut(std::string_view line, Field field) {
  if (line.size() < field.first_column) return {};
  return line.substr(field.first_column - 1, field.width);
}

}  // namespace

DirectoryRecord SplitDirectoryLine(std::string_view line) {
  return DirectoryRecord{
      Cut(line, kFileName),
      Cut(line, kMiddle),
      Cut(line, kAddressee),
      Cut(line, kFlag),
      line.size() < kRestColumn ? std::string_view() : line.substr(kRestColumn - 1),
  };
}

void AppendDirectoryRecord(const DirectoryRecord& record, std::string& out) {
  out.append(record.FileName);
  out.append(record.Middle);
  out.append(record.Addressee);
  out.append(record.Flag);
  out.append(record.Rest);
}

std::string JoinDirectoryRecord(const DirectoryRecord& record) {
  std::string line;
  AppendDirectoryRecord(record, line);
  return line;
}

bool IsWaitingFor(const DirectoryRecord& record, std::string_view caller_name) {
  return record.Flag == kWaiting && TrimBlanks(record.Addressee) == caller_name;
}

bool LeavesFolder(std::string_view file_name) {
  if (file_name.find_first_of("/\\") != std::string_view::npos) return true;
  std::string_view name = TrimTrailingBlanks(file_name);
  return name.empty() || name == "." || name == "..";
}

void MarkTaken(DirectoryRecord& record) { record.Flag = kTaken; }

}  // namespace paklist
