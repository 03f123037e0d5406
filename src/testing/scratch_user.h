// A real, unprivileged account for one test, for code that must act as
// another user (privilege drops, per-user installs run as that user).
//
// Made with useradd under a unique name, with its own group and a fresh home
// that it owns in a world-searchable scratch directory (so the user can reach
// it); removed with userdel, home and group included, when the ScratchUser
// dies. Creating accounts needs root: check ok() and skip the test without.
// The accounts live in the real user database: never leave one behind.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tolvin::test {

class ScratchUser {
 public:
  // `groups`: existing groups the user is also a member of.
  explicit ScratchUser(std::vector<std::string> groups = {});
  // A second account with `other`'s uid and primary group but a home of its
  // own. Declare it after `other`, so that it is removed first.
  static ScratchUser SharingUidOf(const ScratchUser& other);
  // A second account with a uid and group of its own but `other`'s home
  // directory, which it neither owns nor removes. Declare it after `other`.
  static ScratchUser SharingHomeOf(const ScratchUser& other);
  ~ScratchUser();
  ScratchUser(const ScratchUser&) = delete;
  ScratchUser& operator=(const ScratchUser&) = delete;

  // The account exists. Else error() says why (not root, useradd failed).
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  // The user's home directory (mode 0700, owned by the user).
  const std::filesystem::path& home() const { return home_; }
  // Every group the user belongs to: its own group first, then `groups`.
  const std::vector<gid_t>& all_groups() const { return all_groups_; }

 private:
  struct SameUid {
    uid_t uid;
    gid_t gid;
  };
  ScratchUser(std::vector<std::string> groups, const SameUid* same,
              const std::filesystem::path* same_home = nullptr);

  bool ok_ = false;
  std::string error_;
  std::string name_;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
  std::filesystem::path base_;  // The world-searchable directory holding home_.
  std::filesystem::path home_;
  std::vector<gid_t> all_groups_;
  bool owns_home_ = true;  // userdel removes the home with the account.
};

}  // namespace tolvin::test
