// What the parts of the kit share with each other and not with door programs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/console.h"
#include "zddoor/zddoor.h"

namespace zddoor {

// Private variables that more than one part uses. The flags are states,
// not requests: each says what holds while it is true.
struct Shared {
  bool port_open = false;                          // the UART is open and its interrupt installed
  bool statusline = true;                          // the status line is shown (nothing changes it)
  bool help = false;                               // the status line shows the sysop key help
  bool chat = false;                               // chat mode is running (no second one starts)
  bool listing = false;                            // a text file is being shown (zddisplayfilelines)
  uint16_t timeonh = 0, timeonm = 0, timeons = 0;  // when the session began
  int16_t multitasker = 0;                         // the multitasker found at start-up, 0 none
  uint16_t VideoOffset = 0xB800;
  bool exit_registered = false;  // an ending from here on runs zddoorexit
  bool checking = false;         // a check of the setup runs, with no caller and no log
};
extern platform::Kept<Shared> shared;

// Bound at static initialisation as the session record's names are (see
// zddoor.h): only from main() on may they be read or written.
inline bool& port_open = shared->port_open;
inline bool& statusline = shared->statusline;
inline bool& help = shared->help;
inline bool& chat = shared->chat;
inline bool& listing = shared->listing;
inline uint16_t& timeonh = shared->timeonh;
inline uint16_t& timeonm = shared->timeonm;
inline uint16_t& timeons = shared->timeons;
inline int16_t& multitasker = shared->multitasker;
inline uint16_t& VideoOffset = shared->VideoOffset;

// A caller on the serial line; a local session (`baudrate` 0) has none, and
// nothing is sent to or read from a port.
inline bool remote_session() { return baudrate != 0; }
// A byte from the caller is waiting to be read; never in a local session.
inline bool caller_byte_waiting() { return remote_session() && in_ready(); }

// Control characters as both sides see them, and the erase triple
// (backspace, blank, backspace), which erases the character left of the
// cursor on both sides.
constexpr char kBackspace = 8;
constexpr char kFormFeed = 12;
constexpr char kEnter = 13;
constexpr char kEsc = 27;
constexpr char kEraseTriple[] = "\b \b";

// Seconds since midnight of a time of day, hundredths ignored.
int32_t seconds_of_day(uint16_t h, uint16_t m, uint16_t s);
// Seconds from start to now, across one midnight.
int32_t seconds_between(int32_t start, int32_t now);
// Seconds since midnight now, from the platform clock.
int32_t seconds_now();

// Start-up and shutdown.
void startup();
void read_config();
// The part of start-up that reads the command line, the configuration and
// the drop file into the session record and checks what it found; a
// failure is a report that ends the program.
void read_session();
// The BBS type keyword the drop file was read as, or "local".
const char* bbs_type_read();
void zddoorexit();
// A report of start-up on the local console: the small square of CP437
// (FEh) and a blank, then the text.
String report_text(std::string_view text);
// Writes a start-up or drop-file failure report (two BELs, the text as
// report_text makes it, line end) on the local console and ends the
// program with exit code 0.
[[noreturn]] void report_and_end(const String& text);
// The second line of the next report, under it after two blanks: what was
// tried on this machine and why it failed. The pieces are joined; a host
// path may be longer than a string holds.
void report_detail(std::initializer_list<std::string_view> pieces);
// The same from the file the platform last tried to open: the host path as
// opened, the system's reason, and a drive letter that maps to nothing.
void report_file_detail();

// The session log. Each ending names itself before the program ends, so
// that the log's last line can say which it was.
enum class Ending : uint8_t {
  none,
  quit,
  time_limit,
  inactivity,
  carrier_loss,
  sysop_exit,
  stop_signal,
  fatal_fault,
  start_up_error,
};
void log_start(std::string_view bbs_type);
// The caller's node is known from here on (the drop file has been read).
void log_node_known();
void log_report(std::initializer_list<std::string_view> pieces, std::string_view detail = {});
void log_file_missing(const String& name);
// A file that is there but could not be read, and the system's reason.
void log_file_failed(const String& name, std::string_view why = {});
// What the sysop did: time taken or given (with the minutes then), chat
// and the shell begun and ended.
void log_event(const char* event);
void log_time_changed(const char* event);
// The first reason named is the one the log keeps.
void log_ending(Ending why);
// An ending has begun: one was named, or the exit handler runs.
bool ending_begun();
[[noreturn]] void end_because(Ending why, int code = 0);
// The last line: the ending, the exit code and the minutes used.
void log_end(int code);

// Multitasker.
int16_t _detect_multitasker();
void _timeslice();
// Gives the processor away on an idle pass when a multitasker is there.
void idle_pass();

// Drop-file readers.
void door_sys();
void dorinfo1_def();
void callinfo_bbs();
void sfdoors_dat();
void chain_txt();
void tritel_sys();
void pcboard();
void door32_sys();
// /D:PATH on the command line: a directory holding the drop file, or the
// drop file itself under any name. It replaces doorfilepath.
void drop_path_given(const String& path);
bool drop_path_was_given();

// Serial link internals.
void set_baud(int32_t baud);
void set_data_format(int16_t bits, int16_t parity, int16_t stopbit);
void fifo(int16_t n);
void handler();

// Output internals.
// A number in decimal, a minus sign first when negative, right-aligned in
// at least `width` columns.
String decimal(int32_t value, int width = 0);
String ibmtoansi(int16_t att);
// The cursor-position sequence for column x, row y.
String ansi_position(int16_t x, int16_t y);
void setcolor(int16_t f, int16_t b);
// zdwriteln after its text: the colour reset, CR LF and the colour before
// set again, on both sides. A line written in pieces ends with it.
void write_line_end();
void ansistring(const String& s);
// What the interpreter does on reading `sequence`, the colour sequence of
// `att` (ibmtoansi): from plain text, the attribute is set at once.
void ansi_colour(int16_t att, const String& sequence);
void ansiout(char c);
// The bytes of s through ansiout, first to last.
void ansitext(std::string_view s);
bool bindigit(char c);
String ascbin(const String& s, int16_t& n);

// Status line.
void display_status_line(bool cflag);
// Tells the platform what the door is doing, for a sysop's attached console.
void describe_session();
// A note to the sysop on the status line's first row for a few seconds, in
// place of the caller's name and time (the caller sees nothing of it).
void status_note(std::string_view text);
// Paints the status line without the note once its time is up; called
// wherever the door waits.
void status_note_expire();
// Rows 24 and 25 blank in the current attribute, on the local console only
// (the shell has the whole terminal); the door window and cursor are kept.
void clear_status_rows();
void cursoroff();
void cursoron();

// Screen save and restore, in screen coordinates.
void Save80(int16_t left, int16_t top, int16_t right, int16_t bottom, void* buffer);
void Restore80(int16_t left, int16_t top, int16_t right, int16_t bottom, const void* buffer);
// The four rows that a chat half keeps when it scrolls.
constexpr int kScrollRows = 4;
struct ScreenBuffers {
  uint8_t videobuffer[platform::kScreenBytes] = {};
  uint8_t chatbuffer[platform::kScreenBytes] = {};
  uint8_t scrollbuffer[kScrollRows * platform::kRowBytes] = {};
};
extern platform::Kept<ScreenBuffers> screen_buffers;

// Key input: zdreadkey, telling also whose key it returns. A reader that
// handles the two sides apart (the split-screen chat) needs this: a key
// that the sysop presses while a caller's byte is being fetched comes first.
enum class KeySide { sysop, caller };
char read_key_and_side(KeySide& side);
// In a remote session, a carrier that has dropped takes the carrier-loss
// ending ("Loss of Carrier Detected!..."); otherwise nothing happens.
void carrier_guard();
// While the caller holds output with XOFF (since `held_since`, seconds of
// the day): the time limit and the inactivity guard still end the session,
// as they would while the door waited for a key.
void held_output_guard(int32_t held_since);

// Sysop keys and chat.
char kreadkey();
// Sends rows 1 to 23 of a saved screen to both sides (1838 cells).
void repaint_saved_screen(const uint8_t* saved);
// Where the door's cursor (in the door window) and colour stood before a
// sysop action drew over its screen.
struct DoorPlace {
  int16_t x, y;
  int16_t fore, back;
};
DoorPlace where_the_door_is();
// The door's screen again on both sides after such an action: cleared, the
// saved screen repainted, then the colour and the cursor put back with a
// blank and a backspace between. `colour` and `gotoxy` send the colour and
// the position: the primitives, or requests of the action's own.
void back_to_door_screen(const DoorPlace& place, const uint8_t* saved, void (*colour)(int16_t, int16_t),
                         void (*gotoxy)(int16_t, int16_t));
void chat_mode();
void chatout(char c);
void WrapLine(const String& s1, String& s2, char k);

// ANSI detection.
int16_t timedmodemchar(int16_t n);

}  // namespace zddoor
