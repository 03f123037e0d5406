#include "base/status.h"

#include <cctype>
#include <cstring>

namespace tolvin {

struct Status::Node {
  std::string text;
  std::vector<Status> causes;
  int errnum = 0;
  std::optional<int> exit_code;
  const void* detail_type = nullptr;  // TypeKey of `detail`'s type.
  std::shared_ptr<const void> detail;
};

Status::Status(std::string text) {
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  node_ = std::move(n);
}

Status Status::Make(std::string text, std::vector<Status> causes, int errnum,
                    std::optional<int> exit_code) {
  Status s;
  auto n = std::make_shared<Node>();
  n->text = std::move(text);
  n->causes = std::move(causes);
  n->errnum = errnum;
  n->exit_code = exit_code;
  s.node_ = std::move(n);
  return s;
}

Status Status::WithCauses(std::string text, std::vector<Status> causes) {
  std::erase_if(causes, [](const Status& c) { return c.ok(); });
  return Make(std::move(text), std::move(causes), 0, std::nullopt);
}

const std::string& Status::message() const {
  static const std::string kEmpty;
  return node_ ? node_->text : kEmpty;
}

bool Status::Is(const Status& target) const {
  if (target.ok()) return ok();
  if (ok()) return false;
  if (node_ == target.node_) return true;
  for (const Status& c : node_->causes) {
    if (c.Is(target)) return true;
  }
  return false;
}

bool Status::Is(int errnum) const {
  if (ok()) return false;
  if (node_->errnum == errnum && errnum != 0) return true;
  for (const Status& c : node_->causes) {
    if (c.Is(errnum)) return true;
  }
  return false;
}

int Status::Errno() const {
  if (ok()) return 0;
  if (node_->errnum != 0) return node_->errnum;
  for (const Status& c : node_->causes) {
    if (int e = c.Errno(); e != 0) return e;
  }
  return 0;
}

std::optional<int> Status::ExitCode() const {
  if (ok()) return std::nullopt;
  if (node_->exit_code) return node_->exit_code;
  for (const Status& c : node_->causes) {
    if (auto code = c.ExitCode()) return code;
  }
  return std::nullopt;
}

Status Status::WithExitCode(int code) const {
  if (ok()) return *this;
  return Make(node_->text, {*this}, 0, code);
}

Status Status::WithDetailOf(const void* type, std::shared_ptr<const void> detail) const {
  if (ok()) return *this;
  Status s = Make(node_->text, {*this}, 0, std::nullopt);
  auto n = std::const_pointer_cast<Node>(s.node_);  // Fresh, not yet shared.
  n->detail_type = type;
  n->detail = std::move(detail);
  return s;
}

const void* Status::DetailOf(const void* type) const {
  if (ok()) return nullptr;
  if (node_->detail_type == type) return node_->detail.get();
  for (const Status& c : node_->causes) {
    if (const void* d = c.DetailOf(type)) return d;
  }
  return nullptr;
}

Status Status::Wrap(std::string_view context) const {
  if (ok()) return *this;
  return Make(fmt::format("{}: {}", context, node_->text), {*this}, 0, std::nullopt);
}

std::vector<Status> Status::Causes() const { return ok() ? std::vector<Status>{} : node_->causes; }

Status ErrnoStatus(int errnum, std::string_view text) {
  std::string t;
  if (!text.empty()) {
    t = std::string(text);
  } else {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* msg = strerror_r(errnum, buf, sizeof buf);
    t = msg;
    if (!t.empty()) t[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  }
  return Status::Make(std::move(t), {}, errnum, std::nullopt);
}

}  // namespace tolvin
