#include "base/status.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tolvin {

struct Status::OwnedNode : Node {
  OwnedNode() : Node(std::string_view()) { is_static = false; }
  OwnedNode(const OwnedNode&) = delete;  // `text` and `message` point into it.
  OwnedNode& operator=(const OwnedNode&) = delete;

  std::string owned_text;
  std::vector<Status> causes;
  std::shared_ptr<const void> detail;
};

const Status::OwnedNode* Status::Owned(const Node* n) {
  return n->is_static ? nullptr : static_cast<const OwnedNode*>(n);
}

const std::vector<Status>& Status::CausesOf(const Node* n) {
  static const std::vector<Status> kNone;
  const OwnedNode* owned = Owned(n);
  return owned ? owned->causes : kNone;
}

Status::Status(std::string text) { *this = Make(std::move(text), {}, 0, std::nullopt); }

Status Status::Make(std::string text, std::vector<Status> causes, int errnum,
                    std::optional<int> exit_code) {
  auto n = std::make_shared<OwnedNode>();
  n->owned_text = std::move(text);
  n->text = n->owned_text;
  n->message.store(&n->owned_text, std::memory_order_relaxed);  // Published with node_.
  n->causes = std::move(causes);
  n->errnum = errnum;
  n->exit_code = exit_code;
  Status s;
  s.node_ = std::move(n);
  return s;
}

Status Status::WithCauses(std::string text, std::vector<Status> causes) {
  std::erase_if(causes, [](const Status& c) { return c.ok(); });
  return Make(std::move(text), std::move(causes), 0, std::nullopt);
}

const std::string& Status::message() const {
  static const std::string kEmpty;
  if (!node_) return kEmpty;
  const std::string* m = node_->message.load(std::memory_order_acquire);
  if (m != nullptr) return *m;
  // A sentinel asked for the first time. Racing callers each make a copy;
  // one wins and the others drop theirs, so every caller sees one string.
  auto* fresh = new std::string(node_->text);
  if (node_->message.compare_exchange_strong(m, fresh, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
    return *fresh;
  }
  delete fresh;
  return *m;
}

bool Status::Is(const Status& target) const {
  if (target.ok()) return ok();
  if (ok()) return false;
  if (node_ == target.node_) return true;
  for (const Status& c : CausesOf(node_.get())) {
    if (c.Is(target)) return true;
  }
  return false;
}

bool Status::Is(int errnum) const {
  if (ok()) return false;
  if (node_->errnum == errnum && errnum != 0) return true;
  for (const Status& c : CausesOf(node_.get())) {
    if (c.Is(errnum)) return true;
  }
  return false;
}

int Status::Errno() const {
  if (ok()) return 0;
  if (node_->errnum != 0) return node_->errnum;
  for (const Status& c : CausesOf(node_.get())) {
    if (int e = c.Errno(); e != 0) return e;
  }
  return 0;
}

std::optional<int> Status::ExitCode() const {
  if (ok()) return std::nullopt;
  if (node_->exit_code) return node_->exit_code;
  for (const Status& c : CausesOf(node_.get())) {
    if (auto code = c.ExitCode()) return code;
  }
  return std::nullopt;
}

Status Status::WithExitCode(int code) const {
  if (ok()) return *this;
  return Make(std::string(node_->text), {*this}, 0, code);
}

Status Status::WithDetailOf(const void* type, std::shared_ptr<const void> detail) const {
  if (ok()) return *this;
  Status s = Make(std::string(node_->text), {*this}, 0, std::nullopt);
  auto* n = const_cast<OwnedNode*>(Owned(s.node_.get()));  // Fresh, not yet shared.
  n->detail_type = type;
  n->detail = std::move(detail);
  return s;
}

const void* Status::DetailOf(const void* type) const {
  if (ok()) return nullptr;
  if (node_->detail_type == type) return Owned(node_.get())->detail.get();
  for (const Status& c : CausesOf(node_.get())) {
    if (const void* d = c.DetailOf(type)) return d;
  }
  return nullptr;
}

Status Status::Wrap(std::string_view context) const {
  if (ok()) return *this;
  return Make(fmt::format("{}: {}", context, node_->text), {*this}, 0, std::nullopt);
}

std::vector<Status> Status::Causes() const {
  return ok() ? std::vector<Status>{} : CausesOf(node_.get());
}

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
