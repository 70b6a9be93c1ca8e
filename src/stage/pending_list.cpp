// SPDX-License-Identifier: MIT
#include "stage/pending_list.h"

#include <exception>
#include <utility>

#include "services/run_error.h"

namespace paklist {

PendingList::Part::Part(PendingFile pending)
    : file(std::move(pending.file)),
      temporary(std::move(pending.temporary)),
      path(std::move(pending.path)) {}

PendingList::PendingList(FileSystem& files, PendingFile list, PendingFile record,
                         std::string_view caller)
    : files_(files), list_(std::move(list)), record_(std::move(record)), names_(caller) {}

PendingList::~PendingList() {
  try {
    Abandon();
  } catch (const RunError&) {
    // The last resort has no one left to tell.
  }
}

void PendingList::WriteLine(std::string_view line, LineEnd end) {
  list_.file->WriteLine(line, end);
}

void PendingList::WriteEntry(std::string_view line, LineEnd end, const TakenEntry& taken) {
  WriteLine(line, end);
  record_.file->Write(RecordLine(taken));
  names_.Add(line);
}

void PendingList::Close() {
  list_.file->Close();
  record_.file->Close();
}

void PendingList::Rename(Part& part) {
  files_.MoveIntoPlace(part.temporary, part.path);
  part.renamed = true;
}

void PendingList::Place() {
  // Flushed through the descriptors that wrote them, before their renames.
  list_.file->Close(Durability::kOnDisk);
  record_.file->Close(Durability::kOnDisk);
  // The list first: a record is never in place without its list.
  Rename(list_);
  Rename(record_);
  where_ = Where::kPlaced;
  files_.FlushFolder(list_.path);
}

void PendingList::Deliver() {
  if (where_ == Where::kPlaced) where_ = Where::kDelivered;
}

void PendingList::Abandon() {
  if (where_ == Where::kGone || where_ == Where::kDelivered) return;
  where_ = Where::kGone;  // once: a removal that fails is not tried again
  std::exception_ptr first;
  // Both are tried: a record left alone would still offer an undo.
  for (Part* part : {&list_, &record_}) {
    part->file.reset();  // what is still buffered goes with it
    try {
      files_.Remove(part->renamed ? part->path : part->temporary);
    } catch (const RunError&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace paklist
