// The Linux host: the sysop's terminal, the clock, files, signals and the
// serial transports of a real session.
#pragma once

#include <cstdint>
#include <memory>

#include "host/clock.h"
#include "host/host.h"
#include "host/session_log.h"

struct pollfd;

namespace host {

class ConsoleOffer;
class Terminal;
class TransportSet;

class LinuxHost : public Host {
 public:
  LinuxHost();
  ~LinuxHost() override;

  TimeOfDay time_of_day() override;
  uint64_t monotonic_ms() override { return clock_ms(); }
  void delay_ms(int ms) override;
  PortSet idle_wait(int max_ms, PortSet sending, PortSet receiving) override;
  bool stop_requested() override;
  const char* stop_signal() override;

  bool key_waiting() override;
  int read_key() override;
  long read_line(char* buffer, std::size_t capacity) override;

  void text_out(const uint8_t* bytes, std::size_t n) override;
  void beep() override;
  const char* screen_cannot_draw() override;
  void screen_begin() override;
  bool present(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row, bool cursor_visible,
               bool force) override;
  void screen_suspend() override;
  void screen_resume() override;
  void screen_end() override;

  void console_about(int node, const uint8_t* caller, std::size_t n, int minutes_left,
                     const char* showing) override;
  void console_ending(const char* reason, int code) override;

  int file_open(const char* path, OpenMode mode) override;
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

  Status open_transport(int com, Transport*& transport) override;
  void close_transport(int com) override;
  const char* transport_name(int com) override;
  void log_line(const uint8_t* text, std::size_t n) override { log_.write(text, n); }
  void notice(const uint8_t* text, std::size_t n) override;
  bool transport_named(int com) override;
  void offer_transport(int com, const char* spec) override;

  // The caller is on standard input and output (a "stdio" transport).
  bool caller_on_stdio() const { return caller_on_stdio_; }
  // No caller comes (a check of the setup): whatever the settings and the
  // drop file say, standard input and output stay the sysop's, and plain
  // text goes to standard output.
  void without_caller();
  // Descriptor that the terminal's key input arrives on, or -1.
  int key_fd() const;

 private:
  void note_caller_on_standard_streams(int com);
  void offer_console();
  bool caller_on_stdio_ = false;
  bool without_caller_ = false;
  SessionLog log_;
  std::unique_ptr<Terminal> terminal_;
  std::unique_ptr<TransportSet> transports_;
  std::unique_ptr<ConsoleOffer> console_;
};

// The one host of the program, created on first use.
LinuxHost& linux_host();

}  // namespace host
