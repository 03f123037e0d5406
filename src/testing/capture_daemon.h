// A running daemon on a scratch home, for tests that take a tool's hook
// payloads end to end: through `tolvin hooks capture` into the spool, through
// the daemon's pipeline and out to <home>/run/events.jsonl.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/testing.h"

namespace tolvin::test {

// One delivered log record of run/events.jsonl.
struct DeliveredRecord {
  std::string event_name;                         // "tolvin.user_prompt.submitted"
  std::map<std::string, std::string> attributes;  // String-valued attributes by key.
  std::string body;                               // The body's string value, if any.
  std::string json;                               // The whole record as written.

  // The tool's slug ("tolvin.tool.name").
  std::string tool() const;
  // An attribute's value, "" when absent.
  std::string attribute(const std::string& key) const;
};

class CaptureDaemon {
 public:
  // A scratch TOLVIN_HOME (home()), a scratch HOME (user_home()) and a git
  // repository with one commit (repo()); the daemon is started unless
  // `start` is false. `extra_env` is applied on top of the isolated
  // environment of every run (an empty value unsets).
  explicit CaptureDaemon(std::map<std::string, std::string> extra_env = {}, bool start = true);
  ~CaptureDaemon();  // Stops the daemon if it runs.
  CaptureDaemon(const CaptureDaemon&) = delete;
  CaptureDaemon& operator=(const CaptureDaemon&) = delete;

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& user_home() const { return user_home_; }
  const std::filesystem::path& repo() const { return repo_; }
  std::map<std::string, std::string> Env() const;

  // Starts the daemon and waits until its pipeline runs; false (with the
  // daemon's output in `why`) when it did not come up.
  bool Start(std::string* why = nullptr);
  // SIGTERM and wait; the daemon's exit status (0 on a clean stop).
  int Stop();
  // SIGKILL and wait: the daemon gets no chance to clean up.
  void Kill();
  bool Running();
  // What the daemon has printed so far (stdout, then stderr).
  std::string Output() const;

  // Pipes `payload` into `tolvin hooks capture <slug> <event>`, run from
  // `cwd` (repo() when empty), as the tool would.
  RunResult Fire(std::string_view slug, std::string_view event, std::string_view payload,
                 const std::filesystem::path& cwd = {}) const;

  // The raw text of run/events.jsonl ("" before the first delivery).
  std::string EventsText() const;
  // Every record delivered so far, in file order.
  std::vector<DeliveredRecord> Records() const;
  // Records whose event name is `event_name` (and tool slug is `tool`, when
  // not empty).
  std::vector<DeliveredRecord> RecordsNamed(std::string_view event_name,
                                            std::string_view tool = {}) const;
  // Waits until `pred` holds over the delivered records.
  bool WaitForRecords(const std::function<bool(const std::vector<DeliveredRecord>&)>& pred,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) const;
  // Waits until the spool is empty: every fired entry taken by the daemon.
  bool WaitForSpoolDrained(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) const;

 private:
  TempDir dir_;
  std::filesystem::path home_;
  std::filesystem::path user_home_;
  std::filesystem::path repo_;
  std::map<std::string, std::string> extra_env_;
  std::unique_ptr<Child> daemon_;
};

// Every log record of an events.jsonl text (one OTLP/JSON logs document per
// line); lines that do not parse are skipped.
std::vector<DeliveredRecord> ParseDeliveredRecords(std::string_view text);

}  // namespace tolvin::test
