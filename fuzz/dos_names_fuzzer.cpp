// SPDX-License-Identifier: MIT
// DOS names: cutting, normalising, the host path and the existence test with
// its name rules, against small models of each rule. The file system parts
// run on drive C, a scratch folder with a few files beside a folder that no
// name on drive C may reach.
//
// Input: one DOS name. A name without a drive is also tried as "C:" + name,
// so every input reaches the file system parts, and as a host path inside
// the scratch folder, where only the host's limits hold, and as typed by
// hand. Its components are also matched against each other as wildcard
// patterns. On drive C it is also looked up as spelled, and where only one
// file may answer it: the drive's root holds two files of every spelling of
// TWIN.TXT, and two of PAIR.TXT that only the folder's index finds.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "services/dos_names.h"
#include "services/file_finder.h"
#include "services/posix_file_system.h"
#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kForbidden = "\"+,;<=>[]|";
constexpr std::string_view kOutsideFile = "SECRET.TXT";
constexpr std::size_t kMaxCompleteName = 129;

struct Sandbox {
  fs::path top;
  std::string drive;  // drive C's host folder
};

const Sandbox& TheSandbox() {
  static const Sandbox* sandbox = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/paklist-names-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    auto* made = new Sandbox{pattern, pattern + "/drive"};
    const fs::path drive = made->drive;
    fs::create_directories(drive / "SUB");
    fs::create_directories(made->top / "outside");
    for (const fs::path& file :
         {drive / "CONFIG.CFG", drive / "paklist.cfg", drive / ".HIDDEN",
          drive / "SUB" / "DORINFO1.DEF", made->top / "outside" / std::string(kOutsideFile),
          drive / "TWIN.TXT", drive / "twin.txt", drive / "Pair.Txt", drive / "pAIR.tXT"}) {
      std::ofstream(file) << "x\r\n";
    }
    fs::create_symlink("CONFIG.CFG", drive / "link.cfg");
    fs::create_symlink("missing", drive / "dangling");
    std::atexit([] { fs::remove_all(TheSandbox().top); });
    return made;
  }();
  return *sandbox;
}

char Lower(char c) { return LowerAscii(c); }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Wildcard match by table: "*" any run, "?" one character, letters in any case.
bool ModelMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  std::vector<bool> row(name.size() + 1, false), next(name.size() + 1);
  row[0] = true;
  for (char p : pattern) {
    std::fill(next.begin(), next.end(), false);
    for (std::size_t n = 0; n <= name.size(); ++n) {
      if (p == '*') {
        next[n] = row[n] || (n > 0 && next[n - 1]);
      } else if (n > 0 && (p == '?' || Lower(p) == Lower(name[n - 1]))) {
        next[n] = row[n - 1];
      }
    }
    row.swap(next);
  }
  return row[name.size()];
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string_view> ModelComponents(std::string_view rest) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || IsSeparator(rest[i])) {
      if (i > start) components.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

// "." dropped, ".." removes the component before it; empty when a bounded
// name climbs above its root.
std::optional<std::vector<std::string_view>> ModelNormalize(
    const std::vector<std::string_view>& components, bool bounded) {
  std::vector<std::string_view> kept;
  for (std::string_view component : components) {
    if (component == ".") continue;
    const bool climbs = component == "..";
    if (climbs && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (climbs && bounded) {
      return std::nullopt;
    } else {
      kept.push_back(component);
    }
  }
  return kept;
}

bool BreaksCharacterRules(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) < 0x20) return true;
    if (kForbidden.find(c) != std::string_view::npos) return true;
    if (c == ':' && i != 1) return true;
  }
  return false;
}

bool BreaksComponentRules(std::string_view component) {
  if (component == "." || component == "..") return false;
  return component.front() == '.' || std::count(component.begin(), component.end(), '.') > 1;
}

template <typename F>
std::optional<int> ErrorOf(F&& f) {
  try {
    f();
  } catch (const RunError& e) {
    return e.number();
  }
  return std::nullopt;
}

void CheckSplitAndNormalize(std::string_view name) {
  const DosName parsed = SplitDosName(name);
  const bool has_drive = name.size() >= 2 && name[1] == ':';
  FUZZ_CHECK(parsed.drive == (has_drive ? name[0] : 0));
  const std::string_view rest = name.substr(has_drive ? 2 : 0);
  FUZZ_CHECK(parsed.rooted == (!rest.empty() && IsSeparator(rest.front())));
  FUZZ_CHECK(parsed.ends_with_separator == (!rest.empty() && IsSeparator(rest.back())));
  FUZZ_CHECK(parsed.components == ModelComponents(rest));

  // The parts can't tell a NUL before the colon from no drive; it never gets
  // that far, as the host path and the existence test refuse a NUL first.
  const bool bounded = (has_drive && name[0] != '\0') || parsed.rooted;
  const auto normal = DosNames::Normalize(parsed);
  FUZZ_CHECK(normal == ModelNormalize(parsed.components, bounded));
  if (!normal) return;
  for (std::string_view component : *normal) {
    FUZZ_CHECK(!component.empty() && component != ".");
    FUZZ_CHECK(!bounded || component != "..");
  }
  DosName again = parsed;
  again.components = *normal;
  FUZZ_CHECK(DosNames::Normalize(again) == normal);
}

// The machine's file system; nothing ever sets its break flag.
PosixFileSystem& TheFiles() {
  static volatile std::sig_atomic_t no_break = 0;
  static BreakWatch watch(no_break);
  static PosixFileSystem files(watch);
  return files;
}

// Whether two files of the drive's root answer `component` where only one
// may: every spelling of TWIN.TXT finds two, and PAIR.TXT's two are seen in
// the index wherever neither is spelled exactly.
bool TwoAnswer(std::string_view component) {
  if (SameIgnoringCase(component, "twin.txt")) return true;
  return SameIgnoringCase(component, "pair.txt") && component != "Pair.Txt" &&
         component != "pAIR.tXT";
}

// The same name by the other spellings: as spelled, the folders found as
// before and the last component as given; only one file, the same file,
// unless two answer.
void CheckSpellings(std::string_view name, const DriveMap& drives, const std::string& host,
                    const std::vector<std::string_view>& normal) {
  DosNames names(TheFiles(), drives);
  const std::string exact = names.HostPath(name, Spelling::kAsSpelled);
  if (normal.empty()) {
    FUZZ_CHECK(exact == host);
  } else {
    FUZZ_CHECK(exact == host.substr(0, host.rfind('/') + 1) + std::string(normal.back()));
  }
  std::string only;
  const auto only_error = ErrorOf([&] { only = names.HostPath(name, Spelling::kOnlyOne); });
  const bool two = normal.size() == 1 && TwoAnswer(normal.front());
  FUZZ_CHECK(only_error == (two ? std::optional<int>(error::kAccessError) : std::nullopt));
  if (!two) FUZZ_CHECK(only == host);
}

// A name on drive C: the host path stays inside the drive's folder, and the
// existence test follows its name rules.
void CheckOnDriveC(std::string_view name) {
  const Sandbox& sandbox = TheSandbox();
  DriveMap drives;
  drives.Set('C', sandbox.drive);
  DosNames names(TheFiles(), drives);

  const std::string_view trimmed = TrimTrailingBlanks(name);
  const std::vector<std::string_view> components = ModelComponents(trimmed.substr(2));
  const auto normal = ModelNormalize(components, true);

  std::string host;
  const auto host_error = ErrorOf([&] { host = names.HostPath(name); });
  const bool bad_for_open =
      trimmed.find_first_of("*?") != std::string_view::npos ||
      trimmed.find('\0') != std::string_view::npos ||
      trimmed.find(':', 2) != std::string_view::npos || !normal ||
      std::any_of(normal->begin(), normal->end(),
                  [](std::string_view component) { return component.size() > NAME_MAX; });
  FUZZ_CHECK(host_error == (bad_for_open ? std::optional<int>(error::kBadFileName) : std::nullopt));
  if (!host_error) {
    FUZZ_CHECK(host == sandbox.drive || host.starts_with(sandbox.drive + "/"));
    const std::string_view inside = std::string_view{host}.substr(sandbox.drive.size());
    for (std::string_view component : ModelComponents(inside)) {
      FUZZ_CHECK(component != "." && component != "..");
    }
    FUZZ_CHECK(inside.find("//") == std::string_view::npos);
    CheckSpellings(name, drives, host, *normal);
  } else {
    FUZZ_CHECK(ErrorOf([&] { names.HostPath(name, Spelling::kAsSpelled); }) == host_error);
  }

  // The complete name: drive, root, the normalised components, and "*.*"
  // for a name that stands for a folder.
  const bool whole_folder = components.empty() || IsSeparator(trimmed.back());
  std::size_t complete_size = 3;  // "C:\"
  if (normal) {
    for (std::size_t i = 0; i < normal->size(); ++i) complete_size += (i > 0) + (*normal)[i].size();
    if (whole_folder) complete_size += (!normal->empty()) + 3;
  }
  const bool bad_name = BreaksCharacterRules(trimmed) ||
                        std::any_of(components.begin(), components.end(), BreaksComponentRules) ||
                        !normal || complete_size > kMaxCompleteName;

  FileFinder finder(TheFiles(), names);
  std::string found;
  const auto find_error = ErrorOf([&] { found = finder.Find(name).found; });
  FUZZ_CHECK(find_error == (bad_name ? std::optional<int>(error::kBadFileName) : std::nullopt));
  if (found.empty()) return;
  FUZZ_CHECK(found.front() != '.');
  FUZZ_CHECK(found.find_first_of("\\/") == std::string::npos);
  FUZZ_CHECK(found != kOutsideFile);
  const std::string_view pattern = whole_folder ? "*.*" : normal->back();
  FUZZ_CHECK(ModelMatch(pattern, found));
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    FUZZ_CHECK(SameIgnoringCase(pattern, found));
  }
}

// Another drive does not exist; only a name that breaks the rules is
// reported as such first.
void CheckOnMissingDrive(std::string_view name) {
  DosNames names(TheFiles(), DriveMap());
  FileFinder finder(TheFiles(), names);
  const std::string_view trimmed = TrimTrailingBlanks(name);
  const auto components = ModelComponents(trimmed.substr(2));
  const bool bad_name = BreaksCharacterRules(trimmed) ||
                        std::any_of(components.begin(), components.end(), BreaksComponentRules);
  FUZZ_CHECK(ErrorOf([&] { finder.Find(name); }) ==
             (bad_name ? error::kBadFileName : error::kDeviceUnavailable));
  const auto host_error = ErrorOf([&] { names.HostPath(name); });
  FUZZ_CHECK(host_error == error::kBadFileName || host_error == error::kDeviceUnavailable);
}

// A host path: only a NUL and the host's NAME_MAX and PATH_MAX make a bad
// name; DOS's rules don't apply.
void CheckHostPath(std::string_view name) {
  const Sandbox& sandbox = TheSandbox();
  DosNames names(TheFiles(), DriveMap());
  const std::string host = sandbox.drive + "/" + std::string(name);
  const std::string_view trimmed = TrimTrailingBlanks(host);
  const std::vector<std::string_view> components = ModelComponents(trimmed);
  const bool too_long =
      trimmed.size() >= PATH_MAX ||
      std::any_of(components.begin(), components.end(),
                  [](std::string_view component) { return component.size() > NAME_MAX; });
  const bool nul = trimmed.find('\0') != std::string_view::npos;

  FileFinder finder(TheFiles(), names);
  std::string found;
  const auto find_error = ErrorOf([&] { found = finder.Find(host).found; });
  FUZZ_CHECK(find_error ==
             (nul || too_long ? std::optional<int>(error::kBadFileName) : std::nullopt));
  const bool wildcard = trimmed.find_first_of("*?") != std::string_view::npos;
  const auto host_error = ErrorOf([&] { names.HostPath(host); });
  FUZZ_CHECK(host_error == (nul || too_long || wildcard ? std::optional<int>(error::kBadFileName)
                                                        : std::nullopt));
  if (!host_error) {
    // Typed by hand, then upper-cased: the file at exactly the typed path,
    // where something stands there.
    std::string exact;
    for (std::string_view component : components) exact += "/" + std::string(component);
    struct stat info;
    if (lstat(exact.c_str(), &info) == 0) {
      std::string upper(trimmed);
      std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
      DosNames typed(TheFiles(), DriveMap());
      typed.SettleAsTyped(upper, host);
      FUZZ_CHECK(typed.HostPath(upper) == exact);
    }
  }
  if (found.empty()) return;
  FUZZ_CHECK(found.find_first_of("\\/") == std::string::npos);
  const bool whole_folder = IsSeparator(trimmed.back());
  const std::string_view pattern = whole_folder ? "*.*" : components.back();
  FUZZ_CHECK(ModelMatch(pattern, found));
  if (pattern.find_first_of("*?") == std::string_view::npos && !whole_folder) {
    FUZZ_CHECK(SameIgnoringCase(pattern, found));
  } else {
    FUZZ_CHECK(found.front() != '.');  // a wildcard passes over dot-names
  }
}

void CheckWildcards(std::string_view name) {
  const std::vector<std::string_view> components = ModelComponents(name);
  const std::size_t count = std::min<std::size_t>(components.size(), 6);
  for (std::size_t p = 0; p < count; ++p) {
    for (std::size_t n = 0; n < count; ++n) {
      FUZZ_CHECK(MatchesWildcard(components[p], components[n]) ==
                 ModelMatch(components[p], components[n]));
    }
  }
}

}  // namespace
}  // namespace paklist

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace paklist;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (size > 1024) return 0;  // far past the longest complete name; only slower

  CheckSplitAndNormalize(TrimTrailingBlanks(name));
  CheckWildcards(name);

  const bool has_drive = size >= 2 && name[1] == ':';
  if (!has_drive) CheckHostPath(name);
  const std::string on_c = has_drive ? std::string(name) : "C:" + std::string(name);
  if (on_c[0] == 'C' || on_c[0] == 'c') {
    CheckOnDriveC(on_c);
  } else {
    CheckOnMissingDrive(on_c);
  }
  return 0;
}
