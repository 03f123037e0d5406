// The contract between the transcript tailer and a tool's line parser: the
// parser turns each complete transcript line, with a rolling context it
// carries from line to line, into emissions (events to be). Parsers keep no
// state of their own; everything they need travels in the context, so one
// parser serves every transcript of its tool from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "storage/eventpb/eventpb.h"

namespace tolvin::tailer {

namespace v1 = ::tolvin::eventpb::v1;

// What a parser carries from one line to the next; its keys and values are
// the parser's own. Absent is empty.
using RollingContext = std::map<std::string, std::string>;

// A skill a transcript names; any field may be empty.
struct SkillRef {
  std::string name = {};
  std::string path = {};
  std::string content = {};
};

// One event a parser derives from transcript lines.
struct Emission {
  // The event's key downstream; empty gets a fallback key from the follower.
  std::string ingest_key = {};
  v1::EventName name = v1::EVENT_NAME_UNSPECIFIED;
  std::optional<v1::Attributes> attributes = {};
  std::optional<v1::Body> body = {};
  // Event time, Unix nanoseconds; 0 when the parser has none.
  std::int64_t occurred_unix_nano = 0;
  std::optional<SkillRef> skill = {};
};

struct ParseResult {
  std::vector<Emission> emissions;
  RollingContext context;
};

// Optional: emissions for a follower that is ended while idle.
class Finalizer {
 public:
  virtual ~Finalizer() = default;
  // Called once with a copy of the last committed context.
  virtual std::vector<Emission> Finalize(const RollingContext& context) const = 0;
};

// Optional: a fresh context for a session, when following resumes at the end
// of the file.
class Reseeder {
 public:
  virtual ~Reseeder() = default;
  virtual RollingContext Reseed(std::string_view session_id) const = 0;
};

class Parser {
 public:
  virtual ~Parser() = default;
  // One complete line (without its line feed; a carriage return before it
  // stays), in file order. An error skips the line; the context from before
  // it carries on.
  virtual Result<ParseResult> Parse(std::string_view line, const RollingContext& context) const = 0;

  // Optional capabilities: nullptr means the parser has none.
  virtual const Finalizer* finalizer() const { return nullptr; }
  virtual const Reseeder* reseeder() const { return nullptr; }
};

// Unix nanoseconds of an RFC 3339 time stamp, with or without a fraction of
// a second; 0 for an empty or unparsable text.
std::int64_t OccurredUnixNano(std::string_view timestamp);

}  // namespace tolvin::tailer
