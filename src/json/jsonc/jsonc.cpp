#include "json/jsonc/jsonc.h"

#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "json/json.h"

namespace tolvin::jsonc {

// Deep enough for any settings file; the parser recurses once per level.
constexpr int kMaxDepth = 128;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Recursive descent over the text, keeping every gap between tokens.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Document> Run(Document doc) {
    std::string prefix;
    if (text_.starts_with(kByteOrderMark)) {
      prefix = kByteOrderMark;
      pos_ = kByteOrderMark.size();
    }
    TOLVIN_ASSIGN_OR_RETURN(std::string gap, Gap());
    prefix += gap;
    TOLVIN_ASSIGN_OR_RETURN(Value root, ParseValue(1));
    TOLVIN_ASSIGN_OR_RETURN(std::string suffix, Gap());
    if (pos_ < text_.size()) return Fault(pos_, "unexpected text after the value");
    doc.prefix_ = std::move(prefix);
    doc.root_ = std::move(root);
    doc.suffix_ = std::move(suffix);
    if (text_.find("\r\n") != std::string_view::npos) doc.newline_ = "\r\n";
    return doc;
  }

 private:
  Status Fault(std::size_t at, std::string_view what) const {
    int line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return Errorf("jsonc: line {}, column {}: {}", line, at - line_start + 1, what);
  }
  Status End() const { return Fault(text_.size(), "unexpected end of text"); }

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  // Consumes one comment at pos_ when there is one.
  Result<bool> Comment() {
    if (pos_ + 1 >= text_.size() || Peek() != '/') return false;
    if (text_[pos_ + 1] == '/') {
      std::size_t end = text_.find_first_of("\r\n", pos_);
      pos_ = end == std::string_view::npos ? text_.size() : end;
      return true;
    }
    if (text_[pos_ + 1] == '*') {
      std::size_t end = text_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) return Fault(pos_, "unterminated comment");
      pos_ = end + 2;
      return true;
    }
    return false;
  }

  // Blanks, line ends and comments from pos_ on.
  Result<std::string> Gap() {
    const std::size_t start = pos_;
    while (!AtEnd()) {
      char c = Peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
        continue;
      }
      TOLVIN_ASSIGN_OR_RETURN(bool comment, Comment());
      if (!comment) break;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  // After a comma: the blanks and comments that end the line, which stay
  // with the member before. Nothing when a token follows on the same line.
  Result<std::string> Trailer() {
    const std::size_t start = pos_;
    while (!AtEnd()) {
      char c = Peek();
      if (c == '\n' || c == '\r') return std::string(text_.substr(start, pos_ - start));
      if (c == ' ' || c == '\t') {
        ++pos_;
        continue;
      }
      TOLVIN_ASSIGN_OR_RETURN(bool comment, Comment());
      if (!comment) break;
    }
    pos_ = start;
    return std::string();
  }

  Result<std::string> StringToken() {
    const std::size_t start = pos_;
    ++pos_;  // The opening quote.
    while (!AtEnd()) {
      const unsigned char c = static_cast<unsigned char>(Peek());
      if (c == '"') {
        ++pos_;
        return std::string(text_.substr(start, pos_ - start));
      }
      if (c < 0x20) return Fault(pos_, "invalid string");
      if (c != '\\') {
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= text_.size()) return End();
      const char e = text_[pos_ + 1];
      if (e == 'u') {
        for (std::size_t i = pos_ + 2; i < pos_ + 6; ++i) {
          if (i >= text_.size()) return End();
          if (!std::isxdigit(static_cast<unsigned char>(text_[i]))) {
            return Fault(pos_, "invalid string");
          }
        }
        pos_ += 6;
      } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
        pos_ += 2;
      } else {
        return Fault(pos_, "invalid string");
      }
    }
    return Fault(start, "unterminated string");
  }

  Status Digits(std::size_t start) {
    const std::size_t from = pos_;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek()))) ++pos_;
    if (pos_ == from) return Fault(start, "invalid number");
    return OkStatus();
  }

  Status Number() {
    const std::size_t start = pos_;
    if (Peek() == '-') ++pos_;
    if (!AtEnd() && Peek() == '0') {
      ++pos_;
    } else {
      TOLVIN_RETURN_IF_ERROR(Digits(start));
    }
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      TOLVIN_RETURN_IF_ERROR(Digits(start));
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      TOLVIN_RETURN_IF_ERROR(Digits(start));
    }
    return OkStatus();
  }

  Result<Value> ParseValue(int depth) {
    if (AtEnd()) return End();
    const std::size_t start = pos_;
    const char c = Peek();
    if (c == '{' || c == '[') {
      if (depth > kMaxDepth) return Fault(pos_, "nested too deeply");
      if (c == '{') return ParseObject(depth);
      TOLVIN_RETURN_IF_ERROR(SkipArray(depth));
      Value v;
      v.kind_ = Value::Kind::kArray;
      v.text_ = text_.substr(start, pos_ - start);
      return v;
    }
    Value v;
    if (c == '"') {
      TOLVIN_ASSIGN_OR_RETURN(v.text_, StringToken());
      v.kind_ = Value::Kind::kString;
      return v;
    }
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      TOLVIN_RETURN_IF_ERROR(Number());
      v.kind_ = Value::Kind::kNumber;
    } else if (text_.substr(pos_).starts_with("true")) {
      pos_ += 4;
      v.kind_ = Value::Kind::kTrue;
    } else if (text_.substr(pos_).starts_with("false")) {
      pos_ += 5;
      v.kind_ = Value::Kind::kFalse;
    } else if (text_.substr(pos_).starts_with("null")) {
      pos_ += 4;
      v.kind_ = Value::Kind::kNull;
    } else {
      return Fault(pos_, "expected a value");
    }
    v.text_ = text_.substr(start, pos_ - start);
    return v;
  }

  Result<Value> ParseObject(int depth) {
    Value obj;
    obj.kind_ = Value::Kind::kObject;
    obj.text_.clear();
    ++pos_;  // "{"
    TOLVIN_ASSIGN_OR_RETURN(std::string gap, Gap());
    while (true) {
      if (AtEnd()) return End();
      // An empty object, or a trailing comma.
      if (Peek() == '}' && (obj.members_.empty() || obj.members_.back().comma)) break;
      if (Peek() != '"') return Fault(pos_, "expected a member name");
      Member m;
      m.leading = std::move(gap);
      TOLVIN_ASSIGN_OR_RETURN(m.name_token, StringToken());
      if (Status s = json::Decode(m.name_token, &m.name); !s.ok()) {
        return Fault(pos_ - m.name_token.size(), "invalid string");
      }
      TOLVIN_ASSIGN_OR_RETURN(m.before_colon, Gap());
      if (AtEnd()) return End();
      if (Peek() != ':') return Fault(pos_, "expected ':'");
      ++pos_;
      TOLVIN_ASSIGN_OR_RETURN(m.after_colon, Gap());
      TOLVIN_ASSIGN_OR_RETURN(m.value, ParseValue(depth + 1));
      TOLVIN_ASSIGN_OR_RETURN(gap, Gap());
      if (AtEnd()) return End();
      if (Peek() == ',') {
        ++pos_;
        m.after_value = std::move(gap);
        m.comma = true;
        TOLVIN_ASSIGN_OR_RETURN(m.trailer, Trailer());
        TOLVIN_ASSIGN_OR_RETURN(gap, Gap());
        obj.members_.push_back(std::move(m));
        continue;
      }
      if (Peek() != '}') return Fault(pos_, "expected ',' or '}'");
      obj.members_.push_back(std::move(m));
      break;
    }
    obj.closing_ = std::move(gap);
    ++pos_;  // "}"
    return obj;
  }

  // Checks an array; its text is kept whole by the caller.
  Status SkipArray(int depth) {
    ++pos_;                    // "["
    bool expect_value = true;  // After "[" or a comma.
    while (true) {
      TOLVIN_RETURN_IF_ERROR(Gap().status());
      if (AtEnd()) return End();
      if (Peek() == ']') break;
      if (!expect_value) return Fault(pos_, "expected ',' or ']'");
      TOLVIN_RETURN_IF_ERROR(ParseValue(depth + 1).status());
      TOLVIN_RETURN_IF_ERROR(Gap().status());
      if (AtEnd()) return End();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() != ']') return Fault(pos_, "expected ',' or ']'");
      expect_value = false;
    }
    ++pos_;  // "]"
    return OkStatus();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Writes `value`; the offset at which `mark`'s name is written goes to
// `*mark_at`.
void EmitTo(const Value& value, std::string& out, const Member* mark, std::size_t* mark_at) {
  if (!value.is_object()) {
    out += value.text_;
    return;
  }
  out += '{';
  for (const Member& m : value.members_) {
    out += m.leading;
    if (&m == mark) *mark_at = out.size();
    out += m.name_token;
    out += m.before_colon;
    out += ':';
    out += m.after_colon;
    EmitTo(m.value, out, mark, mark_at);
    out += m.after_value;
    if (m.comma) out += ',';
    out += m.trailer;
  }
  out += value.closing_;
  out += '}';
}

namespace {

// The blanks and tabs that end `text`.
std::string_view TrailingBlanks(std::string_view text) {
  std::size_t n = text.find_last_not_of(" \t");
  return n == std::string_view::npos ? text : text.substr(n + 1);
}

// Where the first line ends in `gap`, outside comments; the whole gap when
// no line ends in it.
std::size_t FirstLineEnd(std::string_view gap) {
  for (std::size_t i = 0; i < gap.size(); ++i) {
    if (gap[i] == '\n' || gap[i] == '\r') return i;
    if (gap.substr(i).starts_with("/*")) {
      std::size_t end = gap.find("*/", i + 2);
      if (end == std::string_view::npos) return gap.size();
      i = end + 1;
    } else if (gap.substr(i).starts_with("//")) {
      std::size_t end = gap.find_first_of("\r\n", i);
      return end == std::string_view::npos ? gap.size() : end;
    }
  }
  return gap.size();
}

}  // namespace

Value Value::Literal(std::string text) {
  Value v;
  if (text == "true") {
    v.kind_ = Kind::kTrue;
  } else if (text == "false") {
    v.kind_ = Kind::kFalse;
  } else if (text == "null") {
    v.kind_ = Kind::kNull;
  } else if (!text.empty() && text[0] == '"') {
    v.kind_ = Kind::kString;
  } else {
    v.kind_ = Kind::kNumber;
  }
  v.text_ = std::move(text);
  return v;
}

Value Value::Object(std::string closing) {
  Value v;
  v.kind_ = Kind::kObject;
  v.text_.clear();
  v.closing_ = std::move(closing);
  return v;
}

Member* Value::Find(std::string_view name) {
  for (Member& m : members_) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

const Member* Value::Find(std::string_view name) const {
  return const_cast<Value*>(this)->Find(name);
}

Member& Value::Append(std::string_view name, Value value, std::string leading) {
  Member m;
  m.leading = std::move(leading);
  json::AppendQuoted(m.name_token, name);
  m.name = name;
  m.after_colon = " ";
  m.value = std::move(value);
  m.appended = true;
  if (!members_.empty()) {
    Member& last = members_.back();
    if (last.comma) {
      // The object's style has a comma after every member.
      m.comma = true;
    } else {
      // The comma goes right after the value; what ended the old last
      // member's line (a comment) stays on that line, and the rest stays
      // before the closing brace. A member this editor appended has no
      // comment of its own: what follows it is the object's.
      last.comma = true;
      if (!last.appended) {
        std::size_t cut = FirstLineEnd(closing_);
        last.trailer = closing_.substr(0, cut);
        closing_.erase(0, cut);
      }
    }
  }
  members_.push_back(std::move(m));
  return members_.back();
}

bool Value::Remove(std::string_view name) {
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].name != name) continue;
    const bool last = i + 1 == members_.size();
    if (last && !members_[i].comma && i > 0) members_[i - 1].comma = false;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

Result<Document> Document::Parse(std::string_view text) { return Parser(text).Run(Document()); }

std::string Document::Emit() const {
  std::string out = prefix_;
  EmitTo(root_, out, nullptr, nullptr);
  out += suffix_;
  return out;
}

int Document::LineOf(const Member& member) const {
  std::string out = prefix_;
  std::size_t at = std::string::npos;
  EmitTo(root_, out, &member, &at);
  if (at == std::string::npos) return 0;
  return 1 + static_cast<int>(std::count(out.begin(), out.begin() + static_cast<long>(at), '\n'));
}

int Value::Count(std::string_view name) const {
  int n = 0;
  for (const Member& m : members_) n += m.name == name ? 1 : 0;
  return n;
}

std::string Document::Indent() const {
  for (const Member& m : root_.members()) {
    std::string_view blanks = TrailingBlanks(m.leading);
    if (!blanks.empty()) return std::string(blanks);
  }
  return "  ";
}

std::string Document::LeadingFor(const Value& object, int depth) const {
  for (const Member& m : object.members()) {
    std::string_view blanks = TrailingBlanks(m.leading);
    if (!blanks.empty()) return newline_ + std::string(blanks);
  }
  std::string out = newline_;
  const std::string step = Indent();
  for (int i = 0; i < depth; ++i) out += step;
  return out;
}

}  // namespace tolvin::jsonc
