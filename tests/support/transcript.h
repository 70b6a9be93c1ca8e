// SPDX-License-Identifier: MIT
// What the screens show, as a transcript (or the in-memory screen's
// history) has it: every text, and '\n' for each line end. Written out here
// once, so a text that drifts in the program fails the tests.
#ifndef PAKLIST_TESTS_SUPPORT_TRANSCRIPT_H_
#define PAKLIST_TESTS_SUPPORT_TRANSCRIPT_H_

#include <string>
#include <string_view>

namespace paklist::testing {

// The four banner lines every run starts with.
inline constexpr std::string_view kBannerTranscript =
    "PakList - Adds personal downloads to .QWK packets (.90b1)\n"
    "Written for the sysops of personal file areas; free to use and share.\n"
    "   \n"
    "(Debugging info)\n";

// The usage screen's twelve lines.
inline constexpr std::string_view kUsageTranscript =
    "                            \n"
    "Here is how to invoke PAKLIST:\n"
    "                            \n"
    "PAKLIST /CFG:xxx /DOR:xxx \n"
    "                                  \n"
    "/CFG:xxx    Full path & file name of PAKLIST.CFG\n"
    "/DOR:xxx    Full path & file name of DORINFOx.DEF\n"
    "\n"
    "Here is how I call PAKLIST on my BBS:\n"
    "\n"
    "C:\\Utility\\Paklist C:\\Utility\\Paklist.Cfg C:\\Rbbs\\Dorinfo%node%.Def\n"
    "\n";

// What --help prints after the usage lines: the program on a Linux board.
inline constexpr std::string_view kHelpLinuxTranscript =
    "On Linux:\n"
    "  paklist --dry-run /CFG:xxx /DOR:xxx  prints the list a run would write and\n"
    "                              \"not listed: <why>: <name>\" for each entry left\n"
    "                              waiting; writes nothing, takes no lock\n"
    "  paklist --undo /CFG:xxx /DOR:xxx  puts back to \"*\" what the last run here\n"
    "                              listed (PAKLIST.DLV), for a pack or a transfer\n"
    "                              that failed; removes PAKLIST.LST\n"
    "  /DOR: DORINFOx.DEF (lines 7, 8), DOOR.SYS (line 10) or DOOR32.SYS (line 6)\n"
    "  PAKLIST_DRIVE_X=folder      drive X: (A to Z) is that host folder; a name\n"
    "                              without a drive is a host path\n"
    "  PAKLIST_LIST=dos|host       list lines as the configuration names the files,\n"
    "                              CR LF (dos, the default), or each file's absolute\n"
    "                              host path as on disk, LF (host)\n"
    "  PAKLIST_LINE_ENDS=dos|unix  the files' line ends, CR LF or LF; unset: each\n"
    "                              file's first line end decides\n"
    "  PAKLIST_MATCH=exact|fold    addressees match the caller's name byte for byte\n"
    "                              (exact, the default), or in any ASCII letter case\n"
    "  PAKLIST_NAME=real|alias     DOOR32.SYS's caller: line 6, the real name (real,\n"
    "                              the default), or line 7, the alias\n"
    "  Exit status 0 done; the stage that failed: 1 options, 2 configuration,\n"
    "  3 caller, 4 backup, 5 opening, 6 reading, 7 list writing, 8 copy-back;\n"
    "  9 nothing to undo (--undo); 130 Ctrl+C; 129, 143 SIGHUP, SIGTERM;\n"
    "  255 unhandled failure. See man paklist.\n";

// The exit screen's two lines; its clear and cursor placements show nothing.
inline constexpr std::string_view kExitTranscript =
    "Thank you for using PAKLIST\n"
    "       Another FINE User-Developed Program\n";

// The bell line of the error exit shows as an empty line.
inline constexpr std::string_view kBellTranscript = "\n";

// What the command interpreter says after a copy.
inline constexpr std::string_view kCopied = "        1 file(s) copied\n";

// The stages' messages, each line with its end. `directory` and
// `door_info` as the configuration and the command line name them.
inline constexpr std::string_view kConfigurationFailedMessage =
    "PAKLIST.CFG seems to be missing....\n";

inline std::string CallerFailedMessage(std::string_view door_info) {
  return "PAKLIST is unable to find " + std::string(door_info) + " or it may be corrupt.\n";
}

inline std::string BackupFailedMessage(std::string_view directory) {
  return "PAKLIST had a problem copying " + std::string(directory) + " to PAKLIST.OLD\n";
}

inline std::string OpeningFailedMessage(std::string_view directory) {
  return "PAKLIST ran into problems while opening files.  During this stage the\n"
         "PAKLIST.NEW file is opened for output, the PAKLIST.LST file is opened\n"
         "for output and the " +
         std::string(directory) +
         " is opened \n"
         "for input in shared mode.\n";
}

inline std::string ReadingFailedMessage(std::string_view directory) {
  return "PAKLIST ran into problems while reading in " + std::string(directory) +
         "\n"
         "and attempting to find matches.\n";
}

inline constexpr std::string_view kListWritingFailedMessage =
    "PAKLIST ran into problems while attempting to write its PAKLIST.LST\n"
    "file which is the list of files to be added to the .QWK\n";

inline std::string CopyBackFailedMessage(std::string_view directory) {
  return "PAKLIST had problems copying PAKLIST.NEW as " + std::string(directory) + "\n";
}

// The backup's line for the directory `fms` in the folder `path` (as the
// configuration spells them), before the copy answers.
inline std::string BackupLine(std::string_view path, std::string_view fms) {
  std::string p(path);
  return "Copying " + p + std::string(fms) + " to " + p + "PAKLIST.OLD\n";
}

// The copy-back's line, before the copy answers.
inline std::string CopyBackLine(std::string_view path, std::string_view fms) {
  std::string p(path);
  return "Copying " + p + "PAKLIST.NEW " + p + std::string(fms) + "\n";
}

// The backup's line and the copy's answer.
inline std::string BackupTranscript(std::string_view path, std::string_view fms) {
  return BackupLine(path, fms) + std::string(kCopied);
}

// The copy-back's line and the copy's answer.
inline std::string CopyBackTranscript(std::string_view path, std::string_view fms) {
  return CopyBackLine(path, fms) + std::string(kCopied);
}

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_TRANSCRIPT_H_
