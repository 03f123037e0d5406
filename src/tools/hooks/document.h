// The JSON layer of the hook files whose events hold lists: a document as
// its top-level members, each hook event's list as its entries' text, and
// the rules every such file is written back by. Pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "json/json.h"

namespace tolvin::hooks {

// A JSON object's members by name, each value's text as it was. A name that
// decoding would change (invalid UTF-8, an escaped lone surrogate, both read
// as U+FFFD) is held as kRawName followed by its token's bytes between the
// quotes, so that it is written back exactly as it stood; such a name never
// equals a decoded one.
using Members = std::map<std::string, json::RawValue>;
inline constexpr std::string_view kRawName = "\xFF";

// Decodes a JSON object into `*out` as json::Decode would (the same errors;
// of a name given twice the later value), with the names above kept.
Status DecodeMembers(std::string_view text, Members* out);

// The members as one JSON object, compact, in the map's order; a name held
// raw is written as it stood. Error: a value that is not JSON.
Result<std::string> EncodeMembers(const Members& members);
// Each hook event's list, its entries' text as it was; names as in Members.
using EventLists = std::map<std::string, std::vector<json::RawValue>>;

// Empty, or nothing but blanks, tabs and line ends.
bool Blank(std::string_view text);

// The same JSON once insignificant white space is removed; member order
// counts. A text that is not JSON equals nothing.
bool CanonEqual(std::string_view a, std::string_view b);

// Whether a JSON hook file runs this program's capture hooks for `slug` and
// nothing else: every "command" or "bash" string member anywhere in it is an
// OwnsFor line, and there is at least one. A text that is not a JSON object
// is not owned.
bool OwnsDocument(std::string_view bytes, std::string_view slug);

// Stores `lists` as the document's "hooks": events with an empty list are
// dropped, and "hooks" itself when no event is left. Errors, `tool` being the
// caller's prefix: "<tool>: encode hooks[<event>]: ...", "<tool>: encode
// hooks: ...".
Status StoreEventLists(Members& doc, const EventLists& lists, std::string_view tool);

// The document's bytes: top-level members sorted, each value's own member
// order kept, two spaces per level, one final line feed. Errors: "<tool>:
// encode <file>: ...", "<tool>: indent <file>: ...".
Result<std::string> EncodeDocument(const Members& doc, std::string_view tool,
                                   std::string_view file);

}  // namespace tolvin::hooks
