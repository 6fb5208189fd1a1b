// The local ANSI interpreter: turns the bytes the door shows into drawing on
// the local console, so the sysop sees what the caller's terminal shows.
//
// The dialect itself (the states, the commands, the colours) is
// ansi::Interpreter's, the one the caller's `vt` filter follows too; here
// the console is its screen. Its state is the kit's, so a sequence may be
// split over any number of writes, and a write (`ansitext`) takes plain
// text and whole sequences a run at a time.
#include <string_view>

#include "ansi/interpreter.h"
#include "platform/console.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

struct Ansi {
  ansi::Interpreter interpreter;
};
platform::Kept<Ansi> ansi_state;

// --- The console as the interpreter's screen ---------------------------------

std::size_t console_glyphs(void*, std::string_view s) {
  return platform::crt_put_glyphs(s, ansi::kPlainGlyph);
}
void console_character(void*, uint8_t c) { platform::crt_putch(c); }
void console_clear(void*) { platform::crt_clrscr(); }
void console_clear_to_eol(void*) { platform::crt_clreol(); }
ansi::Place console_where(void*) {
  return {platform::crt_wherex(), platform::crt_wherey(),
          platform::crt_window_right() - platform::crt_window_left() + 1,
          platform::crt_window_bottom() - platform::crt_window_top() + 1};
}
void console_go(void*, int col, int row) { platform::crt_gotoxy(col, row); }
uint8_t console_attribute(void*) { return platform::crt_textattr(); }
void console_set_attribute(void*, uint8_t attr) { platform::crt_set_textattr(attr); }

constexpr ansi::Screen kConsole = {
    console_glyphs, console_character, console_clear,     console_clear_to_eol,
    console_where,  console_go,        console_attribute, console_set_attribute,
    nullptr,  // a sequence the dialect does not know is dropped
};

}  // namespace

void ansitext(std::string_view s) { ansi_state->interpreter.feed(s, kConsole, nullptr); }

void ansiout(char c) { ansi_state->interpreter.feed(static_cast<uint8_t>(c), kConsole, nullptr); }

void ansi_colour(int16_t att, const String& sequence) {
  // A colour sequence read from plain text leaves the interpreter there
  // with the attribute it names (it begins with the reset, so reverse is
  // off); the output primitives send one with nearly every line, twice,
  // and so skip the parse. Within a pending sequence its bytes go on with
  // that one, as they would.
  if (ansi_state->interpreter.idle()) {
    platform::crt_set_textattr(static_cast<uint8_t>(att & 0xFF));
    ansi_state->interpreter.colour_from_reset();
    return;
  }
  ansitext(sequence.view());
}

bool bindigit(char c) { return ansi::is_digit(c); }

String ascbin(const String& s, int16_t& n) {
  std::string_view rest = s.view();
  n = static_cast<int16_t>(ansi::read_number(rest));
  return String(rest);
}

}  // namespace zddoor
