/*
 * Runs a single-key menu on the caller's screen: a title page, four text listings, an about page
 * and an exit. door_main draws the title page, then reads one key at a time and hands it to
 * act_on_key, which draws another screen or sets the flag that ends the loop. The fixed text is
 * sent as rows of exactly 80 characters without line ends, so the layout rests on the cursor
 * wrapping by itself. Screens finish in black on black, so the next one must set its colour before
 * it writes.
 */
#include "bbsbook/bbsbook.h"

#include "platform/files.h"
#include "zddoor/zddoor.h"

namespace bbsbook {
namespace {

using zddoor::String;

constexpr int kScreenWidth = 80;
constexpr int16_t kPageLines = 23;

constexpr char kMenuName[] = "BbsBook v1.04";
constexpr char kEndName[] = "BbsBook v1.0";
constexpr char kPromptText[] = "Press [Q]uit or [M]enu...";
// The prompt is 25 characters long, so 27 blanks centre it: 27 + 25 = 52, and padding adds the
// last 28.
constexpr int kPromptBlanksBefore = 27;

struct DoorState {
  char Ch = '\0';
  bool Quit = false;
};
platform::Kept<DoorState> door_state;

struct Colour {
  int16_t f, b;
};

struct MenuRow {
  int16_t row;
  const char* key;
  Colour key_colour;
  const char* label;
  Colour label_colour;
};

// Used for drawing alone: keys are acted on through listings and act_on_key, so a new entry needs
// a change there too. Rows 12 to 18 lie below the title box, which takes rows 1 to 9.
constexpr MenuRow menu_rows[] = {
    {12, "1", {15, 8}, "Local BBS's", {11, 0}},
    {13, "2", {15, 0}, "U.S. Based BBS's", {15, 0}},
    {14, "3", {15, 0}, "Other BBS's of Interest", {15, 0}},
    {15, "4", {15, 0}, "OTHER", {15, 0}},
    {16, "5", {15, 0}, "About this [D]oor", {15, 0}},
    {17, "M", {10, 0}, "Main Menu", {10, 0}},
    {18, "Q", {13, 0}, "Quit program, Return to BBS...", {13, 0}},
};

// The listing behind each entry of the menu, read from the listings'
// directory.
struct Listing {
  char key;
  Colour colour;
  const char* file;
};

constexpr Listing listings[] = {
    {'1', {2, 0}, "Local.dat"},
    {'2', {14, 0}, "USA.dat"},
    {'3', {14, 0}, "Other.dat"},
    {'4', {14, 0}, "Misc.dat"},
};

void set_colour(Colour c) { zddoor::zdsetcolor(c.f, c.b); }

void write_at(int16_t col, int16_t row, const char* text) {
  zddoor::zdgotoxy(col, row);
  zddoor::zdwrite(text);
}

// Written without a line end: 80 characters fill a row and the cursor
// moves on to the start of the next.
void write_full_width(std::string_view text) {
  // Pads but does not cut: a text of 46 characters gets 34 blanks, one of 80 goes out as it is,
  // and a longer one would run into the next row and shift what follows.
  String line(text);
  while (line.size() < kScreenWidth) line.push_back(' ');
  zddoor::zdwrite(line);
}

void write_blank_lines(int n) {
  for (int i = 0; i < n; ++i) write_full_width("");
}

void write_prompt_line() {
  String line;
  for (int i = 0; i < kPromptBlanksBefore; ++i) line.push_back(' ');
  line.append(kPromptText);
  write_full_width(line);
}

// A row of the title box: a left corner or side, 78 fill characters, and
// the right one.
void write_box_row(char left, char fill, char right) {
  String line;
  line.push_back(left);
  for (int i = 0; i < kScreenWidth - 2; ++i) line.push_back(fill);
  line.push_back(right);
  zddoor::zdwrite(line);
}

// Must come straight after a clear: the nine rows start wherever the cursor stands, while the
// texts laid over them go to fixed positions.
void draw_title_box() {
  set_colour({14, 1});
  write_box_row('\xC9', '\xCD', '\xBB');
  for (int i = 0; i < 7; ++i) write_box_row('\xBA', ' ', '\xBA');
  write_box_row('\xC8', '\xCD', '\xBC');
  set_colour({14, 1});
  write_at(37, 2, "Bbs");
  write_at(31, 3, "*** B O O K ***");
  set_colour({11, 1});
  write_at(6, 4, "\"A Comprehensive List of Public & Private Bulletin Board Systems\"");
}

void draw_menu_row(const MenuRow& r) {
  set_colour({14, 0});
  write_at(29, r.row, "[");
  set_colour(r.key_colour);
  write_at(30, r.row, r.key);
  set_colour({14, 0});
  write_at(31, r.row, "]");
  write_at(33, r.row, "-");
  set_colour(r.label_colour);
  write_at(35, r.row, r.label);
}

void draw_title_and_menu() {
  zddoor::zdclrscr();
  draw_title_box();
  for (const MenuRow& r : menu_rows) draw_menu_row(r);
  set_colour({0, 0});  // the screen waits in black on black
}

void write_closing_lines() {
  set_colour({15, 0});
  write_blank_lines(2);
  write_prompt_line();
  set_colour({0, 0});
}

}  // namespace

String listing_path(const char* file) {
  const String dir = platform::dos_getenv("BBSBOOK_LISTINGS");
  if (dir.empty()) return String(file);
  String path = dir;
  // /srv/lists becomes /srv/lists/Local.dat; a directory already ending in a slash or backslash
  // gets no second separator.
  if (path.back() != '/' && path.back() != '\\') path.push_back('/');
  return path + file;
}

namespace {

void show_listing(const Listing& l) {
  zddoor::zdclrscr();
  set_colour(l.colour);
  zddoor::zddisplayfilelines(listing_path(l.file), kPageLines);
  write_closing_lines();
}

void show_about_page() {
  zddoor::zdclrscr();
  set_colour({11, 0});
  write_full_width("  This Door was created for the sole purpose to Aid the User in finding");
  write_full_width("Bulletin Board Systems which suit their needs and preferences beyond that of the");
  write_full_width("Local Bulletin Boards. If you find that any listings are OutDated, please notify");
  write_full_width("your SysOp so he/she can Up-Date the listings.");
  set_colour({14, 0});
  write_blank_lines(1);
  write_full_width("We cannot guarantee the accuracy of the Listings.");
  set_colour({10, 0});
  write_full_width("Thank you for using Bbs Book!");
  write_blank_lines(3);
  set_colour({14, 0});
  write_prompt_line();
  set_colour({0, 0});
}

const Listing* listing_for(char key) {
  for (const Listing& l : listings)
    if (l.key == key) return &l;
  return nullptr;
}

// No record is kept of the page on show, so a digit opens a listing from another listing as well
// as from the menu. A key that matches nothing leaves the screen as it is.
void act_on_key(char key) {
  if (const Listing* l = listing_for(key)) {
    show_listing(*l);
  } else if (key == '5') {
    show_about_page();
  } else if (key == 'M' || key == 'm') {
    draw_title_and_menu();
  } else if (key == 'Q' || key == 'q') {
    door_state->Quit = true;
  }
}

}  // namespace

void door_check() {
  for (const Listing& l : listings) {
    const String path = listing_path(l.file);
    // The key is a lone char with no terminator, so the view is given its length of 1.
    const String label = String("Listing ") + std::string_view(&l.key, 1);
    zddoor::zdcheckline(label.view(), path + ": " + zddoor::zdfilestate(path).view());
  }
}

void door_main() {
  zddoor::doorname = kMenuName;
  draw_title_and_menu();
  // A flag still true here would end the loop after its first key.
  door_state->Quit = false;
  do {
    door_state->Ch = zddoor::zdreadkey();
    act_on_key(door_state->Ch);
  } while (!door_state->Quit);
  zddoor::doorname = kEndName;
  zddoor::zdclrscr();
  zddoor::end_program(0);
}

}  // namespace bbsbook
