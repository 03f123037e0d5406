#include "log/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "base/format.h"
#include "json/json.h"

namespace tolvin::log {
namespace {

const char* JsonLevel(Level l) {
  switch (l) {
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
  }
  return "INFO";
}

const char* TextLevel(Level l) {
  switch (l) {
    case Level::kDebug:
      return "DBG";
    case Level::kInfo:
      return "INF";
    case Level::kWarn:
      return "WRN";
    case Level::kError:
      return "ERR";
  }
  return "INF";
}

// Colour of the level tag in text records.
const char* LevelColour(Level l) {
  switch (l) {
    case Level::kDebug:
      return "\x1b[90m";
    case Level::kInfo:
      return "\x1b[92m";
    case Level::kWarn:
      return "\x1b[93m";
    case Level::kError:
      return "\x1b[91m";
  }
  return "";
}

std::string ValueText(const Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<T, Status>) {
          return x.ok() ? "null" : x.message();
        } else if constexpr (std::is_same_v<T, bool>) {
          return x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, Clock::Duration>) {
          return FormatDuration(x);
        } else {
          return fmt::format("{}", x);
        }
      },
      v);
}

void AppendJsonValue(std::string& out, const Value& v) {
  if (auto* b = std::get_if<bool>(&v)) {
    out += *b ? "true" : "false";
  } else if (auto* i = std::get_if<std::int64_t>(&v)) {
    out += fmt::format("{}", *i);
  } else if (auto* u = std::get_if<std::uint64_t>(&v)) {
    out += fmt::format("{}", *u);
  } else if (auto* s = std::get_if<Status>(&v); s != nullptr && s->ok()) {
    out += "null";  // No error: a null value, not a text.
  } else if (auto* d = std::get_if<double>(&v)) {
    if (std::isfinite(*d)) {
      out += fmt::format("{}", *d);
    } else {
      json::AppendQuoted(out, fmt::format("{}", *d));
    }
  } else {
    json::AppendQuoted(out, ValueText(v));
  }
}

bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (unsigned char c : s) {
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

bool IsValidLevel(std::string_view l) {
  return std::find(std::begin(kLevelNames), std::end(kLevelNames), l) != std::end(kLevelNames);
}

bool IsValidFormat(std::string_view f) {
  return std::find(std::begin(kFormatNames), std::end(kFormatNames), f) != std::end(kFormatNames);
}

int Severity(std::string_view l) {
  if (l == "debug") return -4;
  if (l == "warn") return 4;
  if (l == "error") return 8;
  return 0;
}

void FdWriter::Write(std::string_view bytes) {
  std::string joined;
  if (torn_.exchange(false)) {
    joined.reserve(bytes.size() + 1);
    joined.push_back('\n');
    joined.append(bytes);
    bytes = joined;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == 0 || done == bytes.size()) return;
  // Part of the record got out (a full disk). A regular file is cut back to
  // where the record began; a pipe or terminal cannot take bytes back, so
  // the next record at least starts a line of its own.
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    const off_t start = end - static_cast<off_t>(done);
    if (end >= 0 && start >= 0 && ::ftruncate(fd_, start) == 0 &&
        ::lseek(fd_, start, SEEK_SET) == start) {
      return;
    }
  }
  torn_ = true;
}

void MemoryWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  buf_.append(bytes);
}

std::string MemoryWriter::Contents() const {
  std::lock_guard lock(mu_);
  return buf_;
}

std::vector<std::string> MemoryWriter::Lines() const {
  std::string all = Contents();
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t nl = all.find('\n', start);
    if (nl == std::string::npos) nl = all.size();
    out.push_back(all.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

Logger::Logger(Level min, bool json, std::shared_ptr<Writer> writer, Clock& clock, bool colour)
    : min_(min), json_(json), colour_(colour), writer_(std::move(writer)), clock_(clock) {}

namespace {

std::string FormatRecord(std::chrono::system_clock::time_point now, bool json, bool colour,
                         Level level, std::string_view msg, const Attrs& attrs) {
  std::string out;
  if (json) {
    out += "{\"time\":";
    json::AppendQuoted(out, FormatRFC3339Nano(now, /*local=*/true));
    out += ",\"level\":\"";
    out += JsonLevel(level);
    out += "\",\"msg\":";
    json::AppendQuoted(out, msg);
    for (const Attr& a : attrs) {
      out.push_back(',');
      json::AppendQuoted(out, a.key);
      out.push_back(':');
      AppendJsonValue(out, a.value);
    }
    out.push_back('}');
    return out;
  }
  std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&tt, &tm);
  const std::string_view dim = colour ? "\x1b[90m" : "";
  const std::string_view faint = colour ? "\x1b[2m" : "";
  const std::string_view reset = colour ? "\x1b[0m" : "";
  const std::string_view level_colour = colour ? LevelColour(level) : "";
  out += fmt::format("{}{:04}-{:02}-{:02} {:02}:{:02}:{:02}{} {}{}{} {}", dim, tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, reset,
                     level_colour, TextLevel(level), reset, msg);
  for (const Attr& a : attrs) {
    std::string v = ValueText(a.value);
    out += fmt::format(" {}{}={}{}", faint, a.key, reset, NeedsQuoting(v) ? Quote(v) : v);
  }
  return out;
}

}  // namespace

std::string Logger::Format(Level level, std::string_view msg, const Attrs& attrs) const {
  return FormatRecord(clock_.WallNow(), json_, colour_, level, msg, attrs);
}

void Logger::MirrorAsText(std::shared_ptr<Writer> terminal, bool colour) {
  terminal_ = std::move(terminal);
  terminal_colour_ = colour;
}

void Logger::Log(Level level, std::string_view msg, const Attrs& attrs) {
  if (!Enabled(level)) return;
  const auto now = clock_.WallNow();
  std::string line = FormatRecord(now, json_, colour_, level, msg, attrs);
  line.push_back('\n');
  std::string text;
  if (terminal_) {
    text = FormatRecord(now, /*json=*/false, terminal_colour_, level, msg, attrs);
    text.push_back('\n');
  }
  std::lock_guard lock(mu_);
  writer_->Write(line);
  if (terminal_) terminal_->Write(text);
}

Result<std::shared_ptr<Logger>> NewWriterLogger(std::string_view level, std::string_view format,
                                                std::shared_ptr<Writer> writer, Clock& clock) {
  if (!IsValidLevel(level)) return ErrInvalidLogLevel;
  if (!IsValidFormat(format)) return ErrInvalidLogFormat;
  return std::make_shared<Logger>(static_cast<Level>(Severity(level)), format == "json",
                                  std::move(writer), clock);
}

std::shared_ptr<Logger> Discard() {
  static auto d = std::make_shared<Logger>(Level::kError, true, std::make_shared<DiscardWriter>());
  return d;
}

}  // namespace tolvin::log
