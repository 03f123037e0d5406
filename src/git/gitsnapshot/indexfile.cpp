#include "git/gitsnapshot/indexfile.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace tolvin::gitsnapshot {
namespace {

std::uint32_t Be32(std::string_view d, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint16_t Be16(std::string_view d, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Walks the entries, for entries holding `hash_len`-byte object ids,
// giving each to `take` (when given); where they end, or nullopt when they
// run past `end`.
std::optional<std::size_t> WalkEntries(std::string_view d, std::size_t end, std::size_t hash_len,
                                       std::vector<IndexEntry>* take, std::uint32_t min_size = 0) {
  constexpr std::size_t kStatBytes = 40;  // ctime, mtime, dev, ino, mode, uid, gid, size.
  constexpr std::size_t kSizeAt = 36;
  constexpr std::uint16_t kExtended = 0x4000;
  constexpr std::uint16_t kNameMask = 0x0fff;
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint32_t version = Be32(d, 4);
  const std::uint32_t count = Be32(d, 8);
  std::size_t pos = 12;
  std::string prev;  // The previous name, which a version 4 name builds on.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t fixed = kStatBytes + hash_len + 2;
    if (pos + fixed > end) return std::nullopt;
    const std::uint16_t flags = Be16(d, pos + kStatBytes + hash_len);
    if ((flags & kExtended) != 0) {
      if (version < 3) return std::nullopt;
      fixed += 2;
    }
    const std::size_t entry = pos;
    std::size_t name = pos + fixed;
    if (name > end) return std::nullopt;
    std::string path;
    if (version >= 4) {
      // The length of the previous name to strip, as a varint, then the
      // rest of this name up to its NUL; no padding.
      // git's varint: each byte adds 7 bits; a continuation adds one first.
      std::size_t p = name;
      std::uint64_t strip = 0;
      {
        if (p >= end) return std::nullopt;
        auto c = static_cast<unsigned char>(d[p++]);
        strip = c & 0x7f;
        while ((c & 0x80) != 0) {
          if (p >= end || strip > (std::uint64_t{1} << 50)) return std::nullopt;
          c = static_cast<unsigned char>(d[p++]);
          strip = ((strip + 1) << 7) | (c & 0x7f);
        }
      }
      const void* nul = std::memchr(d.data() + p, '\0', end - p);
      if (nul == nullptr) return std::nullopt;
      const auto stop = static_cast<std::size_t>(static_cast<const char*>(nul) - d.data());
      if (take != nullptr) {
        if (strip > prev.size()) return std::nullopt;
        path = prev.substr(0, prev.size() - strip);
        path.append(d.data() + p, stop - p);
        prev = path;
      }
      pos = stop + 1;
    } else {
      std::size_t name_len = flags & kNameMask;
      if (name_len == kNameMask) {
        const void* nul = std::memchr(d.data() + name, '\0', end - name);
        if (nul == nullptr) return std::nullopt;
        name_len = static_cast<std::size_t>(static_cast<const char*>(nul) - (d.data() + name));
      }
      if (name + name_len > end) return std::nullopt;
      if (take != nullptr) path.assign(d.data() + name, name_len);
      // 1 to 8 NULs pad the entry to a multiple of 8 bytes.
      pos += (fixed + name_len + 8) & ~std::size_t{7};
      if (pos > end) return std::nullopt;
    }
    if (take != nullptr && Be32(d, entry + kSizeAt) >= min_size) {
      IndexEntry e{.path = std::move(path), .size = Be32(d, entry + kSizeAt)};
      e.oid.reserve(2 * hash_len);
      for (std::size_t k = 0; k < hash_len; ++k) {
        const auto c = static_cast<unsigned char>(d[entry + kStatBytes + k]);
        e.oid += kHex[c >> 4];
        e.oid += kHex[c & 15];
      }
      take->push_back(std::move(e));
    }
  }
  return pos;
}

// The shared index named by the extensions from `pos` to `end`; nullopt
// when they do not fill that span exactly.
std::optional<std::string> LinkedShared(std::string_view d, std::size_t pos, std::size_t end,
                                        std::size_t hash_len) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shared;
  while (pos + 8 <= end) {
    const std::string_view sig = d.substr(pos, 4);
    const std::size_t size = Be32(d, pos + 4);
    pos += 8;
    if (size > end - pos) return std::nullopt;
    if (sig == "link") {
      if (size < hash_len) return std::nullopt;
      shared = "sharedindex.";
      for (std::size_t i = 0; i < hash_len; ++i) {
        const auto c = static_cast<unsigned char>(d[pos + i]);
        shared += kHex[c >> 4];
        shared += kHex[c & 15];
      }
    }
    pos += size;
  }
  if (pos != end) return std::nullopt;
  return shared;
}

}  // namespace

namespace {

// How the index `data` adds up: the hash length under which its entries
// and extensions fill the file exactly, and the shared index it names;
// nullopt when it adds up under neither.
struct Layout {
  std::size_t hash_len = 0;
  std::size_t end = 0;  // Where the closing checksum begins.
  std::string shared = {};
};
std::optional<Layout> LayoutOf(std::string_view data) {
  if (data.size() < 12 || data.substr(0, 4) != "DIRC") return std::nullopt;
  const std::uint32_t version = Be32(data, 4);
  if (version < 2 || version > 4) return std::nullopt;
  for (std::size_t hash_len : {std::size_t{20}, std::size_t{32}}) {
    if (data.size() < 12 + hash_len) continue;
    const std::size_t end = data.size() - hash_len;  // The checksum closes the file.
    std::optional<std::size_t> ext = WalkEntries(data, end, hash_len, nullptr);
    if (!ext) continue;
    if (std::optional<std::string> shared = LinkedShared(data, *ext, end, hash_len)) {
      return Layout{.hash_len = hash_len, .end = end, .shared = std::move(*shared)};
    }
  }
  return std::nullopt;
}

Status Malformed() { return Status("gitsnapshot: index: malformed"); }

}  // namespace

Result<std::string> SharedIndexOf(std::string_view data) {
  std::optional<Layout> layout = LayoutOf(data);
  if (!layout) return Malformed();
  return std::move(layout->shared);
}

Result<std::vector<IndexEntry>> IndexEntries(std::string_view data, std::uint32_t min_size) {
  std::optional<Layout> layout = LayoutOf(data);
  if (!layout) return Malformed();
  std::vector<IndexEntry> entries;
  if (!WalkEntries(data, layout->end, layout->hash_len, &entries, min_size)) return Malformed();
  return entries;
}

}  // namespace tolvin::gitsnapshot
