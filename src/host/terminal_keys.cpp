#include "host/terminal_keys.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cstring>

#include "host/cp437.h"
#include "host/host.h"

namespace host {
namespace {

constexpr int kEsc = 27;

constexpr int extended(int scan) { return kExtended | scan; }

// The terminal's keys by their terminfo capability, as ncurses reports them
// with keypad on, and what the PC keyboard gives for the same key.
struct FunctionKey {
  const char* terminfo;
  int code;
  int pc_key;
};

constexpr FunctionKey kFunctionKeys[] = {
    {"kf1", KEY_F(1), extended(0x3B)},
    {"kf2", KEY_F(2), extended(0x3C)},
    {"kf3", KEY_F(3), extended(0x3D)},
    {"kf4", KEY_F(4), extended(0x3E)},
    {"kf5", KEY_F(5), extended(0x3F)},
    {"kf6", KEY_F(6), extended(0x40)},
    {"kf7", KEY_F(7), extended(0x41)},
    {"kf8", KEY_F(8), extended(0x42)},
    {"kf9", KEY_F(9), extended(0x43)},
    {"kf10", KEY_F(10), extended(0x44)},
    {"kf11", KEY_F(11), extended(0x85)},
    {"kf12", KEY_F(12), extended(0x86)},
    {"khome", KEY_HOME, extended(0x47)},
    {"kend", KEY_END, extended(0x4F)},
    {"kpp", KEY_PPAGE, extended(0x49)},
    {"knp", KEY_NPAGE, extended(0x51)},
    {"kcuu1", KEY_UP, extended(0x48)},
    {"kcud1", KEY_DOWN, extended(0x50)},
    {"kcub1", KEY_LEFT, extended(0x4B)},
    {"kcuf1", KEY_RIGHT, extended(0x4D)},
    {"kich1", KEY_IC, extended(0x52)},
    {"kdch1", KEY_DC, extended(0x53)},
    {"kcbt", KEY_BTAB, extended(0x0F)},
    {"kb2", KEY_B2, extended(0x4C)},
    // The keypad's corners, on terminals that tell them apart.
    {"ka1", KEY_A1, extended(0x47)},
    {"ka3", KEY_A3, extended(0x49)},
    {"kc1", KEY_C1, extended(0x4F)},
    {"kc3", KEY_C3, extended(0x51)},
    // Keys that the PC gives as ordinary characters.
    {"kbs", KEY_BACKSPACE, 8},
    {"kent", KEY_ENTER, 13},
};

// Alt with a letter: the scan code of the letter's key, by keyboard row.
constexpr unsigned char kAltLetters[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A..M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N..Z
};

// The longest unknown escape sequence that is skipped as one key.
constexpr int kMaxSequence = 16;

// VT220/xterm keys as ESC [ letter or ESC O letter ...
// (the function keys and keypad Enter only after ESC O).
struct SequenceKey {
  char final_byte;
  bool after_o_only;
  int pc_key;
};
constexpr SequenceKey kLetterKeys[] = {
    {'A', false, extended(0x48)},
    {'B', false, extended(0x50)},
    {'D', false, extended(0x4B)},
    {'C', false, extended(0x4D)},
    {'H', false, extended(0x47)},
    {'F', false, extended(0x4F)},
    {'P', true, extended(0x3B)},
    {'Q', true, extended(0x3C)},
    {'R', true, extended(0x3D)},
    {'S', true, extended(0x3E)},
    {'M', true, 13},
};

// ... and as ESC [ number ~.
struct NumberedKey {
  int number;
  int pc_key;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, extended(0x47)},  {2, extended(0x52)},  {3, extended(0x53)},  {4, extended(0x4F)},
    {5, extended(0x49)},  {6, extended(0x51)},  {7, extended(0x47)},  {8, extended(0x4F)},
    {11, extended(0x3B)}, {12, extended(0x3C)}, {13, extended(0x3D)}, {14, extended(0x3E)},
    {15, extended(0x3F)}, {17, extended(0x40)}, {18, extended(0x41)}, {19, extended(0x42)},
    {20, extended(0x43)}, {21, extended(0x44)}, {23, extended(0x85)}, {24, extended(0x86)},
};

}  // namespace

int term_function_key(int code) {
  for (const FunctionKey& k : kFunctionKeys)
    if (k.code == code) return k.pc_key;
  return kNoKey;
}

int term_character_key(int code) {
  switch (code) {
    case 0:
      return extended(0x03);  // Ctrl+@: NUL alone would read as an extended key
    case '\n':
      return 13;
    case 127:
      return 8;
    default:
      break;
  }
  // A typed glyph of the low codes (an arrow, a smiley) would arrive as a
  // control key, Esc or Enter among them, so it has no key.
  int byte = code < 0 ? -1 : cp437_typed(static_cast<char32_t>(code));
  return byte < 0 ? kNoKey : byte;
}

int term_alt_key(int code) {
  if (code >= 'a' && code <= 'z') return extended(kAltLetters[code - 'a']);
  if (code >= 'A' && code <= 'Z') return extended(kAltLetters[code - 'A']);
  if (code >= '1' && code <= '9') return extended(0x78 + code - '1');
  switch (code) {
    case '0':
      return extended(0x81);
    case '-':
      return extended(0x82);
    case '=':
      return extended(0x83);
    default:
      return kNoKey;
  }
}

int term_sequence_key(int introducer, const char* body) {
  std::size_t len = std::strlen(body);
  char final_byte = len ? body[len - 1] : '\0';
  if (introducer == 'O' || len == 1) {
    for (const SequenceKey& k : kLetterKeys)
      if (k.final_byte == final_byte && (introducer == 'O' || !k.after_o_only)) return k.pc_key;
    return kNoKey;
  }
  if (final_byte != '~') return kNoKey;
  // ESC [ n ~, without a modifier (ESC [ n ; m ~ is a modified key).
  int number = 0;
  for (std::size_t i = 0; i + 1 < len; ++i) {
    if (body[i] < '0' || body[i] > '9') return kNoKey;
    number = number * 10 + (body[i] - '0');
  }
  for (const NumberedKey& k : kNumberedKeys)
    if (k.number == number) return k.pc_key;
  return kNoKey;
}

bool KeyDecoder::take(TermInputSource& source, TermInput& in) {
  if (held_) {
    held_ = false;
    in = held_input_;
    return true;
  }
  return source.next(in);
}

bool KeyDecoder::decode(TermInputSource& source, int& key) {
  TermInput in;
  if (!take(source, in)) return false;
  if (in.function_key)
    key = term_function_key(in.code);
  else if (in.code == kEsc)
    key = after_escape(source);
  else
    key = term_character_key(in.code);
  return true;
}

// ncurses hands over ESC alone when what followed it within the escape
// delay matched no key of the terminal: the next input is then already
// waiting. ESC with a letter is how terminals send Alt+letter.
int KeyDecoder::after_escape(TermInputSource& source) {
  TermInput next;
  if (!source.next(next)) return kEsc;
  if (!next.function_key && (next.code == '[' || next.code == 'O')) return sequence(source, next.code);
  int alt = next.function_key ? kNoKey : term_alt_key(next.code);
  if (alt != kNoKey) return alt;
  held_ = true;
  held_input_ = next;
  return kEsc;
}

// A control sequence that the terminal's description does not name (TERM
// set to a relative of the real terminal): the common VT220/xterm keys are
// still known; anything else, a modified cursor key say, is dropped whole
// rather than typed as its characters.
int KeyDecoder::sequence(TermInputSource& source, int introducer) {
  char body[kMaxSequence + 1];
  int n = 0;
  TermInput in;
  while (n < kMaxSequence && source.next(in)) {
    if (in.function_key) {
      held_ = true;
      held_input_ = in;
      return kNoKey;
    }
    body[n++] = static_cast<char>(in.code);
    bool final_byte = in.code >= 0x40 && in.code <= 0x7E;
    if (introducer == 'O' || final_byte) break;
  }
  // ESC O with nothing after it is Alt+Shift+O, not the start of a sequence.
  if (n == 0) return introducer == 'O' ? term_alt_key('O') : kNoKey;
  body[n] = '\0';
  return term_sequence_key(introducer, body);
}

bool CursesInput::next(TermInput& in) {
  for (;;) {
    wint_t ch = 0;
    int kind = get_wch(&ch);
    if (kind == ERR) return false;
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
      resized_ = true;
      continue;
    }
    in.function_key = kind == KEY_CODE_YES;
    in.code = static_cast<int>(ch);
    return true;
  }
}

void term_key_modes() {
  // Long enough for a terminal's escape sequences to arrive in one piece
  // over ssh, short enough that a lone Esc feels immediate.
  constexpr int kEscapeDelayMs = 25;
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  // A frame is always drawn whole: ncurses would otherwise give up on it
  // midway when a key is waiting, and the rest would wait for the next
  // change on the screen.
  typeahead(-1);
}

bool term_input_ended(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  int waiting = 0;
  return ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting == 0;
}

}  // namespace host
