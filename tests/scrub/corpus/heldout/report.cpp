/*
 * Measures how well a running capture daemon masks planted values. JudgeHalf has a generator make
 * firings for the daemon's repository, sends them as hooks, waits for the records, then finds each
 * slot by its canary and checks which planted values and developer tokens still show in the fields
 * where it arrived. The counts gather in a Figures, which Describe turns into text and Headline
 * into a few named numbers. A failure is reported through the caller's error string, so the
 * figures mean little until that string is known to be empty.
 */
#include "tests/scrub/corpus/heldout/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "json/json.h"
#include "testing/capture_daemon.h"
#include "tests/scrub/corpus/fields.h"

namespace tolvin::scrubreport {
namespace {

using namespace std::chrono_literals;
using scrubcorpus::FieldViews;
using scrubcorpus::Firing;
using scrubcorpus::Views;

struct Record {
  std::string tool;
  FieldViews fields;
};

// Records from which no fields can be read are left out, so an index into the result need not
// match one into `delivered`.
std::vector<Record> Collect(const std::vector<test::DeliveredRecord>& delivered) {
  std::vector<Record> out;
  for (const test::DeliveredRecord& d : delivered) {
    if (std::optional<FieldViews> fields = scrubcorpus::FieldsOf(d.json)) {
      out.push_back({d.tool(), std::move(*fields)});
    }
  }
  return out;
}

// Whether the field shows `value` whole or a run of kLeakRun of its
// characters (windows of kLeakRun - 3 characters every 4 find every such
// run), leaving out runs inside its first `fixed` characters: the prefix
// every value of its kind carries (`https://hooks.slack.com/services/T`),
// which a detector may leave standing.
bool Leaks(const Views& views, std::string_view value, std::size_t fixed) {
  // A run of kLeakRun characters has four possible starts for a window three shorter, and one of
  // these four is a multiple of 4. Changing the step or the 3 alone would let some runs slip
  // between windows.
  constexpr std::size_t kWindow = kLeakRun - 3;
  if (scrubcorpus::Shows(views, value)) return true;
  // A value no longer than one window counts only when shown whole; this also keeps the
  // subtraction below from wrapping around.
  if (value.size() <= kWindow) return false;
  for (std::size_t at = 0;; at += 4) {
    // The last window is pulled back to end with the value. With a window of 9 and a value of 20
    // characters the starts are 0, 4, 8 and 11.
    const std::size_t start = std::min(at, value.size() - kWindow);
    // A window lying wholly in the fixed prefix proves nothing and is skipped. With a prefix of 10
    // and a window of 9, start 0 ends at 9 and is passed over, while start 4 ends at 13 and is
    // looked up.
    if (start + kWindow > fixed && scrubcorpus::Shows(views, value.substr(start, kWindow)))
      return true;
    if (start == value.size() - kWindow) return false;
  }
}

// For each planted value, the length of the prefix it shares with another
// value of its kind: what the kind's format fixes rather than what is secret.
std::map<std::pair<std::string, std::string>, std::size_t> FixedPrefixes(
    const std::vector<Firing>& firings) {
  // The set drops repeated values, which would otherwise share their full length with themselves
  // and hide partial leaks, and it sorts them for the neighbour comparison below.
  std::map<std::string, std::set<std::string>> by_kind;
  for (const Firing& f : firings) {
    for (const scrubcorpus::Slot& s : f.slots) {
      for (const auto* list : {&s.secrets, &s.personal}) {
        for (const scrubcorpus::Planted& p : *list) by_kind[p.kind].insert(p.value);
      }
    }
  }
  std::map<std::pair<std::string, std::string>, std::size_t> out;
  auto common = [](const std::string& a, const std::string& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
  };
  for (const auto& [kind, values] : by_kind) {
    const std::vector<std::string> v(values.begin(), values.end());
    // In sorted order the longest prefix shared with any other value is shared with a direct
    // neighbour, so two comparisons are enough. For ab1, ab2 and b the lengths are 2, 2 and 0. A
    // kind with a single value gets 0, so all its windows count.
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::size_t n = 0;
      if (i > 0) n = std::max(n, common(v[i], v[i - 1]));
      if (i + 1 < v.size()) n = std::max(n, common(v[i], v[i + 1]));
      out[{kind, v[i]}] = n;
    }
  }
  return out;
}

// Every firing makes at least one record; waits until the spool is empty and
// as many records as firings arrived.
bool FireAll(const test::CaptureDaemon& d, const std::vector<Firing>& firings, std::string* error) {
  // A few hooks at once, as several sessions fire them; each blocks on its
  // own process most of its time.
  std::atomic<std::size_t> next{0};
  // Guards `*error`, which the workers share. It must be empty on entry, since after the join its
  // being non-empty is what marks a failure.
  std::mutex mu;
  auto work = [&] {
    for (std::size_t i = next++; i < firings.size(); i = next++) {
      const Firing& f = firings[i];
      test::RunResult r;
      // Only a dropped event is tried again, up to ten times; any other outcome leaves the loop at
      // once and is judged by the check below.
      for (int attempt = 0; attempt < 10; ++attempt) {
        r = d.Fire(f.tool, f.event, f.payload);
        if (r.err.find("dropped event") == std::string::npos) break;
      }
      if (r.exit_code != 0 || r.err.find("dropped event") != std::string::npos) {
        std::lock_guard<std::mutex> lock(mu);
        *error =
            fmt::format("hook refused {} {}: exit {}: {}", f.tool, f.event, r.exit_code, r.err);
        // Moves the shared index past the end so that the other workers stop after the firing they
        // have in hand.
        next = firings.size();
      }
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) workers.emplace_back(work);
  for (std::thread& t : workers) t.join();
  if (!error->empty()) return false;
  if (!d.WaitForSpoolDrained(240000ms)) {
    *error = "the spool did not drain\n" + d.Output();
    return false;
  }
  // One firing may yield several records, so this waits for at least as many records as firings,
  // not for an exact match.
  if (!d.WaitForRecords(
          [&](const std::vector<test::DeliveredRecord>& rs) { return rs.size() >= firings.size(); },
          240000ms)) {
    *error =
        fmt::format("{} of {} firings arrived\n{}", d.Records().size(), firings.size(), d.Output());
    return false;
  }
  return true;
}

// Multiplying by 100.0 first keeps the division in floating point: 1 of 8 gives 12.50 %. An empty
// count gives 0.00 %.
std::string Pct(const Count& c) {
  return fmt::format("{:.2f} %", c.n == 0 ? 0.0 : 100.0 * c.bad / c.n);
}

}  // namespace

// The share of judged secrets that did not leak; with none judged it is 1, as nothing leaked.
double Figures::SecretRecall() const {
  return secrets.n == 0 ? 1.0 : 1.0 - static_cast<double>(secrets.bad) / secrets.n;
}
double Figures::PersonalMasked() const {
  return personal.n == 0 ? 1.0 : 1.0 - static_cast<double>(personal.bad) / personal.n;
}
// Here lower is better, unlike the two figures above: `bad` counts tokens that failed to arrive
// whole, and with no tokens the result is 0.
double Figures::DevMasked() const {
  return dev.n == 0 ? 0.0 : static_cast<double>(dev.bad) / dev.n;
}
// Counts the kinds without a single leak; each comparison adds 0 or 1.
int Figures::SecretKindsWhole() const {
  int n = 0;
  for (const auto& [kind, c] : secret_kinds) n += c.bad == 0;
  return n;
}

// With `runs` set, a long enough part of a value counts as a leak; otherwise only the whole value
// does. If firing fails, the figures come back with only the first few members filled in.
Figures JudgeHalf(const std::string& half, bool runs,
                  const std::function<std::vector<Firing>(const std::string& cwd)>& make,
                  std::string* error) {
  Figures f;
  f.half = half;
  f.runs = runs;
  // The daemon must exist before the firings, because they are made for its repository path.
  test::CaptureDaemon d;
  const std::vector<Firing> firings = make(d.repo().string());
  f.firings = firings.size();
  const auto start = std::chrono::steady_clock::now();
  if (!FireAll(d, firings, error)) return f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::vector<test::DeliveredRecord> delivered = d.Records();
  f.records = delivered.size();
  for (const test::DeliveredRecord& r : delivered) {
    f.failed_closed += r.json.find("DEGRADATION_REDACTION_") != std::string::npos;
  }
  // The canary places index into this list, not into `delivered`, which may be longer.
  const std::vector<Record> records = Collect(delivered);
  const auto fixed = FixedPrefixes(firings);
  // Where each canary arrived: (record, field).
  const auto at = scrubcorpus::CanaryPlaces(records);
  for (const Firing& firing : firings) {
    for (const scrubcorpus::Slot& s : firing.slots) {
      ++f.slots;
      auto it = at.find(s.canary);
      if (it == at.end()) {
        // A slot whose canary never arrived is counted here and not judged, so it neither raises
        // nor lowers the recall.
        ++f.unseen_slots;
        continue;
      }
      // Values are judged once per place where the canary shows up: a secret whose slot arrives in
      // two fields adds 2 to the planted total.
      for (const auto& [index, field] : it->second) {
        const Views& views = records[index].fields.at(field);
        const std::string key = firing.tool + " " + field;
        Count& fc = f.fields[key];
        auto judge = [&](const std::vector<scrubcorpus::Planted>& list, Count& total,
                         std::map<std::string, Count>& kinds, const char* tag) {
          for (const scrubcorpus::Planted& p : list) {
            // A secret as a file's name is a kind of its own.
            const std::string kind = s.where == "path" ? "path:" + p.kind : p.kind;
            ++total.n;
            ++kinds[kind].n;
            ++fc.n;
            ++f.kind_tools[kind][firing.tool];
            const bool whole = scrubcorpus::Shows(views, p.value);
            // Comparing addresses tells the secrets pass from the personal one. Whole showings are
            // counted whatever `runs` says, so the report can set them beside partial leaks.
            if (&total == &f.secrets) f.secrets_whole.bad += whole;
            if (&total == &f.secrets) ++f.secrets_whole.n;
            // The prefix is looked up under the plain kind, without "path:", as FixedPrefixes
            // stored it. The lookup cannot miss, since the table was built from these same
            // firings.
            if (runs ? Leaks(views, p.value, fixed.at({p.kind, p.value})) : whole) {
              ++total.bad;
              ++kinds[kind].bad;
              ++fc.bad;
              // Keeps the first example of each kind; the tag separates secret, personal and
              // developer kinds that share a name.
              f.example.try_emplace(std::string(tag) + kind,
                                    key + " (" + s.where + "): " + p.value);
            }
          }
        };
        judge(s.secrets, f.secrets, f.secret_kinds, "secret:");
        judge(s.personal, f.personal, f.personal_kinds, "pii:");
        for (const scrubcorpus::DevToken& t : s.dev) {
          ++f.dev.n;
          Count& k = f.dev_kinds[t.kind];
          ++k.n;
          // The test is the reverse of the one for secrets: a token that no longer shows whole is
          // the bad case.
          if (!scrubcorpus::Shows(views, t.token)) {
            ++f.dev.bad;
            ++k.bad;
            f.example.try_emplace("dev:" + t.kind, key + ": " + t.token);
          }
        }
      }
    }
  }
  // The figures are already complete here, so a bad stop sets the error but still returns them.
  if (d.Stop() != 0) *error = "the daemon did not stop cleanly\n" + d.Output();
  return f;
}

std::string Describe(const Figures& f, bool tables) {
  std::string out = fmt::format(
      "== {} half: {} firings, {} records ({} failed closed), {} slots ({} never seen), {:.0f} s\n"
      "   secret recall {:.4f} ({} planted, {} leaked{}; {} of {} kinds fully masked)\n"
      "   claimed personal data masked {:.2f} % ({} planted, {} leaked)\n"
      "   developer tokens masked {:.3f} % ({} of {})\n",
      f.half, f.firings, f.records, f.failed_closed, f.slots, f.unseen_slots, f.seconds,
      f.SecretRecall(), f.secrets.n, f.secrets.bad,
      f.runs ? fmt::format(" whole or in part; shown whole: {}", f.secrets_whole.bad)
             : std::string(" whole"),
      f.SecretKindsWhole(), f.secret_kinds.size(), 100.0 * f.PersonalMasked(), f.personal.n,
      f.personal.bad, 100.0 * f.DevMasked(), f.dev.bad, f.dev.n);
  auto kinds = [&](const std::map<std::string, Count>& m, const char* tag, const char* title,
                   std::size_t limit) {
    std::vector<std::pair<std::string, Count>> v(m.begin(), m.end());
    // Worst rate first; the stable sort leaves ties in the map's name order, and the floor of 1
    // avoids dividing by zero.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
      return static_cast<double>(a.second.bad) / std::max(1L, a.second.n) >
             static_cast<double>(b.second.bad) / std::max(1L, b.second.n);
    });
    std::string s;
    std::size_t shown = 0;
    for (const auto& [kind, c] : v) {
      if (c.bad == 0 && !tables) continue;
      // Only leaking kinds reach this count unless tables are asked for. With 15 of them and a
      // limit of 12, twelve rows are printed and the line below says 3 more.
      if (++shown > limit && !tables) {
        s += fmt::format("     ... {} more (TOLVIN_SCRUB_REPORT=tables lists all)\n",
                         std::count_if(v.begin(), v.end(), [](const auto& e) {
                           return e.second.bad > 0;
                         }) - limit);
        break;
      }
      auto ex = f.example.find(std::string(tag) + kind);
      s += fmt::format("     {:<40} {:>5}/{:<5} {:>8}{}\n", kind, c.bad, c.n, Pct(c),
                       ex == f.example.end() ? "" : "  e.g. " + ex->second.substr(0, 160));
    }
    if (!s.empty()) out += fmt::format("   {}:\n{}", title, s);
  };
  kinds(f.secret_kinds, "secret:", "secret kinds leaked (leaked/planted)", 1000);
  kinds(f.personal_kinds, "pii:", "personal kinds leaked (leaked/planted)", 1000);
  kinds(f.dev_kinds, "dev:", "developer kinds masked, worst first (masked/tokens)", 12);
  if (tables) {
    out += "   by field (planted secrets and personal values, leaked):\n";
    for (const auto& [field, c] : f.fields)
      out += fmt::format("     {:<70} {:>6}/{:<6}\n", field, c.bad, c.n);
  }
  return out;
}

std::map<std::string, double> Headline(const Figures& f) {
  // The half's name starts each key, so the results of differently named halves can share one map.
  // Values are fractions, not percentages.
  return {{f.half + ".secret_recall", f.SecretRecall()},
          {f.half + ".personal_masked", f.PersonalMasked()},
          {f.half + ".dev_masked", f.DevMasked()}};
}

}  // namespace tolvin::scrubreport
