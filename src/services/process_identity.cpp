// SPDX-License-Identifier: MIT
#include "services/process_identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "services/host_errors.h"

namespace paklist {

uid_t PosixProcessIdentity::User() { return geteuid(); }

std::optional<Account> PosixProcessIdentity::AccountOf(uid_t user) {
  const auto suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int err = getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err != 0 || found == nullptr) return std::nullopt;
    return Account{entry.pw_uid, entry.pw_gid, entry.pw_name};
  }
}

// The groups first, while the process may still set them; the user last,
// which gives up the right to set anything more.
void PosixProcessIdentity::Become(const Account& account) {
  if (initgroups(account.name.c_str(), account.group) != 0) RaiseHostError(errno, {});
  if (setresgid(account.group, account.group, account.group) != 0) RaiseHostError(errno, {});
  if (setresuid(account.user, account.user, account.user) != 0) RaiseHostError(errno, {});
}

}  // namespace paklist
