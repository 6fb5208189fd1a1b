// Paged display of a text file to both sides, with a Stop / Nonstop /
// continue prompt after each page.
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

void close_or_fault(TextFile& filetodisplay, const String& filename) {
  if (!text_close(filetodisplay)) file_fault(filename);
}

}  // namespace

void zddisplayfilelines(const String& filename, int16_t lines) {
  if (lines < 0) return;
  int16_t linecount = 0;
  TextFile filetodisplay;
  if (!text_open(filetodisplay, filename)) {
    log_file_missing(filename);
    return;
  }
  bool nonstop = lines == 0;
  String tempstring;
  do {
    if (!text_readln(filetodisplay, tempstring)) {
      text_close(filetodisplay);
      file_fault(filename);
    }
    zdwriteln(tempstring);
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
