// SPDX-License-Identifier: MIT
#include "services/file_finder.h"

#include <algorithm>
#include <cerrno>
#include <string>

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

// The name as the file system would see it completed: drive and root, or the
// current folder, in front of the normalised components.
std::string CompleteName(const DosName& name, const std::vector<std::string_view>& components,
                         std::string_view current_folder, bool append_every_name) {
  std::string complete;
  char separator = '\\';
  if (name.drive != 0) {
    complete = std::string(1, UpperAscii(name.drive)) + ":\\";
  } else {
    separator = '/';
    complete = name.rooted ? "/" : std::string(current_folder);
    if (complete.empty() || complete.back() != '/') complete.push_back('/');
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) complete.push_back(separator);
    complete.append(components[i]);
  }
  if (append_every_name) {
    if (!components.empty()) complete.push_back(separator);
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

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  return pattern == kEveryName || MatchFrom(pattern, name);
}

std::string FileFinder::FindFile(std::string_view name) {
  try {
    return Find(TrimTrailingBlanks(name));
  } catch (const RunError& error) {
    if (!error.file().empty()) throw;
    RaiseError(error.number(), std::string(name));  // so the board's log says which name
  }
}

std::string FileFinder::Find(std::string_view name) {
  DosName parsed = SplitDosName(name);
  // Checked before the drive, so a bad name is a bad name on any drive.
  CheckFindName(name, {});
  std::string base = names_.BaseFolder(parsed);
  auto components = DosNames::Normalize(parsed);
  if (!components) RaiseError(error::kBadFileName);  // ".." above the root

  const bool whole_folder = parsed.ends_with_separator || parsed.components.empty();
  const std::string current_folder =
      parsed.drive != 0 || parsed.rooted ? std::string() : files_.CurrentFolder();
  CheckFindName({}, CompleteName(parsed, *components, current_folder, whole_folder));

  std::string_view pattern = kEveryName;
  if (!whole_folder) {
    if (components->empty()) return {};  // the name was a folder: "." or ".."
    pattern = components->back();
    components->pop_back();
    if (pattern == "..") return {};
  }
  if (std::any_of(components->begin(), components->end(), HasWildcard)) return {};
  const std::string folder = names_.Resolve(std::move(base), *components);

  if (!HasWildcard(pattern)) {
    std::string entry = names_.ResolveEntry(folder, pattern);
    if (entry.front() == '.' || !IsPlainFile(DosNames::Child(folder, entry))) return {};
    return entry;
  }
  const DosNames::Folder& listing = names_.Listing(folder);
  if (listing.error == EIO) RaiseError(error::kDeviceIoError, folder);
  for (const std::string& entry : listing.names) {
    if (entry.front() == '.' || !MatchesWildcard(pattern, entry)) continue;
    if (IsPlainFile(DosNames::Child(folder, entry))) return entry;
  }
  return {};
}

bool FileFinder::IsPlainFile(const std::string& path) {
  const Look look = files_.LookAt(path, Links::kFollow);
  if (look.error == EIO) RaiseError(error::kDeviceIoError, path);
  return look.IsRegularFile();
}

}  // namespace paklist
