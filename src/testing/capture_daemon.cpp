#include "testing/capture_daemon.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "json/json.h"

namespace tolvin::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string DeliveredRecord::tool() const { return attribute("tolvin.tool.name"); }

std::string DeliveredRecord::attribute(const std::string& key) const {
  auto it = attributes.find(key);
  return it == attributes.end() ? std::string() : it->second;
}

std::vector<DeliveredRecord> ParseDeliveredRecords(std::string_view text) {
  std::vector<DeliveredRecord> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    Result<json::Document> doc = json::Parse(line);
    if (!doc.ok()) continue;
    const std::optional<json::Node> resource_logs = doc->root().Find("resourceLogs");
    if (!resource_logs || !resource_logs->is_array()) continue;
    for (json::Node rl : resource_logs->elements()) {
      const std::optional<json::Node> scope_logs = rl.Find("scopeLogs");
      if (!scope_logs || !scope_logs->is_array()) continue;
      for (json::Node sl : scope_logs->elements()) {
        const std::optional<json::Node> records = sl.Find("logRecords");
        if (!records || !records->is_array()) continue;
        for (json::Node rec : records->elements()) {
          DeliveredRecord r;
          r.json = std::string(rec.raw());
          if (auto name = rec.Find("eventName"); name && name->is_string()) {
            r.event_name = std::string(name->AsString());
          }
          if (auto body = rec.Find("body"); body && body->is_object()) {
            if (auto s = body->Find("stringValue"); s && s->is_string()) {
              r.body = std::string(s->AsString());
            }
          }
          if (auto attrs = rec.Find("attributes"); attrs && attrs->is_array()) {
            for (json::Node kv : attrs->elements()) {
              auto key = kv.Find("key");
              auto value = kv.Find("value");
              if (!key || !key->is_string() || !value || !value->is_object()) continue;
              if (auto s = value->Find("stringValue"); s && s->is_string()) {
                r.attributes[std::string(key->AsString())] = std::string(s->AsString());
              }
            }
          }
          out.push_back(std::move(r));
        }
      }
    }
  }
  return out;
}

CaptureDaemon::CaptureDaemon(std::map<std::string, std::string> extra_env, bool start)
    : home_(fs::canonical(dir_.path()) / "home"),
      user_home_(fs::canonical(dir_.path()) / "user"),
      repo_(fs::canonical(dir_.path()) / "repo"),
      extra_env_(std::move(extra_env)) {
  fs::create_directories(home_);
  fs::create_directories(user_home_);
  fs::create_directories(repo_);
  const std::string made =
      Sh("git init -q -b main . && git -c user.name=t -c user.email=t@example.com commit -q "
         "--allow-empty -m init && echo ok",
         repo_);
  EXPECT_NE(made.find("ok"), std::string::npos) << made;
  if (start) {
    std::string why;
    EXPECT_TRUE(Start(&why)) << why;
  }
}

CaptureDaemon::~CaptureDaemon() {
  if (daemon_ && daemon_->Running()) Stop();
}

std::map<std::string, std::string> CaptureDaemon::Env() const {
  std::map<std::string, std::string> env = IsolatedEnv(home_, extra_env_);
  env["HOME"] = user_home_.string();
  return env;
}

bool CaptureDaemon::Start(std::string* why) {
  std::map<std::string, std::string> extra = extra_env_;
  extra["HOME"] = user_home_.string();
  daemon_ = std::make_unique<Child>(TolvinBinary(), DaemonOptions(home_, extra));
  const auto up = [&] {
    const std::string out = daemon_->Out();
    return out.find("\"msg\":\"started.done\"") != std::string::npos &&
           fs::exists(home_ / "run" / "heartbeat");
  };
  if (WaitFor([&] { return up() || !daemon_->Running(); }, 60000ms) && up()) return true;
  if (why != nullptr) *why = Output();
  return false;
}

int CaptureDaemon::Stop() {
  if (!daemon_) return -1;
  daemon_->Signal(SIGTERM);
  const RunResult r = daemon_->Wait(60000ms);
  return r.exit_code;
}

void CaptureDaemon::Kill() {
  if (!daemon_) return;
  daemon_->Signal(SIGKILL);
  (void)daemon_->Wait(60000ms);
}

bool CaptureDaemon::Running() { return daemon_ && daemon_->Running(); }

std::string CaptureDaemon::Output() const {
  return daemon_ ? daemon_->Out() + daemon_->Err() : std::string();
}

RunResult CaptureDaemon::Fire(std::string_view slug, std::string_view event,
                              std::string_view payload, const fs::path& cwd) const {
  RunOptions o;
  o.args = {"hooks", "capture", std::string(slug), std::string(event)};
  o.env = Env();
  o.cwd = cwd.empty() ? repo_ : cwd;
  o.stdin_data = std::string(payload);
  return RunTolvin(o);
}

std::string CaptureDaemon::EventsText() const {
  const fs::path f = home_ / "run" / "events.jsonl";
  std::error_code ec;
  return fs::exists(f, ec) ? ReadFile(f) : std::string();
}

std::vector<DeliveredRecord> CaptureDaemon::Records() const {
  return ParseDeliveredRecords(EventsText());
}

std::vector<DeliveredRecord> CaptureDaemon::RecordsNamed(std::string_view event_name,
                                                         std::string_view tool) const {
  std::vector<DeliveredRecord> out;
  for (DeliveredRecord& r : Records()) {
    if (r.event_name == event_name && (tool.empty() || r.tool() == tool)) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

bool CaptureDaemon::WaitForRecords(
    const std::function<bool(const std::vector<DeliveredRecord>&)>& pred,
    std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return pred(Records()); }, timeout);
}

bool CaptureDaemon::WaitForSpoolDrained(std::chrono::milliseconds timeout) const {
  return WaitFor(
      [&] {
        std::error_code ec;
        const fs::path spool = home_ / "run" / "spool";
        if (!fs::exists(spool, ec)) return true;
        for (const auto& e : fs::directory_iterator(spool, ec)) {
          if (e.path().extension() == ".ev") return false;
        }
        return true;
      },
      timeout);
}

}  // namespace tolvin::test
