// The outcome of a host operation, in one shape across the seam: ok, or
// an error whose message says what failed and why, ready to show the
// sysop. A function that can fail returns a Status and hands any result
// back through a reference.
#pragma once

#include <string>
#include <string_view>

namespace host {

class Status {
 public:
  // Ok.
  Status() = default;
  // "what: why", or just what when there is no why.
  static Status error(std::string_view what, std::string_view why = {}) {
    Status s;
    s.failed_ = true;
    s.message_ = what;
    if (!why.empty()) {
      s.message_ += ": ";
      s.message_ += why;
    }
    return s;
  }

  bool ok() const { return !failed_; }
  // Empty when ok.
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

}  // namespace host
