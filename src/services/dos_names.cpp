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

// Settles what a shared hash leaves open: two different names can have the same hash, so `Matches`
// compares the names as well.
bool EqualFolded(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Guards the array index that `DriveMap` works out from the letter, which must lie between 0 and
// 25.
bool IsDriveLetter(char c) {
  char upper = UpperAscii(c);
  return upper >= 'A' && upper <= 'Z';
}

// The spellings a name is tried in before its folder is read: as given, then
// as Linux and DOS programs spell names (all lower case, all upper case),
// each once.
std::vector<std::string> SpellingsToTry(std::string_view component) {
  // The name as given has to stay first: `FirstAnswer` has tried it already and starts at the
  // second entry. "Readme" gives "Readme", "readme" and "README"; "readme" gives only two.
  std::vector<std::string> spellings{std::string(component)};
  for (char (*spelling)(char) : {LowerAscii, UpperAscii}) {
    std::string spelled(component);
    std::transform(spelled.begin(), spelled.end(), spelled.begin(), spelling);
    if (std::find(spellings.begin(), spellings.end(), spelled) == spellings.end()) {
      spellings.push_back(std::move(spelled));
    }
  }
  return spellings;
}

// Which file stands at `path`: where a link leads, so that a link and its
// target are one file; a link that leads nowhere is a file of its own.
FileIdentity FileAt(FileSystem& files, const std::string& path, const Look& seen) {
  if (seen.status.type != FileType::kLink) return seen.status.identity;
  const Look followed = files.LookAt(path, Links::kFollow);
  return followed.Found() ? followed.status.identity : seen.status.identity;
}

// Whether a name has ASCII letters in both cases: only such a name differs
// from its spellings all in lower and all in upper case.
bool HasBothCases(std::string_view name) {
  bool lower = false;
  bool upper = false;
  for (const char c : name) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  return lower && upper;
}

}  // namespace

void DriveMap::Set(char letter, std::string folder) {
  // A bad letter or an empty folder is ignored without an error, and the letter keeps what it had.
  // Trailing slashes are then cut, "/srv/c//" to "/srv/c", but a lone "/" must stay or the root
  // would become an empty path.
  if (!IsDriveLetter(letter) || folder.empty()) return;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folders_[static_cast<std::size_t>(UpperAscii(letter) - 'A')] = std::move(folder);
}

// Gives null both for a character that is no letter and for a letter without a folder. The pointer
// leads into the map itself, so a later `Set` for the same letter changes what it shows.
const std::string* DriveMap::Folder(char letter) const {
  if (!IsDriveLetter(letter)) return nullptr;
  const auto& folder = folders_[static_cast<std::size_t>(UpperAscii(letter) - 'A')];
  return folder ? &*folder : nullptr;
}

bool IsNameSeparator(char c) { return c == '\\' || c == '/'; }

// The components are views into `name`, which must outlive the result. Empty ones are dropped:
// "C:\A\\B\" gives drive 'C', rooted, ending with a separator, and the components "A" and "B".
// Whatever character stands before the colon is taken as the drive; `Refuse` checks it later.
DosName SplitDosName(std::string_view name) {
  DosName parsed;
  if (name.size() >= 2 && name[1] == ':') {
    parsed.drive = name[0];
    name.remove_prefix(2);
  }
  parsed.rooted = !name.empty() && IsNameSeparator(name.front());
  parsed.ends_with_separator = !name.empty() && IsNameSeparator(name.back());
  parsed.components.reserve(
      static_cast<std::size_t>(std::count_if(name.begin(), name.end(), IsNameSeparator)) + 1);
  while (!name.empty()) {
    auto separator = std::find_if(name.begin(), name.end(), IsNameSeparator);
    auto length = static_cast<std::size_t>(separator - name.begin());
    if (length > 0) parsed.components.push_back(name.substr(0, length));
    // The step takes the separator along with the component; after the last component there is
    // none, and the minimum keeps the step within the text.
    name.remove_prefix(std::min(length + 1, name.size()));
  }
  return parsed;
}

bool WithinHostLimits(std::string_view path) {
  // PATH_MAX counts the closing NUL, so a path of exactly that length is already too long.
  // NAME_MAX doesn't count it, so a component may be just that long.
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

// Judges the name by its text and the drive map alone, without touching the disk. The order of the
// tests decides which error a name with several faults gets.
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
  // A host path's components are its own: only a drive's can climb out.
  if (parsed.drive != 0 && !Normalize(parsed)) return Refusal{error::kBadFileName};
  return std::nullopt;
}

// Gives nothing for a name that is refused or too long and leaves the reason in `refusal`. With
// `Spelling::kOnlyOne` it can also throw, when several files answer to the name.
std::optional<std::string> DosNames::Find(std::string_view name, Spelling spelling,
                                          Refusal& refusal, std::optional<Look>* seen) {
  const DosName parsed = SplitDosName(name);
  if (const std::optional<Refusal> refused = Refuse(name, parsed)) {
    refusal = *refused;
    return std::nullopt;
  }
  // A host path's components are resolved as they stand, uncopied.
  std::optional<std::vector<std::string_view>> normalized;
  // `Refuse` has already turned away a drive name that can't be normalized, so a value is there
  // for each drive name; an empty optional below means a host path.
  if (parsed.drive != 0) normalized = Normalize(parsed);
  std::string path =
      ResolveSeen(BaseFolder(parsed), normalized ? *normalized : parsed.components, spelling, seen);
  // Checked after resolving, because the drive's folder adds to the length of the name.
  if (!WithinHostLimits(path)) {
    refusal = Refusal{error::kBadFileName};
    return std::nullopt;
  }
  return path;
}

// A name without a rule from `Settle` or `SettleAsTyped` takes the first file that answers in any
// case. A name with one is searched for until an answer is found and then keeps it, so that later
// calls get the same path even if the folder changes. `name` must come without trailing blanks, as
// the keys do.
std::optional<std::string> DosNames::FindSettled(std::string_view name, Refusal& refusal,
                                                 std::optional<Look>* seen) {
  const auto rule = settled_.find(name);
  if (rule == settled_.end()) return Find(name, Spelling::kAnyCase, refusal, seen);
  Settled& settled = rule->second;
  // No look is taken for a remembered answer, so `seen` stays as the caller set it, which is
  // empty.
  if (settled.answer) return settled.answer;
  if (settled.typed) settled.answer = ExactlyAsTyped(*settled.typed);
  // The typed path wins when it exists; only then is the name searched for by its rule. A refusal
  // is not remembered, so the next call tries again.
  if (!settled.answer) settled.answer = Find(name, settled.spelling, refusal, seen);
  return settled.answer;
}

// Takes host paths only: a name with a drive gives nothing and goes through the usual search. The
// components are joined without any change of case, so "Docs/List.txt" answers only if it stands
// there in just that spelling.
std::optional<std::string> DosNames::ExactlyAsTyped(std::string_view typed) {
  const DosName parsed = SplitDosName(typed);
  if (parsed.drive != 0 || Refuse(typed, parsed)) return std::nullopt;
  std::string exact = BaseFolder(parsed);
  for (const std::string_view component : parsed.components) exact = Child(exact, component);
  if (exact.empty()) exact = ".";
  // The link itself is looked at, so a link that leads nowhere still counts as there.
  if (!WithinHostLimits(exact) || !files_.LookAt(exact, Links::kDontFollow).Found()) {
    return std::nullopt;
  }
  return exact;
}

std::string DosNames::HostPath(std::string_view name) {
  std::optional<Look> unused;
  return HostPath(name, unused);
}

// Goes straight to `Find`, so the caller's `spelling` decides and a rule set by `Settle` plays no
// part.
std::string DosNames::HostPath(std::string_view name, Spelling spelling) {
  name = TrimTrailingBlanks(name);
  Refusal refusal;
  if (std::optional<std::string> path =
          NamedBy(name, [&] { return Find(name, spelling, refusal); })) {
    return std::move(*path);
  }
  throw RunError(refusal.number, {}, refusal.cause).Named(name);
}

std::string DosNames::HostPath(std::string_view name, std::optional<Look>& seen) {
  name = TrimTrailingBlanks(name);
  // Cleared first, so that a value afterwards belongs to this call. It can stay empty for a file
  // that exists, as when the answer was remembered or came from a folder's index.
  seen.reset();
  Refusal refusal;
  if (std::optional<std::string> path =
          NamedBy(name, [&] { return FindSettled(name, refusal, &seen); })) {
    return std::move(*path);
  }
  throw RunError(refusal.number, {}, refusal.cause).Named(name);
}

std::optional<std::string> DosNames::HostPathIfValid(std::string_view name) {
  std::optional<Look> unused;
  return HostPathIfValid(name, unused);
}

// The counterpart of `HostPath` for callers that expect bad names: one that is refused or too long
// gives nothing here, where `HostPath` raises.
std::optional<std::string> DosNames::HostPathIfValid(std::string_view name,
                                                     std::optional<Look>& seen) {
  name = TrimTrailingBlanks(name);
  seen.reset();
  Refusal refusal;
  return NamedBy(name, [&] { return FindSettled(name, refusal, &seen); });
}

void DosNames::Settle(std::string_view name, Spelling spelling) {
  Settled& settled = settled_[std::string(TrimTrailingBlanks(name))];
  // Starting afresh drops an answer found under an earlier rule, so the next lookup searches
  // again.
  settled = Settled{};
  settled.spelling = spelling;
}

void DosNames::SettleAsTyped(std::string_view name, std::string_view typed) {
  Settled& settled = settled_[std::string(TrimTrailingBlanks(name))];
  settled = Settled{};
  // This is the fallback, used when nothing stands at the typed path.
  settled.spelling = Spelling::kOnlyOne;
  settled.typed = TrimTrailingBlanks(typed);
}

// With a drive, `rooted` makes no difference: "C:A" and "C:\A" both start at the drive's folder.
// An empty result stands for the current folder, which `Child` joins without a leading "./".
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

// Works on the text alone and gives nothing when ".." would climb above the start of a drive or
// rooted name. "C:\A\..\B" becomes "B", while "C:\..\B" is turned down.
std::optional<std::vector<std::string_view>> DosNames::Normalize(const DosName& name) {
  const bool bounded = name.drive != 0 || name.rooted;
  std::vector<std::string_view> components;
  for (std::string_view component : name.components) {
    if (component == ".") continue;
    if (component == "..") {
      // A ".." that was kept can't be cancelled by the next one: the relative "../../x" has to
      // keep both.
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

// An empty folder adds nothing in front, and one that ends in a slash gets no second: "/" and
// "etc" make "/etc".
std::string DosNames::Child(const std::string& folder, std::string_view entry) {
  if (folder.empty()) return std::string(entry);
  // Made in one piece: a lookup makes one for every step of its way.
  const bool separated = folder.back() == '/';
  std::string child;
  child.reserve(folder.size() + (separated ? 0 : 1) + entry.size());
  child.append(folder);
  if (!separated) child.push_back('/');
  child.append(entry);
  return child;
}

std::string DosNames::Resolve(std::string folder, const std::vector<std::string_view>& components,
                              Spelling last) {
  return ResolveSeen(std::move(folder), components, last, nullptr);
}

// The folders on the way are found in any case whatever `last` says; `last` and `seen` concern the
// final component alone.
std::string DosNames::ResolveSeen(std::string folder,
                                  const std::vector<std::string_view>& components, Spelling last,
                                  std::optional<Look>* seen) {
  // A name such as "C:\" has no components and means the drive's folder itself. An empty folder
  // becomes ".", since an empty path names nothing on the host.
  if (components.empty()) return folder.empty() ? "." : folder;
  folder = FolderOnTheWay(std::move(folder), {components.begin(), components.end() - 1});
  return Child(folder, ResolveEntry(folder, components.back(), last, seen));
}

std::string DosNames::FolderOnTheWay(std::string folder,
                                     std::span<const std::string_view> components) {
  if (components.empty()) return folder;
  // The files of one folder come one after another (a directory's uploads):
  // the way to it is taken once, as a whole.
  std::string way = folder;
  for (const std::string_view component : components) {
    // No component can hold a NUL, because `Refuse` turns such names away, so two different ways
    // can't run together into one key.
    way.push_back('\0');
    way.append(component);
  }
  if (const auto found = ways_found_.find(way); found != ways_found_.end()) return found->second;
  for (const std::string_view component : components) {
    // The folders on the way are the same for every file in them: each is
    // looked for once per run.
    std::string key = folder;
    key.push_back('\0');
    key.append(component);
    auto [found, inserted] = folders_on_the_way_.try_emplace(std::move(key));
    // The reference into the map is used after the lookup, which is fine because `ResolveEntry`
    // adds nothing to this map.
    if (inserted) found->second = ResolveEntry(folder, component, Spelling::kAnyCase);
    folder = Child(folder, found->second);
  }
  // A full cache takes no more entries but goes on answering with those it has; further ways are
  // worked out component by component.
  if (ways_found_.size() < kSpellingsKept) ways_found_.emplace(std::move(way), folder);
  return folder;
}

// When nothing answers, the component comes back as it was given, so a file about to be created
// gets the spelling the caller used.
std::string DosNames::ResolveEntry(const std::string& folder, std::string_view component,
                                   Spelling spelling, std::optional<Look>* seen) {
  // The parent folder has no other spelling to look for, and `Spelling::kAsSpelled` asks for no
  // search at all.
  if (component == ".." || spelling == Spelling::kAsSpelled) return std::string(component);
  // Each spelling is looked up on its own: another spelling of the same name
  // may be another file.
  std::string key = (folder.empty() ? "." : folder) + "/";
  key.append(component);
  // Only an any-case lookup may use a remembered entry: `Spelling::kOnlyOne` has to look again to
  // see whether several files answer. A remembered entry leaves `seen` untouched.
  if (spelling == Spelling::kAnyCase) {
    if (const auto found = spellings_found_.find(key); found != spellings_found_.end()) {
      return found->second;
    }
  }
  std::string answer = spelling == Spelling::kOnlyOne ? OnlyAnswer(folder, component, seen)
                                                      : FirstAnswer(folder, component, seen);
  // Answers of both kinds are kept, so the file an only-one lookup settled on also answers later
  // any-case lookups of this spelling.
  if (spellings_found_.size() < kSpellingsKept) spellings_found_.insert_or_assign(key, answer);
  return answer;
}

// The order decides between files whose names differ only in case: as given, all lower, all upper,
// then the folder's mixed-case names. With "README" and "ReadMe" present, "readme" gives "README".
std::string DosNames::FirstAnswer(const std::string& folder, std::string_view component,
                                  std::optional<Look>* seen) {
  const auto found = [&](std::string_view spelled) {
    Look look = files_.LookAt(Child(folder, spelled), Links::kDontFollow);
    if (look.Found() && seen != nullptr) *seen = look;
    return look.Found();
  };
  // As spelled first: the other spellings are made only when it is not
  // there.
  if (found(component)) return std::string(component);
  std::vector<std::string> spellings = SpellingsToTry(component);
  for (std::size_t i = 1; i < spellings.size(); ++i) {
    if (found(spellings[i])) return std::move(spellings[i]);
  }
  // Reached only when the direct lookups fail, since it may read the whole folder. Of several
  // matches the first in byte order is taken, "ReadMe" before "Readme". No look is taken here, so
  // `seen` stays as it was.
  const std::vector<const std::string*> matches = Index(folder).Matches(component);
  return matches.empty() ? std::string(component) : *matches.front();
}

// Gathers each different file that answers to the name and refuses to choose when there are two or
// more.
std::string DosNames::OnlyAnswer(const std::string& folder, std::string_view component,
                                 std::optional<Look>* seen) {
  struct Answer {
    std::string entry;
    FileIdentity file;
    Look look;
  };
  std::vector<Answer> answers;
  auto add = [&](std::string_view entry) {
    const std::string path = Child(folder, entry);
    const Look look = files_.LookAt(path, Links::kDontFollow);
    if (!look.Found()) return;
    const FileIdentity file = FileAt(files_, path, look);
    for (const Answer& answer : answers) {
      // Two spellings can lead to one file, through a link or on a file system that ignores case;
      // they count as a single answer and the first spelling is kept.
      if (answer.file.SameFile(file)) return;
    }
    answers.push_back({std::string(entry), file, look});
  };
  for (const std::string& spelled : SpellingsToTry(component)) add(spelled);
  // The folder is read only when no spelling tried is there; what the run
  // has read of it already is looked at all the same.
  const Folder* index = answers.empty() ? &Index(folder) : IndexIfRead(folder);
  if (index != nullptr) {
    for (const std::string* match : index->Matches(component)) add(*match);
  }
  // The error names the first two files found, so that the user can tell them apart; the rest are
  // left out.
  if (answers.size() > 1) {
    throw RunError(error::kAccessError, Child(folder, answers[0].entry),
                   ErrorCause::kSeveralFilesAnswer)
        .Found(Child(folder, answers[1].entry));
  }
  if (answers.empty()) return std::string(component);
  if (seen != nullptr) *seen = answers.front().look;
  return std::move(answers.front().entry);
}

void DosNames::Keep(Folder& index, std::string_view name) {
  // Names in a single case are left out because the lookups of the all-lower and all-upper
  // spellings find them without the index. The index is therefore no full listing of the folder.
  if (HasBothCases(name)) index.names.emplace_back(name);
}

// Pairs each name's hash with its position in `names` and sorts the pairs for the binary search in
// `Matches`. The names must not be moved or added to afterwards, or the positions would point at
// the wrong ones.
void DosNames::Order(Folder& index) {
  index.by_folded.reserve(index.names.size());
  std::string scratch;
  for (std::size_t i = 0; i < index.names.size(); ++i) {
    index.by_folded.emplace_back(FoldedHash(index.names[i], scratch),
                                 static_cast<std::uint32_t>(i));
  }
  std::sort(index.by_folded.begin(), index.by_folded.end());
}

const DosNames::Folder& DosNames::Index(const std::string& folder) {
  const std::string key = folder.empty() ? "." : folder;
  auto [entry, inserted] = folders_.try_emplace(key);
  Folder& index = entry->second;
  // A folder is read for its index once; names that appear in it later are not added. A folder
  // that couldn't be read isn't tried again here either.
  if (!inserted) return index;
  // A failed read doesn't raise here: the error is kept beside whatever names had come, and the
  // search goes on with those.
  index.error = files_.ReadFolder(key, [&index](std::string_view name) { Keep(index, name); });
  Order(index);
  return index;
}

// Never reads the disk: null means that this folder has no index yet, not that it is empty.
const DosNames::Folder* DosNames::IndexIfRead(const std::string& folder) const {
  const auto found = folders_.find(folder.empty() ? "." : folder);
  return found == folders_.end() ? nullptr : &found->second;
}

// Reads the folder anew on each call, so the matches show its present state. The first reading
// also fills the index in the same pass, which saves `Index` from reading the folder a second
// time.
DosNames::Matches DosNames::ReadMatching(const std::string& folder,
                                         const std::function<bool(std::string_view)>& wanted) {
  const std::string key = folder.empty() ? "." : folder;
  const auto [entry, inserted] = folders_.try_emplace(key);
  Folder& index = entry->second;
  const bool unindexed = inserted;
  Matches matches;
  matches.error = files_.ReadFolder(key, [&](std::string_view name) {
    if (wanted(name)) matches.names.emplace_back(name);
    if (unindexed) Keep(index, name);
  });
  // An index that was there before is left as it is, even though this reading may have seen newer
  // names.
  if (unindexed) {
    index.error = matches.error;
    Order(index);
  }
  // The file system gives names in no set order; sorting makes the result the same from run to
  // run.
  std::sort(matches.names.begin(), matches.names.end());
  return matches;
}

// The pointers lead into `names`, so they hold only as long as the index does.
std::vector<const std::string*> DosNames::Folder::Matches(std::string_view name) const {
  std::string scratch;
  const std::size_t hash = FoldedHash(name, scratch);
  std::vector<const std::string*> matches;
  // Position 0 is the lowest there is, so the search lands on the first pair with this hash, and
  // the loop takes in the whole group that shares it.
  for (auto at = std::lower_bound(by_folded.begin(), by_folded.end(),
                                  std::pair<std::size_t, std::uint32_t>(hash, 0));
       at != by_folded.end() && at->first == hash; ++at) {
    const std::string& candidate = names[at->second];
    if (EqualFolded(candidate, name)) matches.push_back(&candidate);
  }
  // Within the group the order is that of the folder reading; sorting by spelling makes the first
  // match, which `FirstAnswer` takes, independent of it.
  std::sort(matches.begin(), matches.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  return matches;
}

}  // namespace paklist
