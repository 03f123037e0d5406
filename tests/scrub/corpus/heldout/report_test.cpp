// Both halves of the scrub corpus judged end to end, side by side: the tuned
// half (tests/scrub/corpus/corpus.cpp, which the detectors are grown on) and
// the held-out half (heldout.cpp, kinds written from the formats' own
// documentation, which no detector may be tuned on). Each prints its secret
// recall, claimed personal data masked, developer tokens masked and every
// kind that leaked.
//
// The held-out figures are a measurement, not a target this test holds: it
// fails only when the harness breaks (a firing refused, records missing, a
// kind that reached no field of a tool) or when a figure falls behind the
// floor recorded in floors.txt, so a change that makes any half worse is
// caught. After a change that improves the figures, record the new floors:
//
//   build/tests/scrub/corpus/heldout/scrub_corpus_report_test --write-floors
//
// and commit floors.txt with the change. Full per-kind and per-field tables:
// pass --tables or set TOLVIN_SCRUB_REPORT=tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/scrub/corpus/corpus.h"
#include "tests/scrub/corpus/heldout/heldout.h"
#include "tests/scrub/corpus/heldout/report.h"

namespace tolvin::scrubreport {
namespace {

bool g_write_floors = false;
bool g_tables = false;

constexpr const char* kFloors = TOLVIN_SOURCE_DIR "/tests/scrub/corpus/heldout/floors.txt";
// How far a figure may drift between runs of the same seeds (a record that
// fails closed on a loaded machine leaves the count) before it counts as
// fallen behind its floor.
constexpr double kSlack = 0.001;

std::map<std::string, double> ReadFloors(std::string* error) {
  std::map<std::string, double> out;
  std::ifstream in(kFloors);
  if (!in) {
    *error = std::string("cannot read ") + kFloors + "; record it with --write-floors";
    return out;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    double value = 0;
    if (fields >> key >> value) out[key] = value;
  }
  return out;
}

void WriteFloors(const std::map<std::string, double>& figures) {
  std::ofstream out(kFloors, std::ios::trunc);
  out << "# Floors of the scrub corpus report (scrub_corpus_report_test): each half's figures as\n"
         "# last recorded. secret_recall and personal_masked may not fall below their floor,\n"
         "# dev_masked (the share of ordinary developer tokens masked) may not rise above it.\n"
         "# Record again after a change that improves them:\n"
         "#   build/tests/scrub/corpus/heldout/scrub_corpus_report_test --write-floors\n";
  for (const auto& [key, value] : figures) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", value);
    out << key << " " << buf << "\n";
  }
}

TEST(ScrubCorpusReportTest, BothHalvesAreJudgedAndNoFigureFallsBehindItsFloor) {
  const bool tables = g_tables || [] {
    const char* e = std::getenv("TOLVIN_SCRUB_REPORT");
    return e != nullptr && std::string_view(e) == "tables";
  }();
  // The tuned half plants whole URLs and tokens with their ids, and its own
  // test counts a value shown whole; the held-out half plants only the secret
  // part, and counts any part of it shown. The halves run side by side, each
  // on its own daemon.
  std::string tuned_error, held_error;
  auto tuned_run = std::async(std::launch::async, [&] {
    return JudgeHalf(
        "tuned", false,
        [](const std::string& cwd) {
          scrubcorpus::Options o;
          o.seed = 20261216;  // The tuned corpus test's own seed.
          // Its own test's coverage (every kind in every place of every
          // tool) in half the firings.
          o.slots_per_place = 15;
          o.secrets_per_slot = 8;
          o.cwd = cwd;
          return scrubcorpus::Generate(o);
        },
        &tuned_error);
  });
  const Figures held = JudgeHalf(
      "heldout", true,
      [](const std::string& cwd) {
        scrubheldout::Options o;
        o.seed = 4206011;
        o.cwd = cwd;
        return scrubheldout::Generate(o);
      },
      &held_error);
  const Figures tuned = tuned_run.get();
  ASSERT_EQ(tuned_error, "");
  ASSERT_EQ(held_error, "");
  std::string error;
  std::printf("%s%s", Describe(tuned, tables).c_str(), Describe(held, tables).c_str());

  // The harness itself: every firing judged, every held-out kind in a field
  // of every tool, enough ordinary text to measure.
  for (const Figures* f : {&tuned, &held}) {
    EXPECT_LE(f->unseen_slots, 2 * f->failed_closed) << f->half;
    EXPECT_GT(f->dev.n, 10000) << f->half;
    EXPECT_GT(f->secrets.n, 1000) << f->half;
  }
  for (const std::string& k : scrubcorpus::SecretKinds()) {
    EXPECT_EQ(tuned.kind_tools.count(k) ? tuned.kind_tools.at(k).size() : 0u, 3u) << k;
  }
  for (const std::string& k : scrubheldout::SecretKinds()) {
    EXPECT_EQ(held.kind_tools.count(k) ? held.kind_tools.at(k).size() : 0u,
              scrubheldout::Tools().size())
        << k;
  }
  for (const std::string& k : scrubheldout::PersonalKinds()) {
    EXPECT_EQ(held.kind_tools.count(k) ? held.kind_tools.at(k).size() : 0u,
              scrubheldout::Tools().size())
        << k;
  }
  EXPECT_EQ(held.dev_kinds.size(), scrubheldout::DevKinds().size());

  std::map<std::string, double> figures = Headline(tuned);
  figures.merge(Headline(held));
  if (g_write_floors) {
    WriteFloors(figures);
    std::printf("floors written to %s\n", kFloors);
    return;
  }
  const std::map<std::string, double> floors = ReadFloors(&error);
  ASSERT_EQ(error, "");
  for (const auto& [key, value] : figures) {
    auto it = floors.find(key);
    ASSERT_NE(it, floors.end()) << key << " has no floor in " << kFloors;
    if (key.ends_with(".dev_masked")) {
      EXPECT_LE(value, it->second + kSlack) << key << " rose above its floor";
    } else {
      EXPECT_GE(value, it->second - kSlack) << key << " fell below its floor";
    }
  }
}

}  // namespace
}  // namespace tolvin::scrubreport

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--write-floors") tolvin::scrubreport::g_write_floors = true;
    if (a == "--tables") tolvin::scrubreport::g_tables = true;
  }
  return RUN_ALL_TESTS();
}
