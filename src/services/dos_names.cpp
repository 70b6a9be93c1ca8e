// SPDX-License-Identifier: MIT
#include "services/dos_names.h"

#include <algorithm>
#include <cerrno>

#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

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

DosNames::DosNames(FileSystem& files, DriveMap drives, CaseLookup case_lookup)
    : files_(files), drives_(std::move(drives)), case_lookup_(case_lookup) {}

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
  const Look look = files_.LookAt(Child(folder, component), Links::kDontFollow);
  if (look.Found()) return std::string(component);
  // A folder already read answers from its listing; a big one not yet read
  // is asked for the name's case variants instead (see CaseLookup).
  const bool missing = look.error == ENOENT;
  if (missing && !folders_.contains(folder.empty() ? "." : folder)) {
    const std::string key = (folder.empty() ? "." : folder) + "/" + Folded(component);
    if (auto found = variants_found_.find(key); found != variants_found_.end())
      return found->second;
    if (std::optional<std::string> spelled = FirstVariantThatExists(folder, component)) {
      variants_found_.emplace(key, *spelled);
      return *spelled;
    }
  }
  Folder& listing = Read(folder);
  auto found = listing.by_folded.find(Folded(component));
  return found == listing.by_folded.end() ? std::string(component) : listing.names[found->second];
}

// Empty when reading the folder is the cheaper way, or when a lookup fails
// for another reason than a missing name (the folder read then answers, as
// it would have anyway).
std::optional<std::string> DosNames::FirstVariantThatExists(const std::string& folder,
                                                            std::string_view component) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (LowerAscii(component[i]) != UpperAscii(component[i])) letters.push_back(i);
  }
  if (case_lookup_.max_variant_letters < 0 ||
      letters.size() > static_cast<std::size_t>(case_lookup_.max_variant_letters)) {
    return std::nullopt;
  }
  // A folder that can't be looked at can't be listed either, which leaves
  // the name as spelled: the folder read answers that.
  const std::string dir = folder.empty() ? "." : folder;
  const Look folder_look = files_.LookAt(dir, Links::kFollow);
  if (!folder_look.IsFolder()) return std::nullopt;
  const std::size_t variants = std::size_t{1} << letters.size();
  if (variants * case_lookup_.folder_bytes_per_lookup >
      static_cast<std::size_t>(folder_look.status.identity.size)) {
    return std::nullopt;
  }
  // Variant v has letter j in lower case when bit j, counted from the top,
  // is set: counting up from 0 (all upper case) goes through the variants in
  // byte order, so the first that exists is the one the folder read finds.
  std::string variant(component);
  for (std::size_t v = 0; v < variants; ++v) {
    for (std::size_t j = 0; j < letters.size(); ++j) {
      char& c = variant[letters[j]];
      c = (v >> (letters.size() - 1 - j)) & 1 ? LowerAscii(c) : UpperAscii(c);
    }
    const Look look = files_.LookAt(Child(dir, variant), Links::kDontFollow);
    if (look.Found()) return variant;
    if (look.error != ENOENT) return std::nullopt;
  }
  return std::string(component);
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
  std::sort(listing.names.begin(), listing.names.end());
  listing.by_folded.reserve(listing.names.size());
  for (std::size_t i = 0; i < listing.names.size(); ++i) {
    listing.by_folded.try_emplace(Folded(listing.names[i]), i);  // keeps the first in byte order
  }
  return listing;
}

}  // namespace paklist
