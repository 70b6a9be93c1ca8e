// SPDX-License-Identifier: MIT
// One line of the personal file directory, cut by columns. The fields are
// views into the line they were cut from, which must outlive the record.
#ifndef PAKLIST_DIRECTORY_DIRECTORY_RECORD_H_
#define PAKLIST_DIRECTORY_DIRECTORY_RECORD_H_

#include <cstddef>
#include <string_view>

#include "services/line_reader.h"
#include "stage/run_state.h"

namespace paklist {

struct DirectoryRecord {
  std::string_view FileName;   // columns 1 to 12, blanks included
  std::string_view Middle;     // columns 13 to 73, never looked into
  std::string_view Addressee;  // columns 74 to 104
  std::string_view Flag;       // column 105: "*" waiting, "!" taken
};

// A field's columns, counted from 1.
struct RecordField {
  std::size_t first_column;
  std::size_t width;
};
inline constexpr RecordField kFileNameField{1, 12};
inline constexpr RecordField kMiddleField{13, 61};
inline constexpr RecordField kAddresseeField{74, 31};
inline constexpr RecordField kFlagField{105, 1};

inline constexpr std::string_view kWaitingFlag = "*";

// Cuts a line, as the rules see it, into its fields; a field the line cuts
// short holds what there is. Columns from 106 on belong to no field. Never
// fails. Inline, as WaitingFor's look at the flag: every line passes
// through both.
inline DirectoryRecord SplitDirectoryLine(std::string_view line) {
  const auto cut = [line](RecordField field) {
    return line.size() < field.first_column ? std::string_view()
                                            : line.substr(field.first_column - 1, field.width);
  };
  return DirectoryRecord{cut(kFileNameField), cut(kMiddleField), cut(kAddresseeField),
                         cut(kFlagField)};
}

// Whom a record waits for, as the match rule sees it.
enum class Waiting {
  kNo,           // taken, or another caller's
  kForCaller,    // the caller's
  kInOtherCase,  // by the exact rule, the caller's name but for ASCII letter case
};

// The match rule: the flag is "*" and the addressee, without blanks at
// either end, equals the caller's name exactly (or, by MatchRule::kFold,
// but for the letter case of ASCII letters). The one look the scan makes
// at each line: the exact rule costs a compare of lengths more than it
// would alone. The look at the flag is inline: most lines go no further;
// WaitingByName is the rest.
Waiting WaitingByName(const DirectoryRecord& record, std::string_view caller_name, MatchRule rule);
inline Waiting WaitingFor(const DirectoryRecord& record, std::string_view caller_name,
                          MatchRule rule) {
  if (record.Flag != kWaitingFlag) return Waiting::kNo;
  return WaitingByName(record, caller_name, rule);
}

// Whether a NUL stands among the addressee's columns of `line`, or at
// their edges (the columns don't count NULs, so the record can't tell).
bool AddresseeHoldsNul(const KeptLine& line);

// Marks the entry on `line` as taken: "!" in its flag column, the one byte
// of the line that changes. The line must have a flag column.
void MarkTaken(KeptLine& line);
// Puts a taken entry back: "*" in its flag column, as MarkTaken sets "!".
void MarkWaiting(KeptLine& line);

// Whether a file name would make the list point anywhere but at a file in
// the personal files folder, or could split a list line: it holds a slash,
// a backslash, a drive's colon, a wildcard or a control byte, or is ".",
// ".." or nothing at all once its trailing blanks are removed.
bool LeavesFolder(std::string_view file_name);

// Whether a file name names one of the program's own files or the directory
// file itself (`directory_name`), without regard to letter case: listing
// one would hand the whole directory, or what it was, to one caller.
bool NamesOwnFile(std::string_view file_name, std::string_view directory_name);

}  // namespace paklist

#endif  // PAKLIST_DIRECTORY_DIRECTORY_RECORD_H_
