#include "base/format.h"

#include "base/utf8.h"

#include <sys/stat.h>

#include <ctime>

#include <fmt/format.h>

namespace tolvin {
namespace {

bool Printable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r >= 0x80 && r < 0xA0) return false;
  if (r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF) return false;
  if (r >= 0x200B && r <= 0x200F) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // Private use.
  if ((r & 0xFFFE) == 0xFFFE) return false;      // Non-characters.
  return true;
}

std::string TrimFraction(std::uint64_t frac, int digits) {
  // frac has exactly `digits` digits; drop trailing zeros.
  std::string s = fmt::format("{:0{}}", frac, digits);
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    if (n == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (Printable(r)) {
          out.append(s.substr(i, n));
        } else if (r < 0x80) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
        } else if (r < 0x10000) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        } else {
          out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
        }
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign;
  // Work in unsigned so the most negative value does not overflow.
  std::uint64_t u = static_cast<std::uint64_t>(ns);
  if (ns < 0) {
    sign = "-";
    u = ~u + 1;
  }
  constexpr std::uint64_t kUs = 1000, kMs = 1000 * kUs, kS = 1000 * kMs;
  if (u < kS) {
    std::uint64_t unit = kMs;
    int digits = 6;
    const char* name = "ms";
    if (u < kUs) {
      return sign + fmt::format("{}ns", u);
    } else if (u < kMs) {
      unit = kUs, digits = 3, name = "µs";
    }
    std::string frac = TrimFraction(u % unit, digits);
    return sign + fmt::format("{}{}{}{}", u / unit, frac.empty() ? "" : ".", frac, name);
  }
  std::uint64_t secs = u / kS;
  std::string frac = TrimFraction(u % kS, 9);
  std::uint64_t h = secs / 3600, m = (secs / 60) % 60, s = secs % 60;
  std::string out = sign;
  if (h > 0) out += fmt::format("{}h", h);
  if (h > 0 || m > 0) out += fmt::format("{}m", m);
  out += fmt::format("{}{}{}s", s, frac.empty() ? "" : ".", frac);
  return out;
}

std::string FormatOctal(std::uint64_t v) { return v == 0 ? "0" : fmt::format("0{:o}", v); }

std::string ModeText(mode_t mode) {
  std::string out;
  switch (mode & S_IFMT) {
    case 0:
    case S_IFREG:
      break;
    case S_IFDIR:
      out += 'd';
      break;
    case S_IFLNK:
      out += 'L';
      break;
    case S_IFBLK:
      out += 'D';
      break;
    case S_IFIFO:
      out += 'p';
      break;
    case S_IFSOCK:
      out += 'S';
      break;
    case S_IFCHR:
      out += "Dc";
      break;
    default:
      out += '?';
      break;
  }
  if (mode & S_ISUID) out += 'u';
  if (mode & S_ISGID) out += 'g';
  if (mode & S_ISVTX) out += 't';
  // Keep the type letters in their fixed order: "Dc" must stay together even
  // with u/g/t set, as those letters sort between D and c.
  if ((mode & S_IFMT) == S_IFCHR && (mode & (S_ISUID | S_ISGID | S_ISVTX))) {
    std::string reordered = "D";
    if (mode & S_ISUID) reordered += 'u';
    if (mode & S_ISGID) reordered += 'g';
    reordered += 'c';
    if (mode & S_ISVTX) reordered += 't';
    out = reordered;
  }
  if (out.empty()) out += '-';
  const char* rwx = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) out += (mode & (1u << (8 - i))) ? rwx[i] : '-';
  return out;
}

std::int64_t UnixNanos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::chrono::system_clock::time_point FromUnixNanos(std::int64_t ns) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(ns)));
}

std::string FormatRFC3339Nano(std::chrono::system_clock::time_point t, bool local) {
  std::int64_t ns = UnixNanos(t);
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  if (frac < 0) frac += 1'000'000'000, secs -= 1;
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (local) {
    localtime_r(&tt, &tm);
  } else {
    gmtime_r(&tt, &tm);
  }
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string f = TrimFraction(static_cast<std::uint64_t>(frac), 9);
  if (!f.empty()) out += "." + f;
  long off = local ? tm.tm_gmtoff : 0;
  if (off == 0) {
    out += 'Z';
  } else {
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    out += fmt::format("{}{:02}:{:02}", sign, off / 3600, (off / 60) % 60);
  }
  return out;
}

std::optional<std::chrono::system_clock::time_point> ParseRFC3339Nano(std::string_view text) {
  std::size_t pos = 0;
  auto digits = [&](std::size_t n, int& out) {
    if (pos + n > text.size()) return false;
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      char c = text[pos + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos += n;
    return true;
  };
  auto expect = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };
  int year = 0, mon = 0, day = 0, hour = 0, min = 0, sec = 0;
  if (!digits(4, year) || !expect('-') || !digits(2, mon) || !expect('-') || !digits(2, day) ||
      !expect('T') || !digits(2, hour) || !expect(':') || !digits(2, min) || !expect(':') ||
      !digits(2, sec)) {
    return std::nullopt;
  }
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || hour > 23 || min > 59 || sec > 60) {
    return std::nullopt;
  }
  std::int64_t frac = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int n = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (n == 9) return std::nullopt;
      frac = frac * 10 + (text[pos] - '0');
      ++pos, ++n;
    }
    if (n == 0) return std::nullopt;
    for (; n < 9; ++n) frac *= 10;
  }
  std::int64_t offset = 0;
  if (expect('Z')) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = 0, om = 0;
    if (!digits(2, oh) || !expect(':') || !digits(2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  std::int64_t secs = static_cast<std::int64_t>(timegm(&tm)) - offset;
  return FromUnixNanos(secs * 1'000'000'000 + frac);
}

}  // namespace tolvin
