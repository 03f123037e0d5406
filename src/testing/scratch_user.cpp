#include "testing/scratch_user.h"

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "testing/testing.h"

namespace tolvin::test {
namespace {

// useradd and userdel lock the account files; tests that make users run in
// parallel, and one that finds the lock taken gives up at once. It is tried
// again for a while instead.
RunResult RunAccountTool(const std::string& tool, const RunOptions& o) {
  RunResult r;
  for (int attempt = 0; attempt < 100; ++attempt) {
    r = Run(tool, o);
    if (r.exit_code == 0 || r.err.find("lock") == std::string::npos) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return r;
}

}  // namespace
namespace {

std::string JoinComma(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

}  // namespace

ScratchUser::ScratchUser(std::vector<std::string> groups)
    : ScratchUser(std::move(groups), nullptr) {}

ScratchUser ScratchUser::SharingUidOf(const ScratchUser& other) {
  // An account that was never made has no uid to share.
  const SameUid same{.uid = other.ok() ? other.uid() : static_cast<uid_t>(-1), .gid = other.gid()};
  return ScratchUser({}, &same);
}

ScratchUser ScratchUser::SharingHomeOf(const ScratchUser& other) {
  const std::filesystem::path home = other.ok() ? other.home() : std::filesystem::path();
  return ScratchUser({}, nullptr, &home);
}

ScratchUser::ScratchUser(std::vector<std::string> groups, const SameUid* same,
                         const std::filesystem::path* same_home) {
  if (::geteuid() != 0) {
    error_ = "creating a user needs root";
    return;
  }
  if (same != nullptr && same->uid == static_cast<uid_t>(-1)) {
    error_ = "the account to share a uid with does not exist";
    return;
  }
  if (same_home != nullptr && same_home->empty()) {
    error_ = "the account to share a home with does not exist";
    return;
  }
  static std::atomic<int> counter{0};
  // Short enough for every user-name limit (32), unique per process and call.
  name_ = "tvt" + std::to_string(::getpid()) + "x" + std::to_string(counter++);

  RunOptions o;
  if (same_home != nullptr) {
    owns_home_ = false;
    home_ = *same_home;
    o.args = {"-M", "-d", home_.string(), "-s", "/bin/sh"};
  } else {
    char tmpl[] = "/tmp/tolvin-user-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
      error_ = "mkdtemp failed";
      return;
    }
    base_ = tmpl;
    ::chmod(base_.c_str(), 0755);
    home_ = base_ / "home";
    o.args = {"-m", "-d", home_.string(), "-s", "/bin/sh"};
  }
  if (same != nullptr) {
    o.args.insert(o.args.end(),
                  {"-o", "-u", std::to_string(same->uid), "-g", std::to_string(same->gid)});
  } else {
    o.args.push_back("-U");
  }
  if (!groups.empty()) {
    o.args.push_back("-G");
    o.args.push_back(JoinComma(groups));
  }
  o.args.push_back(name_);
  RunResult r = RunAccountTool("/usr/sbin/useradd", o);
  if (r.exit_code != 0) {
    error_ = "useradd failed: " + r.err;
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
    base_.clear();
    return;
  }
  struct passwd* pw = ::getpwnam(name_.c_str());
  if (pw == nullptr) {
    error_ = "useradd made no entry for " + name_;
    return;
  }
  uid_ = pw->pw_uid;
  gid_ = pw->pw_gid;
  all_groups_.push_back(gid_);
  for (const std::string& g : groups) {
    if (struct group* gr = ::getgrnam(g.c_str())) all_groups_.push_back(gr->gr_gid);
  }
  if (owns_home_) ::chmod(home_.c_str(), 0700);
  ok_ = true;
}

ScratchUser::~ScratchUser() {
  if (!name_.empty() && ::geteuid() == 0) {
    RunOptions o;
    // An account on another's home leaves it alone: -r (and -f with it)
    // would remove the home it shares.
    o.args =
        owns_home_ ? std::vector<std::string>{"-r", "-f", name_} : std::vector<std::string>{name_};
    (void)RunAccountTool("/usr/sbin/userdel", o);
  }
  if (!base_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
}

}  // namespace tolvin::test
