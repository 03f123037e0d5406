// A stdio stream into memory, for code that prints to a FILE*, read back as
// text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tolvin::test {

class Captured {
 public:
  Captured() : f_(::open_memstream(&buf_, &len_)) {}
  ~Captured() {
    std::fclose(f_);
    std::free(buf_);
  }
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::FILE* file() const { return f_; }
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* f_;
};

}  // namespace tolvin::test
