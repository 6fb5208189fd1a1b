// A host with a scripted clock, scripted keys and a scripted caller, so the
// whole kit runs deterministically: no sleeping, no real time. Time moves
// only when the kit waits (idle, delay), and never past the next scripted
// event.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace scripted {

// The caller's end of one serial port.
class Caller : public host::Transport {
 public:
  explicit Caller(class Host& h) : host_(h) {}

  // Bytes the caller sends, arriving at the given time (default: now).
  void send(const std::string& bytes);
  void send_at(uint64_t at_ms, const std::string& bytes);
  // Everything the door has sent so far.
  std::string received;
  bool dcd = true;
  bool cts = true;
  bool modem_lines = true;
  // When set, send() takes at most this many bytes per call.
  long send_room = -1;
  // From this time on send() takes nothing: the caller stops reading.
  uint64_t stops_reading_at_ms = UINT64_MAX;
  // Called after the door's bytes have been taken; the test may answer as
  // a caller would (an XOFF once enough has arrived, say).
  void (*on_taken)(Caller&) = nullptr;
  // Line settings and modem control as last set.
  uint32_t bps = 0;
  int data_bits = 0, parity = -1, stop_bits = 0;
  bool dtr = false, rts = false;
  int modem_control_calls = 0;
  // The line holds the caller back when the door leaves bytes unread, as
  // a socket or a pty does; false: a serial device, whose caller keeps
  // sending whatever the door takes.
  bool push_back = false;
  // End of input: receive() answers -1 once drained; output is still taken.
  bool input_ended = false;
  // Hung up: send() fails (EPIPE), and receive() ends once drained.
  bool gone = false;
  // The caller hangs up at this time: from then on DCD is low and input
  // ends once the bytes sent before it are drained.
  uint64_t hangs_up_at_ms = UINT64_MAX;

  bool has_modem_lines() const override { return modem_lines; }
  void set_line(uint32_t b, int d, int p, int s) override;
  void set_modem_control(bool d, bool r) override;
  bool carrier_detect() override;
  bool clear_to_send() override { return cts; }
  long send(const uint8_t* bytes, std::size_t n) override;
  long receive(uint8_t* bytes, std::size_t capacity) override;
  bool pushes_back() const override { return push_back; }
  // A scripted line has no descriptor; its bytes come at the next pump.
  int descriptor(WaitFor) const override { return -1; }
  // Waiting for input lets scripted time run to the next byte or the end of
  // the wait; nothing else on the scripted line blocks.
  void wait(int timeout_ms, WaitFor what) override;
  // Earliest time of a byte not yet due, or UINT64_MAX.
  uint64_t next_due() const;
  // Earliest time of a byte due after now, or UINT64_MAX.
  uint64_t next_due_after(uint64_t now) const;

 private:
  Host& host_;
  std::deque<std::pair<uint64_t, uint8_t>> inbound_;
};

class Host : public host::Host {
 public:
  Host();
  ~Host() override;

  // --- Script ------------------------------------------------------------
  // Sets the wall clock (the monotonic clock does not move): before the
  // kit's first reading, the time of day it starts from; after it, a
  // clock step or a daylight-saving change.
  void set_time(int h, int m, int s, int hundredths = 0);
  // Moves the monotonic clock on until the wall clock next reads h:m:s.
  void advance_to(int h, int m, int s);
  uint64_t now_ms() const { return now_ms_; }
  void advance(uint64_t ms) { now_ms_ += ms; }
  // A local key (its byte, or host::kExtended | scan) at a time (default now).
  void key(int k);
  void key_at(uint64_t at_ms, int k);
  void keys(const std::string& text);  // ordinary keys, all now
  void keys_at(uint64_t at_ms, const std::string& text);
  void line(const std::string& text);  // an answer to read_line
  bool keyboard_closed = false;        // read_line answers end of input
  // Time the kit may idle at once; larger steps run long waits faster.
  int max_idle_step_ms = 1000;
  bool stop = false;  // as if SIGTERM arrived
  std::string stop_by = "SIGTERM";
  // Why the sysop's terminal cannot be drawn on; empty: it can.
  std::string undrawable;

  // --- Observations -------------------------------------------------------
  std::string plain;  // text_out, as CP437 bytes
  int beeps = 0;
  bool screen_taken = false, screen_ended = false;
  int presents = 0, suspends = 0, resumes = 0;
  std::vector<std::string> programs_run;
  Caller& caller(int com = 1);
  std::map<std::string, std::string> env;
  std::string open_error = "cannot open";
  // The session log's lines, as CP437 text.
  std::vector<std::string> log;
  std::vector<std::string> notices;  // notice(), one line each
  // COMn lines the sysop named, and what a drop file offered for each.
  bool named_lines[5] = {};
  std::string offered_lines[5];
  bool transport_fails = false;

  // Called by run_program; the test may act (e.g. change directory).
  void (*on_program)(Host&) = nullptr;
  // Called on each frame shown; the test may act between the kit's steps
  // (a key pressed while the kit is busy elsewhere).
  void (*on_present)(Host&) = nullptr;
  // Called after each look for a waiting key; the test may press one, as
  // a key that arrives just after the look.
  void (*on_key_check)(Host&) = nullptr;

  // --- host::Host ---------------------------------------------------------
  host::TimeOfDay time_of_day() override;
  uint64_t monotonic_ms() override { return now_ms_; }
  void delay_ms(int ms) override { now_ms_ += static_cast<uint64_t>(ms); }
  host::PortSet idle_wait(int max_ms, host::PortSet sending, host::PortSet receiving = {}) override;
  // The limit of the last idle wait (-1: none), and the ports it waited to send on.
  int last_wait_limit_ms = 0;
  host::PortSet last_wait_sending;
  long idle_waits = 0;
  bool stop_requested() override { return stop; }
  const char* stop_signal() override { return stop ? stop_by.c_str() : ""; }
  bool key_waiting() override;
  int read_key() override;
  long read_line(char* buffer, std::size_t capacity) override;
  void text_out(const uint8_t* bytes, std::size_t n) override;
  void beep() override { ++beeps; }
  const char* screen_cannot_draw() override { return undrawable.empty() ? nullptr : undrawable.c_str(); }
  void screen_begin() override { screen_taken = true; }
  bool present(const uint8_t*, host::ScreenRows changed, int, int, bool, bool) override {
    ++presents;
    last_changed_rows = changed;
    if (on_present) on_present(*this);
    return true;
  }
  // The rows the last frame changed.
  host::ScreenRows last_changed_rows = 0;
  void screen_suspend() override { ++suspends; }
  void screen_resume() override { ++resumes; }
  void screen_end() override { screen_ended = true; }
  // What the door last told a sysop's console about itself.
  struct About {
    int node = 0;
    std::string caller;
    int minutes_left = 0;
    std::string showing;
    std::string ended;
    int code = -1;
  } about;
  int abouts = 0;
  void console_about(int node, const uint8_t* caller, std::size_t n, int minutes_left,
                     const char* showing) override {
    about.node = node;
    about.caller.assign(reinterpret_cast<const char*>(caller), n);
    about.minutes_left = minutes_left;
    about.showing = showing;
    ++abouts;
  }
  void console_ending(const char* reason, int code) override {
    about.ended = reason;
    about.code = code;
  }
  int file_open(const char* path, host::OpenMode mode) override;
  const char* file_open_error() override;
  long file_read(int handle, void* buffer, std::size_t n) override;
  bool file_seek(int handle, uint64_t offset) override;
  bool file_close(int handle) override;
  bool dir_list(const char* path, void (*found)(const char*, void*), void* context) override;
  bool path_exists(const char* path) override;
  bool is_directory(const char* path) override;
  bool get_cwd(char* buffer, std::size_t capacity) override;
  bool change_dir(const char* path) override;
  const char* get_env(const char* name) override;
  bool run_program(const char* path) override;
  host::Status open_transport(int com, host::Transport*& transport) override;
  void close_transport(int com) override;
  const char* transport_name(int) override { return "scripted"; }
  void log_line(const uint8_t* text, std::size_t n) override {
    log.emplace_back(reinterpret_cast<const char*>(text), n);
  }
  void notice(const uint8_t* text, std::size_t n) override {
    notices.emplace_back(reinterpret_cast<const char*>(text), n);
  }
  bool transport_named(int com) override { return named_lines[com]; }
  void offer_transport(int com, const char* spec) override { offered_lines[com] = spec; }

  // Files whose reads fail after a number of bytes (a damaged disk).
  std::map<std::string, long> failing_reads_after;
  // Files that open this many times and then no more (taken away, or
  // locked by another program, in between).
  std::map<std::string, int> opens_before_failure;
  // The reason such a refused open gives.
  std::string refusal = "Device or resource busy";

 private:
  uint64_t next_event() const;

  uint64_t start_of_day_ms_ = 10 * 3600 * 1000ULL;  // 10:00:00.00
  uint64_t now_ms_ = 0;
  std::deque<std::pair<uint64_t, int>> keys_;
  std::deque<std::string> lines_;
  std::map<int, Caller*> callers_;
  std::vector<std::unique_ptr<Caller>> owned_;
  std::map<int, std::pair<std::string, long>> open_files_;
  bool last_open_refused_ = false;
};

}  // namespace scripted
