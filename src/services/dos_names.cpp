// SPDX-License-Identifier: MIT
#include "services/dos_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

// The hash of `text` in lower case; `scratch` is reused so that hashing a
// whole folder allocates nothing for names of ordinary length.
std::size_t FoldedHash(std::string_view text, std::string& scratch) {
  scratch.assign(text);
  std::transform(scratch.begin(), scratch.end(), scratch.begin(), LowerAscii);
  return std::hash<std::string>{}(scratch);
}

bool EqualFolded(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool IsDriveLetter(char c) {
  char upper = UpperAscii(c);
  return upper >= 'A' && upper <= 'Z';
}

}  // namespace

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

bool WithinHostLimits(std::string_view path) {
  if (path.size() >= PATH_MAX) return false;
  while (!path.empty()) {
    const auto separator = std::find_if(path.begin(), path.end(), IsNameSeparator);
    if (separator - path.begin() > NAME_MAX) return false;
    path.remove_prefix(
        std::min(static_cast<std::size_t>(separator - path.begin()) + 1, path.size()));
  }
  return true;
}

void CheckHostLimits(std::string_view path) {
  if (!WithinHostLimits(path)) RaiseError(error::kBadFileName);
}

DosNames::DosNames(FileSystem& files, DriveMap drives)
    : files_(files), drives_(std::move(drives)) {}

std::optional<DosNames::Refusal> DosNames::Refuse(std::string_view name,
                                                  const DosName& parsed) const {
  if (name.empty()) return Refusal{error::kBadFileNameOrNumber};
  if (name.find_first_of("*?") != std::string_view::npos) return Refusal{error::kBadFileName};
  // A NUL would cut the host path short, so it would name another file.
  if (name.find('\0') != std::string_view::npos) return Refusal{error::kBadFileName};
  if (parsed.drive != 0) {
    // On a drive the colon belongs after the letter alone; in a host path it
    // is a character like any other.
    if (name.find(':', 2) != std::string_view::npos) return Refusal{error::kBadFileName};
    if (drives_.Folder(parsed.drive) == nullptr) {
      return Refusal{error::kDeviceUnavailable,
                     IsDriveLetter(parsed.drive) ? ErrorCause::kDriveNotMapped : ErrorCause::kNone};
    }
  }
  if (!ComponentsToResolve(parsed)) return Refusal{error::kBadFileName};
  return std::nullopt;
}

std::optional<std::string> DosNames::Find(std::string_view name, Refusal& refusal) {
  const DosName parsed = SplitDosName(name);
  if (const std::optional<Refusal> refused = Refuse(name, parsed)) {
    refusal = *refused;
    return std::nullopt;
  }
  std::string path = Resolve(BaseFolder(parsed), *ComponentsToResolve(parsed));
  if (!WithinHostLimits(path)) {
    refusal = Refusal{error::kBadFileName};
    return std::nullopt;
  }
  return path;
}

std::string DosNames::HostPath(std::string_view name) {
  name = TrimTrailingBlanks(name);
  Refusal refusal;
  if (std::optional<std::string> path = Find(name, refusal)) return std::move(*path);
  throw RunError(refusal.number, {}, refusal.cause).Named(name);
}

std::optional<std::string> DosNames::HostPathIfValid(std::string_view name) {
  Refusal refusal;
  return Find(TrimTrailingBlanks(name), refusal);
}

std::string DosNames::BaseFolder(const DosName& name) const {
  if (name.drive != 0) {
    const std::string* folder = drives_.Folder(name.drive);
    if (folder == nullptr) {
      RaiseError(error::kDeviceUnavailable, {},
                 IsDriveLetter(name.drive) ? ErrorCause::kDriveNotMapped : ErrorCause::kNone);
    }
    return *folder;
  }
  return name.rooted ? "/" : "";
}

std::optional<std::vector<std::string_view>> DosNames::ComponentsToResolve(const DosName& name) {
  if (name.drive != 0) return Normalize(name);
  return name.components;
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
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string_view component = components[i];
    if (i + 1 == components.size()) {
      folder = Child(folder, ResolveEntry(folder, component));
      continue;
    }
    // The folders on the way are the same for every file in them: each is
    // looked for once per run.
    std::string key = folder;
    key.push_back('\0');
    key.append(component);
    auto [found, inserted] = folders_on_the_way_.try_emplace(std::move(key));
    if (inserted) found->second = ResolveEntry(folder, component);
    folder = Child(folder, found->second);
  }
  return folder.empty() ? "." : folder;
}

std::string DosNames::ResolveEntry(const std::string& folder, std::string_view component) {
  if (component == "..") return std::string(component);
  // Each spelling is looked up on its own: another spelling of the same name
  // may be another file.
  std::string key = (folder.empty() ? "." : folder) + "/";
  key.append(component);
  if (const auto found = spellings_found_.find(key); found != spellings_found_.end()) {
    return found->second;
  }
  // As spelled, then the spellings Linux and DOS programs give names (all
  // lower case, all upper case): one look each. Only then is the folder
  // read, once per run, and the first match in byte order wins.
  std::string spelled(component);
  auto answer = [&] {
    for (char (*spelling)(char) : {+[](char c) { return c; }, LowerAscii, UpperAscii}) {
      std::transform(component.begin(), component.end(), spelled.begin(), spelling);
      if (files_.LookAt(Child(folder, spelled), Links::kDontFollow).Found()) return spelled;
    }
    const std::string* match = Read(folder).FirstMatch(component);
    return match == nullptr ? std::string(component) : *match;
  }();
  if (spellings_found_.size() < kSpellingsKept) spellings_found_.emplace(std::move(key), answer);
  return answer;
}

const DosNames::Folder& DosNames::Listing(const std::string& folder) { return Read(folder); }

DosNames::Folder& DosNames::Read(const std::string& folder) {
  const std::string key = folder.empty() ? "." : folder;
  auto [entry, inserted] = folders_.try_emplace(key);
  Folder& listing = entry->second;
  if (!inserted) return listing;
  FolderRead read = files_.ReadFolder(key);
  listing.error = read.error;
  listing.names = std::move(read.names);
  listing.by_folded.reserve(listing.names.size());
  std::string scratch;
  for (std::size_t i = 0; i < listing.names.size(); ++i) {
    listing.by_folded.emplace_back(FoldedHash(listing.names[i], scratch),
                                   static_cast<std::uint32_t>(i));
  }
  std::sort(listing.by_folded.begin(), listing.by_folded.end());
  return listing;
}

const std::string* DosNames::Folder::FirstMatch(std::string_view name) const {
  std::string scratch;
  const std::size_t hash = FoldedHash(name, scratch);
  const std::string* first = nullptr;
  for (auto at = std::lower_bound(by_folded.begin(), by_folded.end(),
                                  std::pair<std::size_t, std::uint32_t>(hash, 0));
       at != by_folded.end() && at->first == hash; ++at) {
    const std::string& candidate = names[at->second];
    if (EqualFolded(candidate, name) && (first == nullptr || candidate < *first)) {
      first = &candidate;
    }
  }
  return first;
}

}  // namespace paklist
