#include "cli/installer/trail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "daemon/appinfo/appinfo.h"
#include "daemon/logloc/logloc.h"
#include "json/json.h"
#include "platform/osfs/osfs.h"

namespace tolvin::installer {
namespace {

// Appends to a descriptor it owns; closes it when it dies.
class OwnedFdWriter final : public log::Writer {
 public:
  explicit OwnedFdWriter(osfs::UniqueFd fd) : fd_(std::move(fd)), writer_(fd_.get()) {}
  void Write(std::string_view bytes) override { writer_.Write(bytes); }

 private:
  osfs::UniqueFd fd_;
  log::FdWriter writer_;
};

// Opens "install.log" in `dir` for appending; an invalid descriptor when
// anything about it is not as it should be.
osfs::UniqueFd OpenAppendSafely(const std::string& dir) {
  osfs::UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dfd.valid()) return {};
  struct stat dst;
  if (::fstat(dfd.get(), &dst) != 0) return {};
  const std::string name(logloc::kInstallLog);
  // O_NONBLOCK: a fifo planted at the name fails at once instead of hanging.
  osfs::UniqueFd fd(::openat(dfd.get(), name.c_str(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                             0600));
  if (!fd.valid()) return {};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return {};
  // A hard link to someone else's file, or a file of a third party, is not
  // appended to: the writer may be root.
  const bool owner_ok = st.st_uid == ::geteuid() || st.st_uid == dst.st_uid;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || !owner_ok) return {};
  return fd;
}

}  // namespace

Result<std::shared_ptr<log::Writer>> OpenInstallLog(std::string_view home) {
  Result<std::string> dir = logloc::Ensure(home);
  if (!dir.ok()) return dir.status();
  errno = 0;
  osfs::UniqueFd fd = OpenAppendSafely(*dir);
  if (!fd.valid()) {
    return errno != 0 ? ErrnoStatus(errno) : Status("it is not a private file of this user");
  }
  return std::shared_ptr<log::Writer>(std::make_shared<OwnedFdWriter>(std::move(fd)));
}

namespace {

// Why the trail could not be opened, in the user's words: the system's
// reason without the layers that met it.
std::string PlainCause(std::string_view home, const Status& s) {
  if (home.empty()) return "no home is known (set HOME or TOLVIN_HOME)";
  if (s.message().ends_with(" does not exist")) return s.message();
  if (const int e = s.Errno(); e != 0) return ErrnoStatus(e).message();
  if (Status invalid = appinfo::ValidateHome(home); !invalid.ok()) return invalid.message();
  return s.message();
}

}  // namespace

void RecordInstallTrail(std::string_view event, std::string_view home,
                        const std::vector<catalog::ProvisionReport>& rows, const Status& err,
                        const InstallReport& report, std::shared_ptr<log::Writer> fallback,
                        Clock& clock) {
  // The trail may make the home (a refused first install is recorded too),
  // never the directories above it; and an uninstall that found nothing to
  // remove for a home that does not exist leaves no trace at all.
  Result<std::shared_ptr<log::Writer>> opened = Status("not opened");
  const std::filesystem::path at(home);
  std::error_code ec;
  const bool removed_any = !report.removed.empty() ||
                           std::any_of(rows.begin(), rows.end(),
                                       [](const auto& r) { return !r.result.removed.empty(); });
  if (at.is_absolute() && event == kEventUninstall && !removed_any &&
      !std::filesystem::is_directory(at, ec)) {
    return;
  }
  if (at.is_absolute() && !std::filesystem::is_directory(at.parent_path(), ec)) {
    opened = Status(fmt::format("{} does not exist", at.parent_path().string()));
  } else {
    opened = OpenInstallLog(home);
  }
  if (!opened.ok()) {
    // The terminal gets a sentence, not the record: the command has already
    // said how the run went.
    if (fallback != nullptr) {
      const std::string where = home.empty() ? std::string("the install trail")
                                             : logloc::FileIn(home, logloc::kInstallLog);
      fallback->Write(fmt::format("tolvin: this {} is not recorded in {}: {}\n", event, where,
                                  PlainCause(home, opened.status())));
    }
    return;
  }
  std::shared_ptr<log::Writer> writer = std::move(opened).value();
  Result<std::shared_ptr<log::Logger>> logger = log::NewWriterLogger("info", "json", writer, clock);
  if (!logger.ok()) return;

  std::int64_t added = 0, updated = 0, removed = 0, failed = 0;
  for (const catalog::ProvisionReport& r : rows) {
    added += static_cast<std::int64_t>(r.result.added.size());
    updated += static_cast<std::int64_t>(r.result.updated.size());
    removed += static_cast<std::int64_t>(r.result.removed.size());
    if (r.status == catalog::kFailed) ++failed;
  }
  log::Attrs attrs = {
      {"event", event},
      {"home", home},
      {"service", report.service},
      {"tools_added", added},
      {"tools_updated", updated},
      {"tools_removed", removed},
      {"tools_failed", failed},
  };
  if (event == kEventInstall) {
    attrs.emplace_back("binary", report.binary);
    attrs.emplace_back("link", report.link);
    attrs.emplace_back("on_path", report.on_path);
    attrs.emplace_back("config", report.config);
  }
  if (!report.service_label.empty()) attrs.emplace_back("service_label", report.service_label);
  if (!report.removed.empty()) {
    attrs.emplace_back("removed_count", static_cast<std::int64_t>(report.removed.size()));
  }
  // A run that left a tool unwired ends with a failure status, so its
  // record must not read as a success either.
  const bool failed_run = !err.ok() || failed > 0;
  const std::string error = !err.ok() ? err.message()
                                      : fmt::format("{} tool(s) failed to {}", failed,
                                                    event == kEventUninstall ? "unwire" : "wire");
  std::string line =
      (*logger)->Format(failed_run ? log::Level::kError : log::Level::kInfo,
                        std::string(event) + (failed_run ? " failed" : " ok"), attrs);
  // The logger's attributes are scalars: the list of removed paths, and the
  // error after it, are added to its record here, in the same JSON form.
  if (!line.empty() && line.back() == '}') line.pop_back();
  if (!report.removed.empty()) {
    line += ",\"removed\":[";
    for (std::size_t i = 0; i < report.removed.size(); ++i) {
      if (i > 0) line += ',';
      json::AppendQuoted(line, report.removed[i]);
    }
    line += ']';
  }
  if (failed_run) {
    line += ",\"error\":";
    json::AppendQuoted(line, error);
  }
  line += "}\n";
  writer->Write(line);
}

std::string TrailHome(std::string_view home, const EnvLookup& env) {
  return home.empty() ? appinfo::RunspaceHome(env) : std::string(home);
}

}  // namespace tolvin::installer
