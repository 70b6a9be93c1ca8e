// SPDX-License-Identifier: MIT
// Every text the program shows, in one place. The screens are part of what
// boards and callers see, so the wording here is exact and must not drift.
#ifndef PAKLIST_TEXTS_TEXTS_H_
#define PAKLIST_TEXTS_TEXTS_H_

#include <string_view>

namespace paklist::texts {

inline constexpr std::string_view kProgram = "paklist";
inline constexpr std::string_view kVersion = ".90b1";

// Start screen.
inline constexpr std::string_view kBanner =
    "PakList - Adds personal downloads to .QWK packets (.90b1)";
inline constexpr std::string_view kMakersNotice =
    "Written for the sysops of personal file areas; free to use and share.";
inline constexpr std::string_view kBannerSpacer = "   ";
inline constexpr std::string_view kDebuggingInfo = "(Debugging info)";

// Exit screen.
inline constexpr std::string_view kThankYou = "Thank you for using PAKLIST";
inline constexpr std::string_view kFineProgram = "       Another FINE User-Developed Program";

// Options stage.
inline constexpr std::string_view kConfigEcho = "PAKLIST Config=";
inline constexpr std::string_view kDoorInfoEcho = "Dorinfo?.def=";
inline constexpr std::string_view kUsageHeading = "Here is how to invoke PAKLIST:";
inline constexpr std::string_view kUsageSyntax = "PAKLIST /CFG:xxx /DOR:xxx ";
inline constexpr std::string_view kUsageCfg = "/CFG:xxx    Full path & file name of PAKLIST.CFG";
inline constexpr std::string_view kUsageDor = "/DOR:xxx    Full path & file name of DORINFOx.DEF";
inline constexpr std::string_view kUsageExampleHeading = "Here is how I call PAKLIST on my BBS:";
inline constexpr std::string_view kUsageExample =
    "C:\\Utility\\Paklist C:\\Utility\\Paklist.Cfg C:\\Rbbs\\Dorinfo%node%.Def";

// Configuration stage.
inline constexpr std::string_view kPersonalFilesPathEcho = "Personal Files Path=";
inline constexpr std::string_view kPersonalFmsEcho = "Personal FMS=";

// Rotation of the directory file.
inline constexpr std::string_view kCopying = "Copying ";
inline constexpr std::string_view kTo = " to ";
inline constexpr std::string_view kOldName = "PAKLIST.OLD";
inline constexpr std::string_view kNewName = "PAKLIST.NEW";
inline constexpr std::string_view kListName = "PAKLIST.LST";
inline constexpr std::string_view kEpilog = "EPILOG";
inline constexpr std::string_view kCopyCommand = "Copy ";
inline constexpr std::string_view kDeleteListCommand = "DEL PAKLIST.LST";

// Stage messages.
inline constexpr std::string_view kConfigurationFailed = "PAKLIST.CFG seems to be missing....";
inline constexpr std::string_view kCallerFailedBefore = "PAKLIST is unable to find ";
inline constexpr std::string_view kCallerFailedAfter = " or it may be corrupt.";
inline constexpr std::string_view kBackupFailedBefore = "PAKLIST had a problem copying ";
inline constexpr std::string_view kBackupFailedAfter = " to PAKLIST.OLD";
inline constexpr std::string_view kOpeningFailed1 =
    "PAKLIST ran into problems while opening files.  During this stage the";
inline constexpr std::string_view kOpeningFailed2 =
    "PAKLIST.NEW file is opened for output, the PAKLIST.LST file is opened";
inline constexpr std::string_view kOpeningFailed3Before = "for output and the ";
inline constexpr std::string_view kOpeningFailed3After = " is opened ";
inline constexpr std::string_view kOpeningFailed4 = "for input in shared mode.";
inline constexpr std::string_view kReadingFailed1 = "PAKLIST ran into problems while reading in ";
inline constexpr std::string_view kReadingFailed2 = "and attempting to find matches.";
inline constexpr std::string_view kListWritingFailed1 =
    "PAKLIST ran into problems while attempting to write its PAKLIST.LST";
inline constexpr std::string_view kListWritingFailed2 =
    "file which is the list of files to be added to the .QWK";
inline constexpr std::string_view kCopyBackFailed = "PAKLIST had problems copying PAKLIST.NEW as ";

// The bell line of the error exit: one character 7.
inline constexpr std::string_view kBell = "\a";

// Break and the failure report.
inline constexpr std::string_view kBreak = "*Break*";
inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
inline constexpr std::string_view kReportAtStart = " at the start of the run";
inline constexpr std::string_view kReportInHandlerBefore = " while reporting a failure of the ";
inline constexpr std::string_view kReportInHandlerAfter = " stage";

// The built-in command interpreter.
inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kParameterMissing = "Required parameter missing";
inline constexpr std::string_view kTooManyParameters = "Too many parameters - ";
inline constexpr std::string_view kFileCopied = "        1 file(s) copied";
inline constexpr std::string_view kFileNotFound = "File not found - ";
inline constexpr std::string_view kPathNotFound = "Path not found - ";
inline constexpr std::string_view kAccessDenied = "Access denied - ";
inline constexpr std::string_view kDiskSpace = "Insufficient disk space";
inline constexpr std::string_view kNameSeparator = " - ";

// Diagnostics on standard error, for the sysop's log.
inline constexpr std::string_view kDiagnosticPrefix = "paklist: ";
inline constexpr std::string_view kLockedByAnotherRun =
    "another run holds the personal files folder";
inline constexpr std::string_view kDirectoryChanged =
    "written by another program during the run; left as it is";
inline constexpr std::string_view kNameLeavesFolder =
    "not listed, its name leaves the personal files folder: ";

// The text of an error number, or "Unprintable error" for one not in use.
std::string_view ErrorText(int number);

}  // namespace paklist::texts

#endif  // PAKLIST_TEXTS_TEXTS_H_
