// SPDX-License-Identifier: MIT
// PAKLIST.LST, the list of the caller's waiting files for the mail packer,
// as one object. It is written under a temporary name, placed under its own
// name once complete, and delivered (kept) once the directory that marks
// its entries taken has been replaced. In every other case it goes: by
// Abandon() on the paths the run sees, and by its destructor only when
// nothing else did. So a board that packs after a failed run never hands
// one caller's files to the next, nor files that are still waiting.
#ifndef PAKLIST_STAGE_PENDING_LIST_H_
#define PAKLIST_STAGE_PENDING_LIST_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/file_system.h"
#include "services/line_reader.h"
#include "services/text_output.h"

namespace paklist {

class PendingList {
 public:
  // `file` is open on `temporary`, a new file; `path` is the list's own
  // name. Both are host paths.
  PendingList(FileSystem& files, TextOutput file, std::string temporary, std::string path);
  ~PendingList();
  PendingList(const PendingList&) = delete;
  PendingList& operator=(const PendingList&) = delete;

  void WriteLine(std::string_view line, LineEnd end);
  // A line that names a listed file: written as WriteLine writes it, and
  // kept for the run's notice of what it listed.
  void WriteEntry(std::string_view line, LineEnd end);
  // The lines WriteEntry wrote, in order, without their ends.
  const std::vector<std::string>& Entries() const { return entries_; }
  // Writes out what is buffered and closes the file, under its temporary
  // name.
  void Close();
  // Closed, flushed to disk and renamed to its own name, the folder
  // flushed. Once renamed it is under its own name, even when the folder's
  // flush after the rename fails: Abandon removes it there.
  void Place();
  // The directory has been replaced: from here on the list stays.
  void Deliver();
  // Removes it, unless it has been delivered; what is still buffered is
  // dropped. Tries once: a removal that fails is raised and not tried again.
  void Abandon();

 private:
  enum class Where { kTemporary, kPlaced, kDelivered, kGone };

  FileSystem& files_;
  std::optional<TextOutput> file_;
  std::string temporary_;
  std::string path_;
  std::vector<std::string> entries_;
  Where where_ = Where::kTemporary;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_PENDING_LIST_H_
