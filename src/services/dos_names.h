// SPDX-License-Identifier: MIT
// DOS names to host paths. Every open, the file search and the command
// interpreter go through here, so a name means the same file everywhere.
//
// Backslash and slash both separate components; blanks at the end of a name
// are dropped. A drive letter exists only where the drive map names a host
// folder for it. Names come upper-cased from the command line, so a component
// that is not found as spelled is matched against its folder without regard
// to ASCII letter case (the first match in byte order wins).
#ifndef PAKLIST_SERVICES_DOS_NAMES_H_
#define PAKLIST_SERVICES_DOS_NAMES_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/file_system.h"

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

// A name that is not found as spelled gets the same answer two ways: read
// the whole folder, or look up each of its case variants in byte order (all
// upper case first) until one exists. Reading costs about as much as the
// folder is big, so a folder of a hundred thousand uploads costs tens of
// milliseconds; the variants cost one failed lookup each, 2^letters of them.
// This says when to look the variants up instead of reading.
struct CaseLookup {
  // How many bytes of folder (its st_size) one failed lookup is worth. On
  // ext4 a failed lookup cost about as much as reading 50 bytes of folder
  // while cached, several times that when not; 256 leans to reading. 0:
  // always look the variants up when the name has few enough letters.
  std::size_t folder_bytes_per_lookup = 256;
  // Names with more letters are always matched by reading the folder.
  int max_variant_letters = 12;
};

class DosNames {
 public:
  DosNames(FileSystem& files, DriveMap drives, CaseLookup case_lookup = {});

  // The host path of a file to open, create or delete. Raises 52 for an
  // empty name, 64 for wildcards, a NUL, a misplaced ':' or a climb above a root,
  // and 68 for a drive that does not exist.
  std::string HostPath(std::string_view name);

  // The host folder a name is based on: its drive's folder, "/" for a rooted
  // name, "" (the current folder) otherwise. Raises 68 for a missing drive.
  std::string BaseFolder(const DosName& name) const;

  // Resolves "." and ".."; empty when ".." would climb above the root of a
  // drive or rooted name.
  static std::optional<std::vector<std::string_view>> Normalize(const DosName& name);

  // `folder` joined with each component, each spelled as found on disk.
  std::string Resolve(std::string folder, const std::vector<std::string_view>& components);
  // The spelling of `component` in `folder`: as given when that exists, else
  // the first name in byte order that equals it without regard to case, else
  // as given.
  std::string ResolveEntry(const std::string& folder, std::string_view component);

  struct Folder {
    int error = 0;                   // why the folder could not be read, else 0
    std::vector<std::string> names;  // byte order
    std::unordered_map<std::string, std::size_t> by_folded;  // lower case -> first
  };
  // The names in a folder, read once per run.
  const Folder& Listing(const std::string& folder);

  static std::string Child(const std::string& folder, std::string_view entry);

 private:
  Folder& Read(const std::string& folder);
  std::optional<std::string> FirstVariantThatExists(const std::string& folder,
                                                    std::string_view component);

  FileSystem& files_;
  DriveMap drives_;
  CaseLookup case_lookup_;
  std::unordered_map<std::string, Folder> folders_;
  // Answers found by looking variants up, by folder and folded name, so a
  // name is looked for once per run however often it is opened.
  std::unordered_map<std::string, std::string> variants_found_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_DOS_NAMES_H_
