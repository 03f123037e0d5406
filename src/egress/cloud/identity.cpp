#include "egress/cloud/identity.h"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "base/format.h"
#include "base/strings.h"
#include "daemon/runspace/runspace.h"
#include "json/json.h"
#include "platform/atomicfile/atomicfile.h"
#include "platform/http/http.h"
#include "platform/trustedread/trustedread.h"

namespace tolvin::cloud {
namespace {

// The file document, in its written member order.
struct IdentityDoc {
  std::string token;
  std::string work_email;
  std::vector<std::string> locked;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("token", &IdentityDoc::token),
                        json::Field("work_email", &IdentityDoc::work_email),
                        json::Field("locked", &IdentityDoc::locked, json::kOmitEmpty));
  }
};

// The lenient per-user form; other members are ignored.
struct Provisioning {
  std::string token;
  std::string work_email;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("token", &Provisioning::token),
                        json::Field("work_email", &Provisioning::work_email));
  }
};

// One object of exactly the three members, nothing after it, locks only
// from the two names.
std::optional<IdentityDoc> DecodeStrict(std::string_view bytes) {
  const std::string text = DecodeHonoringBOM(bytes);
  if (!TrimSpace(text).starts_with('{')) return std::nullopt;
  IdentityDoc doc;
  if (!json::Decode(text, &doc, {.reject_unknown_members = true}).ok()) return std::nullopt;
  for (const std::string& l : doc.locked) {
    if (l != "token" && l != "work_email") return std::nullopt;
  }
  return doc;
}

std::optional<Provisioning> DecodeLenient(std::string_view bytes) {
  if (TrimSpace(bytes).empty()) return std::nullopt;
  const std::string text = DecodeHonoringBOM(bytes);
  Provisioning p;
  if (!json::Decode(text, &p).ok()) return std::nullopt;
  return p;
}

enum class TierState { kAbsent, kBroken, kPresent };

struct ManagedTier {
  TierState state = TierState::kAbsent;
  IdentityDoc doc;
  bool Locked(std::string_view what) const {
    for (const std::string& l : doc.locked) {
      if (l == what) return true;
    }
    return false;
  }
};

ManagedTier ReadManaged(const StateFile* file) {
  ManagedTier t;
  if (!file) return t;
  auto bytes = file->Read();
  if (!bytes.ok()) {
    t.state = TierState::kBroken;
    return t;
  }
  if (bytes->empty()) return t;
  auto doc = TrimSpace(*bytes).empty() ? std::nullopt : DecodeStrict(*bytes);
  if (!doc) {
    t.state = TierState::kBroken;
    return t;
  }
  t.state = TierState::kPresent;
  t.doc = std::move(*doc);
  return t;
}

// The per-user values; an unreadable or undecodable file gives none and
// says why in `unreadable`. Blank content counts as no file.
Provisioning ReadUser(const StateFile* file, std::string* unreadable) {
  if (!file) return {};
  auto bytes = file->Read();
  if (!bytes.ok()) {
    *unreadable = bytes.status().message();
    return {};
  }
  if (TrimSpace(*bytes).empty()) return {};
  std::optional<Provisioning> p = DecodeLenient(*bytes);
  if (!p) {
    // The decoder's message may quote the content, and so the token: it is
    // left out.
    const std::string where = file->Where();
    *unreadable = fmt::format("{}: not a JSON object of token and work_email",
                              where.empty() ? std::string("identity file") : where);
    return {};
  }
  return std::move(*p);
}

void AppendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string FromUtf16(std::string_view in, bool little_endian) {
  std::vector<char16_t> units;
  for (size_t i = 0; i + 1 < in.size(); i += 2) {  // An odd last byte is dropped.
    auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    units.push_back(static_cast<char16_t>(little_endian ? (b << 8 | a) : (a << 8 | b)));
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

Status ValidateIdentityWrite(std::string_view token, std::string_view email) {
  if (token.empty() && email.empty()) {
    return Status("cloud: set identity: nothing to set (provide a token and/or a work email)");
  }
  if (!token.empty()) {
    if (auto bad = http::UnfitHeaderByte(token)) {
      return Errorf(
          "cloud: set identity: token contains a non-ASCII/control byte at offset {} — it cannot "
          "ride as an HTTP header. If the token came from a file created in PowerShell, save it "
          "as UTF-8 without a BOM, or pass it inline with --token",
          *bad);
    }
  }
  if (email.empty()) return OkStatus();
  if (auto bad = http::UnfitHeaderByte(email)) {
    return Errorf(
        "cloud: set identity: work email contains a non-ASCII/control byte at offset {} — check "
        "the source encoding (UTF-8, no BOM)",
        *bad);
  }
  if (!ValidWorkEmail(email)) {
    return Errorf("cloud: set identity: invalid work email {}", Quote(email));
  }
  return OkStatus();
}

}  // namespace

Result<std::string> UserFile::Read() const { return runspace::StateFile(path_).Read(); }
Status UserFile::Write(std::string_view data) const {
  return runspace::StateFile(path_).Write(data);
}

Result<std::string> ManagedFile::Read() const {
  auto bytes = trustedread::Read(path_);
  if (!bytes.ok() && bytes.status().Is(ENOENT) && !bytes.status().Is(trustedread::ErrUntrusted)) {
    return std::string();
  }
  return bytes;
}

Status ManagedFile::Write(std::string_view data) const {
  return atomicfile::Write(path_, data, 0644);
}

std::string DecodeHonoringBOM(std::string_view in) {
  if (in.starts_with("\xEF\xBB\xBF")) return std::string(in.substr(3));
  if (in.starts_with("\xFF\xFE")) return FromUtf16(in.substr(2), /*little_endian=*/true);
  if (in.starts_with("\xFE\xFF")) return FromUtf16(in.substr(2), /*little_endian=*/false);
  return std::string(in);
}

bool ValidWorkEmail(std::string_view email) {
  // Byte-wise, so \s is exactly tab, line feed, form feed, carriage return
  // and space, and any other byte counts as part of the address.
  static const RE2* const kPattern = [] {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    return new RE2(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)", o);
  }();
  return RE2::FullMatch(email, *kPattern);
}

Resolved Resolve(const Tiers& tiers) {
  Resolved r;
  const ManagedTier managed = ReadManaged(tiers.managed.get());
  if (managed.state == TierState::kBroken) {
    r.view.managed = {.present = true, .fail_closed = true};
    return r;
  }
  const bool present = managed.state == TierState::kPresent;
  if (present) {
    r.view.managed = {.present = true,
                      .token_locked = managed.Locked("token"),
                      .email_locked = managed.Locked("work_email")};
  }
  const Provisioning user = ReadUser(tiers.user.get(), &r.view.user_unreadable);

  auto set_token = [&](const std::string& token, const char* source) {
    r.identity.token = token;
    r.view.token_source = source;
  };
  if (r.view.managed.token_locked) {
    if (!managed.doc.token.empty()) set_token(managed.doc.token, "managed");
  } else if (!tiers.env.token.empty()) {
    set_token(tiers.env.token, "env");
  } else if (present && !managed.doc.token.empty()) {
    set_token(managed.doc.token, "managed");
  } else if (!user.token.empty()) {
    set_token(user.token, "user");
  }

  auto set_email = [&](const std::string& email, const char* source) {
    if (!ValidWorkEmail(email)) return false;
    r.identity.work_email = email;
    r.view.email_source = source;
    return true;
  };
  if (r.view.managed.email_locked) {
    set_email(managed.doc.work_email, "managed");
  } else {
    (void)(set_email(tiers.env.work_email, "env") || set_email(user.work_email, "user") ||
           (present && set_email(managed.doc.work_email, "managed")));
  }
  r.view.enrolled = r.identity.Enrolled();
  r.view.work_email = r.identity.work_email;
  return r;
}

AuthView Service::ResolveView() const { return Resolve(tiers_).view; }

Enrollment Service::Load(const Context&) {
  Resolved r = Resolve(tiers_);
  NoteUnreadable(r);
  provider_.Swap(r.identity);
  return r.identity;
}

bool Service::Reload(const Context&) {
  Resolved r = Resolve(tiers_);
  NoteUnreadable(r);
  if (r.identity == *provider_.Current()) return false;
  provider_.Swap(std::move(r.identity));
  return true;
}

void Service::NoteUnreadable(const Resolved& r) {
  const std::string& cause = r.view.user_unreadable;
  if (cause == unreadable_) return;
  const bool was = !unreadable_.empty();
  unreadable_ = cause;
  if (!logger_) return;
  if (!cause.empty()) {
    logger_->Warn("cloud: identity file unreadable, its token and work email are ignored",
                  {{"error", cause}, {"enrolled", r.view.enrolled}});
  } else if (was) {
    logger_->Info("cloud: identity file readable again", {{"enrolled", r.view.enrolled}});
  }
}

ManagedIdentityGuard InspectManagedIdentity(const StateFile* managed) {
  const ManagedTier t = ReadManaged(managed);
  switch (t.state) {
    case TierState::kAbsent:
      return {};
    case TierState::kBroken:
      return {.present = true, .fail_closed = true};
    case TierState::kPresent:
      break;
  }
  return {
      .present = true, .token_locked = t.Locked("token"), .email_locked = t.Locked("work_email")};
}

Status WriteIdentity(const StateFile& file, std::string_view token, std::string_view work_email,
                     bool managed) {
  TOLVIN_RETURN_IF_ERROR(ValidateIdentityWrite(token, work_email));
  TOLVIN_ASSIGN_OR_RETURN(auto existing, file.Read(), "cloud: set identity: read existing");
  IdentityDoc doc;
  if (managed) {
    if (!existing.empty()) {
      auto base = DecodeStrict(existing);
      if (!base || TrimSpace(existing).empty()) {
        return Status(
            "cloud: set managed identity: existing file has malformed lock metadata — refusing to "
            "overwrite (rewriting would drop the lock and re-enable an environment override); fix "
            "or remove it");
      }
      doc = std::move(*base);
    }
  } else if (auto base = DecodeLenient(existing)) {
    doc.token = std::move(base->token);
    doc.work_email = std::move(base->work_email);
  }
  if (!token.empty()) doc.token = std::string(token);
  if (!work_email.empty()) doc.work_email = std::string(work_email);
  TOLVIN_ASSIGN_OR_RETURN(std::string text, json::Encode(doc, {.indent = true}),
                          "cloud: set identity: encode");
  return file.Write(text + "\n");
}

Status SetManagedProvisioning(const std::filesystem::path& path, std::string_view token,
                              std::string_view work_email) {
  if (path.empty()) {
    return Status("cloud: set managed identity: no managed identity location on this platform");
  }
  return WriteIdentity(ManagedFile(path), token, work_email, /*managed=*/true);
}

Result<ManagedValues> ReadManagedIdentity(const std::filesystem::path& path) {
  if (path.empty()) return ManagedValues{};
  auto bytes = trustedread::Read(path);
  if (!bytes.ok()) {
    if (bytes.status().Is(ENOENT) && !bytes.status().Is(trustedread::ErrUntrusted)) {
      return ManagedValues{};
    }
    return Errorf("cloud: read managed identity {}: {}", Quote(path.string()), bytes.status());
  }
  if (TrimSpace(*bytes).empty()) {
    return Errorf(
        "cloud: read managed identity {}: present but empty (torn write) — refusing to migrate "
        "(fix or remove it)",
        Quote(path.string()));
  }
  auto doc = DecodeStrict(*bytes);
  if (!doc) {
    return Errorf(
        "cloud: read managed identity {}: malformed managed identity or lock policy — refusing "
        "to migrate a tampered source",
        Quote(path.string()));
  }
  if (!doc->locked.empty()) {
    return Errorf(
        "cloud: read managed identity {}: identity is locked ([{}]) — refusing to auto-migrate "
        "(the lock would be lost); pass --token to override or unlock the managed identity first",
        Quote(path.string()), fmt::join(doc->locked, " "));
  }
  return ManagedValues{.token = std::move(doc->token), .work_email = std::move(doc->work_email)};
}

Status RemoveManagedIdentity(const std::filesystem::path& path) {
  if (path.empty()) return OkStatus();
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return OkStatus();
  return Errorf("cloud: retire managed identity {}: {}", Quote(path.string()), ErrnoStatus(errno));
}

}  // namespace tolvin::cloud
