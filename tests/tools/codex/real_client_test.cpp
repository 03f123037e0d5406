// The real Codex CLI reads the trust an install records: with the client
// named by TOLVIN_TEST_CODEX (for instance a `codex` installed from npm into a
// scratch prefix), `codex app-server` lists every handler of ours as trusted
// after Wire, and as untrusted again after Unwire. Skipped without a client.
#include <unistd.h>

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "testing/status_matchers.h"
#include "testing/testing.h"
#include "tools/codex/adapter.h"
#include "tools/codex/profile.h"
#include "tools/hooks/hooks.h"

namespace tolvin::codex {
namespace {

namespace fs = std::filesystem;

// Asks the app server for its hooks and prints the answer's line: the
// requests go in one by one and the server's stdin closes only once the
// answer is read, so no wait depends on the machine's speed.
constexpr std::string_view kDriver = R"PY(
import json, subprocess, sys
p = subprocess.Popen([sys.argv[1], "app-server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, text=True)
def send(m): p.stdin.write(json.dumps(m) + "\n"); p.stdin.flush()
send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
      "params": {"clientInfo": {"name": "tolvin-test", "version": "1"}}})
sent = False
for line in p.stdout:
    m = json.loads(line)
    if m.get("id") == 1 and not sent:
        send({"jsonrpc": "2.0", "method": "initialized"})
        send({"jsonrpc": "2.0", "id": 2, "method": "hooks/list", "params": {"cwds": [sys.argv[2]]}})
        sent = True
    elif m.get("id") == 2:
        print(line.strip())
        break
p.stdin.close(); p.terminate(); p.wait()
)PY";

struct Listed {
  std::string key;
  std::string command;
  std::string trust_status;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("key", &Listed::key), json::Field("command", &Listed::command),
                        json::Field("trustStatus", &Listed::trust_status));
  }
};
struct Source {
  std::vector<Listed> hooks;
  static constexpr auto JsonFields() { return json::Fields(json::Field("hooks", &Source::hooks)); }
};
struct Result_ {
  std::vector<Source> data;
  static constexpr auto JsonFields() { return json::Fields(json::Field("data", &Result_::data)); }
};
struct Reply {
  Result_ result;
  static constexpr auto JsonFields() { return json::Fields(json::Field("result", &Reply::result)); }
};

// The trust status of each handler of ours, by key.
std::map<std::string, std::string> OwnStatuses(const std::string& codex, const fs::path& home) {
  test::RunOptions o;
  o.args = {"-c", std::string(kDriver), codex, home.string()};
  o.env = {{"HOME", home.string()}, {"CODEX_HOME", ""}, {"RUST_LOG", ""}};
  o.timeout = std::chrono::seconds(120);
  o.cwd = home;
  test::RunResult r = test::Run("/usr/bin/python3", o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Reply reply;
  EXPECT_THAT(json::Decode(r.out, &reply), test::IsOk()) << r.out;
  std::map<std::string, std::string> out;
  for (const Source& s : reply.result.data) {
    for (const Listed& h : s.hooks) {
      if (hooks::OwnsFor(h.command, kSlug)) out[h.key] = h.trust_status;
    }
  }
  return out;
}

TEST(RealCodexTest, TheClientTrustsWhatTheInstallRecorded) {
  const char* codex = std::getenv("TOLVIN_TEST_CODEX");
  if (codex == nullptr || *codex == '\0' || ::access(codex, X_OK) != 0 ||
      ::access("/usr/bin/python3", X_OK) != 0) {
    GTEST_SKIP() << "set TOLVIN_TEST_CODEX to a Codex CLI (npm @openai/codex) to run";
  }
  test::TempDir tmp;
  const fs::path home = fs::canonical(tmp.path()) / "home";
  fs::create_directories(home / ".codex");
  Adapter a(Options{.home = "/home/dev/.tolvin",
                    .env = test::MapEnv({{"HOME", home.string()}}),
                    .record_trust = true});
  adapter::CaptureOutcome r;
  TOLVIN_ASSERT_OK(a.Wire(Context::Background(), &r));

  std::map<std::string, std::string> statuses = OwnStatuses(codex, home);
  // 8 on Codex 0.130.0, 12 on releases that know every event wired.
  EXPECT_GE(statuses.size(), 8u);
  for (const auto& [key, status] : statuses) EXPECT_EQ(status, "trusted") << key;

  TOLVIN_ASSERT_OK(a.Unwire(Context::Background(), &r));
  TOLVIN_ASSERT_OK(a.Wire(Context::Background(), &r));
  // Wired again by the daemon's re-wiring: nothing recorded, nothing trusted.
  Adapter daemon(
      Options{.home = "/home/dev/.tolvin", .env = test::MapEnv({{"HOME", home.string()}})});
  TOLVIN_ASSERT_OK(a.Unwire(Context::Background(), &r));
  TOLVIN_ASSERT_OK(daemon.Wire(Context::Background(), &r));
  statuses = OwnStatuses(codex, home);
  EXPECT_GE(statuses.size(), 8u);
  for (const auto& [key, status] : statuses) EXPECT_EQ(status, "untrusted") << key;
}

}  // namespace
}  // namespace tolvin::codex
