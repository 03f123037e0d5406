// The scrubber judged as a new user meets it: seeded sessions of Claude
// Code, Codex and the Copilot CLI fired through the real hook into a running
// daemon, and every delivered field of run/events.jsonl searched for what
// was planted. A field is judged on a slot only when it carries that slot's
// canary, so each field counts the secrets that reached it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/json.h"
#include "testing/capture_daemon.h"
#include "tests/scrub/corpus/corpus.h"
#include "tests/scrub/corpus/fields.h"

namespace tolvin::scrubcorpus {
namespace {

using namespace std::chrono_literals;

struct Record {
  std::string event_name;
  FieldViews fields;
};

std::vector<Record> Fields(const test::CaptureDaemon& d) {
  std::vector<Record> out;
  for (const test::DeliveredRecord& r : d.Records()) {
    if (std::optional<FieldViews> fields = FieldsOf(r.json)) {
      out.push_back({r.event_name, std::move(*fields)});
    }
  }
  return out;
}

// Fires `firings` and waits until as many records have been delivered
// (each firing here makes one). A hook that says it dropped its event (out
// of its time on a busy machine) is run again, as the next firing would be.
void FireAll(const test::CaptureDaemon& d, const std::vector<Firing>& firings) {
  for (const Firing& f : firings) {
    test::RunResult r;
    for (int attempt = 0; attempt < 5; ++attempt) {
      r = d.Fire(f.tool, f.event, f.payload);
      if (r.err.find("dropped event") == std::string::npos) break;
    }
    ASSERT_EQ(r.exit_code, 0) << f.tool << " " << f.event << ": " << r.err;
    ASSERT_EQ(r.err.find("dropped event"), std::string::npos) << r.err;
  }
  ASSERT_TRUE(d.WaitForSpoolDrained(120000ms));
  ASSERT_TRUE(d.WaitForRecords(
      [&](const std::vector<test::DeliveredRecord>& rs) { return rs.size() >= firings.size(); },
      120000ms))
      << "not every firing arrived\n"
      << d.Output();
}

// Every field the sessions' texts reached, judged on what was planted there.
struct Tally {
  // By field, then kind: planted texts that reached the field, and those it
  // showed.
  std::map<std::string, std::map<std::string, std::pair<int, int>>> planted;
  std::map<std::string, std::pair<int, int>> dev;  // By kind: tokens, masked.
  std::map<std::string, std::string> example;      // A miss of each kind.
  int unseen_slots = 0;
};

Tally Judge(const std::vector<Firing>& firings, const std::vector<Record>& records) {
  Tally t;
  // Where each canary arrived.
  const auto at = CanaryPlaces(records);
  for (const Firing& f : firings) {
    for (const Slot& s : f.slots) {
      auto it = at.find(s.canary);
      if (it == at.end()) {
        ++t.unseen_slots;
        continue;
      }
      for (const auto& [index, field] : it->second) {
        const Views& views = records[index].fields.at(field);
        const std::string key = f.tool + " " + field;
        for (const std::vector<Planted>* list : {&s.secrets, &s.personal}) {
          for (const Planted& p : *list) {
            // A secret as a file's name is a kind of its own: most rules
            // want it to stand apart.
            const std::string kind = s.where == "path" ? "path:" + p.kind : p.kind;
            auto& [n, shown] = t.planted[key][kind];
            ++n;
            if (Shows(views, p.value)) {
              ++shown;
              t.example.try_emplace(kind, key + " (" + s.where + "): " + p.value);
            }
          }
        }
        for (const DevToken& d : s.dev) {
          auto& [n, masked] = t.dev[d.kind];
          ++n;
          if (!Shows(views, d.token)) {
            ++masked;
            t.example.try_emplace("dev:" + d.kind, key + ": " + d.token);
          }
        }
      }
    }
  }
  return t;
}

TEST(ScrubCorpusDaemonTest, SeededSessionsArriveWithNothingPlantedAndDeveloperTextIntact) {
  test::CaptureDaemon d;
  Options o;
  // Another seed explores more of the corpus: TOLVIN_SCRUB_CORPUS_SEED.
  o.seed = 20261216;
  if (const char* seed = std::getenv("TOLVIN_SCRUB_CORPUS_SEED"))
    o.seed = std::strtoull(seed, nullptr, 10);
  // Enough slots in each place that every kind stands in every place.
  o.slots_per_place = std::max(
      o.slots_per_place,
      static_cast<int>((SecretKinds().size() + o.secrets_per_slot - 1) / o.secrets_per_slot));
  std::printf("seed %llu\n", static_cast<unsigned long long>(o.seed));
  o.cwd = d.repo().string();
  const std::vector<Firing> firings = Generate(o);
  FireAll(d, firings);
  if (HasFatalFailure()) return;
  const std::vector<Record> records = Fields(d);
  const Tally t = Judge(firings, records);
  // A slot is unseen only when its text was masked whole, or its record's
  // body failed closed (which a scrub out of time does, by design).
  int failed_closed = 0;
  for (const test::DeliveredRecord& r : d.Records()) {
    failed_closed += r.json.find("DEGRADATION_REDACTION_") != std::string::npos;
  }
  EXPECT_LE(t.unseen_slots, 2 * failed_closed);

  // Every kind reached at least one field of every tool.
  std::map<std::string, std::set<std::string>> tools_of_kind;
  for (const auto& [key, kinds] : t.planted) {
    for (const auto& [kind, counts] : kinds)
      tools_of_kind[kind].insert(key.substr(0, key.find(' ')));
  }
  for (const std::string& k : SecretKinds()) EXPECT_EQ(tools_of_kind[k].size(), 3u) << k;
  // And every secret kind stood in every place a text comes from.
  std::map<std::string, std::set<std::string>> places_of_kind;
  for (const Firing& f : firings) {
    for (const Slot& s : f.slots) {
      for (const Planted& p : s.secrets) places_of_kind[p.kind].insert(s.where);
    }
  }
  for (const std::string& k : SecretKinds()) {
    for (const char* place : {"prompt", "command", "output", "edit"}) {
      EXPECT_TRUE(places_of_kind[k].count(place)) << k << " never in a " << place;
    }
  }
  for (const std::string& k : PersonalKinds()) EXPECT_EQ(tools_of_kind[k].size(), 3u) << k;

  std::map<std::string, int> misses_by_kind;
  for (const auto& [key, kinds] : t.planted) {
    int n = 0, shown = 0;
    for (const auto& [kind, counts] : kinds) {
      n += counts.first;
      shown += counts.second;
      misses_by_kind[kind] += counts.second;
    }
    const double recall = n == 0 ? 1.0 : 1.0 - static_cast<double>(shown) / n;
    std::printf("field %-55s planted %5d shown %4d recall %.4f\n", key.c_str(), n, shown, recall);
    EXPECT_GE(recall, 0.999) << key;
  }
  for (const auto& [kind, n] : misses_by_kind) {
    if (n > 0)
      std::printf("miss %-40s %4d  e.g. %s\n", kind.c_str(), n, t.example.at(kind).c_str());
  }
  int tokens = 0, masked = 0;
  for (const auto& [kind, counts] : t.dev) {
    tokens += counts.first;
    masked += counts.second;
    if (counts.second > 0) {
      std::printf("masked %-20s %4d of %5d  e.g. %s\n", kind.c_str(), counts.second, counts.first,
                  t.example.at("dev:" + kind).c_str());
    }
  }
  std::printf("developer tokens %d masked %d (%.3f %%); %zu firings, %zu records\n", tokens, masked,
              tokens == 0 ? 0.0 : 100.0 * masked / tokens, firings.size(), records.size());
  EXPECT_GT(tokens, 10000);
  EXPECT_LE(masked, tokens / 1000);
  EXPECT_EQ(d.Stop(), 0) << d.Output();
}

// One payload per tool and escape style, with a secret in every string
// member, the arguments Copilot sends as a JSON string included: nothing of
// them shows in any delivered field.
TEST(ScrubCorpusDaemonTest, SecretsInEveryStringOfEachToolsPayloadNeverShow) {
  test::CaptureDaemon d;
  const std::string cwd = d.repo().string();
  std::vector<std::string> secrets;
  std::vector<Firing> firings;
  int n = 0;
  auto secret = [&] {
    // Distinct per member, of kinds the shipped rules find.
    ++n;
    // Four characters that number it, of letters and 2 to 7 (what an AWS
    // key id may hold).
    std::string buf;
    for (int v = n, i = 0; i < 4; ++i, v /= 32) buf += "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"[v % 32];
    std::string s;
    switch (n % 3) {
      case 0:
        s = std::string("ghp_R8x2kQ7mN4vB9cT1wZ6yL3pD5sF0hJ8a") + buf;
        break;
      case 1:
        s = std::string("AKIAZ3MSJV4WXQ7R") + buf;
        break;
      default:
        s = std::string("glpat-Xk4Rt9Lm2Qw8Zp6Y") + buf;
        break;
    }
    secrets.push_back(s);
    return s;
  };
  // A secret behind each way text is written around it.
  auto text = [&](std::string_view lead) {
    return std::string(lead) + "line one\n" + secret() + "\nsay \"" + secret() + "\" & '" +
           secret() + "'\tand+" + secret() + "\r\n" + secret() + "\f" + secret() + "\b<" +
           secret() + "> \\" + secret() + " \xF0\x9F\x94\x91";
  };
  auto basic = [&] {
    const std::string v = "amVua2luczpTM2NyZXQtUGFzc3dvcmQtMjAyNg==";
    secrets.push_back(v);
    return "curl -H 'Authorization: Basic " + v + "' https://ci.example.com/api";
  };
  for (int style = 0; style < kEscapeStyles; ++style) {
    auto q = [&](const std::string& s) { return Quote(s, style); };
    const std::string sid = "s" + std::to_string(style);
    const std::string file = cwd + "/keys/" + secret() + ".txt";
    const std::string h = "{\"session_id\":\"c" + sid + "\",\"cwd\":" + q(cwd);
    firings.push_back(
        {"claude-code",
         "UserPromptSubmit",
         h + ",\"hook_event_name\":\"UserPromptSubmit\",\"prompt\":" + q(text("p")) + "}",
         {}});
    firings.push_back({"claude-code",
                       "PostToolUse",
                       h +
                           ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Bash\",\"tool_use_"
                           "id\":\"toolu_" +
                           sid + "\",\"tool_input\":{\"command\":" + q(basic() + "\n" + text("c")) +
                           ",\"description\":" + q(text("d")) +
                           "},\"tool_response\":{\"stdout\":" + q(text("o")) +
                           ",\"stderr\":" + q(text("e")) + ",\"interrupted\":false}}",
                       {}});
    firings.push_back({"claude-code",
                       "PostToolUse",
                       h +
                           ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Edit\",\"tool_use_"
                           "id\":\"toolu_e" +
                           sid + "\",\"tool_input\":{\"file_path\":" + q(file) +
                           ",\"old_string\":" + q(text("old")) +
                           ",\"new_string\":" + q(basic() + "\n" + text("new")) +
                           "},\"tool_response\":{\"filePath\":" + q(file) +
                           ",\"oldString\":" + q(text("o2")) + ",\"newString\":" + q(text("n2")) +
                           ",\"structuredPatch\":[{\"lines\":[\"-a\",\"+b\"]}]}}",
                       {}});
    const std::string ch = "{\"session_id\":\"x" + sid + "\",\"turn_id\":\"t" + sid +
                           "\",\"cwd\":" + q(cwd) + ",\"model\":\"gpt-5.2-codex\"";
    firings.push_back(
        {"codex",
         "UserPromptSubmit",
         ch + ",\"hook_event_name\":\"UserPromptSubmit\",\"prompt\":" + q(text("p")) + "}",
         {}});
    firings.push_back(
        {"codex",
         "PostToolUse",
         ch +
             ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Bash\",\"tool_use_id\":\"call_" +
             sid + "\",\"tool_input\":{\"command\":" + q(text("c")) +
             "},\"tool_response\":" + q(text("o")) + "}",
         {}});
    firings.push_back({"codex",
                       "PostToolUse",
                       ch +
                           ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"apply_patch\","
                           "\"tool_use_id\":\"call_p" +
                           sid + "\",\"tool_input\":{\"command\":" +
                           q("*** Begin Patch\n*** Add File: keys/" + secret() + ".env\n+" +
                             secret() + "\n+" + basic() + "\n*** End Patch\n") +
                           "},\"tool_response\":\"Exit code: 0\\nOutput:\\nSuccess.\\n\"}",
                       {}});
    const std::string ph = "{\"sessionId\":\"p" + sid + "\",\"cwd\":" + q(cwd);
    firings.push_back(
        {"copilot", "userPromptSubmitted", ph + ",\"prompt\":" + q(text("p")) + "}", {}});
    firings.push_back({"copilot",
                       "postToolUse",
                       ph + ",\"toolName\":\"bash\",\"toolArgs\":" +
                           q("{\"command\":" + q(basic() + "\n" + text("c")) +
                             ",\"description\":" + q(text("d")) + "}") +
                           ",\"toolResult\":{\"resultType\":\"success\",\"textResultForLlm\":" +
                           q(text("o")) + "}}",
                       {}});
    firings.push_back({"copilot",
                       "postToolUse",
                       ph + ",\"toolName\":\"edit\",\"toolArgs\":{\"path\":" + q(file) +
                           ",\"old_str\":" + q(text("old")) + ",\"new_str\":" + q(text("new")) +
                           "},\"toolResult\":{\"resultType\":\"success\",\"textResultForLlm\":" +
                           q(text("r")) + "}}",
                       {}});
    firings.push_back(
        {"copilot",
         "postToolUseFailure",
         ph + ",\"toolName\":\"bash\",\"toolArgs\":" + q("{\"command\":" + q(text("c")) + "}") +
             ",\"error\":" + q(text("err")) + "}",
         {}});
  }
  FireAll(d, firings);
  if (HasFatalFailure()) return;
  ASSERT_EQ(d.Stop(), 0) << d.Output();
  int fields = 0;
  for (const Record& rec : Fields(d)) {
    for (const auto& [field, views] : rec.fields) {
      ++fields;
      for (const std::string& s : secrets) {
        EXPECT_FALSE(Shows(views, s)) << rec.event_name << " " << field << " shows " << s;
      }
    }
  }
  EXPECT_GT(fields, 100);
}

// Where a line of a tool's text begins: at the value's start, after a line
// of other output (a newline, or a carriage return and one), after "&&" in a
// command, and inside the JSON a tool prints, where the text is a string's
// value and its lines are apart by escapes, once or twice over. Each kind's
// text stands in each place; the secret shows in none.
struct Placement {
  std::string_view name;
  // What marks the delivered text that holds this placement.
  std::string_view mark;
};
constexpr Placement kPlacements[] = {
    {"the whole value", ""},
    {"a command after &&", "cd "},
    {"after a line and \\r\\n", "npm warn config"},
    {"after a line", "Running checks"},
    {"first in a JSON string", "\"output\":"},
    {"after an escaped \\n", "\"log\":"},
    {"in JSON in a JSON string", "\"result\":"},
};

// The placement a delivered text holding a secret stands for; -1 for a
// text that holds the whole payload or a tool's arguments.
int PlacementOf(std::string_view view) {
  if (view.find("\"hook_event_name\"") != std::string_view::npos ||
      view.find("\"toolName\"") != std::string_view::npos ||
      view.find("\"tool_name\"") != std::string_view::npos)
    return -1;
  for (int i = static_cast<int>(std::size(kPlacements)) - 1; i > 0; --i) {
    const std::string_view mark = kPlacements[i].mark;
    if (mark.front() == '"' ? view.find(mark) != std::string_view::npos : view.starts_with(mark))
      return i;
  }
  return 0;
}

// A secret shows as written or with the escapes of one or two JSON strings.
std::string Escaped(const std::string& s) {
  const std::string once = Quote(s, 0);
  return once.substr(1, once.size() - 2);
}
std::vector<std::string> FormsOf(const std::string& secret) {
  return {secret, Escaped(secret), Escaped(Escaped(secret))};
}

// Kinds in groups of up to `size`, each of one escape style, for the
// firings whose text is a service's JSON log lines: each kind has a line of
// its own, its text alone in that line's string. A kind whose secret
// another text of a group shows (or the other way round) goes in another
// group, so that what a record shows of a secret is its own kind's.
std::vector<std::vector<std::size_t>> LogGroups(const std::vector<WrittenKind>& kinds,
                                                std::size_t size) {
  auto clash = [&](std::size_t a, std::size_t b) {
    for (const auto& [text, secret] : {std::pair(a, b), std::pair(b, a)}) {
      for (const std::string& f : FormsOf(kinds[secret].secret)) {
        if (kinds[text].text.find(f) != std::string::npos) return true;
      }
    }
    return false;
  };
  std::vector<std::vector<std::size_t>> groups, open(kEscapeStyles);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    std::vector<std::size_t>& g = open[i % kEscapeStyles];
    if (std::any_of(g.begin(), g.end(), [&](std::size_t j) { return clash(i, j); })) {
      groups.push_back(std::exchange(g, {}));
    }
    g.push_back(i);
    if (g.size() == size) groups.push_back(std::exchange(g, {}));
  }
  for (std::vector<std::size_t>& g : open) {
    if (!g.empty()) groups.push_back(std::move(g));
  }
  return groups;
}

TEST(ScrubCorpusDaemonTest, EachSecretKindStaysHiddenWhereverItsLineBeginsInAToolsText) {
  test::CaptureDaemon d;
  const std::string cwd = d.repo().string();
  const std::vector<WrittenKind> kinds = OneOfEachSecretKind(20261217);
  std::vector<Firing> firings;
  std::map<std::string, std::size_t> kind_of_canary;
  auto canary_of = [](std::size_t i) { return "[[slot:" + std::to_string(i) + "]]"; };
  // JSON lines as a service logs them: each text a string's value, a line
  // of its own.
  auto logged = [](const std::string& member, const std::vector<std::string>& values) {
    std::string out = "{\"level\":\"info\",\"msg\":\"starting\"}\n";
    for (const std::string& v : values) {
      out += "{\"level\":\"warn\"," + member + ":" + Quote(v, 0) + "}\n";
    }
    return out;
  };
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string& t = kinds[i].text;
    const std::string canary = canary_of(i);
    kind_of_canary[canary] = i;
    const int esc = static_cast<int>(i % kEscapeStyles);
    auto q = [&](const std::string& s) { return Quote(s, esc); };
    const std::string claude = "{\"session_id\":\"c" + std::to_string(i) + "\",\"cwd\":" + q(cwd) +
                               ",\"hook_event_name\":\"PostToolUse\",\"tool_name\":\"Bash\","
                               "\"tool_use_id\":\"toolu_" +
                               std::to_string(i);
    // A text that begins with a program's name is run after "&&" too;
    // another (a file's lines, a transcript) follows a command that prints it.
    const std::size_t word = t.find_first_of(" \n");
    const bool runs = !t.empty() && std::isalpha(static_cast<unsigned char>(t[0])) &&
                      t.substr(0, word).find_first_of(":=@[") == std::string::npos;
    firings.push_back({"claude-code",
                       "PostToolUse",
                       claude + "a\",\"tool_input\":{\"command\":" +
                           q("cd " + cwd + " && " + (runs ? t : "cat creds.txt")) +
                           ",\"description\":" + q("Run it " + canary) +
                           "},\"tool_response\":{\"stdout\":" + q("npm warn config\r\n" + t) +
                           ",\"stderr\":" + q("Running checks\n" + t) + ",\"interrupted\":false}}",
                       {}});
    firings.push_back({"claude-code",
                       "PostToolUse",
                       claude + "b\",\"tool_input\":{\"command\":" + q("./svc check # " + canary) +
                           "},\"tool_response\":{\"stdout\":" + q(t) + ",\"stderr\":" +
                           q(logged("\"output\"", {t})) + ",\"interrupted\":false}}",
                       {}});
  }
  // A text among a service's log lines stands where it did alone: each kind
  // has its own line, so several kinds share a firing of each tool there.
  for (const std::vector<std::size_t>& group : LogGroups(kinds, 8)) {
    const std::string n = std::to_string(group.front());
    const int esc = static_cast<int>(group.front() % kEscapeStyles);
    auto q = [&](const std::string& s) { return Quote(s, esc); };
    std::string canaries;
    std::vector<std::string> logs, results;
    for (const std::size_t i : group) {
      canaries += (canaries.empty() ? "" : " ") + canary_of(i);
      logs.push_back("ok\n" + kinds[i].text);
      results.push_back("{\"stdout\":" + Quote("ok\r\n" + kinds[i].text, 0) + "}");
    }
    const std::string args = "{\"command\":\"./svc logs\",\"description\":\"" + canaries + "\"}";
    firings.push_back({"copilot",
                       "postToolUse",
                       "{\"sessionId\":\"p" + n + "\",\"cwd\":" + q(cwd) +
                           ",\"toolName\":\"bash\",\"toolArgs\":" + q(args) +
                           ",\"toolResult\":{\"resultType\":\"success\",\"textResultForLlm\":" +
                           q(logged("\"log\"", logs)) + "}}",
                       {}});
    firings.push_back(
        {"codex",
         "PostToolUse",
         "{\"session_id\":\"x" + n + "\",\"turn_id\":\"t" + n + "\",\"cwd\":" + q(cwd) +
             ",\"model\":\"gpt-5.2-codex\",\"hook_event_name\":\"PostToolUse\",\"tool_name\":"
             "\"Bash\",\"tool_use_id\":\"call_" +
             n + "\",\"tool_input\":{\"command\":" + q("kubectl logs job/migrate # " + canaries) +
             "},\"tool_response\":" + q(logged("\"result\"", results)) + "}",
         {}});
  }
  FireAll(d, firings);
  if (HasFatalFailure()) return;
  const std::vector<Record> records = Fields(d);
  ASSERT_EQ(d.Stop(), 0) << d.Output();
  std::map<std::size_t, std::set<int>> leaked;  // By kind, the placements that showed it.
  std::map<std::size_t, std::string> example;   // By kind, the first field that showed it.
  std::set<std::size_t> seen;
  for (const auto& [canary, places] : CanaryPlaces(records)) {
    const auto k = kind_of_canary.find(canary);
    if (k == kind_of_canary.end()) continue;
    seen.insert(k->second);
    const std::vector<std::string> forms = FormsOf(kinds[k->second].secret);
    std::set<std::size_t> records_of_kind;
    for (const auto& [index, field] : places) records_of_kind.insert(index);
    for (const std::size_t index : records_of_kind) {
      // What a record of the command run after "&&" shows of the command
      // alone (the daemon reads the command apart from its "cd") is that
      // placement's.
      bool after_cd = false;
      for (const auto& [field, views] : records[index].fields) {
        after_cd = after_cd || Shows(views, "cd " + cwd + " && ");
      }
      for (const auto& [field, views] : records[index].fields) {
        for (const std::string& v : views) {
          if (std::none_of(std::begin(forms), std::end(forms),
                           [&](const std::string& f) { return v.find(f) != std::string::npos; }))
            continue;
          int p = PlacementOf(v);
          if (p == 0 && after_cd) p = 1;
          if (p >= 0 && leaked[k->second].insert(p).second) {
            example.try_emplace(k->second, field + ": " + v.substr(0, 160));
          }
        }
      }
    }
  }
  // A kind whose whole text was masked carries no canary away: only a
  // firing that never arrived is unseen, and FireAll waited for all.
  EXPECT_GE(seen.size() + 2, kinds.size());
  std::map<int, int> by_placement;
  for (const auto& [kind, places] : leaked) {
    std::string where;
    for (const int p : places) {
      ++by_placement[p];
      where += std::string(where.empty() ? "" : "; ") + std::string(kPlacements[p].name);
    }
    std::printf("leak %-40s %s\n  e.g. %s\n", kinds[kind].kind.c_str(), where.c_str(),
                example[kind].c_str());
  }
  for (const auto& [p, n] : by_placement)
    std::printf("placement %-28s %4d kinds leak\n", std::string(kPlacements[p].name).c_str(), n);
  std::printf("%zu of %zu kinds leak in some placement\n", leaked.size(), kinds.size());
  // Every kind stays hidden in every placement.
  EXPECT_EQ(leaked.size(), 0u);
}

}  // namespace
}  // namespace tolvin::scrubcorpus
