#include "git/gitsnapshot/diff.h"

#include <fnmatch.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "base/strings.h"

namespace tolvin::gitsnapshot {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

// The lines of `output` split at each line feed; the line feed that ends the
// output adds no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view output) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(output.substr(start));
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A path of a "--- " or "+++ " line; empty for /dev/null.
std::string StripDiffPrefix(std::string_view rest) {
  // git ends a name that holds a space with a tab, and nothing else: the
  // blanks before it are the name's own.
  std::string_view t = rest;
  if (t.ends_with('\t')) t.remove_suffix(1);
  if (t == "/dev/null") return {};
  std::string p = UnquotePath(t);
  if (StartsWith(p, "a/") || StartsWith(p, "b/")) p.erase(0, 2);
  return p;
}

// Decodes the double-quoted name at the start of `s` as git writes it (C
// escapes and octal bytes); on success `s` is left after the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      default: {
        // Three octal digits, the first at most 3: one byte.
        if (i + 2 >= s.size()) return std::nullopt;
        int v = 0;
        for (std::size_t k = i; k < i + 3; ++k) {
          if (s[k] < '0' || s[k] > '7') return std::nullopt;
          v = v * 8 + (s[k] - '0');
        }
        if (v > 0xff) return std::nullopt;
        out += static_cast<char>(v);
        i += 2;
      }
    }
  }
  return std::nullopt;
}

std::string_view WithoutSide(std::string_view p, std::string_view side) {
  return p.starts_with(side) ? p.substr(side.size()) : p;
}

// The names of "diff --git a/<old> b/<new>". Each is quoted when it holds
// special bytes; an unquoted pair is ambiguous when a name holds " b/", but
// the two names are the same except for renames and copies, whose own
// header lines name them again.
void ParseDiffGitPaths(std::string_view line, FileChange& fc) {
  std::string_view rest = line.substr(std::string_view("diff --git ").size());
  std::string old_path;
  if (std::optional<std::string> q = TakeQuoted(rest)) {
    old_path = WithoutSide(*q, "a/");
    if (!rest.starts_with(' ')) return;
    rest.remove_prefix(1);
  } else {
    const std::size_t n = rest.size() >= 5 ? (rest.size() - 5) / 2 : 0;
    if (rest.size() >= 5 && rest.size() % 2 == 1 && rest.starts_with("a/") &&
        rest.substr(2 + n, 3) == " b/" && rest.substr(2, n) == rest.substr(5 + n)) {
      fc.old_path = fc.path = std::string(rest.substr(2, n));
      return;
    }
    std::size_t at = rest.find(" \"b/");
    if (at == std::string_view::npos) at = rest.find(" b/");
    if (at == std::string_view::npos) return;
    old_path = WithoutSide(rest.substr(0, at), "a/");
    rest.remove_prefix(at + 1);
  }
  std::string new_path;
  if (std::optional<std::string> q = TakeQuoted(rest)) {
    new_path = WithoutSide(*q, "b/");
  } else {
    new_path = WithoutSide(rest, "b/");
  }
  fc.old_path = std::move(old_path);
  fc.path = std::move(new_path);
}

using HeaderEffect = void (*)(FileChange&, std::string_view rest);
struct HeaderHandler {
  std::string_view prefix;
  HeaderEffect apply;
};

// First matching prefix wins, so the order matters ("new file mode " before
// "new mode ").
constexpr HeaderHandler kHeaderLineHandlers[] = {
    {"new file mode ",
     [](FileChange& fc, std::string_view r) {
       fc.change_type = kAdded;
       fc.new_mode = TrimSpace(r);
     }},
    {"deleted file mode ",
     [](FileChange& fc, std::string_view r) {
       fc.change_type = kDeleted;
       fc.old_mode = TrimSpace(r);
     }},
    {"old mode ", [](FileChange& fc, std::string_view r) { fc.old_mode = TrimSpace(r); }},
    {"new mode ", [](FileChange& fc, std::string_view r) { fc.new_mode = TrimSpace(r); }},
    {"rename from ",
     [](FileChange& fc, std::string_view r) {
       fc.change_type = kRenamed;
       fc.old_path = UnquotePath(r);
     }},
    {"rename to ",
     [](FileChange& fc, std::string_view r) {
       fc.change_type = kRenamed;
       fc.path = UnquotePath(r);
     }},
    {"copy from ", [](FileChange& fc, std::string_view r) { fc.old_path = UnquotePath(r); }},
    {"copy to ", [](FileChange& fc, std::string_view r) { fc.path = UnquotePath(r); }},
    {"Binary files ", [](FileChange& fc, std::string_view) { fc.binary = true; }},
    {"--- ",
     [](FileChange& fc, std::string_view r) {
       std::string p = StripDiffPrefix(r);
       if (!p.empty() && fc.old_path.empty()) fc.old_path = std::move(p);
     }},
    {"+++ ",
     [](FileChange& fc, std::string_view r) {
       std::string p = StripDiffPrefix(r);
       if (!p.empty()) fc.path = std::move(p);
     }},
};

void ApplyHeaderLine(FileChange& fc, std::string_view line) {
  for (const HeaderHandler& h : kHeaderLineHandlers) {
    if (StartsWith(line, h.prefix)) {
      h.apply(fc, line.substr(h.prefix.size()));
      return;
    }
  }
}

bool OpensSection(std::string_view line) { return StartsWith(line, "diff --git "); }
bool OpensHunk(std::string_view line) { return StartsWith(line, "@@ "); }

// Parses the hunks starting at lines[i]; returns the index after them.
std::size_t ParseHunks(const std::vector<std::string_view>& lines, std::size_t i, FileChange& fc) {
  while (i < lines.size() && OpensHunk(lines[i])) {
    Hunk h;
    h.header = lines[i];
    h.raw_diff = lines[i];
    ++i;
    for (; i < lines.size() && !OpensHunk(lines[i]) && !OpensSection(lines[i]); ++i) {
      std::string_view l = lines[i];
      h.raw_diff += '\n';
      h.raw_diff += l;
      if (StartsWith(l, "+")) ++h.added_lines;
      if (StartsWith(l, "-")) ++h.removed_lines;
    }
    fc.hunks.push_back(std::move(h));
  }
  return i;
}

// Parses the section opened at lines[i]; returns the index after it.
std::size_t ParseFileSection(const std::vector<std::string_view>& lines, std::size_t i,
                             std::vector<FileChange>& out) {
  FileChange fc;
  ParseDiffGitPaths(lines[i], fc);
  ++i;
  for (; i < lines.size() && !OpensSection(lines[i]) && !OpensHunk(lines[i]); ++i) {
    ApplyHeaderLine(fc, lines[i]);
  }
  i = ParseHunks(lines, i, fc);
  for (const Hunk& h : fc.hunks) {
    fc.additions += h.added_lines;
    fc.deletions += h.removed_lines;
  }
  if (fc.path.empty()) fc.path = fc.old_path;
  out.push_back(std::move(fc));
  return i;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = line.find('\t', start);
    if (end == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

// glibc's fnmatch takes an unclosed "[" or a trailing backslash literally;
// a malformed pattern is to match nothing instead.
bool WellFormedGlob(std::string_view p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      if (i + 1 == p.size()) return false;
      ++i;
    } else if (p[i] == '[') {
      std::size_t j = i + 1;
      if (j < p.size() && (p[j] == '!' || p[j] == '^')) ++j;
      if (j < p.size() && p[j] == ']') ++j;  // A leading "]" is a member.
      while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\') ++j;
        ++j;
      }
      if (j >= p.size()) return false;
      i = j;
    }
  }
  return true;
}

std::string_view BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return path;
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void MarkDegraded(SnapshotResult& r, std::string_view degradation) {
  r.partial = true;
  if (std::find(r.degradations.begin(), r.degradations.end(), degradation) ==
      r.degradations.end()) {
    r.degradations.emplace_back(degradation);
  }
}

void DropHunks(FileChange& fc, std::string_view degradation) {
  fc.hunks.clear();
  fc.degradation = degradation;
}

}  // namespace

std::string UnquotePath(std::string_view s) {
  std::string_view rest = TrimSpace(s);
  if (std::optional<std::string> q = TakeQuoted(rest); q && rest.empty()) return *q;
  // Unquoted, every byte is the name's: a name may begin or end with a blank.
  return std::string(s);
}

std::vector<FileChange> ParseUnifiedDiff(std::string_view output) {
  std::vector<FileChange> files;
  std::vector<std::string_view> lines = SplitLines(output);
  std::size_t i = 0;
  while (i < lines.size()) {
    if (OpensSection(lines[i])) {
      i = ParseFileSection(lines, i, files);
    } else {
      ++i;
    }
  }
  return files;
}

std::vector<FileChange> ParseNameStatus(std::string_view output) {
  while (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  std::vector<FileChange> files;
  for (std::string_view line : SplitLines(output)) {
    if (line.empty()) continue;
    std::vector<std::string_view> f = SplitTabs(line);
    if (f.size() < 2 || f[0].empty()) continue;
    FileChange fc;
    fc.degradation = kDegradedBudgetExceeded;
    switch (f[0][0]) {
      case 'A':
        fc.change_type = kAdded;
        fc.path = UnquotePath(f[1]);
        break;
      case 'D':
        fc.change_type = kDeleted;
        fc.path = UnquotePath(f[1]);
        break;
      case 'R':
        fc.change_type = kRenamed;
        fc.old_path = UnquotePath(f[1]);
        if (f.size() > 2) fc.path = UnquotePath(f[2]);
        break;
      default:
        fc.change_type = kModified;
        fc.path = UnquotePath(f[1]);
    }
    files.push_back(std::move(fc));
  }
  return files;
}

Budget DefaultBudget() {
  return Budget{
      .max_file_diff_bytes = 16 << 20,
      .max_total_diff_bytes = 32 << 20,
      .timeout = std::chrono::seconds(120),
      .raw_denylist = {"package-lock.json", "yarn.lock", "pnpm-lock.yaml", "Cargo.lock",
                       "composer.lock", "Gemfile.lock", "poetry.lock", "*.min.js", "*.min.css",
                       "*.map", "*.pb.go", "*_pb2.py", "*_pb2.pyi", "*.gen.go", "*.generated.go"},
      .names_only_summary_min_files = 500,
  };
}

bool Budget::DeniesRaw(std::string_view path) const {
  if (path.empty()) return false;
  std::string base(BaseName(path));
  for (const std::string& pattern : raw_denylist) {
    if (!WellFormedGlob(pattern)) continue;
    if (::fnmatch(pattern.c_str(), base.c_str(), FNM_PATHNAME) == 0) return true;
  }
  return false;
}

void Budget::ApplyContentBudget(SnapshotResult& result) const {
  std::int64_t total = 0;
  for (FileChange& fc : result.files) {
    if (fc.binary) {
      DropHunks(fc, kDegradedBinary);
      continue;
    }
    if (DeniesRaw(fc.path) || DeniesRaw(fc.old_path)) {
      DropHunks(fc, kDegradedGenerated);
      continue;
    }
    std::int64_t size = 0;
    for (const Hunk& h : fc.hunks) size += static_cast<std::int64_t>(h.raw_diff.size());
    if (max_file_diff_bytes > 0 && size > max_file_diff_bytes) {
      DropHunks(fc, kDegradedFileTooLarge);
      MarkDegraded(result, kDegradedFileTooLarge);
    } else if (max_total_diff_bytes > 0 && total + size > max_total_diff_bytes) {
      // The total stays as it was: a later, smaller file may still fit.
      DropHunks(fc, kDegradedBudgetExceeded);
      MarkDegraded(result, kDegradedBudgetExceeded);
    } else {
      total += size;
    }
  }
}

bool Budget::OverFileLimit(std::size_t files) const {
  return names_only_summary_min_files > 0 &&
         files > static_cast<std::size_t>(names_only_summary_min_files);
}

namespace {

void AppendSummary(SnapshotResult& result) {
  Summary s;
  s.kind = kSummaryNamesOnly;
  s.file_count = static_cast<int>(result.files.size());
  for (const FileChange& fc : result.files) {
    if (fc.change_type == kAdded) {
      ++s.change_counts.added;
    } else if (fc.change_type == kDeleted) {
      ++s.change_counts.deleted;
    } else if (fc.change_type == kRenamed) {
      ++s.change_counts.renamed;
    } else {
      ++s.change_counts.modified;
    }
  }
  s.top_dirs = TopDirs(result.files);
  result.summaries.push_back(std::move(s));
  result.files.clear();
  result.files.shrink_to_fit();
}

}  // namespace

void Budget::SummarizeNamesOnly(SnapshotResult& result) const {
  if (!OverFileLimit(result.files.size())) return;
  AppendSummary(result);
}

void FoldIntoSummary(SnapshotResult& result) {
  AppendSummary(result);
  MarkDegraded(result, kDegradedBudgetExceeded);
  result.partial = true;
}

std::string TruncateDir(std::string_view path, int depth) {
  std::size_t last = path.rfind('/');
  if (last == std::string_view::npos || depth <= 0) return {};
  std::string_view dirs = path.substr(0, last);
  // Cut before the depth-th "/" of the directories, if there is one.
  std::size_t cut = 0;
  for (int kept = 0; kept < depth; ++kept) {
    std::size_t slash = dirs.find('/', kept == 0 ? 0 : cut + 1);
    if (slash == std::string_view::npos) return std::string(dirs);
    cut = slash;
  }
  return std::string(dirs.substr(0, cut));
}

std::vector<DirCount> TopDirs(const std::vector<FileChange>& files) {
  std::map<std::string, int> counts;
  for (const FileChange& fc : files) ++counts[TruncateDir(fc.path, 2)];
  std::vector<DirCount> out;
  out.reserve(counts.size());
  for (auto& [path, n] : counts) out.push_back({path, n});
  std::stable_sort(out.begin(), out.end(), [](const DirCount& a, const DirCount& b) {
    return a.files > b.files;  // The map gave ascending keys already.
  });
  if (out.size() > 10) out.resize(10);
  return out;
}

}  // namespace tolvin::gitsnapshot
