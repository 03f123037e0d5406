#include "git/gitbin/gitbin.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/format.h"
#include "base/strings.h"
#include "platform/osfs/osfs.h"

namespace tolvin::gitbin {
namespace {

// A non-negative decimal number, digits only.
std::optional<int> ParseNumber(std::string_view s) {
  int v = 0;
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool SameResult(const Binary& a, const Binary& b) {
  return a.path == b.path && a.version == b.version && a.configured == b.configured &&
         a.err.message() == b.err.message();
}

}  // namespace

std::string Version::String() const {
  if (major == 0 && minor == 0 && patch == 0) return "unknown";
  return fmt::format("{}.{}.{}", major, minor, patch);
}

std::optional<Version> ParseVersion(std::string_view text) {
  constexpr std::string_view kPrefix = "git version ";
  text = TrimSpace(text);
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  // The first blank-separated word.
  std::size_t b = text.find_first_not_of(" \t\n\r\v\f");
  if (b == std::string_view::npos) return std::nullopt;
  text.remove_prefix(b);
  std::string_view word = text.substr(0, text.find_first_of(" \t\n\r\v\f"));
  // At most four parts: a fourth takes the rest of the word.
  std::vector<std::string_view> parts;
  while (parts.size() < 3) {
    std::size_t dot = word.find('.');
    if (dot == std::string_view::npos) break;
    parts.push_back(word.substr(0, dot));
    word.remove_prefix(dot + 1);
  }
  parts.push_back(word);
  if (parts.size() < 2) return std::nullopt;
  std::optional<int> major = ParseNumber(parts[0]);
  std::optional<int> minor = ParseNumber(parts[1]);
  if (!major || !minor) return std::nullopt;
  Version v{.major = *major, .minor = *minor};
  if (parts.size() >= 3) v.patch = ParseNumber(parts[2]).value_or(0);
  return v;
}

std::vector<std::string> EnvironWithoutGitVars() {
  std::vector<std::string> env = process::Environ();
  std::erase_if(env, [](const std::string& e) { return e.starts_with("GIT_"); });
  return env;
}

Locator::Locator() : Locator(Options{}) {}

Locator::Locator(Options options) : options_(std::move(options)) {
  if (!options_.search_path) {
    options_.search_path = [] {
      const char* p = std::getenv("PATH");
      return std::string(p != nullptr ? p : "");
    };
  }
}

Locator::~Locator() { WaitForProbes(); }

void Locator::WaitForProbes() {
  std::unique_lock lock(mu_);
  probes_done_.wait(lock, [this] { return probes_running_ == 0; });
}

void Locator::Configure(std::string path, ChangeCallback callback) {
  std::lock_guard lock(mu_);
  configured_path_ = std::move(path);
  callback_ = std::move(callback);
  located_path_.clear();
  located_id_.reset();
  located_ = false;
  published_.reset();
  ++generation_;
}

process::Command Locator::Command(Context ctx, std::vector<std::string> args) {
  std::string program;
  {
    std::lock_guard lock(mu_);
    program = ProgramLocked();
  }
  return process::Command{.program = std::move(program),
                          .args = std::move(args),
                          .ctx = std::move(ctx),
                          .wait_delay = kWaitDelay};
}

std::optional<Binary> Locator::Resolved() const {
  std::lock_guard lock(mu_);
  return published_;
}

std::string Locator::ProgramLocked() {
  if (!located_ || StaleLocked()) RelocateLocked();
  if (!located_path_.empty()) return located_path_;
  if (!configured_path_.empty()) return configured_path_;  // Fails to start in the system's words.
  return "git";
}

bool Locator::StaleLocked() const {
  if (located_path_.empty()) return true;
  if (published_ && !published_->path.empty() && !published_->err.ok() &&
      options_.clock.Now() - located_at_ >= kRetryAfterFailedProbe) {
    return true;
  }
  Result<struct stat> st = osfs::Stat(located_path_);
  if (!st.ok()) return true;
  if (located_id_ && located_id_->dev == st->st_dev && located_id_->ino == st->st_ino &&
      located_id_->mtime_ns == osfs::Nanos(st->st_mtim)) {
    return located_id_->size != st->st_size;
  }
  return true;
}

void Locator::RelocateLocked() {
  located_ = true;
  located_at_ = options_.clock.Now();
  ++generation_;

  const bool configured = !configured_path_.empty();
  std::string path;
  Status err;
  if (configured) {
    if (configured_path_[0] != '/') {
      err = Errorf("gitbin: configured git binary {} must be an absolute path",
                   Quote(configured_path_));
    } else if (Result<struct stat> st = osfs::Stat(configured_path_);
               !st.ok() || !S_ISREG(st->st_mode)) {
      err = Errorf("gitbin: configured git binary {} not found", Quote(configured_path_));
    } else {
      path = configured_path_;
    }
  } else {
    Result<std::string> found = process::LookPath("git", options_.search_path());
    if (!found.ok()) {
      err = Errorf("gitbin: git not found on the daemon's PATH: {}", found.status());
    } else if (found->empty() || (*found)[0] != '/') {
      err = Errorf("gitbin: git resolved to a relative path {}", Quote(*found));
    } else {
      path = *found;
    }
  }
  located_path_ = path;
  located_id_.reset();
  if (!err.ok()) {
    PublishLocked(Binary{.configured = configured, .err = err});
    return;
  }
  if (Result<struct stat> st = osfs::Stat(path); st.ok()) {
    located_id_ = FileId{.dev = st->st_dev,
                         .ino = st->st_ino,
                         .mtime_ns = osfs::Nanos(st->st_mtim),
                         .size = st->st_size};
  }
  ++probes_running_;
  std::thread([this, gen = generation_, path, configured] {
    Probe(gen, path, configured);
  }).detach();
}

void Locator::Probe(std::uint64_t generation, std::string path, bool configured) {
  Binary b{.path = path, .configured = configured};
  Context ctx = Context::Background().WithTimeout(kVersionProbeTimeout);
  Result<process::Exit> run = process::Run(process::Command{.program = path,
                                                            .args = {"--version"},
                                                            .env = EnvironWithoutGitVars(),
                                                            .ctx = ctx,
                                                            .wait_delay = kWaitDelay});
  Status failed = run.ok() ? run->status() : run.status();
  if (!failed.ok()) {
    b.err = Errorf("gitbin: {} --version: {}", path, failed);
  } else if (std::optional<Version> v = ParseVersion(run->out)) {
    b.version = *v;
  } else {
    b.err = Errorf("gitbin: unrecognized version output {}", Quote(TrimSpace(run->out)));
  }
  std::lock_guard lock(mu_);
  if (generation == generation_) PublishLocked(std::move(b));
  --probes_running_;
  // Notified under the lock: once it is released this thread touches
  // nothing of the Locator, which the waiter may then destroy.
  probes_done_.notify_all();
}

void Locator::PublishLocked(Binary binary) {
  const bool changed = !published_ || !SameResult(*published_, binary);
  published_ = std::move(binary);
  if (changed && callback_) callback_(*published_);
}

Locator& Default() {
  // Never destroyed: a probe may still run while the process exits.
  static Locator* const locator = new Locator();
  return *locator;
}

}  // namespace tolvin::gitbin
