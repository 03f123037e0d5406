// Where a URL keeps its user information, and the URL with it hidden: one
// reading shared by everything that stores, logs or reports a URL, so that
// a credential is cut the same way everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvin {

// The bytes [begin, end) of `url` that hold its user information; `end` is
// the position of the "@" that closes it. Only a URL with "://" has one.
//
// The user information runs from "://" to the last "@" of the authority,
// which ends at the first "/", "?" or "#". A password is not always escaped,
// though, so once the authority holds a ":" (a "user:password" shape) it runs
// to the last "@" of the whole URL instead: a "/", "?" or "#" in the password
// must not let its tail pass for a path. The price is that an authority with
// a port and an "@" later in the URL loses the host too; that only hides
// more, never less.
struct UserinfoSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<UserinfoSpan> FindUserinfo(std::string_view url);

// `url` for a log line or a health detail: its user information, when it has
// any, replaced by "***" ("http://***@host/x"); otherwise unchanged.
std::string RedactURL(std::string_view url);

}  // namespace tolvin
