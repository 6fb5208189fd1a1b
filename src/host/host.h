// The seam between the emulated PC (platform/) and the machine it runs on.
//
// The platform reaches the outside world only through a Host. The Linux host
// (linux_host.cpp) talks to the terminal, the clock, the file system and the
// serial transports; the scripted host of the unit tests answers from a
// script with a scripted clock, so the whole kit runs deterministically.
// Nothing here names an operating-system type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/status.h"

namespace host {

struct TimeOfDay {
  uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// A key from the local keyboard as the PC delivers it: an ordinary key is
// its byte (0..255); an extended key is kExtended | scan code.
constexpr int kExtended = 0x100;
constexpr int kNoKey = -1;

// The PC's text screen as present() shows it: row after row of cells, each
// a character byte and then its attribute byte.
constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenCols * kScreenRows;
constexpr std::size_t kScreenBytes = kScreenCells * 2;
// Rows of the screen, as present() is told which have changed: bit 0 for
// row 1.
using ScreenRows = uint32_t;
constexpr ScreenRows kAllScreenRows = (ScreenRows{1} << kScreenRows) - 1;

// The serial ports COM1..COM4, and sets of them.
constexpr int kPorts = 4;
constexpr bool is_port(int com) { return com >= 1 && com <= kPorts; }

class PortSet {
 public:
  constexpr PortSet() = default;
  constexpr void add(int com) {
    if (is_port(com)) bits_ |= bit(com);
  }
  constexpr bool has(int com) const { return is_port(com) && (bits_ & bit(com)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool operator==(const PortSet&) const = default;

 private:
  static constexpr unsigned bit(int com) { return 1u << (com - 1); }
  unsigned bits_ = 0;
};

// The far end of one serial port: a serial device, a pty, a socket...
// Used by the emulated UART, in the program's one flow of control.
class Transport {
 public:
  virtual ~Transport() = default;
  // Whether DTR/RTS/DCD/CTS are real lines on this transport. Without them
  // DCD follows the connection and CTS is always asserted.
  virtual bool has_modem_lines() const = 0;
  virtual void set_line(uint32_t bits_per_second, int data_bits, int parity, int stop_bits) = 0;
  virtual void set_modem_control(bool dtr, bool rts) = 0;
  // False once a write has failed (and, with modem lines, while DCD is low);
  // end of input alone leaves it up.
  virtual bool carrier_detect() = 0;
  virtual bool clear_to_send() = 0;
  // Queue bytes for the caller. Returns how many were taken (fewer when the
  // transport's buffer is full); -1 when a write failed (EPIPE, ECONNRESET,
  // EIO): the connection is gone.
  virtual long send(const uint8_t* bytes, std::size_t n) = 0;
  // Take received bytes without waiting. 0 when none are waiting; -1 at end
  // of input: nothing more will arrive, though output may still be taken.
  virtual long receive(uint8_t* bytes, std::size_t capacity) = 0;
  // Whether bytes left unread stay with the sender and hold it back (a
  // socket, a pty): the line is then read only as far as the program has
  // room. A serial device's sender is not held back (its kernel buffer
  // overflows, as a UART's would).
  virtual bool pushes_back() const = 0;
  // What a wait watches for this line. For WaitFor::input, a descriptor
  // that becomes readable when bytes arrive or the input ends; for
  // WaitFor::room_to_send, one that becomes writable when more output can
  // be taken. -1 when there is none, or that side has ended.
  enum class WaitFor { input, room_to_send };
  virtual int descriptor(WaitFor what) const = 0;
  // Bytes already received and held above the descriptor (read ahead by a
  // filter): a wait for input ends at once.
  virtual bool input_held() const { return false; }
  // Block until timeout_ms passes or, for WaitFor::input, bytes can be
  // received or the connection ends; for WaitFor::room_to_send, the
  // transport takes more output or the connection ends (input waiting
  // does not end that wait). The scripted transport never blocks: waiting
  // lets its scripted clock run instead.
  virtual void wait(int timeout_ms, WaitFor what) = 0;
};

// A line that takes none of the output waiting for it for this long (of
// the door's clock) has hung up: loss of carrier. A slow reader takes a
// byte now and then and is never cut off.
constexpr uint64_t kStalledLineMs = 120000;

// Output still waiting when a line closes is sent for as long as the line
// keeps taking it: a slow line needs many seconds for the last screen, and
// one that takes nothing for about two seconds is given up. send_some()
// hands the line what it can and answers how many bytes still wait (0 once
// all have gone, or when the line is gone); between tries the line is
// waited on for room.
template <class SendSome>
void send_while_taken(Transport& line, SendSome send_some) {
  constexpr int kWaitMs = 20;
  constexpr int kStalledWaits = 100;
  std::size_t waiting = SIZE_MAX;
  for (int stalled = 0; stalled < kStalledWaits; ++stalled) {
    std::size_t now_waiting = send_some();
    if (now_waiting == 0) return;
    if (now_waiting < waiting) stalled = 0;
    waiting = now_waiting;
    line.wait(kWaitMs, Transport::WaitFor::room_to_send);
  }
}

enum class OpenMode { read_only, read_write };

class Host {
 public:
  virtual ~Host() = default;

  // --- Clock -------------------------------------------------------------
  virtual TimeOfDay time_of_day() = 0;
  // Milliseconds of a monotonic clock; the BIOS tick count derives from it,
  // and the door's waits are timed by it.
  virtual uint64_t monotonic_ms() = 0;
  virtual void delay_ms(int ms) = 0;

  // --- Waiting -----------------------------------------------------------
  // Wait for local input, a stop request, room on the lines of the ports
  // in sending to take more output, or bytes on the lines of the ports in
  // receiving; at most max_ms, or without limit when max_ms is negative.
  // Returns the ports among receiving whose line the wait watched and
  // found with nothing to take (no bytes, no end, no error): there is no
  // need to read those now.
  virtual PortSet idle_wait(int max_ms, PortSet sending, PortSet receiving) = 0;
  // A signal asked the program to end (SIGTERM, SIGHUP, SIGINT).
  virtual bool stop_requested() = 0;
  // The signal that asked ("SIGTERM", "SIGHUP", "SIGINT"); "" when none.
  virtual const char* stop_signal() = 0;

  // --- Local keyboard ----------------------------------------------------
  virtual bool key_waiting() = 0;
  // kExtended | scan, or the key's byte; kNoKey when none is waiting.
  virtual int read_key() = 0;
  // A line typed on the local keyboard (echoed and edited by the host),
  // without its line end. Returns the length, or -1 at end of input.
  virtual long read_line(char* buffer, std::size_t capacity) = 0;

  // --- Local screen ------------------------------------------------------
  // Plain CP437 text before the screen is taken over (reports, prompts).
  virtual void text_out(const uint8_t* bytes, std::size_t n) = 0;
  virtual void beep() = 0;
  // Why the sysop's terminal cannot be drawn on (its type unknown, dumb or
  // not set), or nullptr when it can, or when there is no terminal to draw
  // on (output is no terminal, or carries the caller) and the console is
  // headless by design. Asked before screen_begin.
  virtual const char* screen_cannot_draw() = 0;
  // From here the cell array is the screen.
  virtual void screen_begin() = 0;
  // Show the cell array (kScreenBytes: character, attribute per cell) and the
  // cursor (1-based screen column/row). Only the rows in `changed` differ
  // from the last frame taken. force: draw now, whatever the rate. Returns
  // false when the terminal could not take the frame now: it is presented
  // again, with every change since the last frame taken, at the next wait.
  virtual bool present(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row,
                       bool cursor_visible, bool force) = 0;
  // Hand the terminal back in its normal mode (shell), and take it again.
  virtual void screen_suspend() = 0;
  virtual void screen_resume() = 0;
  // Last drawing done: restore the terminal for good.
  virtual void screen_end() = 0;

  // --- The console a sysop attaches to -------------------------------------
  // What the door is doing, for a sysop who lists the doors or attaches to
  // one: the session's node, the caller's name (CP437), the minutes left and
  // what the door shows. Told before the screen is taken, and again each
  // time the status line is painted.
  virtual void console_about(int node, const uint8_t* caller, std::size_t n, int minutes_left,
                             const char* showing) = 0;
  // How the session ended (the session log's name for it) and the exit code,
  // for an attached sysop; told before the screen ends.
  virtual void console_ending(const char* reason, int code) = 0;

  // --- Files and directories ---------------------------------------------
  // Paths here are host paths. Handles are small non-negative numbers.
  virtual int file_open(const char* path, OpenMode mode) = 0;
  // Why the last file_open failed, in the system's words ("No such file or
  // directory", "Permission denied"); kept until the next file_open.
  virtual const char* file_open_error() = 0;
  virtual long file_read(int handle, void* buffer, std::size_t n) = 0;
  virtual bool file_seek(int handle, uint64_t offset) = 0;
  virtual bool file_close(int handle) = 0;
  // Calls found(name, context) for each entry of a directory; false when
  // the directory cannot be read.
  virtual bool dir_list(const char* path, void (*found)(const char* name, void* context), void* context) = 0;
  virtual bool path_exists(const char* path) = 0;
  virtual bool is_directory(const char* path) = 0;
  virtual bool get_cwd(char* buffer, std::size_t capacity) = 0;
  virtual bool change_dir(const char* path) = 0;
  virtual const char* get_env(const char* name) = 0;
  // Run a program with an empty command line and wait for it; the screen
  // has been suspended by the caller. Returns false when it did not start.
  virtual bool run_program(const char* path) = 0;

  // --- Serial transports -------------------------------------------------
  // Opens the transport configured for COM1..COM4 into `transport`; an
  // error says which port, what it was set to, and why it cannot be opened.
  virtual Status open_transport(int com, Transport*& transport) = 0;
  virtual void close_transport(int com) = 0;
  // What carries COMn, in BBSBOOK_COMn's words: the line it was opened on,
  // or before that the one it would be (the sysop's setting, else what a
  // drop file offered, else its device).
  virtual const char* transport_name(int com) = 0;

  // --- Session log -------------------------------------------------------
  // One line of the session log (CP437, no line end). Written where the
  // sysop asked for a log, or dropped; never a fault for the session.
  virtual void log_line(const uint8_t* text, std::size_t n) = 0;
  // A line for the sysop on standard error, where a BBS keeps its doors'
  // remarks: something worth knowing that does not stop the session.
  virtual void notice(const uint8_t* text, std::size_t n) = 0;
  // Whether the sysop has named COMn's transport (BBSBOOK_COMn).
  virtual bool transport_named(int com) = 0;
  // The transport a drop file hands over for COMn, in the same words as
  // BBSBOOK_COMn ("telnet:5", "fd:5", "stdio"); used when the sysop has
  // named none. Given before the port opens.
  virtual void offer_transport(int com, const char* spec) = 0;
};

}  // namespace host
