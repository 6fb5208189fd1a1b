#include "host/caller_filter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "ansi/colour.h"

namespace host {
namespace {

using ansi::kEsc;
constexpr int kCols = 80;
constexpr int kRows = 23;  // the door window; the status line is the sysop's alone

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool is_word(std::string_view given, std::string_view word) {
  return given.size() == word.size() &&
         std::equal(given.begin(), given.end(), word.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The probe: at the top left a UTF-8 é (one column where UTF-8 is decoded,
// two CP437 glyphs elsewhere) and a cursor report; a blank in column 80 of
// the top row and a second report (still row 1 where the wrap is deferred,
// row 2 where it is not). Then the four cells it used are blanked again and
// the cursor goes home, where the door's first clear leaves it anyway.
constexpr std::string_view kProbe =
    "\x1b[H\xC3\xA9\x1b[6n"
    "\r\x1b[79C \x1b[6n"
    "\x1b[H   \x1b[H";
// vt: the door window is rows 1 to 23, so a line end on row 23 scrolls
// those rows only, as on the door's console, on a terminal of any height.
constexpr std::string_view kWindow = "\x1b[1;23r";
// At the end the whole screen scrolls again; the cursor stays where it is.
constexpr std::string_view kWholeScreen =
    "\x1b"
    "7\x1b[r\x1b"
    "8";

}  // namespace

Status parse_caller_choice(std::string_view text, CallerChoice& choice) {
  choice = {};
  for (std::string_view rest = text; !rest.empty();) {
    std::size_t comma = rest.find(',');
    std::string_view word = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (word.empty()) continue;
    if (is_word(word, "cp437")) {
      choice.cp437 = true;
    } else if (is_word(word, "utf8")) {
      choice.utf8 = true;
    } else if (is_word(word, "vt")) {
      choice.vt = true;
    } else if (is_word(word, "auto")) {
      choice.probe = true;
    } else {
      return Status::error("BBSBOOK_CALLER '" + std::string(text) + "'",
                           "'" + std::string(word) + "' is none of cp437, utf8, vt, auto");
    }
  }
  if (choice.cp437 && choice.utf8) {
    return Status::error("BBSBOOK_CALLER '" + std::string(text) + "'", "cp437 and utf8 exclude each other");
  }
  return {};
}

CallerChoice decide_from_answers(const ProbeAnswers& a) {
  CallerChoice c;
  c.utf8 = a.utf8_row >= 1 && a.utf8_col == 2;
  c.vt = a.wrap_row >= 1 && a.wrap_row == a.utf8_row && a.wrap_col >= kCols;
  return c;
}

// --- The caller's screen -----------------------------------------------------

struct CallerScreen::Out {
  uint8_t* p;
  std::size_t n = 0;
  void byte(uint8_t b) { p[n++] = b; }
  void text(std::string_view s) {
    std::memcpy(p + n, s.data(), s.size());
    n += s.size();
  }
  void number(int v) {
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    text(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
};

// The caller's screen as the interpreter's screen.
struct CallerScreenOps {
  static CallerScreen& of(void* self) { return *static_cast<CallerScreen*>(self); }
  static std::size_t glyphs(void* self, std::string_view s) { return of(self).glyphs(s); }
  static void character(void* self, uint8_t c) { of(self).character(c); }
  static void clear(void* self) { of(self).clear(); }
  static void clear_to_eol(void* self) { of(self).clear_to_eol(); }
  static ansi::Place where(void* self) { return {of(self).col_, of(self).row_, kCols, kRows}; }
  static void go(void* self, int col, int row) { of(self).go(col, row); }
  static uint8_t attribute(void* self) { return of(self).attr_; }
  static void set_attribute(void* self, uint8_t attr) { of(self).set_attribute(attr); }
  static void unknown(void* self, uint8_t final, std::string_view params) { of(self).unknown(final, params); }
  static constexpr ansi::Screen kScreen = {glyphs, character, clear,         clear_to_eol, where,
                                           go,     attribute, set_attribute, unknown};
};

void CallerScreen::line_feed() {
  if (row_ < kRows) ++row_;  // on the bottom row the window scrolls
}

// One glyph drawn at the cursor: the byte being translated, or the ESC held
// before it (an ESC is never drawn while it is itself the byte: it waits
// for what follows). Under vt the glyph goes out in the caller's form, and
// the glyph in column 80 is followed by CR LF, since a VT terminal holds
// the wrap until the next glyph while the console has already moved on: so
// whatever comes next (CR, LF, a backspace, an erase to the line end) acts
// in the same place on both. Otherwise the bytes go out as the door sent
// them (translate).
void CallerScreen::glyph(uint8_t b) {
  if (!vt_)
    drawn_ = drawn_ || (b == current_ && b != kEsc);
  else if (utf8_)
    out_->text(cp437_utf8(b));
  else if (b < 0x20 || b == 0x7F)
    out_->byte(b == 0 ? ' ' : '?');  // a VT terminal acts on these or ignores them
  else
    out_->byte(b);
  wrap();
}

void CallerScreen::wrap() {
  if (col_ < kCols) {
    ++col_;
    return;
  }
  col_ = 1;
  line_feed();
  if (vt_) out_->text("\r\n");
}

std::size_t CallerScreen::glyphs(std::string_view s) {
  std::size_t n = 0;
  for (; n < s.size() && ansi::kPlainGlyph[static_cast<uint8_t>(s[n])]; ++n)
    glyph(static_cast<uint8_t>(s[n]));
  return n;
}

// The console's own character output, which knows BEL, BS, CR and LF.
void CallerScreen::character(uint8_t c) {
  switch (c) {
    case 7:
      if (vt_) out_->byte(c);
      break;
    case 8:
      if (col_ == 1) break;
      --col_;
      if (vt_) out_->byte(c);
      break;
    case 13:
      col_ = 1;
      if (vt_) out_->byte(c);
      break;
    case 10:
      line_feed();
      if (vt_) out_->byte(c);
      break;
    default:
      glyph(c);
  }
}

void CallerScreen::clear() {
  col_ = row_ = 1;
  if (vt_) out_->text("\x1b[2J\x1b[H");
}

void CallerScreen::clear_to_eol() {
  if (vt_) out_->text("\x1b[K");
}

void CallerScreen::go(int col, int row) {
  col_ = col;
  row_ = row;
  if (!vt_) return;
  out_->text("\x1b[");
  out_->number(row_);
  out_->byte(';');
  out_->number(col_);
  out_->byte('H');
}

void CallerScreen::set_attribute(uint8_t attr) {
  attr_ = attr;
  // The whole attribute from a reset: a VT terminal knows far more colour
  // parameters than the console, so none but these reach it.
  if (vt_) out_->text(ansi::colour_sequence(attr));
}

void CallerScreen::unknown(uint8_t final, std::string_view params) {
  // A status query changes nothing on the screen, and the door's ANSI
  // detection waits for the terminal's answer to it. (No query is longer
  // than a few parameters; a longer one is no query.) The rest is dropped.
  if (!vt_ || final != 'n' || params.empty() || params.size() > 16) return;
  out_->text("\x1b[");
  out_->text(params);
  out_->byte('n');
}

std::size_t CallerScreen::translate(uint8_t b, uint8_t* out) {
  Out o{out};
  out_ = &o;
  current_ = b;
  drawn_ = false;
  interpreter_.feed(b, CallerScreenOps::kScreen, this);
  if (!vt_) {
    // The door's byte as it is, but as UTF-8 where it is drawn as a glyph
    // or is no ASCII (a sequence's final), so the line stays valid UTF-8.
    if (utf8_ && (drawn_ || b >= 0x80))
      o.text(cp437_utf8(b));
    else
      o.byte(b);
  }
  out_ = nullptr;
  return o.n;
}

// --- The filter --------------------------------------------------------------

CallerFilter::CallerFilter(std::unique_ptr<Transport> inner, CallerChoice choice)
    : inner_(std::move(inner)), choice_(choice) {
  if (!choice_.probe) start_screen();
}

CallerFilter::~CallerFilter() {
  if (choice_.vt) send_directly(kWholeScreen);
}

void CallerFilter::start_screen() {
  screen_ = CallerScreen(choice_.utf8, choice_.vt);
  if (choice_.vt) send_directly(kWindow);
}

void CallerFilter::send_directly(std::string_view bytes) {
  send_while_taken(*inner_, [&]() -> std::size_t {
    long w = inner_->send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (w < 0) return 0;
    bytes.remove_prefix(static_cast<std::size_t>(w));
    return bytes.size();
  });
}

namespace {

// Picks cursor-position reports (ESC [ row ; col R) out of what the caller
// sends; every other byte is the caller's own.
struct ReportReader {
  int state = 0;  // 0 outside, 1 after ESC, 2 row digits, 3 column digits
  int row = 0, col = 0, digits = 0;
  std::string taken;  // the bytes of a report being read

  // True when b completes a report; otherwise bytes that turn out to be no
  // report are appended to `other`.
  bool take(uint8_t b, std::string& other) {
    taken.push_back(static_cast<char>(b));
    bool ok = false;
    if (state == 0) {
      ok = b == kEsc;
      state = 1;
    } else if (state == 1) {
      ok = b == '[';
      row = col = digits = 0;
      state = 2;
    } else if (ansi::is_digit(static_cast<char>(b)) && digits < 5) {
      ok = true;
      (state == 2 ? row : col) = (state == 2 ? row : col) * 10 + (b - '0');
      ++digits;
    } else if (state == 2 && b == ';' && digits > 0) {
      ok = true;
      digits = 0;
      state = 3;
    } else if (state == 3 && b == 'R' && digits > 0) {
      taken.clear();
      state = 0;
      return true;
    }
    if (!ok) {
      other += taken;
      taken.clear();
      state = 0;
    }
    return false;
  }
};

}  // namespace

void CallerFilter::probe(Host& clock, int timeout_ms) {
  if (!choice_.probe) return;
  send_directly(kProbe);
  ProbeAnswers a;
  int answers = 0;
  ReportReader reader;
  const uint64_t deadline = clock.monotonic_ms() + static_cast<uint64_t>(timeout_ms);
  // The deadline holds however the caller sends, and a stop request ends
  // the probe at once: a caller who never pauses cannot keep it going.
  while (answers < 2 && !clock.stop_requested()) {
    const uint64_t now = clock.monotonic_ms();
    if (now >= deadline) break;
    uint8_t bytes[256];
    long n = inner_->receive(bytes, sizeof bytes);
    if (n < 0) break;
    for (long i = 0; i < n; ++i) {
      if (!reader.take(bytes[i], early_input_)) continue;
      if (answers == 0) {
        a.utf8_row = reader.row, a.utf8_col = reader.col;
      } else if (answers == 1) {
        a.wrap_row = reader.row, a.wrap_col = reader.col;
      }
      ++answers;
    }
    keep_early_input_bounded();
    if (n == 0) inner_->wait(static_cast<int>(std::min<uint64_t>(deadline - now, 50)), WaitFor::input);
  }
  early_input_ += reader.taken;
  keep_early_input_bounded();
  if (answers >= 2) {
    CallerChoice found = decide_from_answers(a);
    choice_.utf8 = choice_.utf8 || (found.utf8 && !choice_.cp437);
    choice_.vt = choice_.vt || found.vt;
  }
  choice_.probe = false;
  start_screen();
}

// The keys typed during the probe are kept for the door as far as its
// receive ring could have held them; later ones are lost, as they would be
// in a full ring.
void CallerFilter::keep_early_input_bounded() {
  if (early_input_.size() > kEarlyInputLimit) early_input_.resize(kEarlyInputLimit);
}

long CallerFilter::flush_held() {
  long w = inner_->send(held_ + held_sent_, held_len_ - held_sent_);
  if (w < 0) return -1;
  held_sent_ += static_cast<std::size_t>(w);
  if (held_sent_ == held_len_) held_len_ = held_sent_ = 0;
  return w;
}

// The door's bytes count as taken once everything they became has gone; a
// byte whose output the transport took only in part is held, and counts
// when the rest has gone at the next call (which begins with it again).
long CallerFilter::send(const uint8_t* bytes, std::size_t n) {
  std::size_t done = 0;
  if (held_len_ > 0) {
    if (flush_held() < 0) return -1;
    if (held_len_ > 0) return 0;
    done = 1;
  }
  while (done < n) {
    const CallerScreen before = screen_;
    std::size_t count = 0, len = 0;
    while (done + count < n && count < kBatchIn && len + CallerScreen::kMaxOutPerByte <= sizeof batch_) {
      len += screen_.translate(bytes[done + count], batch_ + len);
      ends_[count++] = len;
    }
    if (len == 0) {
      done += count;
      continue;
    }
    long w = inner_->send(batch_, len);
    if (w < 0) return -1;
    const std::size_t sent = static_cast<std::size_t>(w);
    if (sent == len) {
      done += count;
      continue;
    }
    // Rebuild the screen as it stands after the bytes that went whole.
    std::size_t whole = 0;
    while (whole < count && ends_[whole] <= sent) ++whole;
    screen_ = before;
    uint8_t scratch[CallerScreen::kMaxOutPerByte];
    for (std::size_t i = 0; i < whole; ++i) screen_.translate(bytes[done + i], scratch);
    const std::size_t start = whole ? ends_[whole - 1] : 0;
    if (whole < count && sent > start) {
      held_len_ = screen_.translate(bytes[done + whole], held_);
      held_sent_ = sent - start;
    }
    return static_cast<long>(done + whole);
  }
  return static_cast<long>(done);
}

std::size_t CallerFilter::decode_input(uint8_t* bytes, std::size_t n) {
  if (!choice_.utf8) return n;
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int c = reader_.take(bytes[i]);
    if (c >= 0) bytes[out++] = static_cast<uint8_t>(c);
  }
  return out;
}

// Reads until something is for the door or the line has nothing more, so
// 0 means "nothing now" as it does below, even when what came was only the
// first part of a character.
long CallerFilter::receive(uint8_t* bytes, std::size_t capacity) {
  for (;;) {
    std::size_t n = 0;
    if (!early_input_.empty()) {
      n = std::min(capacity, early_input_.size());
      std::memcpy(bytes, early_input_.data(), n);
      early_input_.erase(0, n);
    } else {
      long r = inner_->receive(bytes, capacity);
      if (r <= 0) return r;
      n = static_cast<std::size_t>(r);
    }
    std::size_t kept = decode_input(bytes, n);
    if (kept > 0) return static_cast<long>(kept);
  }
}

void CallerFilter::wait(int timeout_ms, WaitFor what) {
  if (what == WaitFor::input && !early_input_.empty()) return;
  inner_->wait(timeout_ms, what);
}

}  // namespace host
