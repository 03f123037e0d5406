// An editor for JSON with comments ("//" and "/* */") and trailing commas,
// the format of editor settings files that users write by hand. A Document
// keeps every byte of the text it was parsed from: each object member keeps
// the blanks and comments before its name, around its colon and after its
// comma, so that Emit() gives back the input unchanged, and an edit (a
// replaced value, an appended or removed member) changes only the bytes of
// that member and the one comma it needs.
//
// Values other than objects are kept as their literal text: arrays are
// checked but never edited inside.
//
// Error texts name the line, the column and the kind of fault, never the
// input's content: settings files hold tokens.
//
// A Document is a plain value: thread-compatible, copyable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace tolvin::jsonc {

struct Member;

class Value {
 public:
  enum class Kind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };

  // A literal written exactly as `text` ("true", "false", "null", a number
  // or a quoted string). REQUIRES: `text` is one such JSON literal.
  static Value Literal(std::string text);
  // An empty object whose closing brace follows `closing` (blanks only,
  // e.g. a newline and an indentation).
  static Value Object(std::string closing);

  Kind kind() const { return kind_; }
  bool is_object() const { return kind_ == Kind::kObject; }
  // The exact text of a value that is not an object.
  const std::string& text() const { return text_; }

  // Objects: the members in document order.
  const std::vector<Member>& members() const { return members_; }
  // The first member whose decoded name is `name`, nullptr when none.
  Member* Find(std::string_view name);
  const Member* Find(std::string_view name) const;
  // How many members are named `name`.
  int Count(std::string_view name) const;
  // Appends `name`: `value` as the last member, `leading` before its name
  // and one blank after the colon. The member before it gains a comma when
  // it had none; an object that ended in a trailing comma keeps one after
  // the new member too. A comment that ended the line of the member before
  // stays on that line, unless that member was itself appended: then the
  // comment belongs to the object (`{ /* note */ }`) and stays before the
  // closing brace. Returns the new member.
  Member& Append(std::string_view name, Value value, std::string leading);
  // Removes the first member named `name` with the text before it and its
  // comma; a member that becomes last loses its comma unless the removed
  // one had a trailing comma. False when there was none.
  bool Remove(std::string_view name);

 private:
  friend class Parser;
  friend void EmitTo(const Value& value, std::string& out, const Member* mark,
                     std::size_t* mark_at);

  Kind kind_ = Kind::kNull;
  std::string text_ = "null";    // Not objects.
  std::vector<Member> members_;  // Objects.
  std::string closing_;          // Objects: the text before "}".
};

struct Member {
  std::string leading = {};     // Blanks and comments before the name.
  std::string name_token = {};  // The name as written, quotes included.
  std::string name = {};        // Decoded.
  std::string before_colon = {};
  std::string after_colon = {};
  Value value = {};
  std::string after_value = {};  // Between the value and the comma.
  bool comma = false;            // A comma follows the member.
  std::string trailer = {};      // After the comma, up to the line's end.
  bool appended = false;         // Added by Append to this Document.
};

class Document {
 public:
  // Parses one JSON value with comments and trailing commas; blanks and
  // comments may stand before and after it, and a UTF-8 byte-order mark at
  // the start is kept. Errors: "jsonc: line L, column C: <fault>" with the
  // faults "unexpected end of text", "expected a value", "expected a member
  // name", "expected ':'", "expected ',' or '}'", "expected ',' or ']'",
  // "unterminated comment", "unterminated string", "invalid string",
  // "invalid number", "unexpected text after the value" and "nested too
  // deeply".
  static Result<Document> Parse(std::string_view text);

  Value& root() { return root_; }
  const Value& root() const { return root_; }

  // The document's text: the parsed bytes where nothing was edited.
  std::string Emit() const;
  // The 1-based line of the document's text on which `member`'s name
  // stands; 0 when the member is not in the document.
  int LineOf(const Member& member) const;

  // The line ending of new lines: CR LF when the parsed text held one.
  const std::string& newline() const { return newline_; }
  // The top level's indentation step: the blanks and tabs that end the
  // leading text of the first top-level member whose leading text ends in
  // any; two blanks when none does.
  std::string Indent() const;
  // The text before a member appended to `object`, whose members stand at
  // `depth` (1 for the top level): a newline and the blanks and tabs ending
  // the leading text of the object's first member with such an ending, else
  // the document's Indent() `depth` times.
  std::string LeadingFor(const Value& object, int depth) const;

 private:
  friend class Parser;

  std::string prefix_;  // Before the root value.
  Value root_;
  std::string suffix_;  // After it.
  std::string newline_ = "\n";
};

}  // namespace tolvin::jsonc
