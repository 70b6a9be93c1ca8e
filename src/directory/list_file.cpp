// SPDX-License-Identifier: MIT
#include "directory/list_file.h"

#include <sys/types.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "services/dos_names.h"
#include "services/durable_copy.h"
#include "services/text.h"
#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr mode_t kListMode = 0666;

// Whether a program on this machine, reading the list, opens each file it
// names. Only the DOS form with a folder of no drive is meant for one: a
// drive's list is for a DOS packer.
bool OpensAsWritten(RunContext& run, const std::vector<std::string>& entries) {
  if (run.state.ListLines != ListForm::kDos ||
      SplitDosName(run.state.PersonalFilesPath).drive != 0) {
    return true;
  }
  return std::all_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return run.services.files.LookAt(entry, Links::kFollow).IsRegularFile();
  });
}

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

void OpenList(RunContext& run) {
  std::string list = ListPath(run);
  // Nothing could take the list's place: it would fail only once the scan
  // had marked the entries.
  if (run.services.files.LookAt(list, Links::kDontFollow).IsFolder()) {
    RaiseError(error::kAccessError, list);
  }
  std::string temporary = TemporaryNameFor(list);
  // Readable by all that the umask allows: the packer may run as another user.
  TextOutput file = run.services.text_files.CreateTemporary(temporary, kListMode);
  run.list.emplace(run.services.files, std::move(file), std::move(temporary), std::move(list));
}

void PlaceList(RunContext& run) {
  PendingList& list = *run.list;
  list.Close();
  if (run.state.ListedCount == 0) {
    list.Abandon();
  } else {
    list.Place();
  }
}

void NoteDelivery(RunContext& run) {
  if (!run.list || run.list->Entries().empty()) return;
  const std::vector<std::string>& entries = run.list->Entries();
  std::string names;
  for (const std::string& entry : entries) {
    if (!names.empty()) names += texts::kListedSeparator;
    names += entry;
  }
  WriteNotice(run.services.diagnostics, texts::kListPlace,
              Join({std::to_string(entries.size()), texts::kFilesFor, run.state.CallerName}),
              names);
  if (!OpensAsWritten(run, entries)) {
    WriteNotice(run.services.diagnostics, texts::kListPlace, texts::kListNotOpenable);
  }
}

}  // namespace paklist
