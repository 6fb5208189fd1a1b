// The sysop's status line on screen rows 24 and 25: the session view or
// the key help view, drawn locally only, with the door's cursor, colour and
// window left as they were.
#include "platform/console.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

constexpr uint8_t kStatusAttr = 112;  // black on light grey
constexpr int16_t kShapeUnknown = -1;
// Start line 20h: bit 5 switches the cursor off.
constexpr uint8_t kHiddenStartLine = 0x20;

// How long a note to the sysop stays on the status line.
constexpr int32_t kNoteSeconds = 5;

struct StatusLine {
  // The cursor shape as first read, start line high, end line low.
  int16_t cursorlines = kShapeUnknown;
  String note;  // a note to the sysop, shown while not empty
  int32_t note_since = 0;
};
platform::Kept<StatusLine> status;

int half_length(const String& s) { return static_cast<int>(s.size()) / 2; }

// Nothing is written in column 80: the console's wrap there would scroll
// the two status rows and lose row 24.
constexpr int kLastStatusCol = 79;

// Writes a piece at a column of the status window's row (1 or 2), cut
// short of column 80.
void status_at(int col, int row, std::string_view text) {
  platform::crt_gotoxy(col, row);
  const int room = kLastStatusCol - platform::crt_wherex() + 1;
  if (room <= 0) return;
  platform::crt_write(text.substr(0, static_cast<std::size_t>(room)));
}

// Writes a piece so that it ends in column 79: a time too wide for its
// field widens it to the left instead of running into column 80.
void status_ending_at_79(int row, const String& text) {
  status_at(kLastStatusCol + 1 - static_cast<int>(text.size()), row, text);
}

void session_view() {
  const int on = zdtimeon();
  status_at(2, 1, username + " ");
  status_at(40 - half_length(doorname), 1, doorname);
  status_ending_at_79(1, String("Time On  : ") + decimal(on, 3).view());
  status_at(2, 2, String("Security Level: ") + decimal(seclevel).view());
  status_at(33, 2, "[HOME] For Help");
  String speed = remote_session() ? String("(") + decimal(baudrate).view() + ")" : String("(LOCAL)");
  status_at(55 - half_length(speed), 2, speed);
  status_ending_at_79(2, String("Time Left :") + decimal(minutesleft - on, 3).view());
}

struct HelpPiece {
  int col, row;
  const char* text;
};
constexpr HelpPiece help_pieces[] = {
    {2, 1, "[F6] Take 5 Minutes"}, {30, 1, "[ALT]+[D] Drop To DOS"}, {65, 1, "[F9] Quit Door"},
    {2, 2, "[F7] Give 5 Minutes"}, {30, 2, "[F10] Chat Mode"},
};

void help_view() {
  for (const HelpPiece& p : help_pieces) status_at(p.col, p.row, p.text);
}

// The note over the first row, which it clears first.
void note_view() {
  platform::crt_gotoxy(1, 1);
  platform::crt_clreol();
  status_at(2, 1, status->note);
}

}  // namespace

void cursoroff() {
  if (status->cursorlines == kShapeUnknown)
    status->cursorlines = static_cast<int16_t>(platform::bios_cursor_shape());
  platform::bios_set_cursor_shape(kHiddenStartLine, 0);
}

void cursoron() {
  const uint16_t shape = static_cast<uint16_t>(status->cursorlines);
  platform::bios_set_cursor_shape(static_cast<uint8_t>(shape >> 8), static_cast<uint8_t>(shape & 0xFF));
}

void clear_status_rows() {
  const int col = platform::crt_wherex();
  const int row = platform::crt_wherey();
  platform::crt_window(1, 24, 80, 25);
  platform::crt_clrscr();
  platform::crt_window(1, 1, 80, 23);
  platform::crt_gotoxy(col, row);
}

// What a sysop's console attached from elsewhere shows in its list of
// doors: refreshed with every paint, so as current as the status line.
void describe_session() {
  const char* showing = chat ? "chat" : listing ? "a listing" : "the menu";
  platform::crt_describe(nodenumber, username.view(), zdtimeleft(), showing);
}

void status_note(std::string_view text) {
  status->note = text;
  status->note_since = seconds_now();
  display_status_line(false);
}

void status_note_expire() {
  if (status->note.empty() || seconds_between(status->note_since, seconds_now()) < kNoteSeconds) return;
  status->note.clear();
  display_status_line(true);
}

void display_status_line(bool cflag) {
  describe_session();
  if (!statusline) return;
  cursoroff();
  const int col = platform::crt_wherex();
  const int row = platform::crt_wherey();
  const uint8_t attr = platform::crt_textattr();
  platform::crt_window(1, 24, 80, 25);
  platform::crt_set_textattr(kStatusAttr);
  if (cflag) platform::crt_clrscr();
  if (help)
    help_view();
  else
    session_view();
  if (!status->note.empty()) note_view();
  platform::crt_window(1, 1, 80, 23);
  platform::crt_gotoxy(col, row);
  platform::crt_set_textattr(attr);
  cursoron();
}

}  // namespace zddoor
