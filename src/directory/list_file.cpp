// SPDX-License-Identifier: MIT
#include "directory/list_file.h"

#include <string>

#include "services/durable_copy.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// The list as it will stand in the current folder, spelled as the packer
// reads it: no file of another spelling is read, removed or replaced for it,
// nor for its temporary name, which is opened by that name.
std::string ListPath(RunContext& run) {
  DosNames& names = run.services.names;
  std::string list = names.HostPath(texts::kListName, Spelling::kAsSpelled);
  names.Settle(TemporaryNameFor(list), Spelling::kAsSpelled);
  return list;
}

}  // namespace

void RemoveStaleList(RunContext& run) {
  FileSystem& files = run.services.files;
  const std::string list = ListPath(run);
  const Look look = files.LookAt(list, Links::kDontFollow);
  if (look.Found() && !look.IsFolder()) files.Remove(list);
  files.Remove(TemporaryNameFor(list));
}

void OpenList(RunContext& run, int channel) {
  const std::string list = ListPath(run);
  // Nothing could take the list's place: it would fail only once the scan
  // had marked the entries.
  if (run.services.files.LookAt(list, Links::kDontFollow).IsFolder()) {
    RaiseError(error::kAccessError, list);
  }
  run.services.channels.OpenOutput(channel, TemporaryNameFor(list));
  run.state.List = ListProgress::kWriting;
}

void PlaceList(RunContext& run) {
  FileSystem& files = run.services.files;
  const std::string list = ListPath(run);
  if (run.state.ListedCount == 0) {
    run.state.List = ListProgress::kNone;
    files.Remove(TemporaryNameFor(list));
    return;
  }
  files.MoveIntoPlace(TemporaryNameFor(list), list);
  run.state.List = ListProgress::kInPlace;
}

void DeliverList(RunContext& run) {
  if (run.state.List == ListProgress::kInPlace) run.state.List = ListProgress::kDelivered;
}

void RemoveUndeliveredList(RunContext& run) {
  const ListProgress progress = run.state.List;
  if (progress == ListProgress::kNone || progress == ListProgress::kDelivered) return;
  run.state.List = ListProgress::kNone;  // once: a removal that fails is not tried again
  const std::string list = ListPath(run);
  run.services.files.Remove(progress == ListProgress::kWriting ? TemporaryNameFor(list) : list);
}

}  // namespace paklist
