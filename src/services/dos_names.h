// SPDX-License-Identifier: MIT
// DOS names to host paths. Every open, the file search and the command
// interpreter go through here, so a name means the same file everywhere.
//
// Backslash and slash both separate components; blanks at the end of a name
// are dropped. A drive letter exists only where the drive map names a host
// folder for it; a name on a drive has its "." and ".." resolved here and
// can't climb out of the drive's folder. A name without a drive is a host
// path: its "." and ".." are left to the host, as any program's would be.
// Names come upper-cased from the command line, so a component that is not
// found as spelled is looked for all in lower case, then all in upper case,
// and only then matched against its folder without regard to ASCII letter
// case (the first match in byte order wins). How the last component is
// looked up can be settled for a name (Spelling): exactly as spelled, or
// only where one file answers it.
#ifndef PAKLIST_SERVICES_DOS_NAMES_H_
#define PAKLIST_SERVICES_DOS_NAMES_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "services/file_system.h"
#include "services/run_error.h"

namespace paklist {

class DriveMap {
 public:
  void Set(char letter, std::string folder);
  // The host folder of a drive letter (either case), or nullptr.
  const std::string* Folder(char letter) const;

 private:
  std::array<std::optional<std::string>, 26> folders_;
};

// A name cut into its parts, trailing blanks already dropped.
struct DosName {
  char drive = 0;  // the letter as given, 0 for none
  bool rooted = false;
  bool ends_with_separator = false;
  std::vector<std::string_view> components;
};

DosName SplitDosName(std::string_view name);
bool IsNameSeparator(char c);

// Whether the host takes a path of this length: no component of more than
// NAME_MAX bytes, and fewer than PATH_MAX bytes in all.
bool WithinHostLimits(std::string_view path);
// Raises "Bad file name" for a path the host would refuse as too long.
void CheckHostLimits(std::string_view path);

// How the last component of a name is looked up; the folders on the way are
// always looked up without regard to case.
enum class Spelling {
  // As spelled, all in lower case, all in upper case: the first of them that
  // exists; else the first name in byte order in its folder that equals it
  // without regard to case; else as spelled.
  kAnyCase,
  // The same, but where more than one file answers (two files, not two
  // names of one file), none is taken: "Path/File access error" with
  // ErrorCause::kSeveralFilesAnswer, the host path of the one the rule
  // would take and found() another's. It sees them among the three
  // spellings, which it looks at all, and in the folder where the run reads
  // it (only when none of the three is there) or has read it already.
  kOnlyOne,
  // Exactly as spelled: a file no other spelling may stand in for.
  kAsSpelled,
};

class DosNames {
 public:
  DosNames(FileSystem& files, DriveMap drives);

  // The host path of a file to open, create or delete, its last component
  // looked up by the spelling settled for `name` (Settle, SettleAsTyped), or
  // else by Spelling::kAnyCase. Raises 52 for an empty name, 64 for
  // wildcards, a NUL, a name too long for the host, and on a drive a second
  // ':' or a climb above the drive's root, and 68
  // (ErrorCause::kDriveNotMapped) for a drive that does not exist. What it
  // raises is named with `name`.
  std::string HostPath(std::string_view name);
  // The same, by `spelling`.
  std::string HostPath(std::string_view name, Spelling spelling);
  // The same as HostPath(name), and in `seen` the look the lookup took at
  // that very path (links not followed), where it took one: a caller that
  // must look at the file anyway needs no second look, and what it checks
  // is what the path names. Left empty where the answer was known already.
  std::string HostPath(std::string_view name, std::optional<Look>& seen);
  // The same, or nothing where HostPath would refuse the name; a name that
  // more than one file answers (Spelling::kOnlyOne) still raises.
  std::optional<std::string> HostPathIfValid(std::string_view name);
  // The same, with the lookup's look at the answer as HostPath gives it.
  std::optional<std::string> HostPathIfValid(std::string_view name, std::optional<Look>& seen);

  // From now on `name` (trailing blanks dropped) is looked up by `spelling`
  // wherever it is looked up without a spelling of its own, and the first
  // answer stands for the rest of the run.
  void Settle(std::string_view name, Spelling spelling);
  // From now on `name`, upper-cased from `typed` as the command line is, is
  // the file `typed` names exactly, where `name` has no drive and something
  // stands at that path; otherwise it is looked up by Spelling::kOnlyOne.
  // `typed` has each of its bytes where `name` has it.
  void SettleAsTyped(std::string_view name, std::string_view typed);

  // The host folder a name is based on: its drive's folder, "/" for a rooted
  // name, "" (the current folder) otherwise. Raises 68 for a missing drive.
  std::string BaseFolder(const DosName& name) const;

  // Resolves "." and ".."; empty when ".." would climb above the root of a
  // drive or rooted name.
  static std::optional<std::vector<std::string_view>> Normalize(const DosName& name);
  // The components to look up: a name on a drive normalised (empty when it
  // climbs above the drive's root), a host path's as they stand.
  static std::optional<std::vector<std::string_view>> ComponentsToResolve(const DosName& name);

  // `folder` joined with each component, each spelled as found on disk; the
  // last one looked up by `last`.
  std::string Resolve(std::string folder, const std::vector<std::string_view>& components,
                      Spelling last = Spelling::kAnyCase);

  // The names in `folder` that `wanted` takes, in byte order, and the errno
  // that kept the folder from being read (else 0). The same pass indexes the
  // folder for the lookups when it has no index yet, so that a run that
  // searches a folder does not read it again to look a name up in it.
  struct Matches {
    int error = 0;
    std::vector<std::string> names;
  };
  Matches ReadMatching(const std::string& folder,
                       const std::function<bool(std::string_view)>& wanted);

  static std::string Child(const std::string& folder, std::string_view entry);

 private:
  // Why HostPath refuses `name` (trailing blanks dropped) before it looks
  // at any folder, if it does.
  struct Refusal {
    int number = 0;
    ErrorCause cause = ErrorCause::kNone;
  };
  std::optional<Refusal> Refuse(std::string_view name, const DosName& parsed) const;
  // The host path of `name` (trailing blanks dropped) by `spelling`, or
  // nothing and `refusal` says why.
  // Where `seen` is given, it gets the look taken at the answer, if any.
  std::optional<std::string> Find(std::string_view name, Spelling spelling, Refusal& refusal,
                                  std::optional<Look>* seen = nullptr);
  // The same by the spelling settled for `name`, if any.
  std::optional<std::string> FindSettled(std::string_view name, Refusal& refusal,
                                         std::optional<Look>* seen);
  // The path `typed` names with no component looked up, when something
  // stands there and the name has no drive.
  std::optional<std::string> ExactlyAsTyped(std::string_view typed);

  // The spelling of `component` in `folder`, by `spelling`.
  std::string ResolveEntry(const std::string& folder, std::string_view component, Spelling spelling,
                           std::optional<Look>* seen = nullptr);
  std::string FirstAnswer(const std::string& folder, std::string_view component,
                          std::optional<Look>* seen);
  std::string OnlyAnswer(const std::string& folder, std::string_view component,
                         std::optional<Look>* seen);
  // Resolve, with the look taken at the last component's answer in `seen`.
  std::string ResolveSeen(std::string folder, const std::vector<std::string_view>& components,
                          Spelling last, std::optional<Look>* seen);
  // `folder` joined with each of `components`, each a folder on the way,
  // spelled as found on disk.
  std::string FolderOnTheWay(std::string folder, std::span<const std::string_view> components);

  // A folder's index: only the names that a lookup without regard to case
  // can be left to find. A name with no letter in one of the two cases is
  // its own spelling all in lower (or upper) case, which the lookup tries
  // before it reads the folder: of a folder whose names are each in one
  // case, nothing is kept.
  struct Folder {
    int error = 0;                   // why the folder could not be read, else 0
    std::vector<std::string> names;  // with letters in both cases
    // A hash of each name in lower case with its place in `names`, ordered
    // by hash.
    std::vector<std::pair<std::size_t, std::uint32_t>> by_folded;
    // The names that equal `name` without regard to ASCII letter case, in
    // byte order.
    std::vector<const std::string*> Matches(std::string_view name) const;
  };
  // The index of a folder, read once per run.
  const Folder& Index(const std::string& folder);
  // The same, where the run has read the folder already; else nullptr.
  const Folder* IndexIfRead(const std::string& folder) const;
  static void Keep(Folder& index, std::string_view name);
  static void Order(Folder& index);

  FileSystem& files_;
  DriveMap drives_;
  std::unordered_map<std::string, Folder> folders_;
  // How each name was spelled on disk, by folder and the spelling asked
  // for, so that a file the run opens again is the file it opened first,
  // whatever appears beside it meanwhile. A run looks up its own files
  // first; past this many answers (a long directory names thousands of
  // uploads, each once) nothing more is kept, and memory stays flat.
  static constexpr std::size_t kSpellingsKept = 256;
  std::unordered_map<std::string, std::string> spellings_found_;
  // How each folder on the way to a name was spelled, by the folder it is
  // in and the name asked for.
  std::unordered_map<std::string, std::string> folders_on_the_way_;
  // The same for the whole way from a base folder, by the base and the
  // names asked for: the folder of a run of names is found once.
  std::unordered_map<std::string, std::string> ways_found_;

  // The names whose spelling has been settled, by the name.
  struct Settled {
    Spelling spelling = Spelling::kAnyCase;
    std::optional<std::string> typed;   // tried first, exactly as it stands
    std::optional<std::string> answer;  // once looked up
  };
  // Found by a view of the name, with no copy of it made.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::unordered_map<std::string, Settled, NameHash, std::equal_to<>> settled_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_DOS_NAMES_H_
