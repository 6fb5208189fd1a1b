// What the caller's terminal is taken to be (BBSBOOK_CALLER), and the filter
// that fits the door's bytes to it.
//
// The door speaks CP437 and the ANSI-BBS dialect. By default its bytes go to
// the caller exactly as they are (no filter at all). A sysop may choose, for
// the caller's side only:
//   utf8   the glyphs the door's console shows go out as UTF-8, and the
//          caller's UTF-8 comes in as CP437;
//   vt     the caller's terminal follows VT/xterm rules: a clear homes the
//          cursor, a form feed clears, the last column wraps at once, and
//          what the console ignores is not sent;
//   auto   the caller's terminal is asked, when the line opens, which of the
//          two it needs.
// The filter sits between the emulated UART and the real transport (telnet
// handling stays below it); neither the kit nor the UART knows it is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ansi/interpreter.h"
#include "host/cp437.h"
#include "host/host.h"
#include "host/status.h"

namespace host {

struct CallerChoice {
  bool cp437 = false;  // named: the probe may not choose utf8
  bool utf8 = false;
  bool vt = false;
  bool probe = false;  // auto: ask the terminal when the line opens
  bool filtered() const { return utf8 || vt || probe; }
};

// Reads a BBSBOOK_CALLER value: a comma-separated list of cp437, utf8, vt
// and auto (blank or unset: cp437). An error, with the reason, on anything
// else.
Status parse_caller_choice(std::string_view text, CallerChoice& choice);

// The two cursor-position reports of the probe, as the terminal answered
// them (row and column counted from 1): after a UTF-8 test character written
// at the top left, and after a blank written in column 80 of the top row.
struct ProbeAnswers {
  int utf8_row = 0, utf8_col = 0;
  int wrap_row = 0, wrap_col = 0;
};
// What the answers say: the test character took one column, so the terminal
// decodes UTF-8; the cursor stayed on the row after column 80, so it defers
// the wrap.
CallerChoice decide_from_answers(const ProbeAnswers& a);

// The door's screen as the caller's terminal must show it: the door's bytes
// followed with the console's own interpreter (ansi::Interpreter, the door
// window of 80 x 23), kept only as far as the caller's bytes depend on it.
class CallerScreen {
 public:
  static constexpr std::size_t kMaxOutPerByte = 64;
  CallerScreen(bool utf8, bool vt) : utf8_(utf8), vt_(vt) {}
  // Appends what the caller's terminal must get for one byte of the door's
  // output to out (at most kMaxOutPerByte bytes); returns how many.
  std::size_t translate(uint8_t b, uint8_t* out);

  int col() const { return col_; }
  int row() const { return row_; }
  uint8_t attribute() const { return attr_; }
  // Bytes of an escape sequence still open (held back under vt).
  std::size_t pending_sequence() const { return interpreter_.pending(); }

 private:
  struct Out;
  friend struct CallerScreenOps;
  std::size_t glyphs(std::string_view s);
  void character(uint8_t c);
  void glyph(uint8_t b);
  void wrap();
  void line_feed();
  void clear();
  void clear_to_eol();
  void go(int col, int row);
  void set_attribute(uint8_t attr);
  void unknown(uint8_t final, std::string_view params);

  bool utf8_, vt_;
  ansi::Interpreter interpreter_;
  int col_ = 1, row_ = 1;
  uint8_t attr_ = 7;
  // While a byte is translated: where its output goes, the byte, and
  // whether it was drawn as its glyph.
  Out* out_ = nullptr;
  uint8_t current_ = 0;
  bool drawn_ = false;
};

// The filter over one transport.
class CallerFilter : public Transport {
 public:
  CallerFilter(std::unique_ptr<Transport> inner, CallerChoice choice);
  ~CallerFilter() override;

  // auto: asks the caller's terminal (before the door writes anything) and
  // settles utf8 and vt; a terminal that gives no two answers within
  // timeout_ms, however much else it sends, keeps the plain CP437 line, and
  // so does a stop request, which ends the probe at once. The clock is the
  // host's; waiting is the transport's.
  void probe(Host& clock, int timeout_ms = 2000);
  const CallerChoice& choice() const { return choice_; }
  // The transport below the filter.

  bool has_modem_lines() const override { return inner_->has_modem_lines(); }
  void set_line(uint32_t bps, int data, int parity, int stop) override {
    inner_->set_line(bps, data, parity, stop);
  }
  void set_modem_control(bool dtr, bool rts) override { inner_->set_modem_control(dtr, rts); }
  bool carrier_detect() override { return inner_->carrier_detect(); }
  bool clear_to_send() override { return inner_->clear_to_send(); }
  long send(const uint8_t* bytes, std::size_t n) override;
  long receive(uint8_t* bytes, std::size_t capacity) override;
  void wait(int timeout_ms, WaitFor what) override;
  bool pushes_back() const override { return inner_->pushes_back(); }
  int descriptor(WaitFor what) const override { return inner_->descriptor(what); }
  bool input_held() const override { return !early_input_.empty() || inner_->input_held(); }

 private:
  void start_screen();
  void send_directly(std::string_view bytes);
  long flush_held();
  std::size_t decode_input(uint8_t* bytes, std::size_t n);

  std::unique_ptr<Transport> inner_;
  CallerChoice choice_;
  CallerScreen screen_{false, false};
  // Output of one byte that the transport took only in part; that byte is
  // the first of the next send() and counts as taken once this is out.
  uint8_t held_[CallerScreen::kMaxOutPerByte] = {};
  std::size_t held_len_ = 0, held_sent_ = 0;
  static constexpr std::size_t kBatchIn = 1024;
  uint8_t batch_[kBatchIn * CallerScreen::kMaxOutPerByte / 4] = {};
  std::size_t ends_[kBatchIn] = {};
  // The caller's bytes that came during the probe and were no answer, at
  // most what the kit's receive ring can hold unread.
  static constexpr std::size_t kEarlyInputLimit = 1023;
  void keep_early_input_bounded();
  std::string early_input_;
  Utf8Reader reader_;
};

}  // namespace host
