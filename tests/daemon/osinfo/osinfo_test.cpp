#include "daemon/osinfo/osinfo.h"

#include <sys/utsname.h>
#include <sys/wait.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace tolvin::osinfo {
namespace {

using namespace std::chrono_literals;

TEST(OsInfoTest, ParseVersionID) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12"},
      {"VERSION_ID=\"22.04\"", "22.04"},
      {"VERSION_ID='22.04'\n", "22.04"},
      {"  \tVERSION_ID=3.19.1  \n", "3.19.1"},
      {"VERSION_ID=\nVERSION_ID=9\n", ""},  // The first such line decides.
      {"VERSION_ID = 1\n", ""},
      {"ID=debian\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseVersionID(c.text), c.want);
  }
}

std::string KernelRelease() {
  struct utsname u;
  EXPECT_EQ(uname(&u), 0);
  return u.release;
}

TEST(OsInfoTest, VersionFallsBackToUname) {
  test::TempDir dir;
  test::WriteFile(dir / "os-release", "ID=debian\nVERSION_ID=\"12\"\n");
  test::WriteFile(dir / "empty-id", "VERSION_ID=\n");
  EXPECT_EQ(Version({.os_release = dir / "os-release"}), "12");
  EXPECT_EQ(Version({.os_release = dir / "empty-id"}), KernelRelease());
  EXPECT_EQ(Version({.os_release = dir / "absent"}), KernelRelease());
}

TEST(OsInfoTest, FailingOrSlowUnameGivesNothing) {
  test::TempDir dir;
  test::WriteFile(dir / "fails", "#!/bin/sh\necho 6.1.0\nexit 3\n", 0755);
  // The slow ones would outlive any test: only a kill ends them.
  test::WriteFile(dir / "slow", "#!/bin/sh\nexec sleep 3600\n", 0755);
  test::WriteFile(dir / "closes", "#!/bin/sh\necho 6.1.0\nexec sleep 3600 >&-\n", 0755);
  test::WriteFile(dir / "ok", "#!/bin/sh\nprintf ' 6.1.0-test \\n'\n", 0755);
  const std::filesystem::path none = dir / "absent";
  EXPECT_EQ(Version({.os_release = none, .uname = dir / "ok"}), "6.1.0-test");
  EXPECT_EQ(Version({.os_release = none, .uname = dir / "fails"}), "");
  EXPECT_EQ(Version({.os_release = none, .uname = dir / "absent"}), "");
  for (const char* name : {"slow", "closes"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Version({.os_release = none, .uname = dir / name, .deadline = 200ms}), "");
    // Killed and reaped, not waited out nor left behind: no child remains.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
}  // namespace tolvin::osinfo
