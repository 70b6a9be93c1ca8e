// SPDX-License-Identifier: MIT
// --help and --version, which every program on this platform answers, and
// their short forms -h and -V. They are answered before the run starts: no
// screen is drawn, nothing is read.
#ifndef PAKLIST_RUN_STANDARD_OPTIONS_H_
#define PAKLIST_RUN_STANDARD_OPTIONS_H_

#include <optional>
#include <ostream>

namespace paklist {

// When the first argument is "--help" (the usage lines and how the program
// sits on Linux, plain) or "--version" (the program's name and version), or
// the only one is "-h" or "-V", writes the answer to the file descriptor
// `out` and gives the exit status: 0, or 1 when the answer could not be
// written, which a line on `diagnostics` then says. Gives nothing for any
// other command line, which then goes to the run.
std::optional<int> AnswerStandardOption(int argc, const char* const* argv, int out,
                                        std::ostream& diagnostics);

}  // namespace paklist

#endif  // PAKLIST_RUN_STANDARD_OPTIONS_H_
