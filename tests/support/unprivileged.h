// SPDX-License-Identifier: MIT
// Runs a piece of a test as a user without privileges, so that permission
// checks apply even when the tests run as root (as CI does): the piece runs
// in a child process that has dropped to nobody.
#ifndef PAKLIST_TESTS_SUPPORT_UNPRIVILEGED_H_
#define PAKLIST_TESTS_SUPPORT_UNPRIVILEGED_H_

#include <functional>

namespace paklist::testing {

// The user and group the piece runs as.
inline constexpr unsigned kNobody = 65534;

// Runs `piece` in a child process as nobody (or as the user the tests run
// as, when that is not root) and gives its result, a number from 0 to 125.
// The child can't report through the test framework, so the piece says
// what it found in that number. Gives -1 when the child could not be run or
// could not drop its privileges.
int RunUnprivileged(const std::function<int()>& piece);

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_UNPRIVILEGED_H_
