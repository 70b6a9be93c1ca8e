// SPDX-License-Identifier: MIT
// Who the process acts as, and the one change of it a process may make: from
// root to another user, for good. ProcessIdentity is the machine's; tests
// hand the run one of their own.
#ifndef PAKLIST_SERVICES_PROCESS_IDENTITY_H_
#define PAKLIST_SERVICES_PROCESS_IDENTITY_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace paklist {

// A user's entry in the password database.
struct Account {
  uid_t user = 0;
  gid_t group = 0;  // the user's own group
  std::string name;
};

class ProcessIdentity {
 public:
  virtual ~ProcessIdentity() = default;
  // The user the process acts as (its effective user id).
  virtual uid_t User() = 0;
  // The password database's entry for `user`; nothing when it has none or
  // can't be read.
  virtual std::optional<Account> AccountOf(uid_t user) = 0;
  // Becomes `account` for good: its supplementary groups (as the group
  // database lists them), its group, then its user, real, effective and
  // saved alike, so nothing can take root back. Raises a RunError (with the
  // number of the errno, and no path) at the first step that fails.
  virtual void Become(const Account& account) = 0;
};

// The process's own identity: setgroups, setresgid and setresuid.
class PosixProcessIdentity : public ProcessIdentity {
 public:
  uid_t User() override;
  std::optional<Account> AccountOf(uid_t user) override;
  void Become(const Account& account) override;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_PROCESS_IDENTITY_H_
