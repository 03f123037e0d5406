// A blocking stream over a connected socket descriptor for Beast's
// synchronous HTTP reads and writes, where every operation gives up at a
// movable deadline, when a context ends, or when one of two event
// descriptors fires. Not thread-safe; one per connection. Does not own the
// descriptors.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include "base/context.h"

namespace tolvin::control::internal {

class DeadlineStream {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DeadlineStream(int fd) : fd_(fd) {}

  void set_deadline(Clock::time_point t) { deadline_ = t; }
  Clock::time_point deadline() const { return deadline_; }
  // An event descriptor whose readability cuts every operation short.
  void set_abort_fd(int fd) { abort_fd_ = fd; }
  // A context whose end cuts every operation short (polled in short slices).
  void set_context(const Context* ctx) { ctx_ = ctx; }

  // Waits until the socket is readable. `extra_fd`, when readable first,
  // ends the wait with `false` and no error; the deadline gives timed_out.
  bool WaitReadable(boost::system::error_code& ec, int extra_fd = -1) {
    return Wait(POLLIN, ec, extra_fd);
  }

  template <typename MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    ec = {};
    boost::asio::mutable_buffer b = FirstNonEmpty(buffers);
    if (b.size() == 0) return 0;
    for (;;) {
      if (!Wait(POLLIN, ec)) return 0;
      ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) {
        ec = boost::asio::error::eof;
        return 0;
      }
      if (errno == EINTR || errno == EAGAIN) continue;
      ec = boost::system::error_code(errno, boost::system::system_category());
      return 0;
    }
  }
  template <typename MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    boost::system::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  template <typename ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
    ec = {};
    boost::asio::const_buffer b = FirstNonEmptyConst(buffers);
    if (b.size() == 0) return 0;
    for (;;) {
      if (!Wait(POLLOUT, ec)) return 0;
      ssize_t n = ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR || errno == EAGAIN) continue;
      ec = boost::system::error_code(errno, boost::system::system_category());
      return 0;
    }
  }
  template <typename ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers) {
    boost::system::error_code ec;
    std::size_t n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  template <typename Seq>
  static boost::asio::mutable_buffer FirstNonEmpty(const Seq& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::mutable_buffer b(*it);
      if (b.size() > 0) return b;
    }
    return {};
  }
  template <typename Seq>
  static boost::asio::const_buffer FirstNonEmptyConst(const Seq& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::const_buffer b(*it);
      if (b.size() > 0) return b;
    }
    return {};
  }

  // True when the socket is ready for `events`; false with `ec` set on a
  // deadline, abort or context end, and false without an error when
  // `extra_fd` became readable.
  bool Wait(short events, boost::system::error_code& ec, int extra_fd = -1) {
    for (;;) {
      if (ctx_ && ctx_->Done()) {
        ec = boost::asio::error::operation_aborted;
        return false;
      }
      auto now = Clock::now();
      if (now >= deadline_) {
        ec = boost::asio::error::timed_out;
        return false;
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count();
      if (left > 1000) left = 1000;
      if (ctx_ && left > 50) left = 50;  // Look at the context now and then.
      pollfd fds[3] = {{fd_, events, 0}, {abort_fd_, POLLIN, 0}, {extra_fd, POLLIN, 0}};
      int r = ::poll(fds, 3, static_cast<int>(left));
      if (r < 0) {
        if (errno == EINTR) continue;
        ec = boost::system::error_code(errno, boost::system::system_category());
        return false;
      }
      if (r == 0) continue;
      if (fds[1].revents) {
        ec = boost::asio::error::operation_aborted;
        return false;
      }
      if (fds[0].revents) return true;
      if (fds[2].revents) return false;
    }
  }

  int fd_;
  int abort_fd_ = -1;
  const Context* ctx_ = nullptr;
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace tolvin::control::internal
