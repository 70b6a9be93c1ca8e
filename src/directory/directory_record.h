// SPDX-License-Identifier: MIT
// One line of the personal file directory, cut by columns. The fields are
// views into the line they were cut from, which must outlive the record.
#ifndef PAKLIST_DIRECTORY_DIRECTORY_RECORD_H_
#define PAKLIST_DIRECTORY_DIRECTORY_RECORD_H_

#include <string>
#include <string_view>

namespace paklist {

struct DirectoryRecord {
  std::string_view FileName;   // columns 1 to 12, blanks included
  std::string_view Middle;     // columns 13 to 73, never looked into
  std::string_view Addressee;  // columns 74 to 104
  std::string_view Flag;       // column 105: "*" waiting, "!" taken
  // Columns 106 on: whatever the board keeps there, carried through
  // unchanged and never looked into.
  std::string_view Rest;
};

// Cuts a line into its fields; a field the line cuts short holds what there
// is. Never fails.
DirectoryRecord SplitDirectoryLine(std::string_view line);

// The fields one after the other: the whole line back, with a taken record's
// "!" in column 105.
std::string JoinDirectoryRecord(const DirectoryRecord& record);
void AppendDirectoryRecord(const DirectoryRecord& record, std::string& out);

// The match rule: the addressee, without blanks at either end, equals the
// caller's name exactly, and the flag is "*".
bool IsWaitingFor(const DirectoryRecord& record, std::string_view caller_name);

// Whether a file name would make the list point anywhere but at a file in
// the personal files folder: it holds a slash or a backslash, or is ".",
// ".." or nothing at all once its trailing blanks are removed (the folder
// itself, or the one above it).
bool LeavesFolder(std::string_view file_name);

// Marks the entry as taken.
void MarkTaken(DirectoryRecord& record);

}  // namespace paklist

#endif  // PAKLIST_DIRECTORY_DIRECTORY_RECORD_H_
