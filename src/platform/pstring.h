// Length-prefixed CP437 byte string with a fixed capacity of 255 bytes.
// Assignment and appending truncate at the capacity, never allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

class String {
 public:
  static constexpr std::size_t kCapacity = 255;

  // Only the bytes up to the length (and the NUL after them) are ever
  // read: a string is made without clearing the rest, as it is made for
  // nearly every piece of output.
  String() { data_[0] = '\0'; }
  String(const char* s) { assign(std::string_view(s)); }  // NOLINT: implicit by design
  String(std::string_view s) { assign(s); }               // NOLINT
  String(const char* s, std::size_t n) { assign(std::string_view(s, n)); }

  String& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  String& operator=(const char* s) {
    assign(std::string_view(s));
    return *this;
  }

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  bool full() const { return len_ == kCapacity; }
  const char* data() const { return data_; }
  // NUL-terminated view for host calls; embedded NULs cut it short there.
  const char* c_str() const { return data_; }
  std::string_view view() const { return {data_, len_}; }
  operator std::string_view() const { return view(); }  // NOLINT

  char operator[](std::size_t i) const { return data_[i]; }
  char& operator[](std::size_t i) { return data_[i]; }
  uint8_t byte(std::size_t i) const { return static_cast<uint8_t>(data_[i]); }
  char back() const { return len_ ? data_[len_ - 1] : '\0'; }

  void clear() {
    len_ = 0;
    data_[0] = '\0';
  }
  String& push_back(char c) {
    if (len_ < kCapacity) {
      data_[len_++] = c;
      data_[len_] = '\0';
    }
    return *this;
  }
  String& append(std::string_view s) {
    std::size_t n = s.size();
    if (n > kCapacity - len_) n = kCapacity - len_;
    std::memcpy(data_ + len_, s.data(), n);
    len_ = static_cast<uint8_t>(len_ + n);
    data_[len_] = '\0';
    return *this;
  }
  String& operator+=(std::string_view s) { return append(s); }
  String& operator+=(char c) { return push_back(c); }
  // Cut to at most n bytes.
  void truncate(std::size_t n) {
    if (n < len_) {
      len_ = static_cast<uint8_t>(n);
      data_[len_] = '\0';
    }
  }
  // Bytes from pos on (empty when pos is past the end).
  String substr(std::size_t pos, std::size_t n = kCapacity) const {
    if (pos >= len_) return {};
    return String(view().substr(pos, n));
  }

  friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
  friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const String& a, const char* b) { return a.view() == std::string_view(b); }
  friend String operator+(String a, std::string_view b) { return a.append(b); }

 private:
  void assign(std::string_view s) {
    std::size_t n = s.size() < kCapacity ? s.size() : kCapacity;
    std::memmove(data_, s.data(), n);
    len_ = static_cast<uint8_t>(n);
    data_[len_] = '\0';
  }

  uint8_t len_ = 0;
  char data_[kCapacity + 1];
};

}  // namespace platform
