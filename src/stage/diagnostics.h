// SPDX-License-Identifier: MIT
// The lines on standard error for the board's log. Every one of them is
// made here, in one of two forms, each beginning with the program's name
// and its process id, so the lines of nodes that share one log can be told
// apart:
//   paklist[<pid>]: <stage>: <what> (<number>)[: <file>][: <detail>]   a failure
//   paklist[<pid>]: <stage>: <what>: <file>                            a notice
//   paklist[<pid>]: <stage>: <what>                                    a notice of no file
// (the last one also stands for lines the log left out).
// Bytes a caller or a sysop chose are escaped (\xhh, and \\ for a
// backslash), so that nothing reaches a terminal raw.
#ifndef PAKLIST_STAGE_DIAGNOSTICS_H_
#define PAKLIST_STAGE_DIAGNOSTICS_H_

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "services/run_error.h"

namespace paklist {

// A failure: what went wrong and its number, then the file as it was named
// and, where that differs, the host path it resolved to, then what the
// number alone can't say.
void WriteDiagnostic(std::ostream& out, std::string_view where, const RunError& error);

// Something the sysop should know of that did not stop the run.
void WriteNotice(std::ostream& out, std::string_view where, std::string_view what,
                 std::string_view file);
// The same, of nothing that one file names.
void WriteNotice(std::ostream& out, std::string_view where, std::string_view what);
// `text` as every log line writes it: each byte below 32, 127 and each byte
// from 128 up as \xhh, and a backslash as \\.
std::string Escaped(std::string_view text);
// The same, added to the end of `to`.
void AppendEscaped(std::string& to, std::string_view text);
// The bytes Escaped() wrote as `text`; nothing when `text` is not what it
// writes: a raw byte it escapes, or a backslash it does not write.
std::optional<std::string> Unescaped(std::string_view text);

// The line that stands for `count` log lines left out of held-back output,
// in the notices' form without a file.
std::string LinesLeftOutLine(std::uint64_t count);

}  // namespace paklist

#endif  // PAKLIST_STAGE_DIAGNOSTICS_H_
