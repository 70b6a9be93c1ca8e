// SPDX-License-Identifier: MIT
#include "directory/directory_record.h"

#include <algorithm>
#include <array>

#include "services/text.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr char kTaken = '!';

// The program's own files beside the directory and in the current folder.
constexpr std::array<std::string_view, 5> kOwnFiles = {
    texts::kOldName, texts::kNewName, texts::kListName, texts::kLockName, texts::kRecordName};

bool IsControl(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 0x20 || code == 0x7f;
}

}  // namespace

namespace {

// Whether the addressee can't be the caller's name in any letter case, told
// from its first byte that is not a blank: most waiting entries are other
// callers', and this spares them the trimming. That byte begins the trimmed
// addressee, so the name must begin with it, but for bit 5 (the one a
// letter's two cases differ in). An empty name is matched by blanks alone.
bool FirstByteRulesOut(std::string_view addressee, std::string_view caller_name) {
  if (caller_name.empty()) return false;
  std::size_t first = 0;
  while (first < addressee.size() && addressee[first] == ' ') ++first;
  return first == addressee.size() || (addressee[first] | 0x20) != (caller_name.front() | 0x20);
}

}  // namespace

Waiting WaitingByName(const DirectoryRecord& record, std::string_view caller_name, MatchRule rule) {
  if (FirstByteRulesOut(record.Addressee, caller_name)) return Waiting::kNo;
  const std::string_view addressee = TrimBlanks(record.Addressee);
  if (rule == MatchRule::kFold) {
    return SameIgnoringCase(addressee, caller_name) ? Waiting::kForCaller : Waiting::kNo;
  }
  if (addressee == caller_name) return Waiting::kForCaller;
  return SameIgnoringCase(addressee, caller_name) ? Waiting::kInOtherCase : Waiting::kNo;
}

bool AddresseeHoldsNul(const KeptLine& line) {
  if (!line.has_nul) return false;
  // The bytes from the one after the last column before the addressee's up
  // to the flag's.
  const std::size_t before = kAddresseeField.first_column - 1;
  const std::size_t flag = kFlagField.first_column;
  std::size_t seen = 0;
  const std::string_view bytes = line.Bytes();
  for (std::size_t at = 0; at < line.end_at; ++at) {
    if (bytes[at] != '\0') {
      if (++seen == flag) return false;
    } else if (seen >= before) {
      return true;
    }
  }
  return false;
}

namespace {

void SetFlag(KeptLine& line, char flag) {
  const std::size_t column = kFlagField.first_column - 1;
  if (!line.has_nul) {
    line.SetByte(column, flag);
    return;
  }
  // The columns don't count NULs: find the byte that is the flag column.
  line.text_without_nul[column] = flag;
  const std::string_view bytes = line.Bytes();
  std::size_t seen = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\0') continue;
    if (seen++ == column) {
      line.SetByte(at, flag);
      return;
    }
  }
}

}  // namespace

void MarkTaken(KeptLine& line) { SetFlag(line, kTaken); }

void MarkWaiting(KeptLine& line) { SetFlag(line, kWaitingFlag.front()); }

bool LeavesFolder(std::string_view file_name) {
  if (file_name.find_first_of("/\\:*?") != std::string_view::npos) return true;
  if (std::any_of(file_name.begin(), file_name.end(), IsControl)) return true;
  std::string_view name = TrimTrailingBlanks(file_name);
  return name.empty() || name == "." || name == "..";
}

bool NamesOwnFile(std::string_view file_name, std::string_view directory_name) {
  const std::string_view name = TrimTrailingBlanks(file_name);
  return SameIgnoringCase(name, TrimTrailingBlanks(directory_name)) ||
         std::any_of(kOwnFiles.begin(), kOwnFiles.end(),
                     [name](std::string_view own) { return SameIgnoringCase(name, own); });
}

}  // namespace paklist
