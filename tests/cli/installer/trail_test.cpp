/*
 * Checks the trail of installs and uninstalls: one JSON line per command, appended to
 * logs/install.log under the home. RecordInstallTrail combines the event, the per-tool rows, the
 * command's status and the install report into that line. Its outcome is seen only in the log file
 * or in the fallback writer that stands for the terminal. If the log cannot be used, the fallback
 * gets a single sentence, except when an uninstall finds no home to record in. Records are
 * compared with their time cut out, since that varies with the local zone.
 */
#include "cli/installer/trail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fake_clock.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"

namespace tolvin::installer {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The record without its "time" member, which depends on the local zone.
std::string WithoutTime(const std::string& line) {
  // The time has to come first, with the level right behind it. The match begins at the comma, so
  // level + 1 skips it and the brace is put back: {"time":"T","level":"INFO"} becomes
  // {"level":"INFO"}. Any other shape gets a "<bad>" prefix, which makes the comparison fail and
  // print the line.
  std::size_t level = line.find(",\"level\":");
  if (line.rfind("{\"time\":\"", 0) != 0 || level == std::string::npos) return "<bad> " + line;
  return "{" + line.substr(level + 1);
}

std::vector<std::string> FileLines(const fs::path& p) {
  std::vector<std::string> out;
  std::string all = test::ReadFile(p);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t nl = all.find('\n', start);
    out.push_back(all.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// Builds a tool's report from counts alone. The record totals the list sizes, so the entries are
// repeated placeholders: added = 3 gives {"a", "a", "a"}.
catalog::ProvisionReport Row(std::string tool, std::string_view status, int added, int updated,
                             int removed, Status err = {}) {
  catalog::ProvisionReport r{.tool = std::move(tool), .status = std::string(status), .err = err};
  r.result.added.assign(static_cast<std::size_t>(added), "a");
  r.result.updated.assign(static_cast<std::size_t>(updated), "u");
  r.result.removed.assign(static_cast<std::size_t>(removed), "r");
  return r;
}

class TrailTest : public ::testing::Test {
 protected:
  // The fixture does not create this directory, so tests that do not make it themselves also check
  // that the trail does.
  fs::path Home() const { return dir_ / "home"; }
  fs::path Log() const { return Home() / "logs" / "install.log"; }

  test::TempDir dir_;
  test::FakeClock clock_;
  std::shared_ptr<log::MemoryWriter> stderr_ = std::make_shared<log::MemoryWriter>();
};

TEST_F(TrailTest, AnInstallRecordsWhatWasPlacedAndWired) {
  const InstallReport report{.home = Home().string(),
                             .binary = "/h/bin/tolvin",
                             .link = "/u/.local/bin/tolvin",
                             .on_path = true,
                             .config = "scaffolded",
                             .service = true,
                             .service_label = "tolvin"};
  // The totals run over all rows: 3 + 1 added, 2 updated, 1 removed and 1 failed. The command
  // status passed below is OK, so the ERROR level and the error text come from the failed row
  // alone.
  const std::vector<catalog::ProvisionReport> rows = {
      Row("claude-code", catalog::kWired, 3, 0, 0), Row("codex", catalog::kUpdated, 1, 2, 0),
      Row("cursor", catalog::kFailed, 0, 0, 0, Status("cursor: boom")),
      Row("vscode", catalog::kNoChange, 0, 0, 1)};
  RecordInstallTrail(kEventInstall, Home().string(), rows, OkStatus(), report, stderr_, clock_);
  std::vector<std::string> lines = FileLines(Log());
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_EQ(WithoutTime(lines[0]),
            // A tool left unwired fails the command, and so its record.
            fmt::format("{{\"level\":\"ERROR\",\"msg\":\"install failed\",\"event\":\"install\","
                        "\"home\":\"{}\",\"service\":true,\"tools_added\":4,\"tools_updated\":2,"
                        "\"tools_removed\":1,\"tools_failed\":1,\"binary\":\"/h/bin/tolvin\","
                        "\"link\":\"/u/.local/bin/tolvin\",\"on_path\":true,"
                        "\"config\":\"scaffolded\",\"service_label\":\"tolvin\","
                        "\"error\":\"1 tool(s) failed to wire\"}}",
                        Home().string()));
  // The log is private to its owner, and so is the directory that holds it. An empty fallback
  // shows that a successful write says nothing on the terminal.
  EXPECT_EQ(test::ModeOf(Log()), 0600u);
  EXPECT_EQ(test::ModeOf(Log().parent_path()), 0700u);
  EXPECT_EQ(stderr_->Contents(), "");
}

TEST_F(TrailTest, ARefusedInstallStillLeavesAFailedRecord) {
  // With a default report, binary, link and config are still written as empty strings, while an
  // empty service_label is left out of the record.
  RecordInstallTrail(kEventInstall, Home().string(), {}, Status(std::string(kRootRefusal)), {},
                     stderr_, clock_);
  std::vector<std::string> lines = FileLines(Log());
  ASSERT_THAT(lines, SizeIs(1));
  // kRootRefusal goes into the expected JSON as it stands, so the comparison relies on it having
  // no character that JSON would escape.
  EXPECT_EQ(WithoutTime(lines[0]),
            fmt::format("{{\"level\":\"ERROR\",\"msg\":\"install failed\",\"event\":\"install\","
                        "\"home\":\"{}\",\"service\":false,\"tools_added\":0,\"tools_updated\":0,"
                        "\"tools_removed\":0,\"tools_failed\":0,\"binary\":\"\",\"link\":\"\","
                        "\"on_path\":false,\"config\":\"\",\"error\":\"{}\"}}",
                        Home().string(), kRootRefusal));
}

TEST_F(TrailTest, AnUninstallRecordsWhatItRemovedInOrder) {
  // The paths must appear in the record in this order, since the log tells what was removed step
  // by step.
  const InstallReport report{.service_label = "tolvin",
                             .removed = {"/u/.local/bin/tolvin", "/h/bin/tolvin"}};
  RecordInstallTrail(kEventUninstall, Home().string(),
                     {Row("claude-code", catalog::kUnwired, 0, 0, 2)}, OkStatus(), report, stderr_,
                     clock_);
  RecordInstallTrail(kEventUninstall, Home().string(), {}, Status("installer: remove x: busy"), {},
                     stderr_, clock_);
  std::vector<std::string> lines = FileLines(Log());
  ASSERT_THAT(lines, SizeIs(2));
  // The two counts of 2 have different sources: tools_removed comes from the row, removed_count
  // from the report's paths. An uninstall record has no binary, link, on_path or config member,
  // and a successful one has no error.
  EXPECT_EQ(WithoutTime(lines[0]),
            fmt::format("{{\"level\":\"INFO\",\"msg\":\"uninstall ok\",\"event\":\"uninstall\","
                        "\"home\":\"{}\",\"service\":false,\"tools_added\":0,\"tools_updated\":0,"
                        "\"tools_removed\":2,\"tools_failed\":0,\"service_label\":\"tolvin\","
                        "\"removed_count\":2,"
                        "\"removed\":[\"/u/.local/bin/tolvin\",\"/h/bin/tolvin\"]}}",
                        Home().string()));
  EXPECT_THAT(lines[1], ::testing::HasSubstr("\"msg\":\"uninstall failed\""));
  EXPECT_THAT(lines[1], ::testing::EndsWith(",\"error\":\"installer: remove x: busy\"}"));
}

TEST_F(TrailTest, AppendsAndNeverRewrites) {
  fs::create_directories(Log().parent_path());
  // Modes are set explicitly because those of create_directories depend on the umask.
  fs::permissions(Home(), fs::perms(0700));
  fs::permissions(Log().parent_path(), fs::perms(0700));
  test::WriteFile(Log(), "earlier line\n", 0600);
  for (int i = 0; i < 2; ++i) {
    RecordInstallTrail(kEventInstall, Home().string(), {}, OkStatus(), {}, stderr_, clock_);
  }
  std::vector<std::string> lines = FileLines(Log());
  // One earlier line plus two records. The earlier line must survive unchanged, and equal
  // arguments must give equal records apart from the time.
  ASSERT_THAT(lines, SizeIs(3));
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_EQ(WithoutTime(lines[1]), WithoutTime(lines[2]));
}

// Where no trail can be kept the terminal is told so in a sentence, never
// handed the record; and the trail makes at most the home itself.
TEST_F(TrailTest, UnusableHomesAreToldInASentence) {
  // Sets up two bad parents: a regular file, under which no directory can be made, and a directory
  // of mode 0500, which can be entered but not written.
  test::WriteFile(dir_ / "file", "");
  fs::create_directories(dir_ / "ro");
  fs::permissions(dir_ / "ro", fs::perms(0500));
  struct Case {
    std::string_view event;
    std::string home;
    std::string want;  // Empty: nothing at all.
  };
  // An unknown home leaves no log path to name, so that sentence gives none. The check for an
  // absolute path comes before the silent case: an uninstall with a relative home is reported
  // although nothing exists there. A regular file as parent is reported in the same words as a
  // missing one.
  const Case cases[] = {
      {kEventInstall, "",
       "tolvin: this install is not recorded in the install trail: no home is known (set HOME or "
       "TOLVIN_HOME)"},
      {kEventUninstall, "relative/home",
       "tolvin: this uninstall is not recorded in relative/home/logs/install.log: tolvin home "
       "\"relative/home\" must be an absolute path"},
      {kEventInstall, (dir_ / "absent" / "home").string(),
       "tolvin: this install is not recorded in " +
           (dir_ / "absent/home/logs/install.log").string() + ": " + (dir_ / "absent").string() +
           " does not exist"},
      {kEventInstall, (dir_ / "file" / "home").string(),
       "tolvin: this install is not recorded in " + (dir_ / "file/home/logs/install.log").string() +
           ": " + (dir_ / "file").string() + " does not exist"},
      // Nothing was ever installed there: nothing to record, nothing made.
      {kEventUninstall, (dir_ / "absent" / "home").string(), ""},
      {kEventUninstall, (dir_ / "file" / "home").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + c.home);
    // A new writer for each case keeps earlier sentences out of the comparison.
    auto fallback = std::make_shared<log::MemoryWriter>();
    // Each case passes a failed status, and the exact match on the fallback shows that "installer:
    // boom" is not repeated there.
    RecordInstallTrail(c.event, c.home, {}, Status("installer: boom"), {}, fallback, clock_);
    if (c.want.empty()) {
      EXPECT_THAT(fallback->Lines(), IsEmpty());
    } else {
      EXPECT_THAT(fallback->Lines(), ElementsAre(c.want));
    }
  }
  // The missing parent was not created by either event, and the relative home left nothing in the
  // working directory.
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
  EXPECT_FALSE(fs::exists("relative"));
  if (::geteuid() != 0) {  // Root writes where the mode says no.
    // Here the parent exists, so the attempt gets as far as the file system, and its refusal is
    // the reason given.
    auto fallback = std::make_shared<log::MemoryWriter>();
    RecordInstallTrail(kEventInstall, (dir_ / "ro" / "home").string(), {}, OkStatus(), {}, fallback,
                       clock_);
    EXPECT_THAT(fallback->Lines(),
                ElementsAre("tolvin: this install is not recorded in " +
                            (dir_ / "ro/home/logs/install.log").string() + ": permission denied"));
  }
}

TEST_F(TrailTest, NeverWritesThroughPlantedLinksOrIntoOthersFiles) {
  const fs::path victim = dir_ / "victim";
  struct Case {
    std::string name;
    // Puts the obstacle in place; it runs once the home and an empty logs directory have been set
    // up again.
    std::function<void()> plant;
  };
  // A symlink and a hard link both lead to the victim file, but they need separate cases: a hard
  // link is an ordinary file when opened, so refusing to follow symlinks does not catch it. A fifo
  // with no reader would block a plain open for writing, so that case also shows that the call
  // returns.
  const Case cases[] = {
      {"symlinked log", [&] { fs::create_symlink(victim, Log()); }},
      {"hard-linked log", [&] { fs::create_hard_link(victim, Log()); }},
      {"log of another owner",
       [&] {
         // The wide mode leaves ownership as the point under test. The ids need not belong to an
         // account, as chown accepts bare numbers.
         test::WriteFile(Log(), "", 0666);
         ASSERT_EQ(::chown(Log().c_str(), 54321, 54321), 0);
       }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(Log().c_str(), 0600), 0); }},
      {"symlinked logs directory",
       [&] {
         // remove deletes only an empty directory, which logs is at this point, and frees the name
         // for the link.
         fs::remove(Log().parent_path());
         fs::create_directories(dir_ / "elsewhere");
         // The target gets the same mode as a proper logs directory, so its mode cannot be the
         // reason for a refusal.
         fs::permissions(dir_ / "elsewhere", fs::perms(0700));
         fs::create_symlink(dir_ / "elsewhere", Log().parent_path());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case. remove_all deletes links without following them, so the target
    // directory needs its own call, and the victim is written afresh.
    fs::remove_all(Home());
    fs::remove_all(dir_ / "elsewhere");
    test::WriteFile(victim, "precious\n", 0600);
    fs::create_directories(Log().parent_path());
    fs::permissions(Home(), fs::perms(0700));
    fs::permissions(Log().parent_path(), fs::perms(0700));
    if (c.name == "log of another owner" && ::geteuid() != 0) continue;  // chown needs root.
    c.plant();
    auto fallback = std::make_shared<log::MemoryWriter>();
    RecordInstallTrail(kEventInstall, Home().string(), {}, OkStatus(), {}, fallback, clock_);
    // The victim is untouched, the terminal gets exactly one line, and no log appears behind the
    // linked directory.
    EXPECT_EQ(test::ReadFile(victim), "precious\n");
    EXPECT_THAT(fallback->Lines(), SizeIs(1));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "install.log"));
  }
}

TEST(TrailHomeTest, FallsBackToTheRunspaceHome) {
  // The order of precedence is the given home, then TOLVIN_HOME, then .tolvin under HOME. With
  // none of them the result is empty, which RecordInstallTrail reports as no known home.
  EXPECT_EQ(TrailHome("/h", test::MapEnv({{"TOLVIN_HOME", "/t"}})), "/h");
  EXPECT_EQ(TrailHome("", test::MapEnv({{"TOLVIN_HOME", "/t"}})), "/t");
  EXPECT_EQ(TrailHome("", test::MapEnv({{"HOME", "/u"}})), "/u/.tolvin");
  EXPECT_EQ(TrailHome("", test::MapEnv({})), "");
}

}  // namespace
}  // namespace tolvin::installer
