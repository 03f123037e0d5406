// Wiring Cursor's capture hooks into hooks.json, over files in a temporary
// HOME (and, run as root, a temporary stand-in for /etc/cursor).
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "platform/osfs/osfs.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "testing/wiring_calls.h"
#include "tools/cursor/adapter.h"

namespace tolvin::cursor {
namespace {

using test::UnwireOk;
using test::WiredOk;
using test::WireOk;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Order matters here. Wire reports the added events in this order and the tests compare them
// element by element. Unwire's report is in alphabetical order, so it is checked against a
// separately spelled list.
const std::vector<std::string> kEvents = {
    "sessionStart",        "sessionEnd",     "beforeSubmitPrompt", "beforeShellExecution",
    "afterShellExecution", "beforeReadFile", "preToolUse",         "postToolUse",
    "postToolUseFailure",  "afterFileEdit",  "afterMCPExecution",  "afterAgentResponse",
    "afterAgentThought",   "preCompact",     "subagentStart",      "subagentStop"};

std::string HookFixture(std::string_view name) {
  return test::ReadFile(fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/cursor/fixtures/hooksjson" /
                        name);
}

// Each event's entries, each as its members' raw JSON.
using Entry = std::map<std::string, json::RawValue>;
// Only "hooks" is kept when a file is read back, so members such as "version" or "$schema" have to
// be checked against the file's text instead. Entry values stay raw JSON, which lets a test look
// at a string, a number or a bool without fixing its type.
struct HooksJson {
  std::map<std::string, std::vector<Entry>> hooks;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("hooks", &HooksJson::hooks));
  }
};

// A file that does not decode marks the test as failed but does not stop it; the caller goes on
// with whatever the document holds by then.
HooksJson Read(const fs::path& file) {
  HooksJson doc;
  EXPECT_THAT(json::Decode(test::ReadFile(file), &doc), test::IsOk());
  return doc;
}

// The strings are raw JSON, quotes included, in file order. An entry without a command still adds
// an empty string, so the result has one element per entry and a stray entry cannot slip past
// ElementsAre.
std::vector<std::string> Commands(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) {
    auto it = e.find("command");
    out.push_back(it == e.end() ? "" : json::CompactJSON(it->second.text()));
  }
  return out;
}

// Builds the quoted form that Commands returns, for example "/home/dev/.tolvin/bin/tolvin hooks
// capture cursor stop" with its double quotes. Nothing is escaped, so the executable's path must
// not contain characters that JSON would escape.
std::string Own(std::string_view event, std::string_view exe = "/home/dev/.tolvin/bin/tolvin") {
  return "\"" + std::string(exe) + " hooks capture cursor " + std::string(event) + "\"";
}

// Each test gets a fresh temporary directory that serves both as the user's HOME and as the root
// under which the machine-wide file is looked up. Neither tier therefore touches the real
// machine's configuration.
class WiringTest : public ::testing::Test {
 protected:
  // The home argument is the tolvin directory that ends up in the hook command. It is separate
  // from the HOME variable, which decides where hooks.json goes.
  Adapter Make(std::map<std::string, std::string> env = {},
               installmode::PlacementTier placement = installmode::PlacementTier::kUser,
               std::string home = "/home/dev/.tolvin") {
    // try_emplace leaves a caller's own HOME or PATH alone and fills in only what is missing. The
    // default PATH names a directory that is never created, so a Cursor installed on the machine
    // cannot affect detection.
    env.try_emplace("HOME", home_.path().string());
    env.try_emplace("PATH", (home_ / "no-bin").string());
    return Adapter(Options{.home = std::move(home),
                           .placement = placement,
                           .env = test::MapEnv(std::move(env)),
                           .system_root = home_.path().string()});
  }

  // Must stay declared before the two paths below: members are initialised in declaration order,
  // and both paths are built from it.
  test::TempDir home_;
  fs::path file_ = home_ / ".cursor" / "hooks.json";
  fs::path system_ = home_ / "etc" / "cursor" / "hooks.json";
};

TEST_F(WiringTest, FreshFileThenNothingToDo) {
  Adapter a = Make();
  EXPECT_FALSE(WiredOk(a));
  adapter::CaptureOutcome r = WireOk(a);
  EXPECT_EQ(r.path, file_.string());
  EXPECT_THAT(r.added, ElementsAreArray(kEvents));
  EXPECT_THAT(r.updated, IsEmpty());
  EXPECT_THAT(r.removed, IsEmpty());
  EXPECT_EQ(test::ReadFile(file_), HookFixture("fresh.json"));
  // The directory did not exist either, so this is the mode Wire gives one it creates for a user.
  EXPECT_EQ(test::ModeOf(file_.parent_path()), 0700u);

  EXPECT_TRUE(WiredOk(a));
  // The timestamp shows that a second Wire leaves the file unwritten, which comparing contents
  // alone would not reveal.
  const fs::file_time_type written = fs::last_write_time(file_);
  adapter::CaptureOutcome again = WireOk(a);
  EXPECT_FALSE(again.Changed());
  EXPECT_EQ(fs::last_write_time(file_), written);
  // No backup is expected: the first Wire had no earlier file to keep and the second changed
  // nothing.
  EXPECT_FALSE(fs::exists(file_.string() + ".bak"));
}

TEST_F(WiringTest, MergesIntoAUsersFile) {
  test::WriteFile(file_, HookFixture("user.json"));
  Adapter a = Make();
  adapter::CaptureOutcome r = WireOk(a);
  std::vector<std::string> added;
  // These four events already have a tolvin entry in the fixture, so they count as updated. The
  // other twelve are added, still in kEvents order.
  for (const std::string& e : kEvents) {
    if (e != "sessionStart" && e != "preToolUse" && e != "postToolUse" && e != "sessionEnd") {
      added.push_back(e);
    }
  }
  EXPECT_THAT(r.added, ElementsAreArray(added));
  // Doubled, stale timeout, members swapped, the machine-wide command.
  EXPECT_THAT(r.updated, ElementsAre("sessionStart", "sessionEnd", "preToolUse", "postToolUse"));
  // Tolvin's entries under events outside kEvents are taken out. "stop" is reported although its
  // list survives, because the user's own hook is still in it.
  EXPECT_THAT(r.removed, ElementsAre("afterTabFileEdit", "stop"));
  EXPECT_EQ(test::ReadFile(file_.string() + ".bak"), HookFixture("user.json"));

  HooksJson doc = Read(file_);
  // The user's hook keeps its place and tolvin's entry is appended after it.
  EXPECT_THAT(Commands(doc.hooks["afterFileEdit"]),
              ElementsAre("\"./hooks/format.sh\"", Own("afterFileEdit")));
  EXPECT_THAT(Commands(doc.hooks["preToolUse"]),
              ElementsAre("\"./hooks/guard.sh\"", Own("preToolUse")));
  // The first three were repaired and beforeReadFile was newly added; all must end up the same. A
  // size of one proves that duplicates were folded together.
  for (const std::string e : {"sessionStart", "sessionEnd", "postToolUse", "beforeReadFile"}) {
    ASSERT_EQ(doc.hooks[e].size(), 1u) << e;
    // Entry is a sorted map, so encoding it puts "command" before "timeout" whatever the order in
    // the file.
    EXPECT_EQ(json::CompactJSON(json::Encode(doc.hooks[e][0]).value()),
              "{\"command\":" + Own(e) + ",\"timeout\":5}")
        << e;
  }
  EXPECT_THAT(Commands(doc.hooks["stop"]), ElementsAre("\"./hooks/audit.sh\""));
  // Tolvin's entry was the only one in this list, so the key goes with it instead of staying
  // behind as an empty array.
  EXPECT_FALSE(doc.hooks.contains("afterTabFileEdit"));
  EXPECT_THAT(test::ReadFile(file_),
              HasSubstr("\"$schema\": \"https://example.com/hooks.schema.json\""));
  EXPECT_TRUE(WiredOk(a));

  // Out again: the user's hooks stay, the emptied lists go, and so does
  // nothing else.
  adapter::CaptureOutcome out = UnwireOk(a);
  EXPECT_THAT(out.removed,
              ElementsAreArray(std::vector<std::string>(
                  {"afterAgentResponse", "afterAgentThought", "afterFileEdit", "afterMCPExecution",
                   "afterShellExecution", "beforeReadFile", "beforeShellExecution",
                   "beforeSubmitPrompt", "postToolUse", "postToolUseFailure", "preCompact",
                   "preToolUse", "sessionEnd", "sessionStart", "subagentStart", "subagentStop"})));
  // This is not the fixture's text: user.json already held tolvin entries, so putting the backup
  // back would bring them back too. Unwire edits the current file instead, and "version" stays
  // because other members remain.
  const std::string want = R"({
  "$schema": "https://example.com/hooks.schema.json",
  "hooks": {
    "afterFileEdit": [
      {
        "command": "./hooks/format.sh"
      }
    ],
    "preToolUse": [
      {
        "command": "./hooks/guard.sh",
        "matcher": "Shell"
      }
    ],
    "stop": [
      {
        "command": "./hooks/audit.sh",
        "loop_limit": 3
      }
    ]
  },
  "version": 1
}
)";
  EXPECT_EQ(test::ReadFile(file_), want);
  EXPECT_FALSE(UnwireOk(a).Changed());
}

TEST_F(WiringTest, WireThenUnwireGivesTheOriginalBytes) {
  const std::string original = R"({
  "hooks": {
    "beforeShellExecution": [
      {
        "command": "./hooks/guard.sh",
        "failClosed": true
      }
    ]
  },
  "version": 1
}
)";
  test::WriteFile(file_, original);
  Adapter a = Make();
  WireOk(a);
  UnwireOk(a);
  EXPECT_EQ(test::ReadFile(file_), original);
}

// Files the install re-encodes (members sorted, re-indented, "version"
// added) come back from the uninstall byte for byte while the user has not
// changed them since.
TEST_F(WiringTest, UsersLayoutComesBackWithoutAVersionOrWithEmptyHooks) {
  // Each case would lose something in a re-encode: a missing final newline, member order and odd
  // spacing, a byte order mark with CRLF line ends, or the spelling of an escape and of 1e2.
  const std::string cases[] = {
      "{\"hooks\": {}}",
      "{ \"z\": 1,\n    \"hooks\": {},  \"a\": [1,2] }\n",
      "{\"hooks\":{\"stop\":[{\"command\":\"./mine.sh\"}]}}",
      "\xEF\xBB\xBF{\r\n\"hooks\": {}\n}\r\n",
      "{\"b\": \"\\u00e9\", \"a\": 1e2}",
  };
  Adapter a = Make();
  for (const std::string& original : cases) {
    SCOPED_TRACE(original);
    // Drops the backup of the previous round, so that each case starts without one.
    fs::remove(file_.string() + ".bak");
    test::WriteFile(file_, original);
    WireOk(a);
    EXPECT_TRUE(WiredOk(a));
    UnwireOk(a);
    EXPECT_EQ(test::ReadFile(file_), original);
  }
}

TEST_F(WiringTest, UnwireVersion) {
  struct Case {
    std::string before;
    std::string after;
  };
  // "version" goes only when it is written exactly as 1 and nothing else is left. The spelling
  // 1.0, another number or a further member each keep it.
  const Case cases[] = {
      {"{\"version\":1}", "{}\n"},
      {"{\"version\": 1.0}", "{\n  \"version\": 1.0\n}\n"},
      {"{\"version\":2}", "{\n  \"version\": 2\n}\n"},
      {"{\"version\":1,\"x\":true}", "{\n  \"version\": 1,\n  \"x\": true\n}\n"},
  };
  Adapter a = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    test::WriteFile(file_, c.before);
    WireOk(a);
    // Without the backup (which would give `before` back byte for byte).
    std::filesystem::remove(file_.string() + ".bak");
    UnwireOk(a);
    EXPECT_EQ(test::ReadFile(file_), c.after);
  }
}

// A malformed file is named and left exactly as it was.
TEST_F(WiringTest, RefusesMalformedFiles) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Where a message ends in a colon, the decoder's own detail follows, so only the beginning is
  // compared. "stop" is checked although it is not a wired event, and a command that is not a
  // string gets the same message as an entry that is not an object.
  const Case cases[] = {
      {"null", "cursor: hooks.json is not a JSON object (got null)"},
      {"[]", "cursor: hooks.json is not a JSON object: "},
      {"{\"hooks\":\"x\"}", "cursor: hooks.json \"hooks\" is not an object: "},
      {"{\"hooks\":{\"sessionStart\":{}}}", "cursor: hooks[\"sessionStart\"] is not an array: "},
      {"{\"hooks\":{\"sessionStart\":[\"cmd\"]}}",
       "cursor: sessionStart: cursor: hook entry is not an object: "},
      {"{\"hooks\":{\"stop\":[{\"command\":7}]}}",
       "cursor: stop: cursor: hook entry is not an object: "},
      {"{\"version\":1", "cursor: hooks.json is not a JSON object: "},
  };
  Adapter a = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    test::WriteFile(file_, c.bytes);
    adapter::CaptureOutcome r;
    EXPECT_THAT(a.Wire(Context::Background(), &r), test::StatusIs(HasSubstr(c.message)));
    EXPECT_THAT(a.Wire(Context::Background(), &r),
                test::StatusIs(::testing::StartsWith(c.message)));
    // The same outcome went through both failed calls, so neither may have recorded a change
    // before it gave up.
    EXPECT_FALSE(r.Changed());
    EXPECT_THAT(a.Unwire(Context::Background(), &r),
                test::StatusIs(::testing::StartsWith(c.message)));
    EXPECT_EQ(test::ReadFile(file_), c.bytes);
    EXPECT_FALSE(fs::exists(file_.string() + ".bak"));
  }
  // Blank is empty.
  for (const std::string blank : {"", " \n\t\r\n"}) {
    // Overwrites what the previous round wired, so both rounds must report all sixteen events as
    // added.
    test::WriteFile(file_, blank);
    EXPECT_THAT(WireOk(a).added, ElementsAreArray(kEvents));
  }
}

TEST_F(WiringTest, ConfigDirAndDetect) {
  const fs::path dir = home_ / "cfg";
  Adapter a = Make({{"CURSOR_CONFIG_DIR", dir.string()}});
  // Neither sign of Cursor is there yet: the configuration directory has not been created and PATH
  // leads nowhere.
  TOLVIN_ASSERT_OK_AND_ASSIGN(bool present, a.Detect(Context::Background()));
  EXPECT_FALSE(present);
  fs::create_directories(dir);
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, a.Detect(Context::Background()));
  EXPECT_TRUE(present);
  EXPECT_EQ(WireOk(a).path, (dir / "hooks.json").string());

  // With neither HOME nor CURSOR_CONFIG_DIR there is no place for hooks.json. Wire must fail,
  // while Detect still answers by searching PATH.
  Adapter none(Options{.home = "/h", .env = test::MapEnv({{"PATH", (home_ / "bin").string()}})});
  adapter::CaptureOutcome r;
  EXPECT_THAT(none.Wire(Context::Background(), &r),
              test::StatusIs(HasSubstr("cursor: resolve home dir: ")));
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, none.Detect(Context::Background()));
  EXPECT_FALSE(present);
  // The executable on PATH is enough for Detect, even without a configuration directory.
  test::WriteFile(home_ / "bin" / "cursor-agent", "#!/bin/sh\n", 0755);
  TOLVIN_ASSERT_OK_AND_ASSIGN(present, none.Detect(Context::Background()));
  EXPECT_TRUE(present);
}

// Only the executable's path is put in single quotes; the arguments after it stay bare, so a shell
// still splits them into words.
TEST_F(WiringTest, HomeWithABlankIsQuoted) {
  Adapter a = Make({}, installmode::PlacementTier::kUser, "/home/my dev/.tolvin");
  WireOk(a);
  HooksJson doc = Read(file_);
  EXPECT_THAT(
      Commands(doc.hooks["sessionStart"]),
      ElementsAre("\"'/home/my dev/.tolvin/bin/tolvin' hooks capture cursor sessionStart\""));
}

class SystemTierTest : public WiringTest {
 protected:
  void SetUp() override {
    // The tests hand files to another uid and expect root-owned results, which an ordinary user
    // cannot do. Skipping in SetUp also keeps the test body from running.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    fs::permissions(home_.path(), fs::perms(0755));
  }
};

TEST_F(SystemTierTest, WiresTheMachineWideFile) {
  Adapter a = Make({}, installmode::PlacementTier::kSystem);
  adapter::CaptureOutcome r = WireOk(a);
  EXPECT_EQ(r.path, system_.string());
  EXPECT_THAT(r.added, ElementsAreArray(kEvents));
  // Unlike the user tier's 0700 directory, the machine-wide file and its directory must be
  // readable by every account.
  EXPECT_EQ(test::ModeOf(system_), 0644u);
  EXPECT_EQ(test::ModeOf(system_.parent_path()), 0755u);
  HooksJson doc = Read(system_);
  // The system tier ignores the home passed to Make and names the executable under /usr/local/bin.
  EXPECT_THAT(Commands(doc.hooks["preCompact"]),
              ElementsAre(Own("preCompact", "/usr/local/bin/tolvin")));
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_TRUE(WiredOk(a));
  EXPECT_FALSE(WireOk(a).Changed());
  EXPECT_THAT(UnwireOk(a).removed, ::testing::SizeIs(16));
  // The file is emptied, not deleted. Once the hooks are gone "version": 1 stands alone and is
  // dropped as well.
  EXPECT_EQ(test::ReadFile(system_), "{}\n");
}

// Edited as root, the machine-wide file must be root's alone: a file
// someone else owns or may write, directly or behind a link, is left as it
// is.
TEST_F(SystemTierTest, RefusesAnUnsafeExistingFile) {
  const std::string admin = "{\"hooks\":{\"stop\":[{\"command\":\"/opt/audit\"}]},\"version\":1}";
  const fs::path elsewhere = home_ / "elsewhere.json";
  // plant sets up the file and refused is the path the error must name. For a link that is its
  // target, not the link itself.
  struct Case {
    std::string name;
    std::function<void()> plant;
    fs::path refused;
    std::string message;
  };
  // The lambdas capture by reference and run later in the loop. An ASSERT that fails inside one
  // leaves only that lambda, not the test.
  const Case cases[] = {
      {"directory", [&] { fs::create_directory(system_); }, system_, "not a regular file"},
      {"link to a foreign file",
       [&] {
         test::WriteFile(elsewhere, admin, 0644);
         ASSERT_EQ(::chown(elsewhere.c_str(), 65534, 65534), 0);
         fs::create_symlink(elsewhere, system_);
       },
       elsewhere, "owned by uid 65534, not root"},
      {"foreign owner",
       [&] {
         test::WriteFile(system_, admin, 0644);
         ASSERT_EQ(::chown(system_.c_str(), 65534, 65534), 0);
       },
       system_, "owned by uid 65534, not root"},
      {"writable by others",
       [&] {
         test::WriteFile(system_, admin, 0644);
         fs::permissions(system_, fs::perms(0666));
       },
       system_, "mode 0666 lets others write it"},
      {"writable by group",
       [&] {
         test::WriteFile(system_, admin, 0644);
         // Group write alone, without the write bit for others that 0666 also has, must be enough
         // for a refusal.
         fs::permissions(system_, fs::perms(0664));
       },
       system_, "mode 0664 lets others write it"},
  };
  Adapter a = Make({}, installmode::PlacementTier::kSystem);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link without following it, so the link's target has to be removed
    // separately.
    fs::remove_all(system_.parent_path());
    fs::remove(elsewhere);
    fs::create_directories(system_.parent_path());
    // Set explicitly because the umask can narrow the mode of a newly created directory, and only
    // the planted file should be the reason for a refusal.
    fs::permissions(system_.parent_path(), fs::perms(0755));
    c.plant();
    // Unwire has to refuse just as Wire does, since it would rewrite the same file.
    for (bool wire : {true, false}) {
      adapter::CaptureOutcome r;
      Status s = wire ? a.Wire(Context::Background(), &r) : a.Unwire(Context::Background(), &r);
      EXPECT_THAT(
          s, test::StatusIs(HasSubstr("hooks: refuse " + c.refused.string() + ": " + c.message)));
      EXPECT_FALSE(r.Changed());
    }
    // A directory has no bytes to compare; in the other cases the contents must be unchanged.
    if (c.name != "directory") {
      EXPECT_EQ(test::ReadFile(c.refused), admin);
    }
    EXPECT_FALSE(fs::exists(c.refused.string() + ".bak"));
  }
  // Root's own 0600 file, also behind a link, is merged into and made 0644.
  fs::remove_all(system_.parent_path());
  fs::remove(elsewhere);
  fs::create_directories(system_.parent_path());
  fs::permissions(system_.parent_path(), fs::perms(0755));
  test::WriteFile(elsewhere, admin, 0600);
  fs::create_symlink(elsewhere, system_);
  // The entry under "stop" is the administrator's own command, so it is not reported as removed
  // although tolvin does not wire that event.
  EXPECT_THAT(WireOk(a).removed, IsEmpty());
  // The update must reach the target through the link; replacing the link with a plain file would
  // leave the target stale.
  EXPECT_TRUE(fs::is_symlink(system_));
  EXPECT_EQ(test::ModeOf(elsewhere), 0644u);
  HooksJson doc = Read(elsewhere);
  EXPECT_THAT(Commands(doc.hooks["stop"]), ElementsAre("\"/opt/audit\""));
}

}  // namespace
}  // namespace tolvin::cursor
