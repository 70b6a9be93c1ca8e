// SPDX-License-Identifier: MIT
// A small board in a scratch folder for runs of the real binary. The program
// sees the folder as drive C: (PAKLIST_DRIVE_C), so transcripts and list
// lines don't depend on where the folder was made:
//   C:\BOARD\PAKLIST.CFG   host board/paklist.cfg
//   C:\BOARD\DORINFO1.DEF  host board/dorinfo1.def
//   C:\FILES\PERSONAL.FMS  host files/personal.fms (the directory file)
// The host names are lower case on purpose: every name the program is given
// is upper case, so each run also goes through the case-insensitive lookup.
// Runs start in a current folder of their own, host cwd/, where PAKLIST.LST
// is made.
#ifndef PAKLIST_TESTS_SUPPORT_BOARD_H_
#define PAKLIST_TESTS_SUPPORT_BOARD_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/board_lines.h"
#include "support/line_model.h"
#include "support/program_runner.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace paklist::testing {

// Checks what every failed run shares: its status, one diagnostic line on
// standard error that begins with `diagnostic` ("paklist: <stage>: <error
// text> (<number>)", and the file where it matters; the run's process id is
// put in by WithPid), and an error exit whose pause ended at the first key
// instead of running its five seconds.
inline void ExpectFailedRun(const ProgramRun& run, int status, std::string_view diagnostic) {
  EXPECT_EQ(run.status, status);
  EXPECT_THAT(run.err, ::testing::StartsWith(WithPid(diagnostic, run)));
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_THAT(run.err, ::testing::EndsWith("\n"));
  EXPECT_LT(run.elapsed, std::chrono::milliseconds(2500)) << "the pause ignored the keys";
}

// A text as the log writes it: each byte below 32, 127 and each from 128 up
// as \xhh, a backslash as \\.
inline std::string LogEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '\\') {
      escaped += "\\\\";
    } else if (code < 0x20 || code >= 0x7f) {
      escaped += {'\\', 'x', kHex[code >> 4], kHex[code & 0xf]};
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

// The notice a run writes once its list `list` (the file's bytes) is
// delivered, "paklist: list: <n> file(s) for <caller>: <line>, <line>, ..."
// with every line but the last (EPILOG), escaped as the log escapes them
// (WithPid puts the process id in). Empty for an empty list.
inline std::string DeliveryNotice(std::string_view list, std::string_view caller) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\n', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  if (lines.size() < 2) return {};
  std::string names;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!names.empty()) names += ", ";
    names += LogEscaped(lines[i]);
  }
  return "paklist: list: " + std::to_string(lines.size() - 1) + " file(s) for " +
         LogEscaped(caller) + ": " + names + "\n";
}

class Board {
 public:
  Board() { Populate(); }
  // The board made inside `parent`, e.g. a file system mounted for the test.
  explicit Board(const std::string& parent) : dir_(parent) { Populate(); }

  // Host paths of the board's files.
  std::string Host(std::string_view relative) const { return dir_ / relative; }
  std::string ConfigurationFile() const { return Host("board/paklist.cfg"); }
  std::string DoorInfoFile() const { return Host("board/dorinfo1.def"); }
  std::string DirectoryFile() const { return Host("files/personal.fms"); }
  std::string NewFile() const { return Host("files/PAKLIST.NEW"); }
  std::string OldFile() const { return Host("files/PAKLIST.OLD"); }
  std::string ListFile() const { return Host("cwd/PAKLIST.LST"); }
  std::string RecordFile() const { return Host("cwd/PAKLIST.DLV"); }
  const std::string& Root() const { return dir_.path(); }

  // The directory, and an empty file in the personal files folder for each
  // entry that waits ("*" in column 105), as a board has them: an entry
  // whose file is not there is not listed. An entry is taken to be a line
  // wherever a CR or LF ends one, and wherever a DOS file's line rule does
  // (its lines may hold a LF, and a CR after it).
  void WriteDirectory(std::string_view bytes) const {
    WriteFile(DirectoryFile(), bytes);
    for (std::string_view rest = bytes; !rest.empty();) {
      const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
      // The columns as the program counts them: NULs are not columns.
      std::string line(rest.substr(0, end));
      std::erase(line, '\0');
      rest.remove_prefix(std::min(end + 1, rest.size()));
      WriteEntryFile(line);
    }
    for (const ModelLine& line : ModelLines(bytes, LineEnds::kDos).lines) WriteEntryFile(line.text);
  }

  // What the personal files folder holds besides the entries' files: the
  // directory and the work files.
  std::vector<std::string> FilesBesideTheDirectory() const {
    std::vector<std::string> names = ListFolder(Host("files"));
    std::erase_if(names, [this](const std::string& name) { return entry_files_.count(name) > 0; });
    return names;
  }

  // The command line a board would give, in C: names.
  static std::vector<std::string> StandardArgs() {
    return {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"};
  }

  // The transcript of the options and configuration stages of a standard
  // run on the standard configuration.
  static std::string EchoTranscript() {
    return std::string(kBannerTranscript) +
           "PAKLIST Config=C:\\BOARD\\PAKLIST.CFG\n"
           "Dorinfo?.def=C:\\BOARD\\DORINFO1.DEF\n"
           "Personal Files Path=C:\\FILES\\\n"
           "Personal FMS=PERSONAL.FMS\n";
  }

  // The backup's and the copy-back's lines on the standard configuration,
  // alone (as a copy that failed leaves them) or with the copy's answer.
  static std::string BackupLine() { return ::paklist::testing::BackupLine(kPath, kFms); }
  static std::string BackupTranscript() {
    return ::paklist::testing::BackupTranscript(kPath, kFms);
  }
  static std::string CopyBackLine() { return ::paklist::testing::CopyBackLine(kPath, kFms); }
  static std::string CopyBackTranscript() {
    return ::paklist::testing::CopyBackTranscript(kPath, kFms);
  }
  // The stages' messages that name the standard directory or door
  // information file.
  static std::string CallerFailed() { return CallerFailedMessage("C:\\BOARD\\DORINFO1.DEF"); }
  static std::string BackupFailed() { return BackupFailedMessage(Directory()); }
  static std::string OpeningFailed() { return OpeningFailedMessage(Directory()); }
  static std::string ReadingFailed() { return ReadingFailedMessage(Directory()); }
  static std::string CopyBackFailed() { return CopyBackFailedMessage(Directory()); }
  // Both copies of a run that went through.
  static std::string RotationTranscript() { return BackupTranscript() + CopyBackTranscript(); }

  // Runs from cwd/. `press_keys` for a run that is expected to fail, so the
  // error exit's pause ends soon after it has begun.
  ProgramRun Run(const std::vector<std::string>& args, bool press_keys = false,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    ProgramOptions options;
    options.cwd = Host("cwd");
    options.env = {{"PAKLIST_DRIVE_C", dir_.path()}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.press_keys = press_keys;
    return RunPaklist(args, options);
  }
  // The standard command line with settings in the environment besides.
  ProgramRun RunWith(const std::vector<std::pair<std::string, std::string>>& env,
                     bool press_keys = false) const {
    return Run(StandardArgs(), press_keys, env);
  }
  ProgramRun Run() const { return Run(StandardArgs()); }
  ProgramRun RunFailing() const { return Run(StandardArgs(), true); }

 private:
  // The file of the entry on `line` (its text, without NULs) when it waits.
  void WriteEntryFile(const std::string& line) const {
    if (line.size() < 105 || line[104] != '*') return;
    const std::string name = line.substr(0, line.substr(0, 12).find_last_not_of(' ') + 1);
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
        name == "..") {
      return;
    }
    // Links to one empty file: boards of thousands of entries take no
    // inode of their own for them.
    if (entry_files_.count(name) > 0) return;  // made by an earlier call
    const std::string file = Host("files/" + name);
    const std::string one = Host("files/.entry-file");
    if (!Exists(one)) WriteFile(one, "");
    if (!Exists(file)) std::filesystem::create_hard_link(one, file);
    entry_files_.insert({name, ".entry-file"});
  }

  // The standard configuration's two lines.
  static constexpr std::string_view kPath = "C:\\FILES\\";
  static constexpr std::string_view kFms = "PERSONAL.FMS";
  static std::string Directory() { return std::string(kPath) + std::string(kFms); }

  void Populate() const {
    WriteFile(dir_ / "board/paklist.cfg", "C:\\FILES\\\r\nPERSONAL.FMS\r\n");
    WriteFile(dir_ / "board/dorinfo1.def", DoorInfo("JOHN", "SMITH"));
    std::filesystem::create_directories(dir_ / "files");
    std::filesystem::create_directories(dir_ / "cwd");
  }

  TempDir dir_;
  mutable std::set<std::string> entry_files_;  // made by WriteDirectory
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_BOARD_H_
