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
// case (the first match in byte order wins).
#ifndef PAKLIST_SERVICES_DOS_NAMES_H_
#define PAKLIST_SERVICES_DOS_NAMES_H_

#include <array>
#include <cstdint>
#include <optional>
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

class DosNames {
 public:
  DosNames(FileSystem& files, DriveMap drives);

  // The host path of a file to open, create or delete. Raises 52 for an
  // empty name, 64 for wildcards, a NUL, a name too long for the host, and
  // on a drive a second ':' or a climb above the drive's root, and 68
  // (ErrorCause::kDriveNotMapped) for a drive that does not exist. What it
  // raises is named with `name`.
  std::string HostPath(std::string_view name);
  // The same, or nothing where HostPath would raise.
  std::optional<std::string> HostPathIfValid(std::string_view name);

  // The host folder a name is based on: its drive's folder, "/" for a rooted
  // name, "" (the current folder) otherwise. Raises 68 for a missing drive.
  std::string BaseFolder(const DosName& name) const;

  // Resolves "." and ".."; empty when ".." would climb above the root of a
  // drive or rooted name.
  static std::optional<std::vector<std::string_view>> Normalize(const DosName& name);
  // The components to look up: a name on a drive normalised (empty when it
  // climbs above the drive's root), a host path's as they stand.
  static std::optional<std::vector<std::string_view>> ComponentsToResolve(const DosName& name);

  // `folder` joined with each component, each spelled as found on disk.
  std::string Resolve(std::string folder, const std::vector<std::string_view>& components);
  // The spelling of `component` in `folder`: as given, all lower case or all
  // upper case, the first of them that exists; else the first name in byte
  // order that equals it without regard to case; else as given.
  std::string ResolveEntry(const std::string& folder, std::string_view component);

  struct Folder {
    int error = 0;                   // why the folder could not be read, else 0
    std::vector<std::string> names;  // in the order the folder lists them
    // The first name in byte order that equals `name` without regard to
    // ASCII letter case, or nullptr.
    const std::string* FirstMatch(std::string_view name) const;

    // A hash of each name in lower case with the name's place in `names`,
    // ordered by hash: a folder of 100,000 files is indexed without a
    // string or a map node per name, and without sorting the names.
    std::vector<std::pair<std::size_t, std::uint32_t>> by_folded;
  };
  // The names in a folder, read once per run.
  const Folder& Listing(const std::string& folder);

  static std::string Child(const std::string& folder, std::string_view entry);

 private:
  // Why HostPath refuses `name` (trailing blanks dropped) before it looks
  // at any folder, if it does.
  struct Refusal {
    int number = 0;
    ErrorCause cause = ErrorCause::kNone;
  };
  std::optional<Refusal> Refuse(std::string_view name, const DosName& parsed) const;
  // The host path of `name` (trailing blanks dropped), or nothing and
  // `refusal` says why.
  std::optional<std::string> Find(std::string_view name, Refusal& refusal);
  Folder& Read(const std::string& folder);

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
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_DOS_NAMES_H_
