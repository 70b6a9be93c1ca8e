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
bool OpensAsWritten(RunContext& run, const PendingList& list) {
  if (run.state.ListLines != ListForm::kDos ||
      SplitDosName(run.state.PersonalFilesPath).drive != 0) {
    return true;
  }
  // A line that is the very path the scan found a regular file at opens as
  // written: the files are looked at again only when a line is not.
  if (!run.state.ListedOtherwiseThanSeen) return true;
  bool opens = true;
  list.Names().ForEach([&](const std::string& entry) {
    opens = opens && run.services.files.LookAt(entry, Links::kFollow).IsRegularFile();
  });
  return opens;
}

// A file of the list's as it will stand in the current folder, spelled as
// the packer reads it: no file of another spelling is read, removed or
// replaced for it, nor for its temporary name, which is opened by that name.
std::string OwnPath(RunContext& run, std::string_view name) {
  DosNames& names = run.services.names;
  std::string path = names.HostPath(name, Spelling::kAsSpelled);
  names.Settle(TemporaryNameFor(path), Spelling::kAsSpelled);
  return path;
}

std::string ListPath(RunContext& run) { return OwnPath(run, texts::kListName); }

// Removes the file at `path` unless it is a folder.
void RemoveUnlessFolder(FileSystem& files, const std::string& path) {
  const Look look = files.LookAt(path, Links::kDontFollow);
  if (look.Found() && !look.IsFolder()) files.Remove(path);
}

// A new file under the temporary name of `path`, readable by all that the
// umask allows: the packer, and the board's undo, may run as another user.
// Nothing could take its place once written: it would fail only once the
// scan had marked the entries.
PendingFile CreatePending(RunContext& run, std::string path) {
  if (run.services.files.LookAt(path, Links::kDontFollow).IsFolder()) {
    RaiseError(error::kAccessError, path);
  }
  std::string temporary = TemporaryNameFor(path);
  TextOutput file = run.services.text_files.CreateTemporary(temporary, kListMode);
  return PendingFile{std::move(file), std::move(temporary), std::move(path)};
}

}  // namespace

std::string RecordPath(RunContext& run) { return OwnPath(run, texts::kRecordName); }

void RemoveStaleList(RunContext& run) {
  FileSystem& files = run.services.files;
  for (const std::string& path : {ListPath(run), RecordPath(run)}) {
    RemoveUnlessFolder(files, path);
    files.Remove(TemporaryNameFor(path));
  }
}

void RemoveDeliveredList(RunContext& run) {
  // The list first: once it is gone nothing packs what the record names.
  RemoveUnlessFolder(run.services.files, ListPath(run));
  RemoveUnlessFolder(run.services.files, RecordPath(run));
}

void OpenList(RunContext& run) {
  PendingFile list = CreatePending(run, ListPath(run));
  PendingFile record = CreatePending(run, RecordPath(run));
  record.file.Write(
      RecordHeading(run.state.CallerName, run.services.names.HostPath(run.state.Files.Directory)));
  run.list.emplace(run.services.files, std::move(list), std::move(record), run.state.CallerName);
}

void PlaceList(RunContext& run) {
  PendingList& list = *run.list;
  if (run.state.ListedCount == 0) {
    list.Close();
    list.Abandon();
  } else {
    list.Place();
  }
}

void NoteDelivery(RunContext& run) {
  // The scan counted what it listed.
  if (!run.list || run.state.ListedCount == 0) return;
  PendingList& list = *run.list;
  list.Names().WriteNotice(run.services.diagnostics);
  if (!OpensAsWritten(run, list)) {
    WriteNotice(run.services.diagnostics, texts::kListPlace, texts::kListNotOpenable);
  }
}

}  // namespace paklist
