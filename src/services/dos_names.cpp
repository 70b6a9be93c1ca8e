#include "services/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

constexpr std::string_view kDrivePrefix = "PAKLIST_DRIVE_";

std::string Folded(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), LowerAscii);
  return folded;
}

bool IsDriveLetter(char c) {
  char upper = UpperAscii(c);
  return upper >= 'A' && upper <= 'Z';
}

}  // namespace

DriveMap DriveMap::FromEnvironment(char** environment) {
  DriveMap map;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!text.starts_with(kDrivePrefix)) continue;
    text.remove_prefix(kDrivePrefix.size());
    if (text.size() < 3 || text[1] != '=' || text[0] < 'A' || text[0] > 'Z') continue;
    map.Set(text[0], std::string(text.substr(2)));
  }
  return map;
}

void DriveMap::Set(char letter, std::string folder) {
  if (!IsDriveLetter(letter) || folder.empty()) return;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folders_[static_cast<std::size_t>(UpperAscii(letter) - 'A')] = std::move(folder);
}

const std::string* DriveMap::Folder(char letter) const {
  if (!IsDriveLetter(letter)) return nullptr;
  const auto& folder = folders_[static_cast<std::size_t>(UpperAscii(letter) - 'A')];
  return folder ? &*folder : nullptr;
}

bool IsNameSeparator(char c) { return c == '\\' || c == '/'; }

DosName SplitDosName(std::string_view name) {
  DosName parsed;
  if (name.size() >= 2 && name[1] == ':') {
    parsed.drive = name[0];
    name.remove_prefix(2);
  }
  parsed.rooted = !name.empty() && IsNameSeparator(name.front());
  parsed.ends_with_separator = !name.empty() && IsNameSeparator(name.back());
  while (!name.empty()) {
    auto separator = std::find_if(name.begin(), name.end(), IsNameSeparator);
    auto length = static_cast<std::size_t>(separator - name.begin());
    if (length > 0) parsed.components.push_back(name.substr(0, length));
    name.remove_prefix(std::min(length + 1, name.size()));
  }
  return parsed;
}

DosNames::DosNames(DriveMap drives) : drives_(std::move(drives)) {}

std::string DosNames::HostPath(std::string_view name) {
  name = TrimTrailingBlanks(name);
  if (name.empty()) RaiseError(error::kBadFileNameOrNumber);
  if (name.find_first_of("*?") != std::string_view::npos) RaiseError(error::kBadFileName);
  // A NUL would cut the host path short, so it would name another file.
  if (name.find('\0') != std::string_view::npos) RaiseError(error::kBadFileName);
  auto colon = name.find(':');
  if (colon != std::string_view::npos &&
      (colon != 1 || name.find(':', colon + 1) != std::string_view::npos)) {
    RaiseError(error::kBadFileName);
  }
  DosName parsed = SplitDosName(name);
  std::string base = BaseFolder(parsed);
  auto components = Normalize(parsed);
  if (!components) RaiseError(error::kBadFileName);
  return Resolve(std::move(base), *components);
}

std::string DosNames::BaseFolder(const DosName& name) const {
  if (name.drive != 0) {
    const std::string* folder = drives_.Folder(name.drive);
    if (folder == nullptr) RaiseError(error::kDeviceUnavailable);
    return *folder;
  }
  return name.rooted ? "/" : "";
}

std::optional<std::vector<std::string_view>> DosNames::Normalize(const DosName& name) {
  const bool bounded = name.drive != 0 || name.rooted;
  std::vector<std::string_view> components;
  for (std::string_view component : name.components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!components.empty() && components.back() != "..") {
        components.pop_back();
      } else if (bounded) {
        return std::nullopt;
      } else {
        components.push_back(component);  // above the current folder: the host's business
      }
      continue;
    }
    components.push_back(component);
  }
  return components;
}

std::string DosNames::Child(const std::string& folder, std::string_view entry) {
  if (folder.empty()) return std::string(entry);
  if (folder.back() == '/') return folder + std::string(entry);
  return folder + "/" + std::string(entry);
}

std::string DosNames::Resolve(std::string folder, const std::vector<std::string_view>& components) {
  for (std::string_view component : components) {
    folder = Child(folder, ResolveEntry(folder, component));
  }
  return folder.empty() ? "." : folder;
}

std::string DosNames::ResolveEntry(const std::string& folder, std::string_view component) {
  if (component == "..") return std::string(component);
  struct stat info;
  if (fstatat(AT_FDCWD, Child(folder, component).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return std::string(component);
  }
  Folder& listing = Read(folder);
  auto found = listing.by_folded.find(Folded(component));
  return found == listing.by_folded.end() ? std::string(component) : listing.names[found->second];
}

const std::vector<std::string>& DosNames::Listing(const std::string& folder, int* err) {
  Folder& listing = Read(folder);
  if (err != nullptr) *err = listing.err;
  return listing.names;
}

DosNames::Folder& DosNames::Read(const std::string& folder) {
  const std::string key = folder.empty() ? "." : folder;
  auto [entry, inserted] = folders_.try_emplace(key);
  Folder& listing = entry->second;
  if (!inserted) return listing;
  DIR* stream = opendir(key.c_str());
  if (stream == nullptr) {
    listing.err = errno;
    return listing;
  }
  while (const struct dirent* item = readdir(stream)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    listing.names.emplace_back(item->d_name);
  }
  closedir(stream);
  std::sort(listing.names.begin(), listing.names.end());
  listing.by_folded.reserve(listing.names.size());
  for (std::size_t i = 0; i < listing.names.size(); ++i) {
    listing.by_folded.try_emplace(Folded(listing.names[i]), i);  // keeps the first in byte order
  }
  return listing;
}

}  // namespace paklist
