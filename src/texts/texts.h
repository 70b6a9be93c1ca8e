// SPDX-License-Identifier: MIT
// Every text the program shows, in one place. The screens are part of what
// boards and callers see, so the wording here is exact and must not drift.
#ifndef PAKLIST_TEXTS_TEXTS_H_
#define PAKLIST_TEXTS_TEXTS_H_

#include <array>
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
inline constexpr std::string_view kLockName = "PAKLIST.LCK";
// Beside PAKLIST.LST: what the run that wrote it marked taken, for --undo.
inline constexpr std::string_view kRecordName = "PAKLIST.DLV";
inline constexpr std::string_view kEpilog = "EPILOG";
inline constexpr std::string_view kCopyCommand = "Copy ";

// While another node's run holds the personal files folder.
inline constexpr std::string_view kWaitingForNode =
    "Waiting for another node to finish with the personal files...";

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

// Diagnostics on standard error, for the sysop's log. Each line begins with
// kProgram and the process id in brackets.
inline constexpr std::string_view kLockedByAnotherRun =
    "another run holds the personal files folder";
// Who holds it, as the last holder wrote it into the lock file (whoever
// holds it now may have written nothing): "another run holds the personal
// files folder (process 4711 on node2, the last run to write PAKLIST.LCK)".
inline constexpr std::string_view kHeldByProcess = " (process ";
inline constexpr std::string_view kHeldOnHost = " on ";
inline constexpr std::string_view kHeldByLastWriter = ", the last run to write PAKLIST.LCK";
inline constexpr std::string_view kHeldEnd = ")";
inline constexpr std::string_view kHolderUnknown = " (PAKLIST.LCK does not say which)";
inline constexpr std::string_view kLockFileIsLink =
    "a symbolic link, not a lock file; remove it, and the next run makes the lock file";
inline constexpr std::string_view kLockFileIsFolder =
    "a folder, not a lock file; remove it, and the next run makes the lock file";
inline constexpr std::string_view kLockFileNotPlain =
    "not a regular file of one name (a FIFO, a device or a hard link); remove it, and the next "
    "run makes the lock file";
inline constexpr std::string_view kLockFileUnopenable =
    "the lock file can't be opened for reading and writing; let every node's user read and "
    "write it";
inline constexpr std::string_view kLocksRefused =
    "the file system takes no record locks; mount it with locking on (NFS with its lock "
    "manager, SMB without nobrl)";
inline constexpr std::string_view kNotRegularFile =
    "not a regular file (a FIFO, a device or a folder); name the file itself";
inline constexpr std::string_view kDirectoryHardLinked =
    "the directory file has another name (a hard link), which the copy-back would leave on the "
    "old file; remove the other names, or make them symbolic links to the directory";
// A run as root, and the personal files folder's owner.
inline constexpr std::string_view kFolderOpenToOthers =
    "the personal files folder is root's and others may write it, so a run as root would follow "
    "whatever link they put there; give the folder to the board's user (a run as root then "
    "works as that user), or let only root write it";
// "the personal files folder belongs to user 1234, who has no entry in the
// password database; ...".
inline constexpr std::string_view kFolderOwnerUnknown =
    "the personal files folder belongs to user ";
inline constexpr std::string_view kFolderOwnerUnknownAfter =
    ", who has no entry in the password database, so a run as root can't work as that user; "
    "give the folder to the board's user";
inline constexpr std::string_view kOwnerNotBecome =
    "a run as root works as the owner of the personal files folder, and could not become ";
inline constexpr std::string_view kLinkedFolderNotRoots =
    "the directory file is a symbolic link into a folder that a user other than root owns or "
    "may write, where a run as root would replace the file; give the personal files folder to "
    "the board's user, or let only root write that folder";
inline constexpr std::string_view kDirectoryChanged =
    "written by another program during the run; left as it is";
inline constexpr std::string_view kNameLeavesFolder =
    "not listed, its name leaves the personal files folder";
inline constexpr std::string_view kNamesOwnFile =
    "not listed, it names one of PAKLIST's own files or the directory";
inline constexpr std::string_view kNotAFileThere =
    "not listed, no such regular file in the personal files folder";
// Before the joined names of the work files and the lock.
inline constexpr std::string_view kFolderWithoutSeparator =
    "line 1 names a folder but does not end with / or \\, so the work files and the lock go "
    "beside it, not in it";
inline constexpr std::string_view kAddresseeHoldsNul =
    "not listed, its addressee holds a NUL, which the board tells from a name without it";
// When nothing was listed: "list writing: nothing listed, but waiting
// entries match the caller's name in other letter case (2 of them;
// PAKLIST_MATCH=fold takes them): John Smith".
inline constexpr std::string_view kOtherCaseBefore =
    "nothing listed, but waiting entries match the caller's name in other letter case (";
inline constexpr std::string_view kOtherCaseAfter = " of them; PAKLIST_MATCH=fold takes them)";
inline constexpr std::string_view kHiddenAfterEndMark =
    "entries after a Ctrl-Z are hidden from every caller until it is removed";
inline constexpr std::string_view kSwappedOutLeft =
    "left swapped out of the directory by a run that was stopped; compare it with the "
    "directory, keep what the board wrote, then remove it";
// A file that a swap brought out of the directory and could not put back or
// remove, named in a notice after the commit.
inline constexpr std::string_view kLeftBesideDirectory =
    "left beside the directory, and may hold what the board wrote; compare it with the "
    "directory, keep what the board wrote, then remove it";
// The lock file's name no longer names the file this run locked.
inline constexpr std::string_view kLockLost =
    "removed or replaced while this run held it, so another run may have worked beside it; the "
    "directory is left as it is (never remove PAKLIST.LCK)";
// What a run that lists says once its list is delivered: "paklist[4711]:
// list: 2 file(s) for JOHN SMITH: /srv/bbs/personal/A.ZIP, /srv/bbs/personal/B.ZIP".
inline constexpr std::string_view kListPlace = "list";
inline constexpr std::string_view kFilesFor = " file(s) for ";
inline constexpr std::string_view kListedSeparator = ", ";
inline constexpr std::string_view kListNotOpenable =
    "PAKLIST.LST names files a Linux packer cannot open as written; set PAKLIST_LIST=host";
// The delivery record's lines: a title, the caller, the directory's host
// path, then "taken: <line> <offset> <bytes>" for each entry marked.
inline constexpr std::string_view kRecordTitle = "PAKLIST delivery record";
inline constexpr std::string_view kRecordCaller = "caller: ";
inline constexpr std::string_view kRecordDirectory = "directory: ";
inline constexpr std::string_view kRecordTaken = "taken: ";
// The undo's lines: "paklist[4711]: undo: 2 file(s) put back for JOHN
// SMITH: A.ZIP, B.ZIP", one for each recorded line it could not put back
// ("paklist[4711]: undo: line 3 not put back, changed: A.ZIP"), or why there
// was nothing to undo ("paklist[4711]: undo: nothing to undo: no delivery
// record: /srv/bbs/node1/PAKLIST.DLV").
inline constexpr std::string_view kUndoPlace = "undo";
inline constexpr std::string_view kPutBackFor = " file(s) put back for ";
inline constexpr std::string_view kNotPutBackLine = "line ";
inline constexpr std::string_view kNotPutBackChanged = " not put back, changed";
inline constexpr std::string_view kNotPutBackGone = " not put back, gone";
inline constexpr std::string_view kNotPutBackNotUnique = " not put back, not unique";
inline constexpr std::string_view kNothingNoRecord = "nothing to undo: no delivery record";
inline constexpr std::string_view kNothingUnreadable =
    "nothing to undo: the delivery record can't be read: ";
inline constexpr std::string_view kNothingDamaged =
    "nothing to undo: the delivery record is damaged at line ";
inline constexpr std::string_view kNothingOtherCaller =
    "nothing to undo: the delivery record is for another caller";
inline constexpr std::string_view kNothingOtherDirectory =
    "nothing to undo: the delivery record is for another directory";
// A signal that ends a run before the commit: "paklist[4711]: backup: ended
// by SIGTERM".
inline constexpr std::string_view kEndedBy = "ended by ";
// After the commit, a failure is a notice ("paklist[4711]: copy-back: Device
// I/O error (57) after the directory was replaced: /srv/bbs/personal/personal.fms"),
// and so is a signal ("paklist[4711]: copy-back: SIGTERM after the directory
// was replaced: finishing"), and a second one ("...: SIGTERM again after the
// directory was replaced: ending now; PAKLIST.LST stays").
inline constexpr std::string_view kAfterReplaced = " after the directory was replaced";
inline constexpr std::string_view kFinishing = ": finishing";
inline constexpr std::string_view kAgainAfterReplaced =
    " again after the directory was replaced: ending now; PAKLIST.LST stays";
// The line that stands for the log's lines past what it keeps in memory
// while they can't go out: "paklist[4711]: log: 38211 lines left out here,
// more than the log keeps in memory while the personal files folder is held".
inline constexpr std::string_view kLogPlace = "log";
inline constexpr std::string_view kLinesLeftOut =
    " lines left out here, more than the log keeps in memory while the personal files folder "
    "is held";
// After the host path of a second file that answers a name: "/srv/bbs/
// personal/PERSONAL.FMS answers the name too, ...".
inline constexpr std::string_view kAlsoAnswers =
    " answers the name too, in other letter case; remove the one that is not meant";
inline constexpr std::string_view kLineEndsSetting = "PAKLIST_LINE_ENDS=";
inline constexpr std::string_view kBadLineEnds = "the values are dos and unix";
inline constexpr std::string_view kListSetting = "PAKLIST_LIST=";
inline constexpr std::string_view kBadListForm = "the values are dos and host";
inline constexpr std::string_view kMatchSetting = "PAKLIST_MATCH=";
inline constexpr std::string_view kBadMatchRule = "the values are exact and fold";
inline constexpr std::string_view kNameSetting = "PAKLIST_NAME=";
inline constexpr std::string_view kBadNameField = "the values are real and alias";
// The variable that maps a drive letter onto a host folder, and why a drive
// is missing: "PAKLIST_DRIVE_C is not set".
inline constexpr std::string_view kDriveVariable = "PAKLIST_DRIVE_";
inline constexpr std::string_view kIsNotSet = " is not set";
// "line 3 is longer than 32767 characters", "line 1 holds a double quote".
inline constexpr std::string_view kLine = "line ";
inline constexpr std::string_view kLongerThanAText = " is longer than 32767 characters";
inline constexpr std::string_view kHoldsDoubleQuote = " holds a double quote";
// "line 7 holds a NUL", "the file ends before line 10".
inline constexpr std::string_view kHoldsNul = " holds a NUL";
inline constexpr std::string_view kEndsBeforeLine = "the file ends before line ";
inline constexpr std::string_view kTheName = "the name";
// Why the usage screen came, or the caller stage failed before it began.
inline constexpr std::string_view kNoConfigValue = "no /CFG: value";
inline constexpr std::string_view kConfigValueNotEnded = "no /DOR: after the /CFG: value";
inline constexpr std::string_view kNoDoorInfoOption = "no /DOR: on the command line";
// A dry run's lines for the waiting entries it would not list:
// "not listed: no such file: LATER.ZIP   ".
inline constexpr std::string_view kPreviewNotListed = "not listed: ";
inline constexpr std::string_view kPreviewLeavesFolder = "leaves the folder";
inline constexpr std::string_view kPreviewNamesOwnFile = "names a work file or the directory";
inline constexpr std::string_view kPreviewNoSuchFile = "no such file";
inline constexpr std::string_view kPreviewNotRegularFile = "not a regular file";
inline constexpr std::string_view kPreviewAddresseeHoldsNul = "addressee holds a NUL";
// Where --help and --version write their answer.
inline constexpr std::string_view kStandardOutput = "standard output";

// --help: after the usage lines, how the program sits on a Linux board.
inline constexpr std::array<std::string_view, 23> kHelpLinux = {
    "On Linux:",
    "  paklist --dry-run /CFG:xxx /DOR:xxx  prints the list a run would write and",
    "                              \"not listed: <why>: <name>\" for each entry left",
    "                              waiting; writes nothing, takes no lock",
    "  paklist --undo /CFG:xxx /DOR:xxx  puts back to \"*\" what the last run here",
    "                              listed (PAKLIST.DLV), for a pack or a transfer",
    "                              that failed; removes PAKLIST.LST",
    "  /DOR: DORINFOx.DEF (lines 7, 8), DOOR.SYS (line 10) or DOOR32.SYS (line 6)",
    "  PAKLIST_DRIVE_X=folder      drive X: (A to Z) is that host folder; a name",
    "                              without a drive is a host path",
    "  PAKLIST_LIST=dos|host       list lines as the configuration names the files,",
    "                              CR LF (dos, the default), or each file's absolute",
    "                              host path as on disk, LF (host)",
    "  PAKLIST_LINE_ENDS=dos|unix  the files' line ends, CR LF or LF; unset: each",
    "                              file's first line end decides",
    "  PAKLIST_MATCH=exact|fold    addressees match the caller's name byte for byte",
    "                              (exact, the default), or in any ASCII letter case",
    "  PAKLIST_NAME=real|alias     DOOR32.SYS's caller: line 6, the real name (real,",
    "                              the default), or line 7, the alias",
    "  Exit status 0 done; the stage that failed: 1 options, 2 configuration,",
    "  3 caller, 4 backup, 5 opening, 6 reading, 7 list writing, 8 copy-back;",
    "  9 nothing to undo (--undo); 130 Ctrl+C; 129, 143 SIGHUP, SIGTERM;",
    "  255 unhandled failure. See man paklist.",
};

// The text of an error number, or "Unprintable error" for one not in use.
std::string_view ErrorText(int number);

}  // namespace paklist::texts

#endif  // PAKLIST_TEXTS_TEXTS_H_
