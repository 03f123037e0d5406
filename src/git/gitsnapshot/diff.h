// The records of a snapshot diff, the parsers that build them from git's
// output, and the content budget that keeps a result small enough to ship.
// Pure functions: they read text and change the result they are given.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin::gitsnapshot {

// One "@@ " section of a file's patch.
struct Hunk {
  std::string header = {};  // The line that begins "@@ ".
  // The header line and the body lines joined by "\n", no line feed after
  // the last line.
  std::string raw_diff = {};
  int added_lines = 0;
  int removed_lines = 0;
};

// Values of FileChange::change_type.
inline constexpr std::string_view kAdded = "added";
inline constexpr std::string_view kModified = "modified";
inline constexpr std::string_view kDeleted = "deleted";
inline constexpr std::string_view kRenamed = "renamed";

// Values of FileChange::degradation and SnapshotResult::degradations.
inline constexpr std::string_view kDegradedBinary = "binary";
inline constexpr std::string_view kDegradedGenerated = "generated";
inline constexpr std::string_view kDegradedFileTooLarge = "file_too_large";
inline constexpr std::string_view kDegradedBudgetExceeded = "budget_exceeded";

inline constexpr std::string_view kSummaryNamesOnly = "names_only";

// One changed file. Paths are the files' own names: the quotes and escapes
// git prints for special and non-ASCII bytes are decoded.
struct FileChange {
  std::string path = {};      // The new path.
  std::string old_path = {};  // Set for renames and from the diff header.
  std::string change_type = std::string(kModified);
  std::string old_mode = {};  // Octal text as git printed it; empty when not printed.
  std::string new_mode = {};
  bool binary = false;
  int additions = 0;
  int deletions = 0;
  std::string degradation = {};  // Empty when the hunks are complete.
  std::vector<Hunk> hunks = {};
};

struct ChangeCounts {
  int added = 0;
  int modified = 0;
  int deleted = 0;
  int renamed = 0;
  bool operator==(const ChangeCounts&) const = default;
};

struct DirCount {
  std::string path = {};
  int files = 0;
  bool operator==(const DirCount&) const = default;
};

// A fold of many file records into counts.
struct Summary {
  std::string kind = {};
  std::string path = {};  // Empty for the names-only summary.
  int file_count = 0;
  ChangeCounts change_counts = {};
  std::vector<DirCount> top_dirs = {};
};

// One diff outcome.
struct SnapshotResult {
  std::string tree_oid = {};           // The tree that was diffed.
  std::string base_sha = {};           // The baseline used: a commit id or the empty tree id.
  std::vector<FileChange> files = {};  // In the order git printed them.
  std::vector<Summary> summaries = {};
  std::vector<std::string> degradations = {};  // Each value at most once.
  bool partial = false;                        // Some content was dropped, or only names are known.
  // Not even the names could be listed in time: what changed is unknown,
  // never "nothing" (the file list is empty all the same).
  bool unlisted = false;
};

// Limits on the content one SnapshotResult carries.
struct Budget {
  // The largest raw diff of one file (the sum of its hunks' raw text); 0 or
  // less means no limit.
  std::int64_t max_file_diff_bytes = 0;
  // The largest sum of kept raw diffs in one result; 0 or less: no limit.
  std::int64_t max_total_diff_bytes = 0;
  // The time allowed for a snapshot or a range diff.
  std::chrono::nanoseconds timeout = {};
  // Glob patterns on a file's base name; a match never ships raw content.
  std::vector<std::string> raw_denylist = {};
  // A names-only result with more files than this becomes one summary; 0
  // or less disables the summary.
  int names_only_summary_min_files = 0;

  // Whether `path` (or a rename's old path) must not ship raw content.
  bool DeniesRaw(std::string_view path) const;
  // Drops hunks that are binary, generated or over the limits, in file
  // order, marking the result partial where size was the reason.
  void ApplyContentBudget(SnapshotResult& result) const;
  // Folds a names-only result of more than names_only_summary_min_files
  // files into one summary and empties its file list.
  void SummarizeNamesOnly(SnapshotResult& result) const;
  // Whether a result of `files` files is past the file limit (the summary
  // threshold): such a result ships as one summary, never file by file.
  bool OverFileLimit(std::size_t files) const;
};

// Folds every file record of `result` into one names-only summary, empties
// its file list and marks it partial and budget_exceeded.
void FoldIntoSummary(SnapshotResult& result);

// 16 MiB per file, 32 MiB per result, 120 s, a summary above 500 files, and
// the lock and generated files that are noise in a diff.
Budget DefaultBudget();

// The file records of git's patch output, in output order. Never fails:
// lines it does not recognise are skipped.
std::vector<FileChange> ParseUnifiedDiff(std::string_view output);

// The file records of git's "--name-status" output; each is marked
// budget_exceeded, its content not having been diffed.
std::vector<FileChange> ParseNameStatus(std::string_view output);

// When git quoted `s` (a name with special or non-ASCII bytes; blanks
// around the quotes aside), the name itself; text that is not one whole
// quoted name stays as it is, blanks included.
std::string UnquotePath(std::string_view s);

// Per-directory file counts at depth 2: largest first, then by path, at
// most 10.
std::vector<DirCount> TopDirs(const std::vector<FileChange>& files);

// The first `depth` directories of `path` joined by "/" (the file name is
// not one of them); empty for a top-level file.
std::string TruncateDir(std::string_view path, int depth);

}  // namespace tolvin::gitsnapshot
