// Confined, bounded reads of the files that payloads name.
//
// A payload names files by paths the program does not control: relative,
// under "~/", through symbolic links, or anywhere on the disk. Each read here
// resolves the path, confines it to a root directory (a repository's
// worktree, a workspace root or the caller's base; git/anchoredread finds
// the worktree), refuses anything but a regular text file and bounds the
// size. A refusal is a short skip reason,
// never an error, so the caller records why content is missing and carries
// on. Nothing blocks: FIFOs and devices are opened non-blocking and refused.
//
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvin::confinedread {

// Skip reasons, exact texts (they travel in spool entries).
inline constexpr std::string_view kPathOutOfTree = "path_out_of_tree";
inline constexpr std::string_view kNotFound = "not_found";
inline constexpr std::string_view kUnreadable = "unreadable";
inline constexpr std::string_view kBinaryOrNonUTF8 = "binary_or_non_utf8";
// Followed by the size in decimal bytes: "file_too_large:1048577".
inline constexpr std::string_view kFileTooLargePrefix = "file_too_large:";
// Given by the hook once an event's reads reach their total budget.
inline constexpr std::string_view kAggregateBudgetExceeded = "aggregate_budget_exceeded";
// Given by the hook to the paths left once an event's time for disk work is
// spent.
inline constexpr std::string_view kDeadline = "deadline";

// One read.
struct PathRead {
  std::string path;                    // As the caller named it, never the real path.
  std::optional<std::string> content;  // Absent when skipped; "" for an empty file.
  std::string skip_reason;             // Empty when the content was read.
};

// What ClassifyBytes makes of bytes already in memory.
struct Classified {
  std::optional<std::string> content;
  std::string skip_reason;
};

// The path a payload names, made usable: "~/x" under the user's home
// ($HOME, else the password database), a relative path joined to `base`
// (when `base` is non-empty), then cleaned lexically.
std::string Resolve(std::string_view path, std::string_view base);

// Reads `path` (resolved against `base`) confined to `base` itself, at most
// `cap` bytes. An empty base gives "path_out_of_tree".
PathRead Read(std::string_view path, std::string_view base, int64_t cap);

// Reads `resolved` (a path Resolve made usable) confined to `root`, at most
// `cap` bytes, and names it `named` in the result. An empty root gives
// "path_out_of_tree".
PathRead ReadBeneath(std::string_view named, const std::string& resolved, const std::string& root,
                     int64_t cap);

// The size and text checks of a read, for bytes already held: empty input
// gives neither content nor reason; more than `cap` bytes gives
// "file_too_large:<len>"; a NUL byte or invalid UTF-8 "binary_or_non_utf8";
// otherwise the bytes.
Classified ClassifyBytes(std::string bytes, int64_t cap);

// The user's home directory: $HOME when set and non-empty, else the password
// database's entry for this user, else empty.
std::string HomeDir();

}  // namespace tolvin::confinedread
