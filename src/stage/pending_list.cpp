// SPDX-License-Identifier: MIT
#include "stage/pending_list.h"

#include <utility>

#include "services/run_error.h"

namespace paklist {

PendingList::PendingList(FileSystem& files, TextOutput file, std::string temporary,
                         std::string path)
    : files_(files),
      file_(std::move(file)),
      temporary_(std::move(temporary)),
      path_(std::move(path)) {}

PendingList::~PendingList() {
  try {
    Abandon();
  } catch (const RunError&) {
    // The last resort has no one left to tell.
  }
}

void PendingList::WriteLine(std::string_view line, LineEnd end) { file_->WriteLine(line, end); }

void PendingList::WriteEntry(std::string_view line, LineEnd end) {
  WriteLine(line, end);
  entries_.emplace_back(line);
}

void PendingList::Close() { file_->Close(); }

void PendingList::Place() {
  Close();
  files_.MoveIntoPlace(temporary_, path_);
  where_ = Where::kPlaced;
  files_.FlushFolder(path_);
}

void PendingList::Deliver() {
  if (where_ == Where::kPlaced) where_ = Where::kDelivered;
}

void PendingList::Abandon() {
  if (where_ == Where::kGone || where_ == Where::kDelivered) return;
  const std::string& name = where_ == Where::kTemporary ? temporary_ : path_;
  where_ = Where::kGone;  // once: a removal that fails is not tried again
  file_.reset();          // what is still buffered goes with it
  files_.Remove(name);
}

}  // namespace paklist
