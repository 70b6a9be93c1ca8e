// SPDX-License-Identifier: MIT
// PAKLIST.LST, the list of the caller's waiting files for the mail packer,
// and the delivery record beside it (PAKLIST.DLV, what the run marked, for
// an undo), as one object. Both are written under temporary names, placed
// under their own names once complete, and delivered (kept) once the
// directory that marks the entries taken has been replaced. In every other
// case both go: by Abandon() on the paths the run sees, and by its
// destructor only when nothing else did. So a board that packs after a
// failed run never hands one caller's files to the next, nor files that are
// still waiting, and no record outlives its list.
#ifndef PAKLIST_STAGE_PENDING_LIST_H_
#define PAKLIST_STAGE_PENDING_LIST_H_

#include <optional>
#include <string>
#include <string_view>

#include "services/file_system.h"
#include "services/line_reader.h"
#include "services/text_output.h"
#include "stage/delivery_record.h"
#include "stage/listed_names.h"

namespace paklist {

// One of its two files: open on `temporary`, a new file, to become `path`
// (both host paths).
struct PendingFile {
  TextOutput file;
  std::string temporary;
  std::string path;
};

class PendingList {
 public:
  // The record already holds its heading; `caller` is whose list it is.
  PendingList(FileSystem& files, PendingFile list, PendingFile record, std::string_view caller);
  ~PendingList();
  PendingList(const PendingList&) = delete;
  PendingList& operator=(const PendingList&) = delete;

  void WriteLine(std::string_view line, LineEnd end);
  // A line that names a listed file: written as WriteLine writes it, and
  // added to the names of the run's notice of what it listed; `taken` is
  // the directory line it marked, for the record.
  void WriteEntry(std::string_view line, LineEnd end, const TakenEntry& taken);
  // The lines WriteEntry wrote, in order, without their ends.
  const ListedNames& Names() const { return names_; }
  ListedNames& Names() { return names_; }
  // Writes out what is buffered and closes both files, under their
  // temporary names.
  void Close();
  // Flushed to disk through the descriptors that wrote them as they are
  // closed (Close is for a list that is abandoned, never one placed), and
  // renamed to their own names, the list first, the folder flushed. Once renamed a file is under
  // its own name, even when what follows fails: Abandon removes it there.
  void Place();
  // The directory has been replaced: from here on the list stays.
  void Deliver();
  // Removes both, unless they have been delivered; what is still buffered
  // is dropped. Tries once: each removal is tried, the first that fails is
  // raised, and none is tried again.
  void Abandon();

 private:
  enum class Where { kPending, kPlaced, kDelivered, kGone };

  struct Part {
    explicit Part(PendingFile pending);
    std::optional<TextOutput> file;
    std::string temporary;
    std::string path;
    bool renamed = false;
  };

  void Rename(Part& part);

  FileSystem& files_;
  Part list_;
  Part record_;
  ListedNames names_;
  Where where_ = Where::kPending;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_PENDING_LIST_H_
