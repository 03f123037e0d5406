#include "daemon/deviceid/deviceid.h"

#include <sys/random.h>

#include <cerrno>

#include "base/strings.h"

namespace tolvin::deviceid {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 16 bytes of a UUID in one of the accepted forms.
bool ParseBytes(std::string_view s, std::uint8_t out[16]) {
  if (s.size() == 45 && EqualFoldAscii(s.substr(0, 9), "urn:uuid:")) {
    s.remove_prefix(9);
  } else if (s.size() == 38 && s.front() == '{' && s.back() == '}') {
    s = s.substr(1, 36);
  }
  bool hyphens = s.size() == 36;
  if (!hyphens && s.size() != 32) return false;
  if (hyphens && (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')) return false;
  std::size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    if (hyphens && (pos == 8 || pos == 13 || pos == 18 || pos == 23)) ++pos;
    int hi = HexValue(s[pos]), lo = HexValue(s[pos + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    pos += 2;
  }
  return true;
}

}  // namespace

Status SystemRandom(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errorf("deviceid: getrandom: {}", ErrnoStatus(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return OkStatus();
}

bool Valid(std::string_view text) {
  std::uint8_t b[16];
  if (!ParseBytes(TrimSpace(text), b)) return false;
  return (b[6] >> 4) == 4 && (b[8] & 0xc0) == 0x80;
}

Result<std::string> NewV4(const RandomSource& random) {
  std::uint8_t b[16];
  TOLVIN_RETURN_IF_ERROR(random ? random(b) : SystemRandom(b));
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0f];
  }
  return out;
}

Resolver::Resolver(std::shared_ptr<runspace::StateStore> store, std::shared_ptr<log::Logger> logger,
                   std::string override_id, RandomSource random)
    : store_(std::move(store)),
      logger_(logger ? std::move(logger) : log::Discard()),
      override_(TrimSpace(override_id)),
      random_(random ? std::move(random) : RandomSource(SystemRandom)) {}

DeviceIdentity Resolver::Resolve() {
  std::call_once(once_, [this] { identity_ = ResolveOnce(); });
  return identity_;
}

DeviceIdentity Resolver::ResolveOnce() {
  // The override is the operator's word: used as given, the file untouched.
  if (!override_.empty()) return {override_, std::string(kOverride), false};
  Result<std::string> content = store_->Read();
  if (!content.ok()) {
    Result<std::string> fresh = NewV4(random_);
    return Ephemeral(fresh.ok() ? *fresh : std::string(kZeroID), "read persisted device id",
                     content.status());
  }
  std::string_view text = TrimSpace(*content);
  if (text.empty()) return Generate();
  if (!Valid(text)) return Regenerate("malformed persisted device id");
  return {std::string(text), std::string(kPersisted), false};
}

DeviceIdentity Resolver::Generate() {
  Result<std::string> id = NewV4(random_);
  if (!id.ok()) return RandomUnavailable(id.status());
  Result<runspace::StateStore::Created> c = store_->CreateExclusive(*id);
  if (!c.ok()) return Ephemeral(*id, "persist device id", c.status());
  if (c->created) return {*id, std::string(kGenerated), false};
  // Another process was first, or a blank file stands there.
  std::string_view existing = TrimSpace(c->content);
  if (Valid(existing)) return {std::string(existing), std::string(kPersisted), false};
  Status w = store_->Write(*id);
  if (!w.ok()) return Ephemeral(*id, "repair device id file", w);
  return {*id, std::string(kGenerated), false};
}

DeviceIdentity Resolver::Regenerate(std::string_view reason) {
  Result<std::string> id = NewV4(random_);
  if (!id.ok()) return RandomUnavailable(id.status());
  Status w = store_->Write(*id);
  if (!w.ok()) return Ephemeral(*id, reason, w);
  logger_->Warn("deviceid: regenerated device id over a non-identity file", {{"reason", reason}});
  return {*id, std::string(kGenerated), false};
}

DeviceIdentity Resolver::Ephemeral(std::string id, std::string_view reason, const Status& error) {
  logger_->Warn("deviceid: using ephemeral unstable device id (will not survive restart)",
                {{"while", reason}, {"error", error}});
  return {std::move(id), std::string(kEphemeral), true};
}

DeviceIdentity Resolver::RandomUnavailable(const Status& error) {
  logger_->Warn(
      "deviceid: cryptographic random source unavailable; using ephemeral unstable device id "
      "(will be regenerated on the next run)",
      {{"error", error}});
  return {std::string(kZeroID), std::string(kEphemeral), true};
}

}  // namespace tolvin::deviceid
