// Every tool's settings files as users leave them, installed into and
// uninstalled from by each tool's adapter in a scratch HOME: the user's
// files come back byte for byte, or the install refuses them with a message
// and leaves them untouched. The inputs are the fixtures (each a fault once
// found, minimised) and files mutated from them by a seeded mutator; the
// same seed always gives the same files.
//
// Environment: TOLVIN_ROUNDTRIP_CASES (mutated files per fixture, default
// 12), TOLVIN_ROUNDTRIP_SEED (the first seed, default 1), used by fuzz.sh
// for the long run.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/format.h"
#include "intake/adapter/adapter.h"
#include "testing/testing.h"
#include "tools/codex/features.h"
#include "tools/registry/adapters.h"

namespace tolvin {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Where each tool keeps the file the fixtures of its folder stand for,
// relative to HOME.
const std::map<std::string, std::string> kFileOf = {
    {"claude", ".claude/settings.json"},    {"codex-hooks", ".codex/hooks.json"},
    {"codex-config", ".codex/config.toml"}, {"copilot", ".copilot/hooks/tolvin.json"},
    {"cursor", ".cursor/hooks.json"},       {"vscode", ".config/Code/User/settings.json"},
};

// The slug of the tool whose adapter edits a folder's file.
std::string SlugOf(const std::string& folder) {
  if (folder == "claude") return "claude-code";
  if (folder.starts_with("codex")) return "codex";
  return folder;
}

fs::path FixtureDir() { return fs::path(TOLVIN_SOURCE_DIR) / "tests/tools/roundtrip/fixtures"; }

struct Input {
  std::string folder;
  std::string name;
  std::string bytes;
};

std::vector<Input> Fixtures() {
  std::vector<Input> out;
  for (const auto& [folder, file] : kFileOf) {
    const fs::path dir = FixtureDir() / folder;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> paths;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
      out.push_back({folder, p.filename().string(), test::ReadFile(p)});
    }
  }
  return out;
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// Byte strings a settings file is likely to go wrong on.
const std::string_view kPieces[] = {
    "{",
    "}",
    "[",
    "]",
    "\"",
    ",",
    ":",
    "\\",
    "\r\n",
    "\n",
    "\r",
    "#",
    "=",
    "'",
    "//",
    "/*",
    "*/",
    "\xEF\xBB\xBF",
    "\xFF",
    "\xC3",
    "\xC3\xA9",
    "\\ud800",
    "\\udc00",
    "\\u0000",
    "\"\"\"",
    "'''",
    "[features]",
    "hooks = false",
    "hooks = true  # managed by tolvin",
    "\"chat.useHooks\": false",
    "\"chat.useHooks\": true,",
    "\"chat.hookFilesLocations\": {},",
    "\"hooks\": {},",
    "\"version\": 1,",
    "[hooks.state.\"x\"]",
    "\"~/.tolvin/vscode/hooks.json\": false,",
    "{ /* note */ }",
    "null",
    "true",
    "1e400",
    "-0",
    " ",
    "\t",
};

// A copy of `bytes` changed by a few random edits of `seed`.
std::string Mutate(const std::string& bytes, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  std::string out = bytes;
  const std::size_t edits = 1 + pick(4);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t at = pick(out.size() + 1);
    switch (pick(6)) {
      case 0:  // Insert a piece.
        out.insert(at, kPieces[pick(std::size(kPieces))]);
        break;
      case 1:  // Delete a few bytes.
        out.erase(at, 1 + pick(8));
        break;
      case 2:  // Repeat a range.
        out.insert(at, out.substr(pick(out.size() + 1), 1 + pick(24)));
        break;
      case 3:  // One random byte.
        out.insert(at, 1, static_cast<char>(rng() & 0xFF));
        break;
      case 4: {  // Line ends turned the other way from here on.
        std::string turned = out.substr(0, at);
        for (std::size_t i = at; i < out.size(); ++i) {
          if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) {
            turned += "\r\n";
          } else {
            turned += out[i];
          }
        }
        out = std::move(turned);
        break;
      }
      default: {  // Nesting.
        const std::size_t depth = 1 + pick(200);
        out.insert(at, std::string(depth, '[') + std::string(depth, ']'));
        break;
      }
    }
  }
  return out;
}

// The files of a scratch HOME, and the adapters of one tool over it: the
// install's, and the uninstall's, which knows no program home (the command
// takes out every home's hooks, whatever program they name).
class Home {
 public:
  explicit Home(const std::string& slug) : home_(fs::canonical(dir_.path()) / "home") {
    fs::create_directories(home_);
    tool_ = ToolOf(slug, "/home/dev/.tolvin");
    remover_ = ToolOf(slug, "");
  }
  const adapter::Tool& tool() const { return *tool_; }
  const adapter::Tool& remover() const { return *remover_; }
  fs::path Path(const std::string& folder) const { return home_ / kFileOf.at(folder); }

  // Every file under HOME with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(home_)) {
      if (e.is_regular_file()) out[e.path().lexically_relative(home_).string()] = test::ReadFile(e);
    }
    return out;
  }

 private:
  std::shared_ptr<const adapter::Tool> ToolOf(const std::string& slug,
                                              const std::string& program_home) const {
    adapter::Setup setup{.home = program_home,
                         .placement = installmode::PlacementTier::kUser,
                         .env = test::MapEnv({{"HOME", home_.string()}, {"PATH", "/nonexistent"}}),
                         .on_user_request = true,
                         .force = true};
    for (registry::RegisteredTool& t : registry::NewTools(setup)) {
      if (t.tool->slug() == slug) return t.tool;
    }
    return nullptr;
  }

  test::TempDir dir_;
  fs::path home_;
  std::shared_ptr<const adapter::Tool> tool_;
  std::shared_ptr<const adapter::Tool> remover_;
};

// Codex's other file, which each case of the one holds as well.
const std::map<std::string, std::string> kCodexPartner = {
    {"codex-hooks", "codex-config"},
    {"codex-config", "codex-hooks"},
};

// Which adapter takes the hooks out again.
enum class Remover { kInstalls, kUninstalls };

// Installs and uninstalls over `bytes` in `folder`'s file; fails the test
// unless the property holds. Backups beside the user's files hold the
// user's bytes, never a file with this program's hooks.
void RoundTrip(const std::string& folder, const std::string& bytes,
               Remover remover = Remover::kInstalls) {
  Home home(SlugOf(folder));
  test::WriteFile(home.Path(folder), bytes);
  if (auto partner = kCodexPartner.find(folder); partner != kCodexPartner.end()) {
    test::WriteFile(home.Path(partner->second),
                    partner->second == "codex-config" ? "model = \"m\"\n" : "{}\n");
  }
  const std::map<std::string, std::string> before = home.Files();
  adapter::CaptureOutcome wired;
  Status s = home.tool().Wire(Context::Background(), &wired);
  if (!s.ok()) {
    // Refused: said why, touched nothing.
    EXPECT_FALSE(s.message().empty());
    EXPECT_EQ(home.Files(), before) << "refused with: " << s.message();
    return;
  }
  adapter::CaptureOutcome unwired;
  Status u = (remover == Remover::kInstalls ? home.tool() : home.remover())
                 .Unwire(Context::Background(), &unwired);
  ASSERT_TRUE(u.ok()) << u.message();
  // Lines that carry this program's marker are its own by definition: a
  // file that held some before the install loses them, rightly.
  if (bytes.find("managed by tolvin") != std::string::npos) return;
  std::map<std::string, std::string> after = home.Files();
  for (const auto& [rel, content] : after) {
    if (!rel.ends_with(".bak")) continue;
    const auto original = before.find(rel.substr(0, rel.size() - 4));
    if (original != before.end()) {
      EXPECT_EQ(content, original->second) << rel;
    }
    EXPECT_THAT(content, ::testing::Not(HasSubstr("hooks capture"))) << rel;
  }
  // Backups beside the user's files are the install's own.
  std::erase_if(after, [](const auto& kv) { return kv.first.ends_with(".bak"); });
  // Codex's hooks switch stays on while handlers of others remain in the
  // hooks file, which may need it: apart from its marked lines the file is
  // the user's.
  if (auto config = after.find(".codex/config.toml"); config != after.end()) {
    Result<hooks::Edit> off = codex::internal::RemoveFeatureFlag(config->second);
    if (off.ok() && off->changes.Changed()) config->second = off->bytes;
  }
  EXPECT_EQ(after, before);
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7F && c != '\\' ? std::string(1, c) : fmt::format("\\x{:02X}", u);
  }
  return out;
}

TEST(SettingsRoundTripTest, FixturesComeBackByteForByteOrAreRefusedUntouched) {
  const std::vector<Input> inputs = Fixtures();
  ASSERT_FALSE(inputs.empty());
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.folder + "/" + in.name);
    RoundTrip(in.folder, in.bytes);
    RoundTrip(in.folder, in.bytes, Remover::kUninstalls);
  }
}

// Cursor's files as users leave them, installed and then uninstalled by the
// commands (whose adapters name different programs): each comes back byte
// for byte, and its backup holds the user's bytes.
TEST(SettingsRoundTripTest, CursorFilesComeBackThroughInstallAndUninstall) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no version, a hook of the user's",
       "{\n    \"hooks\": {\"stop\": [{\"command\": \"./mine.sh\"}]}\n}\n"},
      {"mixed line endings", "{\r\n  \"hooks\": {},\n  \"x\": 1\r\n}"},
      {"a key given twice", "{\"a\": 1, \"a\": 2, \"hooks\": {}}\n"},
      {"compact", "{\"hooks\":{\"stop\":[{\"command\":\"./a.sh\"}]},\"z\":[1,2]}"},
      {"a name that is not UTF-8", "{\"a\xFFz\": 1, \"hooks\": {}}\n"},
      {"a version and a byte-order mark", "\xEF\xBB\xBF{\"version\": 1, \"hooks\": {}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoundTrip("cursor", c.bytes, Remover::kUninstalls);
  }
}

TEST(SettingsRoundTripTest, MutatedFilesComeBackByteForByteOrAreRefusedUntouched) {
  const int cases = EnvInt("TOLVIN_ROUNDTRIP_CASES", 12);
  const int first = EnvInt("TOLVIN_ROUNDTRIP_SEED", 1);
  const std::vector<Input> inputs = Fixtures();
  for (const Input& in : inputs) {
    for (int seed = first; seed < first + cases; ++seed) {
      const std::string bytes = Mutate(in.bytes, static_cast<std::uint32_t>(seed));
      SCOPED_TRACE(fmt::format("{}/{} seed {}: {}", in.folder, in.name, seed, Printable(bytes)));
      RoundTrip(in.folder, bytes);
      RoundTrip(in.folder, bytes, Remover::kUninstalls);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Member names that decoding reads as U+FFFD (invalid UTF-8, a lone
// surrogate escape) stay as they are while the hooks are installed.
TEST(SettingsRoundTripTest, NamesThatDoNotDecodeKeepTheirBytesWhileInstalled) {
  const std::string names[] = {"\"\\ud800x\"", "\"a\xFFz\"", "\"\\udc00\""};
  for (const std::string folder : {"claude", "codex-hooks", "cursor"}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(folder + " " + Printable(name));
      const std::string list = folder == "cursor"
                                   ? R"([{"command":"./x.sh"}])"
                                   : R"([{"hooks":[{"type":"command","command":"./x.sh"}]}])";
      const std::string original = "{" + name + ": 1, \"hooks\": {" + name + ": " + list + "}}";
      Home home(SlugOf(folder));
      test::WriteFile(home.Path(folder), original);
      if (folder == "codex-hooks") test::WriteFile(home.Path("codex-config"), "");
      adapter::CaptureOutcome r;
      ASSERT_TRUE(home.tool().Wire(Context::Background(), &r).ok());
      const std::string installed = test::ReadFile(home.Path(folder));
      EXPECT_THAT(installed, HasSubstr(name + ": 1"));
      EXPECT_THAT(installed, HasSubstr(name + ": ["));
      EXPECT_THAT(installed, ::testing::Not(HasSubstr("\xEF\xBF\xBD")));
      ASSERT_TRUE(home.tool().Unwire(Context::Background(), &r).ok());
      EXPECT_EQ(test::ReadFile(home.Path(folder)), original);
    }
  }
}

}  // namespace
}  // namespace tolvin
