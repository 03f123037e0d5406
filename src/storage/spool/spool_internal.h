// Helpers shared by the spool's sources; not part of its interface.
#pragma once

#include <optional>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"
#include "storage/spool/spool.h"

namespace tolvin::spool::internal {

// Encode with `key` in place of the entry's own key, so a keyless entry
// needs no copy of its (up to ~10 MiB) payload.
Result<std::string> EncodeWithKey(const Entry& entry, std::string_view key);

// DecodeFrom of an entry file whose size fstat gave as `size`: at most
// `size` bytes are read (0: to the end), straight into the buffer that
// becomes the payload.
Result<Entry> DecodeFromSized(int fd, std::size_t size);

// DecodeFrom of an entry file that a listing's lstat gave as `size` (more
// than 0) bytes, with no fstat of the open file: one read asks for a byte
// more than that, and when it brings `size` bytes the file is read whole.
// nullopt when the file holds more (it is no longer the file lstat saw).
std::optional<Result<Entry>> DecodeFromListed(int fd, std::size_t size);

// Decode with every header line read through the JSON layer, as Decode
// reads the lines it cannot take in its plain form.
Result<Entry> DecodeThroughJSON(std::string_view bytes);

// `s` cut to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view CutUTF8(std::string_view s, std::size_t max);

}  // namespace tolvin::spool::internal
