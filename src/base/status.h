// Status is an error value. An error has a text that starts with a lower-case
// component prefix ("store: append: ...") and a list of causes: the errors it
// was made from. Is() searches the error and all its causes, so a caller can
// test for a sentinel error or an errno however many layers of context were
// added on the way up, without parsing the text.
//
// An OK Status holds nothing and costs one null pointer. Statuses are
// immutable and cheap to copy (shared), and safe to share across threads.
//
//   Status s = Errorf("osfs: create {}: {}", path, ErrnoStatus(errno));
//   s.Is(ENOENT);                 // true when a cause carries ENOENT
//   s.Is(osfs::ErrLocked);        // identity of a sentinel, through any causes
//   s.Wrap("store: open");        // "store: open: osfs: create ...", s its cause
//
// Errorf writes each non-OK Status argument as its text and keeps it as a
// cause of the new error; Wrap() is the short form for "context: text".
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvin {

class [[nodiscard]] Status {
 public:
  Status() = default;  // OK.

  // A plain error with `text` and no cause.
  explicit Status(std::string text);

  // A sentinel: an error compared by identity. Define each one once, as a
  // namespace-scope `inline const Status` whose text a lambda returns, and
  // compare with Is():
  //
  //   inline const Status ErrLocked = Status::Sentinel([] { return "osfs: locked"; });
  //
  // Every program makes all of its sentinels before main(), so a sentinel's
  // node is a constant in static storage (one per lambda): making one neither
  // allocates nor counts references.
  template <typename Text>
  requires std::is_invocable_r_v<std::string_view, Text>
  static Status Sentinel(Text) {
    static constinit Node node{std::string_view(Text{}())};
    return Status(&node);
  }
  // A sentinel whose text is known only at run time; it lives on the heap.
  static Status Sentinel(std::string text) { return Status(std::move(text)); }

  // An error with `text` that wraps each non-OK status in `causes`.
  static Status WithCauses(std::string text, std::vector<Status> causes);

  bool ok() const { return node_ == nullptr; }
  explicit operator bool() const = delete;  // Say ok() or !ok().

  // The full text, empty for OK.
  const std::string& message() const;

  // True when this error, or any error it wraps, is `target` (identity).
  // Is(OK) is true only for OK.
  bool Is(const Status& target) const;
  // True when this error or a wrapped one carries errno `errnum`.
  bool Is(int errnum) const;

  // The first errno found in the chain (depth first), 0 when none.
  int Errno() const;

  // The exit code the program should end with, when one was attached.
  std::optional<int> ExitCode() const;
  // A copy of this error that carries `code` as its exit code; OK stays OK.
  Status WithExitCode(int code) const;

  // "context: message", wrapping this error. OK stays OK.
  Status Wrap(std::string_view context) const;

  // The errors this one wraps directly.
  std::vector<Status> Causes() const;

  // A copy of this error that carries `detail`, a value a caller finds again
  // by its type, through any wrapping, with Detail<T>(); OK stays OK. For
  // facts a caller acts on, so that none is read back out of the text.
  template <typename T>
  Status WithDetail(T detail) const {
    return WithDetailOf(TypeKey<T>(), std::make_shared<const T>(std::move(detail)));
  }
  // The first detail of type T in the chain (depth first), null when none.
  // Valid while this Status lives.
  template <typename T>
  const T* Detail() const {
    return static_cast<const T*>(DetailOf(TypeKey<T>()));
  }

 private:
  // One address per type: details are told apart without RTTI.
  template <typename T>
  static const void* TypeKey() {
    static constexpr char kKey = 0;
    return &kKey;
  }
  Status WithDetailOf(const void* type, std::shared_ptr<const void> detail) const;
  const void* DetailOf(const void* type) const;

  // The part of an error a sentinel has. Trivially destructible, so a
  // sentinel's node needs no guard nor exit handler. Errors made at run time
  // extend it with their owned text, causes and detail (status.cpp).
  struct Node {
    constexpr explicit Node(std::string_view literal) : text(literal) {}
    std::string_view text;
    // message()'s string: the owned text, or for a sentinel a copy made at the
    // first call and kept for the life of the program.
    mutable std::atomic<const std::string*> message{nullptr};
    bool is_static = true;  // A sentinel's: no causes, no detail.
    int errnum = 0;
    std::optional<int> exit_code;
    const void* detail_type = nullptr;  // TypeKey of the detail's type.
  };
  struct OwnedNode;
  static const OwnedNode* Owned(const Node* n);
  static const std::vector<Status>& CausesOf(const Node* n);

  // Holds a node of static storage without owning it: no control block.
  explicit Status(const Node* static_node) : node_(std::shared_ptr<const Node>(), static_node) {}

  friend Status ErrnoStatus(int errnum, std::string_view text);
  template <typename... Args>
  friend Status Errorf(fmt::format_string<Args...> format, Args&&... args);
  static Status Make(std::string text, std::vector<Status> causes, int errnum,
                     std::optional<int> exit_code);

  std::shared_ptr<const Node> node_;
};

inline Status OkStatus() { return Status(); }

// An error carrying `errnum`, whose text is the system's description in lower
// case ("no such file or directory"), or `text` when given.
Status ErrnoStatus(int errnum, std::string_view text = {});

namespace status_internal {
inline void CollectCauses(std::vector<Status>&) {}
template <typename T, typename... Rest>
void CollectCauses(std::vector<Status>& out, const T& first, const Rest&... rest) {
  if constexpr (std::is_same_v<std::decay_t<T>, Status>) {
    if (!first.ok()) out.push_back(first);
  }
  CollectCauses(out, rest...);
}

// The failure TOLVIN_ASSIGN_OR_RETURN returns: `s` itself, or `s` wrapped
// with the context its extra arguments give.
inline const Status& WithContext(const Status& s) { return s; }
inline Status WithContext(const Status& s, std::string_view context) { return s.Wrap(context); }
template <typename A, typename... Args>
Status WithContext(const Status& s, fmt::format_string<A, Args...> context, A&& a, Args&&... args) {
  return s.Wrap(fmt::format(context, std::forward<A>(a), std::forward<Args>(args)...));
}
}  // namespace status_internal

// Formats an error; every non-OK Status argument is wrapped as a cause.
template <typename... Args>
Status Errorf(fmt::format_string<Args...> format, Args&&... args) {
  std::vector<Status> causes;
  status_internal::CollectCauses(causes, args...);
  return Status::Make(fmt::format(format, std::forward<Args>(args)...), std::move(causes), 0,
                      std::nullopt);
}

// A value or the error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}         // NOLINT: implicit by design.
  Result(Status status) : status_(std::move(status)) {  // NOLINT
    if (status_.ok()) status_ = Status("internal: Result built from an OK status");
  }

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }

  // REQUIRES: ok().
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

  T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace tolvin

template <>
struct fmt::formatter<tolvin::Status> : fmt::formatter<std::string_view> {
  auto format(const tolvin::Status& s, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.message(), ctx);
  }
};

// Propagates a non-OK Status from an expression returning Status.
//
//   TOLVIN_RETURN_IF_ERROR(store.Open(ctx));
//   TOLVIN_RETURN_IF_ERROR(store.Open(ctx).Wrap("store: open"));  // adds context
#define TOLVIN_RETURN_IF_ERROR(expr)                 \
  do {                                               \
    ::tolvin::Status tolvin_status_ = (expr);        \
    if (!tolvin_status_.ok()) return tolvin_status_; \
  } while (0)

// Evaluates `expr`, a Result<T>; returns its Status from the enclosing function
// when it failed, else moves the value into `lhs`, which may declare a variable.
// An optional third argument, and format arguments after it, add context: the
// error returned is then the failure wrapped as Status::Wrap does.
//
//   TOLVIN_ASSIGN_OR_RETURN(auto handles, c.Get<runspace::Handles>());
//   TOLVIN_ASSIGN_OR_RETURN(count, Drain(batch));
//   TOLVIN_ASSIGN_OR_RETURN(auto cfg, config::New(ctx, roots), "daemon: load config");
//   TOLVIN_ASSIGN_OR_RETURN(auto cp, Read(id), "store: read checkpoint {}", id);
//
// The enclosing function may return Status or any Result<U>. The temporary
// is named after the line, so several uses may share one scope.
#define TOLVIN_ASSIGN_OR_RETURN(lhs, expr, ...)                                       \
  TOLVIN_ASSIGN_OR_RETURN_IMPL_(TOLVIN_STATUS_CONCAT_(tolvin_result_, __LINE__), lhs, \
                                expr __VA_OPT__(, ) __VA_ARGS__)

#define TOLVIN_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr, ...)                                  \
  auto tmp = (expr);                                                                        \
  if (!tmp.ok())                                                                            \
    return ::tolvin::status_internal::WithContext(tmp.status() __VA_OPT__(, ) __VA_ARGS__); \
  lhs = std::move(tmp).value()

#define TOLVIN_STATUS_CONCAT_INNER_(a, b) a##b
#define TOLVIN_STATUS_CONCAT_(a, b) TOLVIN_STATUS_CONCAT_INNER_(a, b)
