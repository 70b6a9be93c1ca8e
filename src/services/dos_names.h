// DOS names to host paths. Every open, the file search and the command
// interpreter go through here, so a name means the same file everywhere.
//
// Backslash and slash both separate components; blanks at the end of a name
// are dropped. A drive letter exists only when PAKLIST_DRIVE_<letter> names a
// host folder. Names come upper-cased from the command line, so a component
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

namespace paklist {

class DriveMap {
 public:
  // From entries "PAKLIST_DRIVE_X=/host/folder" of an environment block.
  static DriveMap FromEnvironment(char** environment);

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

class DosNames {
 public:
  explicit DosNames(DriveMap drives);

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

  // The names in a folder in byte order, read once per run. Empty when the
  // folder can't be read; `err` then holds the errno.
  const std::vector<std::string>& Listing(const std::string& folder, int* err = nullptr);

  static std::string Child(const std::string& folder, std::string_view entry);

 private:
  struct Folder {
    int err = 0;
    std::vector<std::string> names;                         // byte order
    std::unordered_map<std::string, std::size_t> by_folded;  // lower case -> first
  };
  Folder& Read(const std::string& folder);

  DriveMap drives_;
  std::unordered_map<std::string, Folder> folders_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_DOS_NAMES_H_
