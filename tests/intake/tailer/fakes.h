// Test doubles for the tailer: a scripted line parser and a sink that keeps
// commits in memory (and can refuse them), standing in for the store.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "intake/tailer/parser.h"
#include "intake/tailer/types.h"

namespace tolvin::tailer::fake {

// Each line is one emission whose body's raw payload is the line; "two"
// gives two; "bad" fails; "key:<k>" gives one emission keyed <k>. The
// context counts the lines parsed ("n") and keeps the last one ("last").
class ScriptParser : public Parser {
 public:
  Result<ParseResult> Parse(std::string_view line, const RollingContext& context) const override {
    if (line == "bad") return Status("script: bad line");
    ParseResult out;
    out.context = context;
    out.context["n"] = std::to_string(context.count("n") ? std::stoi(context.at("n")) + 1 : 1);
    out.context["last"] = std::string(line);
    int count = line == "two" ? 2 : 1;
    for (int i = 0; i < count; ++i) {
      Emission e;
      e.name = v1::EVENT_NAME_AGENT_TURN_COMPLETED;
      v1::Body body;
      body.set_raw_payload(std::string(line));
      e.body = body;
      if (line.substr(0, 4) == "key:") e.ingest_key = std::string(line.substr(4));
      out.emissions.push_back(std::move(e));
    }
    return out;
  }
};

// A parser that also finalizes and reseeds.
class FullParser final : public ScriptParser, public Finalizer, public Reseeder {
 public:
  std::vector<Emission> Finalize(const RollingContext& context) const override {
    if (!context.count("n")) return {};
    Emission e;
    e.name = v1::EVENT_NAME_SESSION_ENDED;
    return {e};
  }
  RollingContext Reseed(std::string_view session_id) const override {
    return {{"seed", std::string(session_id)}};
  }
  const Finalizer* finalizer() const override { return this; }
  const Reseeder* reseeder() const override { return this; }
};

struct Commit {
  std::string path;
  std::vector<Emission> emissions;
  Checkpoint checkpoint;
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const Emission& e : emissions) keys.push_back(e.ingest_key);
    return keys;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Emission& e : emissions) lines.push_back(e.body ? e.body->raw_payload() : "");
    return lines;
  }
};

// Keeps every accepted commit and the last checkpoint per path, like the
// store would; FailNext(n) refuses the next n commits. Thread-safe.
class MemorySink final : public Sink, public Checkpoints {
 public:
  Status Commit(const Context&, const std::string& path, std::vector<Emission> emissions,
                const Checkpoint& checkpoint) override {
    std::lock_guard lock(mu_);
    ++attempts_;
    if (fail_ > 0) {
      --fail_;
      return Status("memory sink: refused");
    }
    commits_.push_back({path, std::move(emissions), checkpoint});
    stored_[path] = checkpoint;
    return OkStatus();
  }
  Result<std::map<std::string, Checkpoint>> List(const Context&) override {
    std::lock_guard lock(mu_);
    if (list_fail_ > 0) {
      --list_fail_;
      return Status("memory sink: list refused");
    }
    return stored_;
  }
  Result<std::optional<Checkpoint>> Read(const Context&, const std::string& path) override {
    std::lock_guard lock(mu_);
    if (read_fail_ > 0) {
      --read_fail_;
      return Status("memory sink: read refused");
    }
    auto it = stored_.find(path);
    if (it == stored_.end()) return std::optional<Checkpoint>();
    return std::optional<Checkpoint>(it->second);
  }

  void FailNext(int n) {
    std::lock_guard lock(mu_);
    fail_ = n;
  }
  void FailLists(int n) {
    std::lock_guard lock(mu_);
    list_fail_ = n;
  }
  void FailReads(int n) {
    std::lock_guard lock(mu_);
    read_fail_ = n;
  }
  std::vector<fake::Commit> commits() const {
    std::lock_guard lock(mu_);
    return commits_;
  }
  // Raw payloads of every committed emission, in order.
  std::vector<std::string> AllLines() const {
    std::vector<std::string> out;
    for (const fake::Commit& c : commits()) {
      for (const std::string& l : c.Lines()) out.push_back(l);
    }
    return out;
  }
  int attempts() const {
    std::lock_guard lock(mu_);
    return attempts_;
  }
  void Store(const std::string& path, const Checkpoint& cp) {
    std::lock_guard lock(mu_);
    stored_[path] = cp;
  }

 private:
  mutable std::mutex mu_;
  int fail_ = 0, list_fail_ = 0, read_fail_ = 0, attempts_ = 0;
  std::vector<fake::Commit> commits_;
  std::map<std::string, Checkpoint> stored_;
};

}  // namespace tolvin::tailer::fake
