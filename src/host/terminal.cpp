// Placeholder terminal: plain text only.
#include "host/terminal.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/cp437.h"

namespace host {

Terminal::Terminal(bool caller_on_stdio) : caller_on_stdio_(caller_on_stdio) {}
Terminal::~Terminal() = default;

void Terminal::text_out(const uint8_t* bytes, std::size_t n) {
  FILE* out = caller_on_stdio_ ? stderr : stdout;
  for (std::size_t i = 0; i < n; ++i) std::fputs(cp437_text_utf8(bytes[i]), out);
  std::fflush(out);
}

void Terminal::beep() {}

long Terminal::read_line(char* buffer, std::size_t capacity) {
  char line[1024];
  if (caller_on_stdio_ || !std::fgets(line, sizeof line, stdin)) return -1;
  std::size_t n = std::strcspn(line, "\r\n");
  if (n > capacity) n = capacity;
  std::memcpy(buffer, line, n);
  return static_cast<long>(n);
}

void Terminal::screen_begin() {}
void Terminal::present(const uint8_t*, int, int, bool, bool) {}
void Terminal::suspend() {}
void Terminal::resume() {}
void Terminal::end() {}
bool Terminal::key_waiting() { return false; }
int Terminal::read_key() { return -1; }
bool Terminal::key_buffered() const { return false; }
int Terminal::key_fd() const { return -1; }

}  // namespace host
