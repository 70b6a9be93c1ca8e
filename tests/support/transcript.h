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

// The exit screen's two lines; its clear and cursor placements show nothing.
inline constexpr std::string_view kExitTranscript =
    "Thank you for using PAKLIST\n"
    "       Another FINE User-Developed Program\n";

// The bell line of the error exit shows as an empty line.
inline constexpr std::string_view kBellTranscript = "\n";

// What the command interpreter says after a copy.
inline constexpr std::string_view kCopied = "        1 file(s) copied\n";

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
