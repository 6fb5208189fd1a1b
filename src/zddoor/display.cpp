// Paged display of a text file to both sides, with a Stop / Nonstop /
// continue prompt after each page. Pages are counted by the file's line
// ends; a line of any length is shown whole (ANSI art often has lines of
// thousands of bytes, or none at all).
#include "zddoor/kit.h"
#include "zddoor/textfile.h"

namespace zddoor {
namespace {

constexpr char kPagePrompt[] = "<S>top, <N>onstop, <ENTER> to continue";
constexpr int kPromptLength = sizeof kPagePrompt - 1;
// Exit code of a read or close failure on a file that did open.
constexpr int kFileFault = 1;

enum class PageAnswer { stop, nonstop, next };

[[noreturn]] void file_fault(const String& filename) {
  log_file_failed(filename);
  end_because(Ending::fatal_fault, kFileFault);
}

// Waits at the prompt for S, N or ENTER; other keys are ignored unechoed.
PageAnswer read_page_answer() {
  for (;;) {
    char thekey = zdreadkey();
    if (thekey == 'S' || thekey == 's') return PageAnswer::stop;
    if (thekey == 'N' || thekey == 'n') return PageAnswer::nonstop;
    if (thekey == kEnter) return PageAnswer::next;
  }
}

void show_page_prompt() {
  int16_t fore = zdgetforeground();
  int16_t back = zdgetbackground();
  zdsetcolor(15, 0);
  zdwrite(kPagePrompt);
  zdsetcolor(fore, back);
}

// One erase triple for each character of the prompt.
void erase_page_prompt() {
  for (int lcv = 0; lcv < kPromptLength; ++lcv) zdwrite(kEraseTriple);
}

// One line of the file to both sides as zdwriteln writes a line, however
// long it is: its pieces as they are read (each a string's worth), then the
// line end. Nothing of it is cut and nothing grows with it; a piece may end
// inside an escape sequence, which the next one completes on both sides.
// The one place a listing's bytes pass from the file to the screen. False
// on a read error, after what was read has been shown.
bool show_line(TextFile& filetodisplay) {
  String piece;
  for (bool ended = false; !ended;) {
    if (!text_read_piece(filetodisplay, piece, ended)) return false;
    zdwrite(piece);
  }
  write_line_end();
  return true;
}

void close_or_fault(TextFile& filetodisplay, const String& filename) {
  if (!text_close(filetodisplay)) file_fault(filename);
}

}  // namespace

void zddisplayfilelines(const String& filename, int16_t lines) {
  if (lines < 0) return;
  // Cleared on every way out, an ending that unwinds through here too.
  struct Showing {
    bool was = listing;
    Showing() { listing = true; }
    ~Showing() { listing = was; }
  } showing;
  int16_t linecount = 0;
  TextFile filetodisplay;
  if (!text_open(filetodisplay, filename)) {
    log_file_missing(filename);
    return;
  }
  bool nonstop = lines == 0;
  do {
    if (!show_line(filetodisplay)) {
      text_close(filetodisplay);
      file_fault(filename);
    }
    ++linecount;
    if (lines != 0 && linecount >= lines && !nonstop) {
      linecount = 0;
      show_page_prompt();
      PageAnswer answer = read_page_answer();
      if (answer == PageAnswer::stop) {
        close_or_fault(filetodisplay, filename);  // the prompt stays on the screen
        return;
      }
      if (answer == PageAnswer::nonstop) nonstop = true;
      erase_page_prompt();
    }
  } while (!text_eof(filetodisplay));
  close_or_fault(filetodisplay, filename);
}

}  // namespace zddoor
