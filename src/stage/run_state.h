// SPDX-License-Identifier: MIT
// The one record through which the stages hand their results on. Every text
// starts empty and the count at 0; a field read before its stage has filled
// it is empty.
#ifndef PAKLIST_STAGE_RUN_STATE_H_
#define PAKLIST_STAGE_RUN_STATE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "services/file_identity.h"
#include "services/line_reader.h"
#include "stage/board_files.h"

namespace paklist {

// What the sysop set in the environment, as given; the options stage checks
// it.
struct Settings {
  std::optional<std::string> LineEndsSetting;  // PAKLIST_LINE_ENDS
  std::optional<std::string> ListSetting;      // PAKLIST_LIST
  std::optional<std::string> MatchSetting;     // PAKLIST_MATCH
  std::optional<std::string> NameSetting;      // PAKLIST_NAME
};

// What the command line's first argument asks the run to do.
enum class RunMode {
  kRun,     // the door's run: screens, the backup, the scan, the list, the copy-back
  kDryRun,  // reads as a run does and writes nothing; prints the list the run would write
  kUndo,    // puts back to "*" what the last run listed, and removes its list
};

// How the list names the files.
enum class ListForm {
  kDos,   // the folder as the configuration spells it and the 12 name columns, CR LF
  kHost,  // the absolute host path of each file as it is on disk, LF
};

// How an entry's addressee is compared with the caller's name.
enum class MatchRule {
  kExact,  // byte for byte: letter case counts
  kFold,   // ASCII letters match in either case
};

// Which of the two names of a DOOR32.SYS file is the caller's.
enum class NameField {
  kReal,   // line 6, the user's real name
  kAlias,  // line 7, the user's handle
};

struct RunState {
  RunMode Mode = RunMode::kRun;                  // as the command line's first argument asks
  std::string CommandLine;                       // as taken at the start, upper-cased
  std::string TypedCommandLine;                  // the same as typed, each byte where it is there
  Settings Environment;                          // as taken at the start
  LineEnds LineEndRule = LineEnds::kFirstEnd;    // how the three input files' lines end
  ListForm ListLines = ListForm::kDos;           // how the list names the files
  MatchRule Match = MatchRule::kExact;           // how addressees match the caller's name
  NameField CallerNameField = NameField::kReal;  // which name of a DOOR32.SYS file
  std::string ConfigPath;                        // value of "/CFG:"
  std::string DoorInfoPath;                      // value of "/DOR:"
  std::string PersonalFilesPath;                 // line 1 of the configuration file
  std::string PersonalFms;                       // line 2: the directory file's name
  BoardFiles Files;                              // named from the two lines above
  std::string CallerName;                        // the match key
  // Files written to the list. Only whether it is 0 matters; an integer
  // never stops counting the way a float would.
  std::uint64_t ListedCount = 0;
  // Whether a line of the list names its file otherwise than by the host
  // path the scan found it a regular file at: only then does the notice of
  // what was listed look at the files again.
  bool ListedOtherwiseThanSeen = false;
  // The directory file as the scan opened it, so the copy-back can tell
  // whether the board has written it since.
  FileIdentity DirectoryIdentity;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_RUN_STATE_H_
