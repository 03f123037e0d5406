// A ZIP archive written member by member over a descriptor the caller owns.
//
// Every member is Deflate-compressed and carries no modification time (its
// DOS time and date fields are zero), so two bundles of the same content are
// byte-identical. A member is written as a stream: Begin, any number of
// Write calls, End. The archive is only readable once Close has written the
// central directory; a writer destroyed without Close leaves the bytes
// written so far. Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace tolvin::support {

// The most bytes one member may hold: the archive keeps to the classic
// 32-bit size fields, so a member stops (left partial) before it outgrows
// them.
inline constexpr std::uint64_t kMaxMemberBytes = std::uint64_t{1} << 30;

class ZipWriter {
 public:
  // Writes into `fd` from its current offset; the descriptor must be
  // seekable and outlive the writer, which never closes it.
  explicit ZipWriter(int fd);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts a member named `name`; ends the open member first, if any.
  Status Begin(std::string_view name);
  // Appends to the open member. Past kMaxMemberBytes nothing more is
  // written and the call fails.
  Status Write(std::string_view bytes);
  // Ends the open member; nothing open is no error.
  Status End();
  // Ends the open member and writes the central directory. Further calls
  // fail.
  Status Close();

  // Where minizip's file functions write; opaque.
  struct Sink;

 private:
  std::unique_ptr<Sink> sink_;
  void* zip_ = nullptr;  // minizip's zipFile.
  bool open_member_ = false;
  std::uint64_t member_bytes_ = 0;
};

}  // namespace tolvin::support
