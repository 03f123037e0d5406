#include "daemon/osinfo/osinfo.h"

#include <sys/utsname.h>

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
  test::WriteFile(dir / "slow", "#!/bin/sh\nexec sleep 30\n", 0755);
  test::WriteFile(dir / "closes", "#!/bin/sh\necho 6.1.0\nexec sleep 30 >&-\n", 0755);
  test::WriteFile(dir / "ok", "#!/bin/sh\nprintf ' 6.1.0-test \\n'\n", 0755);
  const std::filesystem::path none = dir / "absent";
  EXPECT_EQ(Version({.os_release = none, .uname = dir / "ok"}), "6.1.0-test");
  EXPECT_EQ(Version({.os_release = none, .uname = dir / "fails"}), "");
  EXPECT_EQ(Version({.os_release = none, .uname = dir / "absent"}), "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Version({.os_release = none, .uname = dir / "slow", .deadline = 200ms}), "");
  EXPECT_EQ(Version({.os_release = none, .uname = dir / "closes", .deadline = 200ms}), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // Killed, not waited out.
}

}  // namespace
}  // namespace tolvin::osinfo
