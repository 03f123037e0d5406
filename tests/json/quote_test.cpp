// Quoting compared with the build it replaced (one multi-byte sequence at a
// time), kept here as the reference: the same bytes out and the same verdict
// for every input.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "json/json.h"

namespace tolvin::json {
namespace {

// 0: written as it is; 1: escaped; 2: first byte of a multi-byte sequence
// (or a stray byte).
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

constexpr char kHex[] = "0123456789abcdef";

void AppendEscape(std::string* out, unsigned char c) {
  switch (c) {
    case '"':
      out->append("\\\"");
      return;
    case '\\':
      out->append("\\\\");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    case '\b':
      out->append("\\b");
      return;
    case '\f':
      out->append("\\f");
      return;
    default: {
      char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out->append(u, sizeof u);
    }
  }
}

// From `i`, the first byte in p[i, n) that the reference cannot copy as it
// is, or n: byte by byte, so that the reference shares none of the block
// scanning it checks.
std::size_t NextSpecial(const unsigned char* p, std::size_t i, std::size_t n) {
  while (i < n && kByteClass[p[i]] == 0) ++i;
  return i;
}

bool ReferenceQuoted(std::string* out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  bool well_formed = true;
  out->reserve(out->size() + n + 2);
  out->push_back('"');
  std::size_t run = 0;  // Start of the bytes not yet copied.
  std::size_t i = 0;
  while ((i = NextSpecial(p, i, n)) < n) {
    if (kByteClass[p[i]] == 2) {
      std::size_t len = Utf8SequenceLength(p + i, n - i);
      bool separator = len == 3 && p[i] == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] | 1) == 0xA9;
      if (len != 0 && !separator) {
        i += len;
        continue;
      }
      out->append(s.data() + run, i - run);
      if (len == 0) {
        out->append("\\ufffd");
        well_formed = false;
        i += 1;
      } else {
        out->append(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
        i += 3;
      }
      run = i;
      continue;
    }
    out->append(s.data() + run, i - run);
    AppendEscape(out, p[i]);
    run = ++i;
  }
  out->append(s.data() + run, n - run);
  out->push_back('"');
  return well_formed;
}

std::string Reference(std::string_view s, bool* well_formed) {
  std::string out;
  *well_formed = ReferenceQuoted(&out, s);
  return out;
}

void ExpectSameQuoting(std::string_view in) {
  SCOPED_TRACE(testing::PrintToString(std::string(in)));
  bool want_ok = false;
  const std::string want = Reference(in, &want_ok);
  std::string got = "x";
  EXPECT_EQ(AppendQuoted(got, in), want_ok);
  ASSERT_EQ(got, "x" + want);
  EXPECT_EQ(ValidUTF8(in), want_ok);
  if (want_ok) {
    std::string valid = "y";
    AppendQuotedValid(valid, in);
    ASSERT_EQ(valid, "y" + want);
  }
}

// Fragments that each take a different turn in quoting: every control byte,
// the escaped ASCII, the line separators and their neighbours, sequences of
// each length at the edges of their ranges, and ill-formed ones (stray
// continuation bytes, overlong forms, encoded surrogates, cut-short
// sequences, bytes that never start one).
std::vector<std::string> Fragments() {
  std::vector<std::string> fragments = {
      "\"",
      "\\",
      "<",
      ">",
      "&",
      "/",
      "'",
      "a",
      "~",
      "\x7f",
      std::string(1, '\0'),
      "\xe2\x80\xa8",
      "\xe2\x80\xa9",
      "\xe2\x80\xa7",
      "\xe2\x80\xaa",
      "\xe2\x80\xb9",
      "\xe2\x80\xba",
      "\xe2\x81\xa8",
      "\xe3\x80\xa8",
      "\xe2\x80",
      "\xe2",
      "\xc2\x80",
      "\xdf\xbf",
      "\xc2\xa0",
      "\xc3\xa9",
      "\xe0\xa0\x80",
      "\xef\xbf\xbf",
      "\xed\x9f\xbf",
      "\xee\x80\x80",
      "\xf0\x90\x80\x80",
      "\xf4\x8f\xbf\xbf",
      "\xf0\x9f\x98\x80",
      "\x80",
      "\xbf",
      "\xc0\xaf",
      "\xc1\xbf",
      "\xe0\x80\xaf",
      "\xe0\x9f\xbf",
      "\xed\xa0\x80",
      "\xed\xbf\xbf",
      "\xf0\x80\x80\xaf",
      "\xf0\x8f\xbf\xbf",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",
      "\xf8\x88\x80\x80\x80",
      "\xfe",
      "\xff",
      "\xf0\x9f\x98",
      "\xf0\x9f",
      "\xc3",
  };
  for (int c = 1; c < 0x20; ++c) fragments.emplace_back(1, static_cast<char>(c));
  return fragments;
}

TEST(QuoteTest, EachFragmentAloneAndAtEveryOffsetOfABlock) {
  const std::vector<std::string> fragments = Fragments();
  for (const std::string& fragment : fragments) {
    ExpectSameQuoting(fragment);
    // Before, inside and after the blocks quoting and the check take at
    // once, with plain and with multi-byte neighbours.
    for (std::size_t at = 0; at <= 40; ++at) {
      ExpectSameQuoting(std::string(at, 'a') + fragment);
      ExpectSameQuoting(std::string(at, 'a') + fragment + std::string(40 - at, 'b'));
      std::string wide;
      while (wide.size() < at) wide += "\xc3\xa9";
      ExpectSameQuoting(wide + fragment + "\xe2\x80\xb9" + std::string(20, 'c'));
    }
  }
}

// Quoting steps over long plain runs in larger blocks with a looser test
// ('^', '|' and '~' stop it too): each fragment at every offset after runs
// long enough for that, in plain letters and with those three among them.
TEST(QuoteTest, EachFragmentAtEveryOffsetAfterALongPlainRun) {
  const std::vector<std::string> fragments = Fragments();
  for (const std::string_view filler : {"abcdefgh", "ab^cd|e~"}) {
    std::string run;
    while (run.size() < 260) run += filler;
    for (const std::string& fragment : fragments) {
      for (std::size_t at = 90; at <= 260; ++at) {
        ExpectSameQuoting(run.substr(0, at) + fragment + run.substr(0, 70));
      }
    }
  }
}

TEST(QuoteTest, TwoFragmentsAtEveryDistance) {
  const std::vector<std::string> fragments = Fragments();
  for (const std::string& first : fragments) {
    for (const std::string& second : fragments) {
      for (std::size_t gap : {0, 1, 2, 13, 14, 15, 16, 17, 30, 31}) {
        ExpectSameQuoting(std::string(5, 'p') + first + std::string(gap, 'q') + second +
                          std::string(17, 'r'));
      }
    }
  }
}

// Text marked every few dozen bytes (redaction markers, a script beyond
// ASCII, escapes on every line) is quoted window after window without
// going back to the plain loop until a window holds nothing to act on:
// fragments repeated at every spacing, so that marked and plain windows
// alternate in every pattern, from every offset of the first window, with
// a separator or a plain tail of every length after them.
TEST(QuoteTest, RunsOfMarkedWindows) {
  for (const std::string_view fragment :
       {"\xe2\x80\xb9", "\xe2\x80\xa8", "\"", "\n", "<", "\xc3\xa9"}) {
    for (std::size_t spacing = 0; spacing <= 70; ++spacing) {
      for (std::size_t offset = 0; offset < 32; offset += 3) {
        std::string text(offset, 'o');
        while (text.size() < 260) {
          text += fragment;
          text.append(spacing, 's');
        }
        ExpectSameQuoting(text);
        ExpectSameQuoting(text + "\xe2\x80\xa9" + std::string(spacing % 33, 't'));
      }
    }
  }
}

// Code, logs and JSON held as text have an escape every few bytes for
// kilobytes: escapes with plain runs of every length between them, short
// (copied as one block or not, near a text's end) and past a kilobyte,
// each length in turn and a few mixed in a cycle, so that what is written
// ahead of a long run or the text's end lands at every position.
TEST(QuoteTest, DenseEscapesWithRunsOfEveryLengthBetween) {
  std::vector<std::size_t> gaps;
  for (std::size_t gap = 0; gap <= 40; ++gap) gaps.push_back(gap);
  for (std::size_t gap = 500; gap <= 530; ++gap) gaps.push_back(gap);
  for (std::size_t gap : {1023, 1024, 1100}) gaps.push_back(gap);
  for (const std::string_view fragment : {"\n", "\"", "<", "\x01", "\xe2\x80\xa8", "\xff"}) {
    for (const std::size_t gap : gaps) {
      std::string text;
      while (text.size() < 3000) {
        text += fragment;
        text.append(gap, 'g');
      }
      ExpectSameQuoting(text);
      ExpectSameQuoting(text + std::string(fragment) + std::string(gap % 37, 't'));
    }
    for (std::size_t start = 0; start < gaps.size(); ++start) {
      std::string text(start % 7, 'o');
      for (std::size_t k = 0; k < 40; ++k) {
        text += fragment;
        text.append(gaps[(start + k * 13) % gaps.size()], 'm');
      }
      ExpectSameQuoting(text);
    }
  }
}

TEST(QuoteTest, RandomTextsFromFragmentsAndBytes) {
  const std::vector<std::string> fragments = Fragments();
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;  // Fixed: the same texts every run.
  const auto next = [&state](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string in;
    const std::uint64_t parts = next(12);
    for (std::uint64_t k = 0; k < parts; ++k) {
      switch (next(4)) {
        case 0:
          in += fragments[next(fragments.size())];
          break;
        case 1:
          in.append(next(40), static_cast<char>('a' + next(26)));
          break;
        case 2:
          in += "\xe2\x80\xb9REDACTED\xe2\x80\xba";
          break;
        default:
          for (std::uint64_t b = next(8); b > 0; --b) in.push_back(static_cast<char>(next(256)));
      }
    }
    ExpectSameQuoting(in);
  }
  // Bytes drawn only from the ones that matter to UTF-8, so that most
  // texts are ill-formed in a different place.
  const unsigned char edges[] = {0x00, 0x22, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f,
                                 0xa0, 0xa8, 0xa9, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0,
                                 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  for (int round = 0; round < 20000; ++round) {
    std::string in(next(48), 'a');
    for (char& c : in) {
      if (next(3) != 0) c = static_cast<char>(edges[next(std::size(edges))]);
    }
    ExpectSameQuoting(in);
  }
}

}  // namespace
}  // namespace tolvin::json
