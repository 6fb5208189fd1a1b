// Paged display of a text file to both sides, with a Stop / Nonstop /
// continue prompt after each page. Pages are counted by the file's line
// ends; a line of any length is shown whole (ANSI art often has lines of
// thousands of bytes, or none at all).
#include "platform/files.h"
#include "zddoor/kit.h"
#include "zddoor/textfile.h"
#include "zddoor/utf8text.h"

namespace zddoor {
namespace {

constexpr char kPagePrompt[] = "<S>top, <N>onstop, <ENTER> to continue";
constexpr int kPromptLength = sizeof kPagePrompt - 1;
// Exit code of a read or close failure on a file that did open.
constexpr int kFileFault = 1;

enum class PageAnswer { stop, nonstop, next };

[[noreturn]] void file_fault(const String& filename) {
  log_file_failed(filename, "a read failed part way");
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
// A listing saved as UTF-8 passes through `utf8` (null for one in CP437),
// so both sides show it as the same file in CP437 would show.
bool show_line(TextFile& filetodisplay, Utf8Text* utf8) {
  String piece, shown;
  for (bool ended = false; !ended;) {
    if (!text_read_piece(filetodisplay, piece, ended)) return false;
    if (!utf8) {
      zdwrite(piece);
      continue;
    }
    shown.clear();
    utf8_to_cp437(*utf8, piece.view(), shown);
    if (ended) utf8_line_end(*utf8, shown);
    zdwrite(shown);
  }
  write_line_end();
  return true;
}

// How far into a file its coding is looked for: a listing of plain ASCII
// that long is shown as it is either way.
constexpr int kJudgedBlocks = 16;

// How the file is written: its first bytes are looked at, then it is read
// again from the top.
bool written_in_utf8(TextFile& filetodisplay, const String& filename) {
  Utf8Judge judge;
  const uint8_t* bytes = nullptr;
  std::size_t n = 0;
  for (int block = 0; block < kJudgedBlocks; ++block)
    if (!text_raw_block(filetodisplay, bytes, n) || !judge.take(bytes, n)) break;
  if (!text_rewind(filetodisplay)) {
    text_close(filetodisplay);
    file_fault(filename);
  }
  return judge.is_utf8();
}

// A file that is there but cannot be opened is not missing: the log says
// why, and so, for a moment, does the sysop's status line.
void not_shown(const String& filename) {
  const platform::FileAttempt& tried = platform::last_file_attempt();
  if (!tried.exists) {
    log_file_missing(filename);
    return;
  }
  log_file_failed(filename, tried.reason);
  status_note(String("Cannot show ") + filename.view() + ": " + tried.reason);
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
    not_shown(filename);
    return;
  }
  Utf8Text utf8;
  const bool in_utf8 = written_in_utf8(filetodisplay, filename);
  bool nonstop = lines == 0;
  do {
    if (!show_line(filetodisplay, in_utf8 ? &utf8 : nullptr)) {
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
