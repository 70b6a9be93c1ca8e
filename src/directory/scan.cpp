// SPDX-License-Identifier: MIT
#include "directory/scan.h"

#include <array>
#include <optional>
#include <utility>

#include "directory/directory_record.h"
#include "directory/list_file.h"
#include "services/line_reader.h"
#include "services/text.h"
#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// The permission bits of the directory file, for its work files: a private
// directory keeps private copies. Nothing when it is not there (opening it
// fails then).
std::optional<mode_t> DirectoryPermissions(RunContext& run) {
  const Look look = run.services.files.LookAt(
      run.services.names.HostPath(run.state.Files.Directory), Links::kFollow);
  if (!look.IsRegularFile()) return std::nullopt;
  return look.status.mode;
}

// An absolute host path: a Linux packer runs in a folder of its own.
std::string Absolute(RunContext& run, std::string path) {
  if (path.starts_with('/')) return path;
  std::string folder = run.services.files.CurrentFolder();
  if (path.starts_with("./")) path.erase(0, 2);
  return folder.ends_with('/') ? folder + path : folder + "/" + path;
}

// The list's line for the file `name` (as its columns hold it) in the
// personal files folder: as the configuration names the folder, or where
// the file is on disk (`host_path`, the path it was found at).
std::string ListLine(RunContext& run, std::string_view name, std::string host_path) {
  if (run.state.ListLines == ListForm::kDos) return Join({run.state.PersonalFilesPath, name});
  return Absolute(run, std::move(host_path));
}

// The list's last line: EPILOG in the personal files folder, named as the
// other lines are.
std::string EpilogLine(RunContext& run) {
  std::string path = Join({run.state.PersonalFilesPath, texts::kEpilog});
  if (run.state.ListLines == ListForm::kDos) return path;
  return Absolute(run, run.services.names.HostPath(path));
}

LineEnd ListLineEnd(const RunContext& run) {
  return run.state.ListLines == ListForm::kHost ? LineEnd::kLf : LineEnd::kCrLf;
}

// The host path of the waiting entry's file when it can go on the list;
// when not, nothing, and one line in the log says why. The path is the one
// looked at, so the list names the very file that was checked.
std::optional<std::string> Listable(RunContext& run, const DirectoryRecord& record) {
  const RunState& state = run.state;
  std::string_view why;
  if (LeavesFolder(record.FileName)) {
    // The packer would put whatever the list names into the packet; a name
    // from an upload must not point outside the folder.
    why = texts::kNameLeavesFolder;
  } else if (NamesOwnFile(record.FileName, state.PersonalFms)) {
    why = texts::kNamesOwnFile;
  } else {
    // A link could hand the packer a file from elsewhere, and an upload
    // still being copied in is not there yet: marking it taken would lose
    // it for good.
    std::string file = run.services.names.HostPath(
        Join({state.PersonalFilesPath, TrimTrailingBlanks(record.FileName)}));
    const Look look = run.services.files.LookAt(file, Links::kDontFollow);
    if (!look.IsRegularFile()) {
      why = texts::kNotAFileThere;
    } else if (look.status.identity.SameFile(state.DirectoryIdentity)) {
      // The directory under a second name is the directory all the same.
      why = texts::kNamesOwnFile;
    } else {
      return file;
    }
  }
  WriteNotice(run.services.diagnostics, StageName(RunStage::kListWriting), why, record.FileName);
  return std::nullopt;
}

// What follows a Ctrl-Z goes into PAKLIST.NEW as it stands, unscanned; the
// sysop is told when it holds more than line ends, since no caller will see
// those entries until the mark is removed.
void CarryRest(RunContext& run) {
  ScanFiles& scan = *run.scan;
  std::array<char, std::size_t{64} * 1024> buffer;
  bool first = true;
  bool hidden = false;
  for (;;) {
    std::size_t count = scan.directory.ReadRest(buffer.data(), buffer.size());
    if (count == 0) break;
    std::string_view bytes(buffer.data(), count);
    scan.new_directory.Write(bytes);
    if (first) bytes.remove_prefix(1);  // the mark itself
    first = false;
    hidden = hidden || bytes.find_first_not_of("\r\n") != std::string_view::npos;
  }
  if (hidden) {
    WriteNotice(run.services.diagnostics, StageName(*run.failure.Armed()),
                texts::kHiddenAfterEndMark, run.state.Files.Directory);
  }
}

}  // namespace

void OpenDirectoryFiles(RunContext& run) {
  run.failure.ArmStage(RunStage::kOpening);
  TextFiles& text_files = run.services.text_files;
  RunState& state = run.state;
  // Should a later open fail, what is open so far goes before the lock does.
  // The copy-back's new directory is written as PAKLIST.NEW is, so the
  // copy-back does not read PAKLIST.NEW again; what fails in it is the
  // copy-back's, and told there.
  std::unique_ptr<BegunReplacement> copy_back =
      run.services.files.BeginReplace(run.services.names.HostPath(state.Files.Directory));
  TextOutput new_directory =
      text_files.OpenOutputFor(state.Files.NewDirectory, DirectoryPermissions(run), *copy_back);
  OpenList(run);
  TextInput directory = text_files.OpenInput(state.Files.Directory, state.LineEndRule);
  state.DirectoryIdentity = directory.Identity();
  run.scan.emplace(ScanFiles{std::move(copy_back), std::move(directory), std::move(new_directory)});
}

void ScanDirectory(RunContext& run) {
  run.failure.ArmStage(RunStage::kReading);
  ScanFiles& scan = *run.scan;
  RunState& state = run.state;
  KeptLine line;
  while (!scan.directory.AtEnd()) {
    scan.directory.ReadLine(line);
    const DirectoryRecord record = SplitDirectoryLine(line.Text());
    run.failure.ArmStage(RunStage::kListWriting);
    if (IsWaitingFor(record, state.CallerName)) {
      if (std::optional<std::string> file = Listable(run, record)) {
        run.list->WriteEntry(ListLine(run, record.FileName, std::move(*file)), ListLineEnd(run));
        MarkTaken(line);
        ++state.ListedCount;
      }
    }
    // Every line goes back as it stands. Only a CR alone at a line's end
    // becomes CR LF, and a last line without an end gets the file's own, so
    // the board's next line starts on a line of its own.
    scan.new_directory.Write(line.bytes);
    if (line.end == LineEnd::kCr) {
      scan.new_directory.Write("\n");
    } else if (line.end == LineEnd::kNone) {
      scan.new_directory.Write(scan.directory.Convention() == LineEnds::kUnix ? "\n" : "\r\n");
    }
  }
  CarryRest(run);
}

void FinishScan(RunContext& run) {
  ScanFiles& scan = *run.scan;
  scan.new_directory.Close();
  scan.directory.Close();
  if (run.state.ListedCount > 0) {
    run.list->WriteLine(EpilogLine(run), ListLineEnd(run));
  }
  PlaceList(run);
}

}  // namespace paklist
