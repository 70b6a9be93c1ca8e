// SPDX-License-Identifier: MIT
// --help and --version, which every program on this platform answers. They
// are answered before the run starts: no screen is drawn, nothing is read.
#ifndef PAKLIST_RUN_STANDARD_OPTIONS_H_
#define PAKLIST_RUN_STANDARD_OPTIONS_H_

#include <optional>
#include <ostream>

namespace paklist {

// When the first argument is "--help" (the usage lines, plain) or
// "--version" (the program's name and version), writes the answer to `out`
// and gives the exit status: 0, or 1 when the answer could not be written.
// Gives nothing for any other command line, which then goes to the run.
std::optional<int> AnswerStandardOption(int argc, const char* const* argv, std::ostream& out);

}  // namespace paklist

#endif  // PAKLIST_RUN_STANDARD_OPTIONS_H_
