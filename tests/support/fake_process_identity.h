// SPDX-License-Identifier: MIT
// A process identity for run tests: the user the run acts as, the password
// database's entries, and what the run asked to become, without changing
// the test's own process.
#ifndef PAKLIST_TESTS_SUPPORT_FAKE_PROCESS_IDENTITY_H_
#define PAKLIST_TESTS_SUPPORT_FAKE_PROCESS_IDENTITY_H_

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "services/host_errors.h"
#include "services/process_identity.h"

namespace paklist::testing {

class FakeProcessIdentity : public ProcessIdentity {
 public:
  // Acting as `user`, which must be the memory file system's user unless a
  // test says otherwise.
  explicit FakeProcessIdentity(uid_t user) : user_(user) {}

  void ActAs(uid_t user) { user_ = user; }
  void AddAccount(Account account) { accounts_[account.user] = std::move(account); }
  // From now on Become fails with errno `err`.
  void RefuseBecoming(int err) { refusal_ = err; }
  // Runs `hook` as the run becomes another user.
  void OnBecome(std::function<void()> hook) { on_become_ = std::move(hook); }
  // The accounts the run became, in order.
  const std::vector<Account>& Became() const { return became_; }

  uid_t User() override { return user_; }
  std::optional<Account> AccountOf(uid_t user) override {
    const auto found = accounts_.find(user);
    if (found == accounts_.end()) return std::nullopt;
    return found->second;
  }
  void Become(const Account& account) override {
    if (on_become_) on_become_();
    if (refusal_ != 0) RaiseHostError(refusal_, {});
    became_.push_back(account);
    user_ = account.user;
  }

 private:
  uid_t user_;
  std::map<uid_t, Account> accounts_;
  std::vector<Account> became_;
  int refusal_ = 0;
  std::function<void()> on_become_;
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_FAKE_PROCESS_IDENTITY_H_
