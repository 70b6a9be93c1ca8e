// SPDX-License-Identifier: MIT
#include "services/file_finder.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

constexpr std::size_t kMaxCompleteName = 129;
constexpr std::string_view kForbidden = "\"+,;<=>[]|";
constexpr std::string_view kEveryName = "*.*";

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

void CheckComponent(std::string_view component) {
  if (component == "." || component == "..") return;
  if (component.front() == '.') RaiseError(error::kBadFileName);
  if (std::count(component.begin(), component.end(), '.') > 1) RaiseError(error::kBadFileName);
}

// A name on a drive as DOS would see it completed: the drive and its root in
// front of the normalised components.
std::string CompleteName(const DosName& name, const std::vector<std::string_view>& components,
                         bool append_every_name) {
  std::string complete = std::string(1, UpperAscii(name.drive)) + ":\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) complete.push_back('\\');
    complete.append(components[i]);
  }
  if (append_every_name) {
    if (!components.empty()) complete.push_back('\\');
    complete.append(kEveryName);
  }
  return complete;
}

bool MatchFrom(std::string_view pattern, std::string_view name) {
  // Iterative glob with one backtrack point: linear enough for file names.
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

void CheckFindName(std::string_view name, std::string_view complete_name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || kForbidden.find(name[i]) != std::string_view::npos) {
      RaiseError(error::kBadFileName);
    }
    if (name[i] == ':' && i != 1) RaiseError(error::kBadFileName);
  }
  for (std::string_view component : SplitDosName(name).components) CheckComponent(component);
  if (complete_name.size() > kMaxCompleteName) RaiseError(error::kBadFileName);
}

void CheckHostFindName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) RaiseError(error::kBadFileName);
  CheckHostLimits(name);
}

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  return pattern == kEveryName || MatchFrom(pattern, name);
}

FindResult FileFinder::Find(std::string_view name) {
  name = TrimTrailingBlanks(name);
  try {
    return FindTrimmed(name);
  } catch (RunError& failure) {
    failure.Named(name);  // so the log says which name
    throw;
  }
}

FileFinder::Search FileFinder::Parse(std::string_view name, const DosName& parsed) {
  const bool on_drive = parsed.drive != 0;
  // Checked before the drive, so a bad name is a bad name on any drive.
  if (on_drive) {
    CheckFindName(name, {});
  } else {
    CheckHostFindName(name);
  }
  Search search;
  search.base = names_.BaseFolder(parsed);
  std::optional<std::vector<std::string_view>> components = DosNames::ComponentsToResolve(parsed);
  if (!components) RaiseError(error::kBadFileName);  // ".." above the drive's root
  search.components = std::move(*components);
  search.whole_folder = parsed.ends_with_separator || parsed.components.empty();
  if (on_drive) CheckFindName({}, CompleteName(parsed, search.components, search.whole_folder));
  return search;
}

FindResult FileFinder::FindTrimmed(std::string_view name) {
  Search search = Parse(name, SplitDosName(name));
  if (search.whole_folder) {
    return FindMatching(names_.Resolve(std::move(search.base), search.components), kEveryName,
                        Sought::kWholeFolder);
  }
  if (search.components.empty()) return {};  // the name was a folder: "." or ".."
  const std::string_view pattern = search.components.back();
  if (pattern == "." || pattern == "..") return {};
  if (std::any_of(search.components.begin(), search.components.end() - 1, HasWildcard)) return {};
  if (!HasWildcard(pattern)) return FindNamed(name, std::move(search));
  search.components.pop_back();
  return FindMatching(names_.Resolve(std::move(search.base), search.components), pattern,
                      Sought::kPattern);
}

FindResult FileFinder::FindNamed(std::string_view name, Search search) {
  // Named as it is, a file whose name begins with "." is as plain as any.
  // It is the file the name opens, by the spelling settled for it; unless
  // a wildcard stands in a part that ".." takes away, which the open
  // refuses and the search does not.
  std::optional<Look> seen;
  std::string path = HasWildcard(name) ? names_.Resolve(std::move(search.base), search.components)
                                       : names_.HostPath(name, seen);
  // What the lookup saw of the answer settles it, unless it was a link.
  const bool plain =
      seen && seen->status.type != FileType::kLink ? seen->IsRegularFile() : IsPlainFile(path);
  if (!plain) return {{}, std::move(path)};
  const std::size_t slash = path.rfind('/');
  return {slash == std::string::npos ? path : path.substr(slash + 1), std::move(path)};
}

FindResult FileFinder::FindMatching(const std::string& folder, std::string_view pattern,
                                    Sought sought) {
  // A bare name stays bare: "./" in front would only be noise in a log.
  auto path_of = [&folder](std::string_view entry) {
    return folder == "." ? std::string(entry) : DosNames::Child(folder, entry);
  };
  const DosNames::Matches matches = names_.ReadMatching(folder, [pattern](std::string_view entry) {
    return entry.front() != '.' && MatchesWildcard(pattern, entry);
  });
  if (matches.error == EIO) RaiseError(error::kDeviceIoError, folder);
  for (const std::string& entry : matches.names) {
    if (std::string path = path_of(entry); IsPlainFile(path)) return {entry, std::move(path)};
  }
  return {{}, sought == Sought::kWholeFolder ? folder : path_of(pattern)};
}

bool FileFinder::IsPlainFile(const std::string& path) {
  const Look look = files_.LookAt(path, Links::kFollow);
  if (look.error == EIO) RaiseError(error::kDeviceIoError, path);
  return look.IsRegularFile();
}

}  // namespace paklist
