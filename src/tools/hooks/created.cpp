#include "tools/hooks/created.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "json/json.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/filepath/filepath.h"
#include "platform/osfs/osfs.h"
#include "tools/hooks/hooks.h"

namespace tolvin::hooks {
namespace {

struct CreatedRecord {
  std::vector<std::string> files = {};
  std::vector<std::string> dirs = {};
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("files", &CreatedRecord::files),
                        json::Field("dirs", &CreatedRecord::dirs));
  }
};

// Below the home, not the home itself.
bool Below(const std::string& home, const std::string& path) {
  return path.starts_with('/') && filepath::Within(home, path) &&
         filepath::Clean(path) != filepath::Clean(home);
}

// The record; a missing, unreadable or broken one names nothing, and
// whatever it names outside the home is dropped.
CreatedRecord Load(const std::string& home) {
  CreatedRecord record;
  Result<std::optional<std::string>> bytes = ReadHookFile(CreatedRecordPath(home));
  if (!bytes.ok() || !bytes->has_value() || !json::Decode(**bytes, &record).ok()) return {};
  std::erase_if(record.files, [&](const std::string& p) { return !Below(home, p); });
  std::erase_if(record.dirs, [&](const std::string& p) { return !Below(home, p); });
  return record;
}

Status Save(const std::string& home, const CreatedRecord& record) {
  const std::string path = CreatedRecordPath(home);
  if (record.files.empty() && record.dirs.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Errorf("hooks: record {}: {}", path, osfs::PathError("remove", path, errno));
    }
    return OkStatus();
  }
  Result<std::string> text = json::Encode(record, json::EncodeOptions{.indent = true});
  if (!text.ok()) return Errorf("hooks: record {}: {}", path, text.status());
  if (Status s = osfs::MkdirPrivate(osfs::Dir(path)); !s.ok()) {
    return Errorf("hooks: record {}: {}", path, s);
  }
  if (Status s = atomicfile::Write(path, *text + "\n", 0600); !s.ok()) {
    return Errorf("hooks: record {}: {}", path, s);
  }
  return OkStatus();
}

void AddOnce(std::vector<std::string>& to, const std::string& item) {
  if (std::find(to.begin(), to.end(), item) == to.end()) to.push_back(item);
}

}  // namespace

std::string CreatedRecordPath(const std::string& home) {
  return filepath::Join({home, ".tolvin", "hooks-created.json"});
}

std::vector<std::string> MissingDirs(const std::string& file, const std::string& home) {
  std::vector<std::string> out;
  if (home.empty() || !Below(home, file)) return out;
  for (std::string dir = filepath::Dir(file); Below(home, dir); dir = filepath::Dir(dir)) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 || errno != ENOENT) break;
    out.push_back(dir);
  }
  return out;
}

Status NoteCreated(const std::string& home, const std::string& file,
                   const std::vector<std::string>& dirs) {
  if (home.empty() || !Below(home, file)) return OkStatus();
  CreatedRecord record = Load(home);
  AddOnce(record.files, file);
  // The folder the record lies in holds the record: it is never taken.
  const std::string own = filepath::Dir(CreatedRecordPath(home));
  for (const std::string& dir : dirs) {
    if (Below(home, dir) && filepath::Clean(dir) != own) AddOnce(record.dirs, dir);
  }
  return Save(home, record);
}

bool WasCreated(const std::string& home, const std::string& file) {
  if (home.empty()) return false;
  const CreatedRecord record = Load(home);
  return std::find(record.files.begin(), record.files.end(), file) != record.files.end();
}

void ForgetCreated(const std::string& home, const std::string& file) {
  if (home.empty()) return;
  CreatedRecord record = Load(home);
  std::erase(record.files, file);
  // Deepest first, so that a parent is empty once its child is gone.
  std::sort(record.dirs.begin(), record.dirs.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::erase_if(record.dirs, [&](const std::string& dir) {
    // A directory still holding a file the record names waits for it.
    for (const std::string& f : record.files) {
      if (filepath::Within(dir, f)) return false;
    }
    return ::rmdir(dir.c_str()) == 0 || errno == ENOENT;
  });
  (void)Save(home, record);  // A stale record only leaves empty folders behind.
}

}  // namespace tolvin::hooks
