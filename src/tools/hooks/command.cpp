// Capture command lines, their ownership test and the presence of a tool.
#include <sys/stat.h>

#include "base/format.h"
#include "base/utf8.h"
#include "daemon/appinfo/appinfo.h"
#include "platform/osfs/osfs.h"
#include "platform/process/process.h"
#include "tools/hooks/hooks.h"

namespace tolvin::hooks {
namespace {

constexpr std::string_view kProgram = "tolvin";

// The text after the last "/", or all of it.
bool IsTolvinBinary(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return (slash == std::string_view::npos ? path : path.substr(slash + 1)) == kProgram;
}

Result<std::string> CaptureLine(std::string_view executable, std::string_view slug,
                                std::string_view event) {
  // The slug and event stand unquoted after the executable; only words that
  // mean the same to every shell may go there.
  for (std::string_view w : {slug, event}) {
    if (!SafeWord(w)) return Errorf("hooks: unsafe capture command word {}", Quote(w));
  }
  // A relative program path runs whatever the tool's working directory (a
  // repository) holds under that name.
  if (!executable.starts_with('/')) {
    return Errorf("hooks: capture command executable {} is not an absolute path",
                  Quote(executable));
  }
  // Settings files are text: bytes that are not UTF-8 would be written as
  // U+FFFD, naming a program that does not exist.
  if (!ValidUTF8(executable)) {
    return Errorf("hooks: capture command executable {} is not valid UTF-8", Quote(executable));
  }
  return appinfo::CommandAtFor(executable,
                               {"hooks", "capture", std::string(slug), std::string(event)});
}

}  // namespace

bool Present(std::string_view config_dir, std::string_view executable,
             std::string_view search_path) {
  if (!config_dir.empty()) {
    Result<struct stat> st = osfs::Stat(config_dir);
    if (st.ok() && S_ISDIR(st->st_mode)) return true;
  }
  return !executable.empty() && process::LookPath(executable, search_path).ok();
}

bool SafeWord(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> Command(std::string_view home, std::string_view slug, std::string_view event) {
  return CaptureLine(appinfo::CaptureBinaryPath(home), slug, event);
}

Result<std::string> CommandAt(std::string_view executable, std::string_view slug,
                              std::string_view event) {
  return CaptureLine(executable, slug, event);
}

Result<std::string> ManagedCommandFor(std::string_view slug, std::string_view event) {
  return CaptureLine(kManagedExecutable, slug, event);
}

std::vector<std::string> SplitArgs(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool escaped = false;
  char quote = 0;  // 0, '\'' or '"'.
  for (char c : line) {
    if (escaped) {
      word += c;
      escaped = false;
    } else if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word += c;
      }
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\') {
        escaped = true;
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) {
        words.push_back(std::move(word));
        word.clear();
        in_word = false;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\') {
      escaped = true;
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool OwnsFor(std::string_view command_line, std::string_view slug) {
  std::vector<std::string> words = SplitArgs(command_line);
  return words.size() >= 4 && IsTolvinBinary(words[0]) && words[1] == "hooks" &&
         words[2] == "capture" && words[3] == slug;
}

bool OwnsExecFor(std::string_view executable, const std::vector<std::string>& args,
                 std::string_view slug) {
  return IsTolvinBinary(executable) && args.size() >= 3 && args[0] == "hooks" &&
         args[1] == "capture" && args[2] == slug;
}

}  // namespace tolvin::hooks
