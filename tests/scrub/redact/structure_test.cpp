// The structure detectors read through their tables: every entry's examples
// that carry a secret lose it to the daemon's scrubber, and every example
// that must arrive whole gives the detector nothing at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <string>
#include <vector>

#include "base/strings.h"
#include "scrub/redact/structure.h"
#include "scrub/redact/triggers.h"
#include "tests/scrub/redact/scrub_cases.h"

namespace tolvin::redact {
namespace {

std::string Scrubbed(std::string_view field, std::string_view text) {
  static const std::shared_ptr<const Scrubber> s = test::DaemonScrubber();
  Event ev(*s);
  return ev.ScrubField(field, text);
}

void ExpectExamples(const Detector& d, std::string_view entry,
                    const std::vector<StructureExample>& examples, std::string_view field) {
  bool positive = false, negative = false;
  for (const StructureExample& ex : examples) {
    SCOPED_TRACE(std::string(entry) + ": " + std::string(ex.text));
    if (!ex.secret.empty()) {
      positive = true;
      const std::string out = Scrubbed(field, ex.text);
      EXPECT_EQ(out.find(ex.secret), std::string::npos) << out;
      // The detector itself finds it, not only some other rule.
      bool covered = false;
      const std::size_t at = std::string_view(ex.text).find(ex.secret);
      ASSERT_NE(at, std::string_view::npos);
      for (const Match& m : d.Find(ex.text)) {
        if (m.start <= static_cast<std::int64_t>(at) &&
            m.end >= static_cast<std::int64_t>(at + ex.secret.size())) {
          covered = true;
        }
      }
      EXPECT_TRUE(covered);
    } else {
      negative = true;
      const std::vector<Match> found = d.Find(ex.text);
      for (const Match& m : found) {
        ADD_FAILURE() << "found "
                      << std::string_view(ex.text).substr(
                             static_cast<std::size_t>(m.start),
                             static_cast<std::size_t>(m.end - m.start));
      }
    }
  }
  EXPECT_TRUE(positive) << entry << " has no example to find";
  EXPECT_TRUE(negative) << entry << " has no example to leave whole";
}

// What an index's own walk of a text finds: every word at every position
// where a word of the text begins, ASCII letters folded, by position.
std::vector<std::pair<int, std::size_t>> WalkedAlone(
    const std::vector<std::pair<std::string_view, int>>& words, std::string_view text) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  std::vector<std::pair<int, std::size_t>> out;
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    if (i > 0 && lower(text[i]) && lower(text[i - 1])) continue;
    std::vector<int> here;
    for (const auto& [w, id] : words) {
      if (w.size() <= text.size() - i && EqualFoldAscii(text.substr(i, w.size()), w)) {
        here.push_back(id);
      }
    }
    std::sort(here.begin(), here.end());
    for (int id : here) out.emplace_back(id, i);
  }
  return out;
}

std::vector<std::pair<int, std::size_t>> Scanned(const TriggerIndex& index, std::string_view text) {
  std::vector<std::pair<int, std::size_t>> out;
  index.Scan(text, [&](int id, std::size_t pos) { out.emplace_back(id, pos); });
  // Ids at one position come in the index's order, not the table's.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  return out;
}

// The walk over a text is shared by every index and remembered for the
// next index that scans the same bytes: a text of the same length with
// other bytes, and a text walked before an index's words were added, must
// each be walked again.
TEST(TriggerIndexTest, EveryIndexFindsWhatAWalkOfItsOwnFinds) {
  const std::vector<std::pair<std::string_view, int>> first_words = {
      {"docker", 1}, {"Passwort", 2}, {"pass", 3}, {":5432:", 4}, {"mot de passe", 5}};
  TriggerIndex first;
  for (const auto& [w, id] : first_words) first.Add(w, id);
  const std::string a =
      "run DOCKER login; das Passwort ist x; myPassword=1 db:5432:app mot de passe "
      "compassion dockerfile";
  // As long as `a`, the words elsewhere.
  std::string b = "pass" + std::string(a.size() - 14, '.') + " Docker ";
  b.resize(a.size(), ' ');
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(Scanned(first, a), WalkedAlone(first_words, a));
  EXPECT_EQ(Scanned(first, b), WalkedAlone(first_words, b));
  EXPECT_EQ(Scanned(first, a), WalkedAlone(first_words, a));

  // Words no other index of the process holds, added after `c` was walked.
  const std::string c = a + " Qzxjvk and vwqzkj login";
  EXPECT_EQ(Scanned(first, c), WalkedAlone(first_words, c));
  const std::vector<std::pair<std::string_view, int>> later_words = {{"qzxjvk", 7},
                                                                     {"vwqzkj lo", 8}};
  TriggerIndex later;
  for (const auto& [w, id] : later_words) later.Add(w, id);
  EXPECT_EQ(Scanned(later, c), WalkedAlone(later_words, c));
  EXPECT_EQ(Scanned(first, c), WalkedAlone(first_words, c));
  EXPECT_THAT(Scanned(later, c), ::testing::SizeIs(2));

  // Short texts and a text of blanks and newlines only.
  EXPECT_TRUE(Scanned(first, "").empty());
  EXPECT_TRUE(Scanned(first, "do").empty());
  EXPECT_TRUE(Scanned(first, std::string(100, ' ') + "\n\n").empty());
}

// The walk passes over a blank unless the byte after it, in either case,
// is the second byte of a word that begins with that blank; past a few such
// bytes every blank of that kind is kept. Each word is found wherever it
// stands: at the text's first and last bytes, at every place in a step of
// sixteen, after a carriage return, upper-cased, beside blanks that begin
// none of the words.
TEST(TriggerIndexTest, WordsThatBeginWithABlankAreFoundWhereverTheyStand) {
  const std::vector<std::pair<std::string_view, int>> first_words = {
      {" on >", 1}, {"\nkey:", 2}, {" oN", 3}, {"redis", 4}};
  TriggerIndex first;
  for (const auto& [w, id] : first_words) first.Add(w, id);
  const std::vector<std::string_view> pieces = {
      " on >", "\nkey:", " ON >",    "\nKEY: x",         "\r\nkey:", "  on >",
      " on",   " o",     "\n\nkey:", "acl setuser on >", " \n on >"};
  const auto check = [](const TriggerIndex& index,
                        const std::vector<std::pair<std::string_view, int>>& words,
                        std::string_view piece) {
    for (std::size_t before = 0; before <= 34; ++before) {
      for (const std::size_t after : {0, 1, 2, 3, 17}) {
        const std::string text = std::string(before, before % 3 == 0 ? ' ' : 'x') +
                                 std::string(piece) +
                                 std::string(after, after % 2 == 0 ? '\n' : ' ');
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(Scanned(index, text), WalkedAlone(words, text));
      }
    }
  };
  for (std::string_view piece : pieces) check(first, first_words, piece);
  EXPECT_THAT(Scanned(first, " on >"), ::testing::SizeIs(2));
  EXPECT_THAT(Scanned(first, "a\nKey:"), ::testing::SizeIs(1));
  EXPECT_TRUE(Scanned(first, "redacted \n\n \n an >").empty());

  // Words after a newline followed by more second bytes than the walk
  // tells apart: every newline is kept from then on, for both indexes.
  const std::vector<std::pair<std::string_view, int>> later_words = {
      {"\npass", 5}, {"\ntoken", 6}, {"\nuser=", 7}, {"\n  secret", 8}};
  TriggerIndex later;
  for (const auto& [w, id] : later_words) later.Add(w, id);
  for (std::string_view piece : pieces) check(first, first_words, piece);
  for (std::string_view piece : {"\npass", "x\nTOKEN\n", "\r\nuser=", "\n  secret \n\n"}) {
    check(later, later_words, piece);
    check(first, first_words, piece);
  }
}

// The indexes of a process share the walk's eight lanes: each passes over
// the starts of lanes not its own sixteen at a time and reads the others.
// More indexes than lanes, some with one word, some with many, over texts
// whose kept starts run past several steps of sixteen and end anywhere
// within one: each finds what a walk of its own finds.
TEST(TriggerIndexTest, IndexesThatShareALaneFindWhatTheirOwnWalkFinds) {
  const std::vector<std::vector<std::pair<std::string_view, int>>> tables = {
      {{"dot", 0}},
      {{"pin", 1}, {"passcode", 2}, {"key manually", 3}},
      {{"alpha", 4}, {"beta", 5}, {"gamma", 6}, {"delta", 7}, {"epsilon", 8}},
      {{"zeta", 9}},
      {{"theta", 10}, {"iota", 11}},
      {{"kappa", 12}, {"lambda", 13}, {"mu-x", 14}},
      {{"omicron", 15}},
      {{"sigma", 16}, {"tau", 17}},
      {{"upsilon", 18}, {"phi", 19}},
      {{"chi", 20}, {"psi", 21}, {"omega", 22}},
      {{"dotted", 23}, {"DOT ", 24}},
  };
  std::vector<std::unique_ptr<TriggerIndex>> indexes;
  for (const auto& table : tables) {
    indexes.push_back(std::make_unique<TriggerIndex>());
    for (const auto& [w, id] : table) indexes.back()->Add(w, id);
  }
  const std::string_view pieces[] = {"dot", "DOT ",  "alpha",       "Beta",   "gammaray", "zeta",
                                     "PIN", "iota",  "Kappa",       "mu-x",   "omicron",  "tau",
                                     "phi", "OMEGA", "chi",         "dotted", "x",        " ",
                                     "\n",  "7",     "keY manually"};
  std::uint64_t seed = 0xD1B54A32D192ED03ULL;
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int trial = 0; trial < 400; ++trial) {
    std::string text;
    const std::size_t parts = next() % 120;
    for (std::size_t k = 0; k < parts; ++k) text += pieces[next() % std::size(pieces)];
    SCOPED_TRACE(text);
    for (std::size_t t = 0; t < tables.size(); ++t) {
      ASSERT_EQ(Scanned(*indexes[t], text), WalkedAlone(tables[t], text)) << "index " << t;
    }
  }
}

// Where most bytes of a block begin a word (capitals, digits and signs, as
// in encoded data and identifiers) the walk reads the lanes of all sixteen
// positions at once, elsewhere start by start: each word is found at every
// offset against the blocks, at the text's last bytes, in blocks of each
// kind and in blocks where both kinds meet.
TEST(TriggerIndexTest, WordsAreFoundAmongDenseAndSparseStarts) {
  const std::vector<std::pair<std::string_view, int>> words = {
      {"akia", 1}, {"token", 2}, {"x9q", 3}, {"Q7Z", 4}, {"/+=", 5}};
  TriggerIndex index;
  for (const auto& [w, id] : words) index.Add(w, id);
  const std::string dense = "QZ7XK2P9WJ4M8RV3+/=AKB0Q7ZNX";
  const std::string sparse = "the parser keeps going and going ";
  for (const std::string& filler : {dense, sparse, dense + sparse, sparse + dense}) {
    for (std::string_view word : {"AKIA", "akia", "Token", "x9q", "q7z", "/+="}) {
      for (std::size_t at = 0; at <= 36; ++at) {
        std::string text = (filler + filler).substr(0, at);
        text += word;
        for (const std::size_t after : {0, 1, 2, 15, 16, 17, 33}) {
          const std::string whole = text + (filler + filler + filler).substr(0, after);
          SCOPED_TRACE(::testing::PrintToString(whole));
          ASSERT_EQ(Scanned(index, whole), WalkedAlone(words, whole));
        }
      }
    }
  }
}

// The walk takes the slots of sixteen positions at once: each start it keeps
// carries the slot of its own key, in texts of every length around the
// sixteen-byte steps, of letters of either case, signs and bytes past ASCII.
TEST(TriggerIndexTest, TheWalksSlotsAreThoseOfTheKeys) {
  // Every key of the text's bytes has a word, so that most starts are kept.
  TriggerIndex index;
  const std::string_view bytes = "abcxyzq_r-m.\xC3\xA9";
  for (const char a : bytes) {
    for (const char b : bytes) {
      for (const char c : bytes) index.Add(std::string{a, b, c}, 1);
    }
  }
  std::uint64_t seed = 0x853C49E6748FEA9BULL;
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const std::string_view alphabet = "abcxyzABCXYZq_r-m \n.\xC3\xA9\xFF@`[{";
  std::size_t starts = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    std::string text(next() % 80, ' ');
    for (char& c : text) c = alphabet[next() % alphabet.size()];
    const TriggerIndex::Starts found = TriggerIndex::WordStarts(text);
    for (std::size_t k = 0; k < found.count; ++k) {
      ASSERT_EQ(found.every[found.at[k]],
                TriggerIndex::Slot(TriggerIndex::KeyAt(text.data(), found.at[k], text.size())))
          << testing::PrintToString(text) << " at " << found.at[k];
    }
    starts += found.count;
    // Every position's slot, word start or not, to the last that three
    // bytes follow; asked again for the same bytes after another text.
    for (int again = 0; again < 2; ++again) {
      const std::uint16_t* every = TriggerIndex::PositionSlots(text);
      for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
        ASSERT_EQ(every[i], TriggerIndex::Slot(TriggerIndex::KeyAt(text.data(), i, text.size())))
            << testing::PrintToString(text) << " at " << i;
      }
      TriggerIndex::WordStarts("another text, walked in between");
    }
  }
  EXPECT_GT(starts, 1000u);
}

// Words that share their first three bytes and part later, some longer than
// the eight bytes compared at once, in random texts of mixed case: every
// occurrence is found wherever it stands, the text's last bytes included.
TEST(TriggerIndexTest, WordsThatShareAKeyAreToldApartAnywhereInTheText) {
  const std::vector<std::pair<std::string_view, int>> words = {
      {"pas", 11},        {"pass", 12}, {"passwort", 13},   {"passwords", 14}, {"pass phrase", 15},
      {"passw0rd-x", 16}, {"tok", 17},  {"token_of_x", 18}, {"t\xc3\xb6k", 19}};
  TriggerIndex index;
  for (const auto& [w, id] : words) index.Add(w, id);
  const std::string_view pieces[] = {"pas",         "PASS",       "pAsSwOrT", "passwords",
                                     "pass phrase", "Passw0rd-X", "tok",      "TOKEN_OF_X",
                                     "t\xc3\xb6k",  "x",          " ",        ".",
                                     "\n",          "0",          "\xc3\x96", "Q"};
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  const auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    std::string text;
    const std::size_t parts = 1 + next() % 12;
    for (std::size_t k = 0; k < parts; ++k) text += pieces[next() % std::size(pieces)];
    SCOPED_TRACE(text);
    ASSERT_EQ(Scanned(index, text), WalkedAlone(words, text));
  }
}

// A scan keeps where the last keys it looked up begin, by their slots' low
// bits: words whose keys share those bits, or the whole slot, each find
// their own entries however they alternate.
TEST(TriggerIndexTest, WordsWhoseKeysShareASlotAreToldApart) {
  const auto slot_of = [](const std::string& w) {
    return TriggerIndex::Slot(TriggerIndex::KeyAt(w.data(), 0, w.size()));
  };
  const auto key_of = [](const std::string& w) { return TriggerIndex::KeyAt(w.data(), 0, 3); };
  // Three-byte words of printable ASCII: two whose slots share their low six
  // bits, and a third with the first one's whole slot, each of a key of its
  // own.
  std::string same_low, same_slot;
  const std::string first = "qaz";
  for (char a = '!'; a <= '~'; ++a) {
    for (char b = '!'; b <= '~'; ++b) {
      for (char c = '!'; c <= '~'; ++c) {
        if (!same_low.empty() && !same_slot.empty()) break;
        const std::string w{a, b, c};
        if (key_of(w) == key_of(first)) continue;
        if (same_slot.empty() && slot_of(w) == slot_of(first)) same_slot = w;
        if (same_low.empty() && slot_of(w) != slot_of(first) &&
            (slot_of(w) & 63) == (slot_of(first) & 63)) {
          same_low = w;
        }
      }
    }
  }
  ASSERT_FALSE(same_low.empty());
  ASSERT_FALSE(same_slot.empty());
  // The longer words outlive the views the index is given.
  const std::string first_longer = first + "wsx", same_slot_longer = same_slot + "x";
  const std::vector<std::pair<std::string_view, int>> words = {
      {first, 1}, {first_longer, 2}, {same_low, 3}, {same_slot, 4}, {same_slot_longer, 5}};
  TriggerIndex index;
  for (const auto& [w, id] : words) index.Add(w, id);
  const std::string pieces[] = {first,     first_longer, same_low, same_slot_longer,
                                same_slot, " ",          ".",      "Q"};
  std::uint64_t seed = 0x2545F4914F6CDD1DULL;
  for (int trial = 0; trial < 500; ++trial) {
    std::string text;
    for (int k = 0; k < 40; ++k) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      text += pieces[seed % std::size(pieces)];
      text += ' ';
    }
    SCOPED_TRACE(text);
    ASSERT_EQ(Scanned(index, text), WalkedAlone(words, text));
  }
}

TEST(StructureTest, EveryToolFindsItsSecretsAndLeavesItsOtherArguments) {
  const auto d = NewStructureDetector();
  for (const ToolEntry& t : CommandTools()) ExpectExamples(*d, t.id, t.examples, "command");
}

TEST(StructureTest, EveryCredentialLayoutFindsItsSecret) {
  const auto d = NewStructureDetector();
  for (const LayoutEntry& l : CredentialLayouts()) ExpectExamples(*d, l.id, l.examples, "content");
}

TEST(StructureTest, EveryNamedIdentityIsFoundAfterItsWordWithItsCheckDigit) {
  std::vector<std::string> all;
  for (std::string_view t : NamedIdentityTypes()) all.emplace_back(t);
  const auto d = NewNamedIdentityDetector(all);
  ASSERT_NE(d, nullptr);
  for (const NamedIdentityEntry& e : NamedIdentities()) {
    ExpectExamples(*d, e.id, e.examples, "prompt");
  }
}

TEST(StructureTest, CommandsInEveryFrameAndQuoting) {
  const std::vector<test::ScrubCase> cases = {
      {"inside sh -c",
       "command",
       "ssh ops@bastion \"mysql -uroot -p'Tw0 W0rds' -e 'show databases'\"",
       {"Tw0 W0rds"},
       {"show databases", "ssh ops@bastion"}},
      {"continued lines",
       "command",
       "docker login \\\n  --username ci \\\n  --password 'C0ntinued!pw' \\\n  registry.local",
       {"C0ntinued!pw"},
       {"registry.local", "--username ci"}},
      {"prose with backticks",
       "prompt",
       "I ran `redis-cli -a Pr0seRedis ping` and it said NOAUTH, why?",
       {"Pr0seRedis"},
       {"NOAUTH", "ping"}},
      {"after a pipe and sudo",
       "command",
       "cat users.txt | sudo rabbitmqctl add_user bob 'B0b$pass' && echo ok",
       {"B0b$pass"},
       {"echo ok", "add_user bob"}},
      {"curl -v session cookies",
       "output",
       "< HTTP/2 200\n< set-cookie: connect.sid=s%3AqW8Zx2LmN5vTk9Rj; Path=/; HttpOnly\n"
       "< set-cookie: theme=dark; Path=/\n> Cookie: PHPSESSID=9a8b7c6d5e4f3g2h1i0j\n",
       {"s%3AqW8Zx2LmN5vTk9Rj", "9a8b7c6d5e4f3g2h1i0j"},
       {"theme=dark", "HttpOnly"}},
      // A word's plain bytes after an escape, a quoted piece or a quote
      // left open are read with it.
      {"plain bytes after an escape",
       "command",
       "redis-cli -a Pr0\\$eRedisPw ping",
       {"eRedisPw"},
       {"ping"}},
      {"plain bytes after a quoted piece",
       "command",
       "mysql -uroot -p'Tw0'W0rdsX9 -e 'show databases'",
       {"W0rdsX9"},
       {"show databases"}},
      {"plain bytes after a quote left open",
       "command",
       "redis-cli -a it'sMyPassw0rd9 ping",
       {"sMyPassw0rd9"},
       {"ping"}},
      // A quote's close is found however far along its line it stands,
      // past escaped quotes and after apostrophes that close nothing.
      {"an escaped quote in a long double-quoted password",
       "command",
       "docker login -u ci -p \"L0ng\\\"Passw0rd-Over-16-Bytes\" registry.local",
       {"Passw0rd-Over-16-Bytes"},
       {"registry.local"}},
      {"a backslash in a long single-quoted password",
       "command",
       "mysql -uroot -p'Back\\slash-Passw0rd-123' -e 'show databases'",
       {"slash-Passw0rd-123"},
       {"show databases"}},
      {"an apostrophe that closes nothing before the command",
       "prompt",
       "it's what the runbook said, so I ran redis-cli -a Pr0seRedisLong ping",
       {"Pr0seRedisLong"},
       {"ping", "runbook"}},
      // Commands in the syntaxes of build, CI and container files, and of
      // programs that put them together.
      {"an XML attribute's value",
       "output",
       "<exec executable=\"sh\" command=\"mongosh --host db1 -u admin -p Xm1Attr.pw\"/>",
       {"Xm1Attr.pw"},
       {"mongosh --host db1", "executable=\"sh\""}},
      {"an attribute's entities",
       "output",
       "<Exec Command=\"sshpass -p &quot;Ent1ty!pw&quot; ssh ops@db1 uptime\" />",
       {"Ent1ty!pw"},
       {"ssh ops@db1 uptime"}},
      {"an element's text between its tags",
       "output",
       "<command>redis-cli -h cache1 -a Elem3ntPw ping</command>\n<arg value=\"-v\"/>",
       {"Elem3ntPw"},
       {"<command>redis-cli -h cache1", "ping</command>"}},
      {"a page's code element",
       "output",
       "<pre><code class=\"language-shell\">redis-cli -h cache1 -a Pr3Code.pw ping</code></pre>",
       {"Pr3Code.pw"},
       {"-h cache1", "ping</code></pre>"}},
      {"CDATA in an element",
       "output",
       "<command><![CDATA[rabbitmqctl add_user deployer Cd4taPass]]></command>",
       {"Cd4taPass"},
       {"add_user deployer"}},
      {"a YAML flow sequence",
       "output",
       "        command: [mongosh, --host, db1, -u, admin, -p, Fl0wList.pw, --quiet]",
       {"Fl0wList.pw"},
       {"--host, db1", "--quiet"}},
      {"a block sequence and its args",
       "output",
       "      - name: seed\n        command:\n          - redis-cli\n        args:\n"
       "          - -h\n          - cache1\n          - -a\n          - \"Bl0ckArgs\"\n"
       "          - ping\n",
       {"Bl0ckArgs"},
       {"- cache1", "- ping"}},
      {"an exec form's array",
       "output",
       "ENTRYPOINT [\"sshpass\", \"-p\", \"Ex3cForm!\", \"ssh\", \"ops@db1\"]",
       {"Ex3cForm!"},
       {"\"ssh\", \"ops@db1\""}},
      {"a joined list",
       "output",
       "cmd = \" \".join([\"ldapsearch\", \"-x\", \"-D\", \"cn=admin,dc=corp\", \"-w\", "
       "\"J0inedLdap\", \"-b\", \"dc=corp\"])",
       {"J0inedLdap"},
       {"dc=corp"}},
      {"literals joined by +",
       "output",
       "os.system(\"redis-cli -h cache1 -a \" + \"Plus3dPw\" + \" ping\")",
       {"Plus3dPw"},
       {"redis-cli -h cache1", "ping"}},
      {"literals side by side",
       "output",
       "run('sshpass -p ' 'S1deBy.side' ' ssh ops@db1 uptime')",
       {"S1deBy.side"},
       {"ssh ops@db1 uptime"}},
      {"literals side by side in a JSON member's value",
       "output",
       "{\"output\":\"subprocess.check_call('rabbitmqctl add_user svc ' 'J5onSide.pw' '', "
       "shell=True)\"}",
       {"J5onSide.pw"},
       {"add_user svc"}},
      {"a form's value",
       "output",
       "POST /api/run\n\ncmd=redis-cli+-h+cache1+-a+F0rmPlus%21+ping&tty=0",
       {"F0rmPlus"},
       {"tty=0", "cache1"}},
      {"an echo piped after a step's key",
       "output",
       "    run: echo 'ops:St3pEcho.pw' | sudo chpasswd",
       {"St3pEcho.pw"},
       {"sudo chpasswd"}},
      {"an echo behind env",
       "command",
       "env -i PATH=/usr/bin echo 'Env1Echo#pw' | docker login -u ci --password-stdin reg.local",
       {"Env1Echo#pw"},
       {"reg.local"}},
      {"an exec task's arg elements",
       "output",
       "<exec executable=\"mysql\" failonerror=\"true\">\n  <arg value=\"-uroot\"/>\n"
       "  <arg value=\"-pAntArg.pw7\"/>\n  <arg line=\"appdb -e 'select 1'\"/>\n</exec>",
       {"AntArg.pw7"},
       {"-uroot", "appdb -e"}},
      {"a build plugin's arguments",
       "output",
       "<executable>redis-cli</executable>\n<arguments>\n  <argument>-a</argument>\n"
       "  <argument>Mvn4rgPass</argument>\n  <argument>ping</argument>\n</arguments>",
       {"Mvn4rgPass"},
       {"<argument>ping</argument>"}},
      {"a scheduled task's command and arguments",
       "output",
       "<Exec>\n  <Command>sshpass</Command>\n  <Arguments>-p T4skArgs.pw ssh ops@db1 uptime"
       "</Arguments>\n</Exec>",
       {"T4skArgs.pw"},
       {"<Command>sshpass</Command>", "ssh ops@db1 uptime"}},
      {"a launchd job's program arguments",
       "output",
       "<key>ProgramArguments</key>\n<array>\n  <string>/usr/local/bin/redis-cli</string>\n"
       "  <string>-a</string>\n  <string>L4unchd.pw</string>\n  <string>ping</string>\n</array>",
       {"L4unchd.pw"},
       {"<string>ping</string>", "/usr/local/bin/redis-cli"}},
      {"a program's call that runs a tool",
       "output",
       "spawn('redis-cli', ['-h', 'cache1', '-a', 'Sp4wnPw.x7', 'ping'])\n"
       "Process.Start(\"sshpass.exe\", \"-p Pr0cStart.pw ssh ops@db1\");\n"
       "Command::new(\"redis-cli\").arg(\"-a\").arg(\"Ch4inArg.pw\").arg(\"ping\")\n"
       "Runtime.getRuntime().exec(new String[]{\"sshpass\", \"-p\", \"J4vaArr.pw\", \"ssh\"});",
       {"Sp4wnPw.x7", "Pr0cStart.pw", "Ch4inArg.pw", "J4vaArr.pw"},
       {"'cache1'", "ssh ops@db1", "arg(\"ping\")"}},
      {"a program's call whose secret is a variable stays",
       "output",
       "execFile(\"sshpass\", [\"-p\", password, \"ssh\", \"ops@db1\"], cb)\n"
       "spawn(\"redis-cli\", [\"-h\", host, \"-a\", process.env.REDIS_PW, \"ping\"])",
       {},
       {"\"ssh\", \"ops@db1\"", "\"ping\""}},
      {"a shell's command quoted again inside a double-quoted one",
       "command",
       "ssh db1 \"docker exec app sh -c \\\"mysql -uroot -pNe5ted.pw appdb\\\"\"",
       {"Ne5ted.pw"},
       {"docker exec app sh -c", "appdb"}},
      {"a shell's command quoted by character references",
       "output",
       "<exec executable=\"sh\" command=\"sudo sh -c &quot;redis-cli -h cache1 -a R3fQuot.pw "
       "ping &gt; /var/log/seed.log 2&gt;&amp;1&quot;\"/>",
       {"R3fQuot.pw"},
       {"/var/log/seed.log"}},
      {"a percent-encoded command piped",
       "output",
       "GET /api/exec?cmd=echo%20%27ops%3APct3nc.pw%27%20%7C%20sudo%20chpasswd&tty=0",
       {"Pct3nc.pw"},
       {"chpasswd&tty=0"}},
      {"PowerShell's Start-Process and its argument string",
       "command",
       "Start-Process redis-cli -ArgumentList \"-h cache1 -a St4rtPr.pw ping\" -NoNewWindow\n"
       "Start-Process redis-cli -ArgumentList \"-h cache1 --askpass ping\" -Wait",
       {"St4rtPr.pw"},
       {"-NoNewWindow", "--askpass ping"}},
      {"words apart by tabs after a short name",
       "output",
       "7z\ta\t-pT4bbed.pw\tbackup.7z\tdata/",
       {"T4bbed.pw"},
       {"backup.7z"}},
      {"a container's args alone",
       "output",
       "          args: [\"--username\", \"admin\", \"--password\", \"Args0nly!pw\"]",
       {"Args0nly!pw"},
       {"\"--username\", \"admin\""}},
      {"build and CI files without secrets stay",
       "output",
       "<exec executable=\"mvn\" command=\"mvn -B -pl api -am package -DskipTests\"/>\n"
       "<command>docker login -u ci -p&lt;password&gt; registry.local</command>\n"
       "        command: [redis-cli, -h, cache1, --askpass, ping]\n"
       "        args: [\"--port\", \"8080\", \"--log-level\", \"debug\"]\n"
       "cmd = \"docker run -p \" + port + \":80 nginx\"\n"
       "q=docker+run+-p+8080%3A80+nginx&x=1\n"
       "<exec executable=\"git\"><arg value=\"log\"/><arg value=\"-p\"/></exec>",
       {},
       {"-DskipTests", "registry.local", "--askpass, ping", "\"debug\"", "\":80 nginx\"",
        "8080%3A80+nginx"}},
      {"ordinary commands stay",
       "command",
       "docker run -p 5432:5432 -e POSTGRES_DB=app postgres:16\ncurl -sS -H 'Accept: "
       "application/json' https://api.github.com/repos/acme/app\nmysql -u root -p appdb",
       {},
       {"5432:5432", "application/json", "-p appdb"}},
  };
  test::ExpectScrubbed(*test::DaemonScrubber(), cases);
}

// A key written after the ids it belongs to ("1/<id>:<32 hex>", "2/<id>/<id>:<32 hex>") is
// found wherever its "/" stands: first in the text, after other colons and slashes; and not
// without a "/" before its ids.
TEST(StructureTest, KeysJoinedToTheirIdsAreFoundFromTheirSlash) {
  const auto d = NewStructureDetector();
  const std::string hex = "0123456789abcdef0123456789abcdef";
  const std::string one = "1/1204567890123456:" + hex;
  const std::string two = "2/1204567890123/1204567890124:" + hex;
  struct Case {
    std::string text;
    std::string key;  // Empty: none is found.
  };
  const std::vector<Case> cases = {
      {one, one},
      {two, two},
      {"token " + one + " end", one},
      {"at 12:30: see https://example.com/a:b, then " + two, two},
      {"a:b c:d " + one + "\n", one},
      {one + " and then a/b:c", one},
      {"1204567890123456:" + hex, ""},
      {"x " + hex + ":1204567890123456/1", ""},
      {"1-1204567890123456:" + hex + " a/b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool found = false;
    for (const Match& m : d->Find(c.text)) {
      found = found || (m.type == "id-joined-key" &&
                        c.text.substr(static_cast<std::size_t>(m.start),
                                      static_cast<std::size_t>(m.end - m.start)) == c.key);
    }
    EXPECT_EQ(found, !c.key.empty());
    if (c.key.empty()) {
      for (const Match& m : d->Find(c.text)) EXPECT_NE(m.type, "id-joined-key");
    }
  }
}

TEST(StructureTest, WalletKeysAndHashesAreToldApart) {
  const std::vector<test::ScrubCase> cases = {
      {"hardhat config",
       "new_string",
       "module.exports = {\n  networks: {\n    sepolia: {\n      url: RPC_URL,\n      accounts: "
       "[\n        \"0x8da4ef21b864d2cc526dbdb2a120bd2874c36c9d0a1fb7f8c63d7f7a8b41de8f\"\n"
       "      ],\n    },\n  },\n};",
       {"8da4ef21b864d2cc526dbdb2a120bd2874c36c9d0a1fb7f8c63d7f7a8b41de8f"},
       {"sepolia", "RPC_URL"}},
      {"lockfile digests and commits stay",
       "output",
       "commit 9fceb02d0ae598e95dc970b74767f19372d61af8\n"
       "\"integrity\": "
       "\"sha256-4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b\"\n"
       "tx 0x5c504ed432cb51138bcf09aa5e8a410dd4a1e204ef84bfed1be16dfba1b22060 mined in block 1",
       {},
       {"9fceb02d0ae598e95dc970b74767f19372d61af8",
        "0x5c504ed432cb51138bcf09aa5e8a410dd4a1e204ef84bfed1be16dfba1b22060"}},
      {"a key on the line after the word that names it",
       "prompt",
       "my wallet private key:\n4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318",
       {"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"},
       {"wallet"}},
      {"a key after a secret whose name holds a short word",
       "output",
       "secret = abc\n0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318",
       {"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"},
       {}},
      {"digests on the lines after a secret given its own value",
       "output",
       "{\"clientId\": \"web\", \"clientSecret\": \"Velvet4990$uDWgXkQ\"}\n\"Id\": "
       "\"62e3363749721cb1818b101a2a95eb878b5bc8572b09f4ba26d44833a6b213ff\",",
       {"Velvet4990$uDWgXkQ"},
       {"62e3363749721cb1818b101a2a95eb878b5bc8572b09f4ba26d44833a6b213ff"}},
      // The first word opens a window that ends inside the phrase, which
      // the second word's window then begins inside.
      {"a phrase across the end of a wallet word's window",
       "output",
       "const wallet = load();\n" + std::string(976, '.') +
           "\nmy wallet seed phrase is abandon abandon abandon abandon abandon abandon abandon "
           "abandon abandon abandon abandon about",
       {"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about"},
       {"my wallet seed phrase is"}},
      {"a container id after a private key block",
       "output",
       "\"private_key_pem\": \"-----BEGIN EC PRIVATE KEY-----\\nMHcCAQEEIB\\n-----END EC PRIVATE "
       "KEY-----\\n\", \"rsa_bits\": 4096}\n    Container ID:   containerd://"
       "b79f814f636c94e238b83f9645e90b0e09c16378a8261eb6f15a5221d05775c7",
       {},
       {"b79f814f636c94e238b83f9645e90b0e09c16378a8261eb6f15a5221d05775c7"}},
      {"a digest on the line after a secret stated in prose",
       "output",
       "the shared secret is Velvet4990uDWgXkQ for now\n"
       "image sha 9fceb02d0ae598e95dc970b74767f19372d61af89fceb02d0ae598e95dc970b7",
       {},
       {"9fceb02d0ae598e95dc970b74767f19372d61af89fceb02d0ae598e95dc970b7"}},
      {"a key on the line after prose that names it",
       "output",
       "here is the private wallet key for the deployer\n"
       "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318",
       {"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"},
       {}},
      {"a digest lines after a command that names a secret",
       "output",
       "kubectl get secret app-db -o yaml | grep -v password\nimage pulled\n"
       "9fceb02d0ae598e95dc970b74767f19372d61af89fceb02d0ae598e95dc970b7",
       {},
       {"9fceb02d0ae598e95dc970b74767f19372d61af89fceb02d0ae598e95dc970b7"}},
      {"a bare key on the line after the word",
       "prompt",
       "secret:\n  4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318",
       {"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"},
       {}},
      {"a container id on the line after a command that names a secret",
       "output",
       "vault kv get secret/app\n    Container ID:   containerd://"
       "737046b95f238fac2869ed2e7699b0c539312c96eb1dbeec6bbc72f21f67383d\n"
       "echo \"$TOKEN\" | wrangler secret put API_TOKEN\n  Image ID: docker.io/library/"
       "nginx@sha256:d9653bb06120262b3bb0428d3f52ea76ef7a93831d5c8d52e1cffae351fc137c",
       {},
       {"737046b95f238fac2869ed2e7699b0c539312c96eb1dbeec6bbc72f21f67383d",
        "d9653bb06120262b3bb0428d3f52ea76ef7a93831d5c8d52e1cffae351fc137c"}},
      {"a quoted key in a list on the line after the word",
       "edit",
       "private_keys = [\n  "
       "\"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318\",\n]",
       {"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"},
       {}},
      {"a checksum listing after a secret word",
       "output",
       "the private release notes\n"
       "2a9b9db51e6ca9734d7ad2a409e2c6d179cace0fe214391e5973a677a0b1ca44  tolvin-0.29.24.tar.gz\n"
       "294d1dfd9a5e9a3959f7410c745ddd371732f11270b7d0530a12a1b02d3c96cb *tolvin-0.29.24.zip",
       {},
       {"2a9b9db51e6ca9734d7ad2a409e2c6d179cace0fe214391e5973a677a0b1ca44",
        "294d1dfd9a5e9a3959f7410c745ddd371732f11270b7d0530a12a1b02d3c96cb"}},
      {"git lfs's object listing after a path that names a secret",
       "output",
       "This may also be found at: /var/jenkins_home/secrets/initialAdminPassword\n"
       "5c38bdec383c0d90150574e0dd1a2dcc76c7e960d8f65c6fdd70d184b0e00b2b * assets/hero.png\n"
       "9815fe109a48db29f01ac349a5ac81e6261a6f3e3b92d650596e088def2d13b7 - assets/intro.mp4",
       {},
       {"5c38bdec383c0d90150574e0dd1a2dcc76c7e960d8f65c6fdd70d184b0e00b2b * assets/hero.png",
        "9815fe109a48db29f01ac349a5ac81e6261a6f3e3b92d650596e088def2d13b7 - assets/intro.mp4"}},
      // A mark with nothing after it is no listing's.
      {"a key after its word, then a lone mark",
       "prompt",
       "secret:\n4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318 - ",
       {"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"},
       {}},
  };
  test::ExpectScrubbed(*test::DaemonScrubber(), cases);
}

// The bytes of each "document-secret" finding in `text`, in order.
std::vector<std::string> DocumentSecrets(const Detector& detector, const std::string& text) {
  std::vector<std::string> found;
  for (const Match& m : detector.Find(text)) {
    if (m.type == "document-secret") {
      found.push_back(text.substr(static_cast<std::size_t>(m.start),
                                  static_cast<std::size_t>(m.end - m.start)));
    }
  }
  return found;
}

// Kubernetes Secrets written as JSON, however many hits of their kind a
// text holds and wherever their objects stand: every value under "data" or
// "stringData" of an object whose kind is Secret is found, and only those.
TEST(StructureTest, JsonSecretsAreFoundWhateverTheHitsAroundThem) {
  const std::string a = "cGFzc3dvcmQx", b = "c2VjcmV0LXR3bw==";
  const auto secret = [&](std::string_view value) {
    return "{\"kind\":\"Secret\",\"data\":{\"a\":\"" + std::string(value) + "\"}}";
  };
  // The object's '{' `back` bytes before its "kind".
  const auto padded = [&](std::size_t back) {
    return "{\"p\":\"" + std::string(back - 8, 'p') + "\",\"kind\":\"Secret\",\"data\":{\"a\":\"" +
           a + "\"}}";
  };
  std::string many_hits = "{", many_objects = "[";
  std::vector<std::string> many_values;
  for (int i = 0; i < 300; ++i) many_hits += "\"kind\":\"Secret\",";
  many_hits += "\"data\":{\"a\":\"" + a + "\"}}";
  for (int i = 0; i < 2000; ++i) {
    many_objects += secret(i % 2 == 0 ? a : b) + ",";
    many_values.push_back(i % 2 == 0 ? a : b);
  }
  many_objects += "{}]";
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"one Secret", secret(a), {a}},
      {"two Secrets in one list",
       "{\"items\":[" + secret(a) +
           ",{\"kind\":\"Secret\",\"stringData\":{\"p\":\"Hunter2-xq\"}}]}",
       {a, "Hunter2-xq"}},
      {"the kind after the data", "{\"data\":{\"a\":\"" + a + "\"},\"kind\":\"Secret\"}", {a}},
      {"a Secret nested in a Secret's member",
       "{\"kind\":\"Secret\",\"metadata\":{\"note\":{\"kind\":\"Secret\",\"data\":{\"x\":\"" + b +
           "\"}}},\"data\":{\"k\":\"" + a + "\"}}",
       {b, a}},
      {"a Secret's member read past nested lists",
       "{\"kind\":\"Secret\",\"spec\":[[[[1]],{\"data\":{\"n\":\"" + b +
           "\"}}]],\"data\":{\"a\":\"" + a + "\"}}",
       {a}},
      {"a ConfigMap beside a Secret",
       "[{\"kind\":\"ConfigMap\",\"data\":{\"mode\":\"cHJvZA==\"}}," + secret(a) + "]",
       {a}},
      {"closers with none open before the object", "}]}" + secret(a), {a}},
      {"a bracket in a string",
       "{\"s\":\"}{\",\"kind\":\"Secret\",\"data\":{\"a\":\"" + a + "\"}}",
       {a}},
      {"an object open before the hits' objects", "[{\"x\":" + secret(a) + "," + secret(b), {a, b}},
      {"many hits in one object", many_hits, {a}},
      {"many Secrets in one text", many_objects, many_values},
      {"the object's open at the reach back", padded(64 << 10), {a}},
      {"the object's open past the reach back", padded((64 << 10) + 1), {}},
  };
  const auto detector = NewStructureDetector();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> found = DocumentSecrets(*detector, c.text);
    EXPECT_EQ(found, c.want);
  }
}

// Kubernetes Secrets written as YAML, however many hits of their kind one
// mapping holds: what the reading finds is what each hit would find alone,
// the reach of 64 KiB either way from each hit still bounding it.
TEST(StructureTest, YamlSecretsAreFoundWhateverTheHitsAroundThem) {
  const std::string a = "cGFzc3dvcmQx", b = "c2VjcmV0LXR3bw==";
  std::string many_above = "", long_mapping = "", cut_children = "kind: Secret\n";
  for (int i = 0; i < 3000; ++i) many_above += "kind: Secret\n";
  // Past the first hit's reach below, within the last one's.
  for (int i = 0; i < 6000; ++i) long_mapping += "kind: Secret\n";
  // A key whose children run past the first hit's reach: later hits on
  // the lines above it read them further.
  for (int i = 0; i < 999; ++i) cut_children += "kind: Secret\n";
  cut_children += "stringData:\n";
  for (int i = 0; i < 8000; ++i)
    cut_children += "  k" + std::to_string(i) + ": v" + std::to_string(100000 + i) + "\n";
  // Where the child i's line stands.
  const auto child_at = [&](int i) { return cut_children.find("  k" + std::to_string(i) + ":"); };
  const std::size_t last_hit = cut_children.rfind("kind: Secret");
  // The reach ends at the end of the line it falls in; a child on that line
  // is read.
  const std::size_t reach_end = cut_children.find('\n', last_hit + (64 << 10));
  int last_read = 0;
  while (child_at(last_read + 1) < reach_end) ++last_read;
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"one Secret", "kind: Secret\ndata:\n  a: " + a + "\n", {a}},
      {"many hits above the data", many_above + "data:\n  a: " + a + "\n", {a}},
      {"data below the first hit's reach", long_mapping + "data:\n  a: " + a + "\n", {a}},
      {"a hit in a list's item, a ConfigMap after it",
       "items:\n- kind: Secret\n  data:\n    a: " + a +
           "\n- kind: ConfigMap\n  data:\n    b: " + b + "\n",
       {a}},
      {"two mappings at two indents",
       "kind: Secret\nmetadata:\n  kind: Secret\n  data:\n    b: " + b + "\ndata:\n  a: " + a +
           "\n",
       {a, b}},
      {"a Secret after a ConfigMap's document",
       "kind: ConfigMap\ndata:\n  b: " + b + "\n---\nkind: Secret\ndata:\n  a: " + a + "\n",
       {a}},
      {"children cut at the first hit's reach, read further by later hits",
       cut_children,
       {"v100000", "v" + std::to_string(100000 + last_read)}},
  };
  const auto detector = NewStructureDetector();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> found = DocumentSecrets(*detector, c.text);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (c.text == cut_children) {
      // Every child up to the last hit's reach, and none past it.
      EXPECT_EQ(found.size(), static_cast<std::size_t>(last_read + 1));
      EXPECT_THAT(found, ::testing::IsSupersetOf(c.want));
      EXPECT_THAT(
          found, ::testing::Not(::testing::Contains("v" + std::to_string(100000 + last_read + 1))));
      continue;
    }
    std::vector<std::string> want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
  }
}

// Words of the tables repeated over one long line or value: each finds what
// it would alone, where the reading of what follows or precedes it is
// shared with the words before it.
TEST(StructureTest, RepeatedWordsFindWhatEachFindsAlone) {
  std::string options = "requirepass ";
  for (int i = 0; i < 2000; ++i) options += "--requirepass ";
  options += "Rivh8780._D4";
  std::string header = "id,", row = "1,";
  for (int i = 0; i < 1500; ++i) {
    header += "c" + std::to_string(i) + ",";
    row += "x,";
  }
  header += "bsn,name\n";
  row += "111222333,Jan\n";
  std::string fillers, filler_header = "name,";
  for (int i = 0; i < 500; ++i) fillers += "id-nr ";
  for (int i = 0; i < 300; ++i) filler_header += "id-nr ";
  std::string cookies, set_cookies, cookie_list, prose_words;
  for (int i = 0; i < 3000; ++i) {
    cookies += "cookie: ";
    set_cookies += "Set-Cookie: ";
    prose_words += "\xC5\x9Fifre ";
  }
  for (int i = 0; i < 600; ++i) cookie_list += "Cookie: theme=dark; ";
  const std::vector<test::ScrubCase> cases = {
      {"a directive after many options that are directives too",
       "command",
       options,
       {"Rivh8780._D4"},
       {}},
      {"a directive after a run of marks longer than the line's reach",
       "command",
       std::string(3000, '#') + " requirepass Rivh8780._D4",
       {"Rivh8780._D4"},
       {}},
      {"a directive after a JSON value's quote",
       "output",
       "{\"cmd\":\"requirepass Rivh8780._D4\"}",
       {"Rivh8780._D4"},
       {}},
      {"a directive after config set",
       "command",
       "redis-cli CONFIG SET requirepass Rivh8780._D4",
       {"Rivh8780._D4"},
       {}},
      {"a directive after a shell's &&",
       "command",
       "cd /srv && requirepass Rivh8780._D4",
       {"Rivh8780._D4"},
       {}},
      {"a directive named in prose",
       "prompt",
       "then set requirepass Rivh8780._D4",
       {},
       {"Rivh8780._D4"}},
      {"two directives on two lines",
       "output",
       "requirepass Rivh8780._D4\nmasterauth Qm4v9801._X7",
       {"Rivh8780._D4", "Qm4v9801._X7"},
       {}},
      {"a header far along its line", "output", header + row, {"111222333"}, {}},
      {"a header's name run on in a filler word",
       "output",
       "name,bsn nummer\nJan,111222333\n",
       {"111222333"},
       {}},
      {"a header below a line of naming and filler words",
       "output",
       fillers + "\nname,bsn\nJan,111222333\n",
       {"111222333"},
       {}},
      {"a header cell of filler words before the name",
       "output",
       filler_header + "bsn\nJan,111222333\n",
       {},
       {"111222333"}},
      {"two headers, the second on a line of its own",
       "output",
       header + row + "bsn,name\n123456782,Piet\n",
       {"111222333", "123456782"},
       {}},
      {"a cookie header after many header names",
       "output",
       cookies + "\n> Cookie: PHPSESSID=9a8b7c6d5e4f3g2h1i0j\n",
       {"9a8b7c6d5e4f3g2h1i0j"},
       {}},
      {"a set cookie after many header names",
       "output",
       set_cookies + "\n< set-cookie: connect.sid=s%3AqW8Zx2LmN5vTk9Rj; Path=/\n",
       {"s%3AqW8Zx2LmN5vTk9Rj"},
       {"Path=/"}},
      {"a session cookie after many cookie headers on one line",
       "output",
       cookie_list + "PHPSESSID=9a8b7c6d5e4f3g2h1i0j\n",
       {"9a8b7c6d5e4f3g2h1i0j"},
       {"theme=dark"}},
      {"a stated password after many words that name one",
       "prompt",
       prose_words + "\n\xC5\x9Fifre: Gv7#mQ2xLp9w\n",
       {"Gv7#mQ2xLp9w"},
       {}},
  };
  test::ExpectScrubbed(*test::DaemonScrubber(), cases);
}

TEST(StructureTest, YamlBlockScalarsOfCredentialsEndWhereTheValueDoes) {
  const std::vector<test::ScrubCase> cases = {
      {"a listing pasted below a password's block after an empty line",
       "output",
       "stringData:\n  password: |\n    Velvet4990uDWgXkQ\n\n    Container ID:   containerd://"
       "3b75bcbcb69e1796807d49dc07f3986421e27e6d58909e47c538d6ee2465a242\n"
       "    Image:          nginx:1.27\n    Port:           80/TCP",
       {"Velvet4990uDWgXkQ"},
       {"Container ID:", "3b75bcbcb69e1796807d49dc07f3986421e27e6d58909e47c538d6ee2465a242",
        "nginx:1.27", "80/TCP"}},
      {"a token folded over lines",
       "edit",
       "credentials:\n  client_secret: >-\n    Xk4Rt9Lm2Qw8Zp6YaB3c\n    Bc7De9Fg1Hi3Jk5LmN7p\n"
       "  region: eu-west-1",
       {"Xk4Rt9Lm2Qw8Zp6YaB3c", "Bc7De9Fg1Hi3Jk5LmN7p"},
       {"region: eu-west-1"}},
      {"a key whose block holds an empty line between armoured parts",
       "edit",
       "tls:\n  private_key: |\n    -----BEGIN PRIVATE KEY-----\n"
       "    MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n"
       "    -----END PRIVATE KEY-----\n\n    Proc-Type: 4,ENCRYPTED\n"
       "    Qw8Zp6YaB3cXk4Rt9Lm2Bc7De9Fg1Hi3Jk5LmN7pVelvet4990uDWgXkQ\n",
       {"MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7",
        "Qw8Zp6YaB3cXk4Rt9Lm2Bc7De9Fg1Hi3Jk5LmN7pVelvet4990uDWgXkQ"},
       {"tls:"}},
  };
  test::ExpectScrubbed(*test::DaemonScrubber(), cases);
}

TEST(StructureTest, Bip39ChecksumsOfPublishedVectors) {
  EXPECT_TRUE(
      Bip39Valid("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                 "abandon abandon about"));
  EXPECT_TRUE(
      Bip39Valid("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo "
                 "zoo zoo zoo zoo zoo zoo vote"));
  EXPECT_FALSE(
      Bip39Valid("abandon abandon abandon abandon abandon abandon abandon abandon "
                 "abandon abandon abandon abandon"));
  EXPECT_FALSE(Bip39Valid("abandon abandon abandon"));
  EXPECT_EQ(std::count(Bip39EnglishWords().begin(), Bip39EnglishWords().end(), '\n'), 2048);
}

TEST(StructureTest, EmailsBeyondAscii) {
  const std::vector<test::ScrubCase> cases = {
      {"idn domain",
       "prompt",
       "write to jürgen@müller-bau.de about it",
       {"jürgen@müller-bau.de"},
       {"write to", "about it"}},
      {"cjk", "prompt", "联系 用户@例子.广告。谢谢", {"用户@例子.广告"}, {"谢谢"}},
      {"cjk glued to a domain of its own script",
       "prompt",
       "联系用户@例子.广告",
       {"用户@例子.广告"},
       {}},
      // Unspaced prose runs into an ASCII address on either side: the
      // address goes, the prose stays.
      {"cjk prose around an ascii address",
       "prompt",
       "请发邮件到security@example.com报告漏洞",
       {"security@example.com"},
       {"请发邮件到", "报告漏洞"}},
      {"kana and hangul prose around an ascii address",
       "output",
       "連絡先はyamada.taro@example.jpです\n문의는kim@example.kr로",
       {"yamada.taro@example.jp", "kim@example.kr"},
       {"連絡先は", "です", "문의는", "로"}},
      {"cyrillic", "output", "From: иван@почта.рф", {"иван@почта.рф"}, {"From:"}},
      {"quoted local part",
       "prompt",
       "mail \"john doe\"@example.com today",
       {"\"john doe\"@example.com"},
       {"today"}},
      {"decorators and scopes stay",
       "edit",
       "@Override\nimport x from \"@types/node\";\nssh deploy@host",
       {},
       {"@Override", "@types/node", "deploy@host"}},
  };
  test::ExpectScrubbed(*test::DaemonScrubber(), cases);
}

// A text can end inside a character (a window of a long text ends
// anywhere): a domain beyond ASCII cut there is never read, nor found, past
// the text's end.
TEST(StructureTest, AWideDomainCutInsideACharacterEndsAtTheText) {
  const auto d = NewNamedIdentityDetector({"EMAIL_ADDRESS"});
  ASSERT_NE(d, nullptr);
  const std::string whole = "mail jürgen@müller-bau.de";
  for (const std::string& cut : {whole + "\xC3", whole + "\xE4\xB8", whole + "\xF0\x9F\x98"}) {
    // Held apart from the bytes that follow, so a read past the end is one.
    const std::unique_ptr<char[]> held(new char[cut.size()]);
    std::memcpy(held.get(), cut.data(), cut.size());
    for (const Match& m : d->Find(std::string_view(held.get(), cut.size()))) {
      EXPECT_LE(m.end, static_cast<std::int64_t>(cut.size())) << cut;
    }
  }
}

TEST(StructureTest, CheckDigitValidators) {
  EXPECT_TRUE(ChinaResidentIdValid("11010519491231002X"));
  EXPECT_FALSE(ChinaResidentIdValid("110105194912310021"));
  EXPECT_TRUE(NetherlandsBsnValid("111222333"));
  EXPECT_FALSE(NetherlandsBsnValid("111222334"));
  EXPECT_TRUE(BrazilCpfValid("529.982.247-25"));
  EXPECT_FALSE(BrazilCpfValid("111.111.111-11"));
  EXPECT_TRUE(BrazilCnpjValid("11.222.333/0001-81"));
  EXPECT_TRUE(GermanySteuerIdValid("86095742719"));
  EXPECT_FALSE(GermanySteuerIdValid("11111111111"));
  EXPECT_TRUE(JapanMyNumberValid("123456789018"));
  EXPECT_TRUE(NorwayFodselsnummerValid("01010101006"));
  EXPECT_TRUE(FranceNirValid("185057800608491"));
  EXPECT_TRUE(MexicoCurpValid("GODE561231HDFRRN00"));
  EXPECT_TRUE(UkDrivingLicenceValid("MORGA657054SM9IJ"));
  EXPECT_FALSE(UkDrivingLicenceValid("MORGA651354SM9IJ"));
}

}  // namespace
}  // namespace tolvin::redact
