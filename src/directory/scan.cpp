// SPDX-License-Identifier: MIT
#include "directory/scan.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "directory/directory_record.h"
#include "directory/list_file.h"
#include "directory/rotation.h"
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
  if (run.state.ListLines == ListForm::kDos) {
    std::string line = Join({run.state.PersonalFilesPath, name});
    if (line != host_path) run.state.ListedOtherwiseThanSeen = true;
    return line;
  }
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

// Whether the line names a listed file or ends the list.
enum class ListLineKind { kEntry, kEpilog };

// To the list, or in a dry run to the preview that stands for it. An entry
// comes with the directory line it marked, for the delivery record.
void WriteListLine(RunContext& run, const std::string& line, ListLineKind kind,
                   const TakenEntry& taken = {}) {
  if (run.preview) {
    run.preview->AddLine(line);
  } else if (kind == ListLineKind::kEntry) {
    run.list->WriteEntry(line, ListLineEnd(run), taken);
  } else {
    run.list->WriteLine(line, ListLineEnd(run));
  }
}

// Why a waiting entry is not listed.
enum class NotListed {
  kLeavesFolder,
  kNamesOwnFile,
  kNoSuchFile,
  kNotRegularFile,
  kAddresseeHoldsNul,
};

// One line in the log, and in a dry run one in the preview too.
void TellNotListed(RunContext& run, const DirectoryRecord& record, NotListed why) {
  struct Words {
    std::string_view notice;
    std::string_view preview;
  };
  Words words;
  switch (why) {
    case NotListed::kLeavesFolder:
      words = {texts::kNameLeavesFolder, texts::kPreviewLeavesFolder};
      break;
    case NotListed::kNamesOwnFile:
      words = {texts::kNamesOwnFile, texts::kPreviewNamesOwnFile};
      break;
    case NotListed::kNoSuchFile: words = {texts::kNotAFileThere, texts::kPreviewNoSuchFile}; break;
    case NotListed::kNotRegularFile:
      words = {texts::kNotAFileThere, texts::kPreviewNotRegularFile};
      break;
    case NotListed::kAddresseeHoldsNul:
      words = {texts::kAddresseeHoldsNul, texts::kPreviewAddresseeHoldsNul};
      break;
  }
  WriteNotice(LogAfterBackup(run), StageName(RunStage::kListWriting), words.notice,
              record.FileName);
  if (run.preview) run.preview->AddNotListed(words.preview, record.FileName);
}

// The host path of the waiting entry's file when it can go on the list;
// when not, nothing, and one line in the log says why. The path is the one
// looked at, so the list names the very file that was checked.
std::optional<std::string> Listable(RunContext& run, const DirectoryRecord& record) {
  const RunState& state = run.state;
  NotListed why;
  if (LeavesFolder(record.FileName)) {
    // The packer would put whatever the list names into the packet; a name
    // from an upload must not point outside the folder.
    why = NotListed::kLeavesFolder;
  } else if (NamesOwnFile(record.FileName, state.PersonalFms)) {
    why = NotListed::kNamesOwnFile;
  } else {
    // A link could hand the packer a file from elsewhere, and an upload
    // still being copied in is not there yet: marking it taken would lose
    // it for good.
    std::optional<Look> seen;
    std::string file = run.services.names.HostPath(
        Join({state.PersonalFilesPath, TrimTrailingBlanks(record.FileName)}), seen);
    // The lookup's own look at the path, where it took one, is the look.
    const Look look = seen ? *seen : run.services.files.LookAt(file, Links::kDontFollow);
    if (!look.Found()) {
      why = NotListed::kNoSuchFile;
    } else if (!look.IsRegularFile()) {
      why = NotListed::kNotRegularFile;
    } else if (look.status.identity.SameFile(state.DirectoryIdentity)) {
      // The directory under a second name is the directory all the same.
      why = NotListed::kNamesOwnFile;
    } else {
      return file;
    }
  }
  TellNotListed(run, record, why);
  return std::nullopt;
}

}  // namespace

namespace {

// NextLine and WriteBack, inline in the scan's loop: every line passes
// through both, and the compiler keeps the external ones out of line (the
// loop through them costs some 11 % more instructions a run).
inline bool ReadNext(ScanFiles& scan, KeptLine& line) {
  if (scan.directory.ReadBufferedLine(line)) return true;
  // Reading on moves the reader's bytes: what was left in place goes first.
  if (scan.new_directory) scan.new_directory->Release();
  if (scan.directory.AtEnd()) return false;
  scan.directory.ReadLine(line);
  return true;
}

inline std::size_t PutBack(ScanFiles& scan, const KeptLine& line) {
  // Every line goes back as it stands. Only a CR alone at a line's end
  // becomes CR LF, and a last line without an end gets the file's own, so
  // the board's next line starts on a line of its own.
  std::string_view end;
  if (line.end == LineEnd::kCr) {
    end = "\n";
  } else if (line.end == LineEnd::kNone) {
    end = scan.directory.Convention() == LineEnds::kUnix ? "\n" : "\r\n";
  }
  if (end.empty() && !line.in_buffer.empty()) {
    // Unchanged but for its flag, and in the reader's buffer right after
    // the line before: it goes out with the lines around it, uncopied, when
    // NextLine reads on.
    scan.new_directory->WriteInPlace(line.Bytes());
    return line.Bytes().size();
  }
  scan.new_directory->Write(line.Bytes());
  if (!end.empty()) scan.new_directory->Write(end);
  return line.Bytes().size() + end.size();
}

}  // namespace

bool NextLine(ScanFiles& scan, KeptLine& line) { return ReadNext(scan, line); }

std::size_t WriteBack(ScanFiles& scan, const KeptLine& line) { return PutBack(scan, line); }

void CarryRest(RunContext& run) {
  ScanFiles& scan = *run.scan;
  std::array<char, std::size_t{64} * 1024> buffer;
  bool first = true;
  bool hidden = false;
  for (;;) {
    std::size_t count = scan.directory.ReadRest(buffer.data(), buffer.size());
    if (count == 0) break;
    std::string_view bytes(buffer.data(), count);
    if (scan.new_directory) scan.new_directory->Write(bytes);
    if (first) bytes.remove_prefix(1);  // the mark itself
    first = false;
    hidden = hidden || bytes.find_first_not_of("\r\n") != std::string_view::npos;
  }
  if (hidden) {
    WriteNotice(LogAfterBackup(run), StageName(*run.failure.Armed()), texts::kHiddenAfterEndMark,
                run.state.Files.Directory);
  }
}

void OpenDirectoryFiles(RunContext& run) {
  run.failure.ArmStage(RunStage::kOpening);
  TextFiles& text_files = run.services.text_files;
  RunState& state = run.state;
  // A dry run makes neither file: it reads the directory alone, and keeps
  // what the list would hold for standard output.
  std::unique_ptr<BegunReplacement> copy_back;
  std::optional<TextOutput> new_directory;
  if (state.Mode == RunMode::kDryRun) {
    run.preview.emplace();
  } else {
    // Should a later open fail, what is open so far goes before the lock
    // does. The copy-back's new directory is written as PAKLIST.NEW is, so
    // the copy-back does not read PAKLIST.NEW again; what fails in it is the
    // copy-back's, and told there.
    copy_back = run.services.files.BeginReplace(run.services.names.HostPath(state.Files.Directory));
    new_directory.emplace(
        text_files.OpenOutputFor(state.Files.NewDirectory, DirectoryPermissions(run), *copy_back));
    // An undo writes no list: it takes back the one there is.
    if (state.Mode == RunMode::kRun) OpenList(run);
  }
  TextInput directory = text_files.OpenInput(state.Files.Directory, state.LineEndRule);
  state.DirectoryIdentity = directory.Identity();
  run.scan.emplace(ScanFiles{std::move(copy_back), std::move(directory), std::move(new_directory)});
}

void ScanDirectory(RunContext& run) {
  run.failure.ArmStage(RunStage::kReading);
  ScanFiles& scan = *run.scan;
  RunState& state = run.state;
  KeptLine line;
  // Entries that wait for the caller's name in other letter case, told of
  // when the exact rule lists nothing at all.
  std::uint64_t other_case = 0;
  // Where each line stands in PAKLIST.NEW, for the delivery record.
  std::uint64_t line_number = 0;
  std::uint64_t offset = 0;
  while (ReadNext(scan, line)) {
    ++line_number;
    const DirectoryRecord record = SplitDirectoryLine(line.Text());
    run.failure.ArmStage(RunStage::kListWriting);
    const Waiting waiting = WaitingFor(record, state.CallerName, state.Match);
    if (waiting == Waiting::kForCaller) {
      if (AddresseeHoldsNul(line)) {
        // The rules don't see the NUL, but the board tells the name with it
        // from the one without: the entry is someone else's.
        TellNotListed(run, record, NotListed::kAddresseeHoldsNul);
      } else if (std::optional<std::string> file = Listable(run, record)) {
        MarkTaken(line);
        WriteListLine(run, ListLine(run, record.FileName, std::move(*file)), ListLineKind::kEntry,
                      {line_number, offset, std::string(line.Bytes().substr(0, line.end_at))});
        ++state.ListedCount;
      }
    } else if (waiting == Waiting::kInOtherCase) {
      ++other_case;
    }
    if (scan.new_directory) offset += PutBack(scan, line);
  }
  CarryRest(run);
  if (state.ListedCount == 0 && other_case > 0) {
    // Boards write the names in door files as the caller typed them.
    WriteNotice(LogAfterBackup(run), StageName(RunStage::kListWriting),
                Join({texts::kOtherCaseBefore, std::to_string(other_case), texts::kOtherCaseAfter}),
                state.CallerName);
  }
}

void FinishScan(RunContext& run) {
  ScanFiles& scan = *run.scan;
  if (scan.new_directory) scan.new_directory->Close();
  scan.directory.Close();
  if (run.state.ListedCount > 0) {
    WriteListLine(run, EpilogLine(run), ListLineKind::kEpilog);
  }
  if (run.preview) {
    NamedBy(texts::kStandardOutput, [&] { run.preview->Print(run.services.output); });
    return;
  }
  // The list goes in place only once the backup is.
  AwaitBackup(run);
  PlaceList(run);
}

}  // namespace paklist
