// SPDX-License-Identifier: MIT
#include "directory/undo.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "directory/directory_record.h"
#include "directory/list_file.h"
#include "directory/rotation.h"
#include "directory/scan.h"
#include "services/text.h"
#include "stage/commit.h"
#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// Why a recorded line is not put back.
enum class NotPutBack {
  kChanged,    // a line of its name stands in the directory, but not as recorded
  kGone,       // no line of its name is left
  kNotUnique,  // not at its place, and more than one line anywhere is equal to it
};

// The line's bytes without its end, as the record holds them.
std::string_view BytesOf(const KeptLine& line) { return line.Bytes().substr(0, line.end_at); }

std::string_view NameOf(const TakenEntry& entry) {
  return SplitDirectoryLine(entry.bytes).FileName;
}

void TellNotPutBack(RunContext& run, const TakenEntry& entry, NotPutBack why) {
  std::string_view words;
  switch (why) {
    case NotPutBack::kChanged: words = texts::kNotPutBackChanged; break;
    case NotPutBack::kGone: words = texts::kNotPutBackGone; break;
    case NotPutBack::kNotUnique: words = texts::kNotPutBackNotUnique; break;
  }
  WriteNotice(run.services.diagnostics, texts::kUndoPlace,
              Join({texts::kNotPutBackLine, std::to_string(entry.line), words}),
              TrimTrailingBlanks(NameOf(entry)));
}

bool NothingToUndo(RunContext& run, std::string_view why, const std::string& record) {
  WriteNotice(run.services.diagnostics, texts::kUndoPlace, why, record);
  return false;
}

// What the first pass saw of one recorded line.
struct Sighting {
  bool at_place = false;
  std::uint64_t equal = 0;       // lines byte-equal to it
  std::uint64_t equal_line = 0;  // the first of them
  bool named = false;            // a line of its name that is not equal to it
};

// Which line each recorded entry is put back at (by its index in the
// record), decided over PAKLIST.OLD, the directory as the backup copied
// it under the lock; a notice for each that is put back nowhere.
std::map<std::uint64_t, std::size_t> Decide(RunContext& run) {
  const std::vector<TakenEntry>& taken = run.undo->record.taken;
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_bytes;
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_name;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    by_bytes[taken[i].bytes].push_back(i);
    by_name[NameOf(taken[i])].push_back(i);
  }
  std::vector<Sighting> seen(taken.size());
  TextInput old =
      run.services.text_files.OpenInput(run.state.Files.OldDirectory, run.state.LineEndRule);
  KeptLine line;
  std::uint64_t number = 0;
  std::uint64_t offset = 0;
  while (!old.AtEnd()) {
    old.ReadLine(line);
    ++number;
    if (const auto equal = by_bytes.find(BytesOf(line)); equal != by_bytes.end()) {
      for (const std::size_t i : equal->second) {
        Sighting& sighting = seen[i];
        sighting.at_place =
            sighting.at_place || (taken[i].line == number && taken[i].offset == offset);
        if (sighting.equal++ == 0) sighting.equal_line = number;
      }
    } else if (const auto named = by_name.find(SplitDirectoryLine(line.Text()).FileName);
               named != by_name.end()) {
      for (const std::size_t i : named->second) seen[i].named = true;
    }
    offset += line.Bytes().size();
  }
  old.Close();

  std::map<std::uint64_t, std::size_t> put_back;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const Sighting& sighting = seen[i];
    std::optional<std::uint64_t> at;
    if (sighting.at_place) {
      at = taken[i].line;
    } else if (sighting.equal == 1) {
      at = sighting.equal_line;
    }
    if (at && put_back.emplace(*at, i).second) continue;
    // Two recorded lines that would be put back at one line are as good as
    // lines that are not unique.
    const NotPutBack why = at || sighting.equal > 1 ? NotPutBack::kNotUnique
                           : sighting.named         ? NotPutBack::kChanged
                                                    : NotPutBack::kGone;
    TellNotPutBack(run, taken[i], why);
  }
  return put_back;
}

}  // namespace

bool ReadDelivery(RunContext& run) {
  run.failure.ArmStage(RunStage::kUndo);
  FileSystem& files = run.services.files;
  const std::string path = RecordPath(run);
  if (!files.LookAt(path, Links::kDontFollow).Found()) {
    return NothingToUndo(run, texts::kNothingNoRecord, path);
  }
  std::string text;
  try {
    const std::unique_ptr<InputFile> input = files.OpenInput(path);
    std::array<char, std::size_t{64} * 1024> buffer;
    while (const std::size_t count = input->Read(buffer.data(), buffer.size())) {
      text.append(buffer.data(), count);
    }
  } catch (const RunError& failure) {
    return NothingToUndo(run,
                         Join({texts::kNothingUnreadable, texts::ErrorText(failure.number()), " (",
                               std::to_string(failure.number()), ")"}),
                         path);
  }
  ReadRecord read = ParseDeliveryRecord(text);
  if (!read.record) {
    return NothingToUndo(run, Join({texts::kNothingDamaged, std::to_string(read.damaged_line)}),
                         path);
  }
  if (read.record->caller != run.state.CallerName) {
    return NothingToUndo(run, texts::kNothingOtherCaller, path);
  }
  // The directory as the run being taken back named it: its spelling
  // settled as the backup settles it.
  run.state.Files.SettleSpellings(run.services.names);
  if (read.record->directory != run.services.names.HostPath(run.state.Files.Directory)) {
    return NothingToUndo(run, texts::kNothingOtherDirectory, path);
  }
  run.undo.emplace(TakingBack{std::move(*read.record), {}});
  return true;
}

void PutBackEntries(RunContext& run) {
  // The entries go back by what PAKLIST.OLD holds: the backup comes first.
  AwaitBackup(run);
  run.failure.ArmStage(RunStage::kReading);
  const std::map<std::uint64_t, std::size_t> put_back = Decide(run);
  TakingBack& undo = *run.undo;
  ScanFiles& scan = *run.scan;
  KeptLine line;
  std::uint64_t number = 0;
  while (NextLine(scan, line)) {
    run.failure.ArmStage(RunStage::kListWriting);
    ++number;
    if (const auto entry = put_back.find(number); entry != put_back.end()) {
      const TakenEntry& taken = undo.record.taken[entry->second];
      // The board may have written the directory between the backup and its
      // opening here: only the line as recorded is put back.
      if (BytesOf(line) == taken.bytes) {
        MarkWaiting(line);
        undo.put_back.emplace_back(NameOf(taken));
      } else {
        TellNotPutBack(run, taken, NotPutBack::kChanged);
      }
    }
    WriteBack(scan, line);
  }
  CarryRest(run);
  scan.new_directory->Close();
  scan.directory.Close();
}

void TakeBackList(RunContext& run) {
  AfterCommit(run, [&] { RemoveDeliveredList(run); });
  AfterCommit(run, [&] {
    const TakingBack& undo = *run.undo;
    const std::string what =
        Join({std::to_string(undo.put_back.size()), texts::kPutBackFor, run.state.CallerName});
    std::string names;
    for (const std::string& name : undo.put_back) {
      if (!names.empty()) names += texts::kListedSeparator;
      names += TrimTrailingBlanks(name);
    }
    if (names.empty()) {
      WriteNotice(run.services.diagnostics, texts::kUndoPlace, what);
    } else {
      WriteNotice(run.services.diagnostics, texts::kUndoPlace, what, names);
    }
  });
}

}  // namespace paklist
