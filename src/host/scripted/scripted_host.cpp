/*
 * Runs the kit against one millisecond counter, now_ms_, while file calls pass through to the real
 * file system. Scripted keys and caller bytes are queued with a due time, and the reading methods
 * hand them over once the counter has reached it. Idle waits move the counter, stopping at the
 * next scripted event, and a Caller's wait for input goes through the same path, so keys, bytes
 * and hang-ups share one timeline.
 */
#include "host/scripted/scripted_host.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/posix_files.h"

namespace scripted {

void Caller::send(const std::string& bytes) { send_at(host_.now_ms(), bytes); }

// Bytes join the queue in call order, not time order, and receive() looks only at the front: an
// early byte queued behind a later one waits for it.
void Caller::send_at(uint64_t at_ms, const std::string& bytes) {
  for (char c : bytes) inbound_.emplace_back(at_ms, static_cast<uint8_t>(c));
}

void Caller::set_line(uint32_t b, int d, int p, int s) {
  bps = b;
  data_bits = d;
  parity = p;
  stop_bits = s;
}

void Caller::set_modem_control(bool d, bool r) {
  dtr = d;
  rts = r;
  ++modem_control_calls;
}

// A hung-up line gives -1, a full or unread one 0. The hook runs after the bytes are stored, so it
// finds them in received.
long Caller::send(const uint8_t* bytes, std::size_t n) {
  if (gone) return -1;
  std::size_t take = send_room >= 0 ? std::min<std::size_t>(n, static_cast<std::size_t>(send_room)) : n;
  if (host_.now_ms() >= stops_reading_at_ms) take = 0;
  received.append(reinterpret_cast<const char*>(bytes), take);
  if (take > 0 && on_taken) on_taken(*this);
  return static_cast<long>(take);
}

// Bytes stamped at or after the hang-up are never delivered. With a hang-up at 500 and bytes at
// 400 and 600, the first arrives and an empty read from 500 on gives -1.
long Caller::receive(uint8_t* bytes, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && !inbound_.empty() && inbound_.front().first <= host_.now_ms() &&
         inbound_.front().first < hangs_up_at_ms) {
    bytes[n++] = inbound_.front().second;
    inbound_.pop_front();
  }
  if (n > 0) return static_cast<long>(n);
  if (host_.now_ms() >= hangs_up_at_ms) return -1;
  // Bytes still to come hold back the end of input; until then the answer is 0, nothing yet.
  return (gone || input_ended) && inbound_.empty() ? -1 : 0;
}

void Caller::wait(int timeout_ms, WaitFor what) {
  if (what == WaitFor::input) host_.idle_wait(timeout_ms, {});
}

bool Caller::carrier_detect() { return dcd && host_.now_ms() < hangs_up_at_ms; }

uint64_t Caller::next_due() const { return inbound_.empty() ? UINT64_MAX : inbound_.front().first; }

// The hang-up counts as an event too, so an idle wait stops on it exactly.
uint64_t Caller::next_due_after(uint64_t now) const {
  uint64_t next = hangs_up_at_ms > now ? hangs_up_at_ms : UINT64_MAX;
  for (const auto& b : inbound_)
    if (b.first > now) next = std::min(next, b.first);
  return next;
}

Host::Host() = default;
Host::~Host() = default;

void Host::set_time(int h, int m, int s, int hundredths) {
  uint64_t t = ((static_cast<uint64_t>(h) * 60 + m) * 60 + s) * 1000 + static_cast<uint64_t>(hundredths) * 10;
  // Wall time is this offset plus now_ms_, modulo a day. With now_ms_ at 5000, setting 00:00:02
  // stores 2000 + 86400000 - 5000 = 86397000, which reads back as 2000.
  start_of_day_ms_ = t >= now_ms_ ? t - now_ms_ : t + 86400000ULL - (now_ms_ % 86400000ULL);
}

void Host::advance_to(int h, int m, int s) {
  uint64_t wanted = ((static_cast<uint64_t>(h) * 60 + m) * 60 + s) * 1000 % 86400000ULL;
  uint64_t now = (start_of_day_ms_ + now_ms_) % 86400000ULL;
  // The added day keeps the unsigned difference from wrapping: 23:00 to 01:00 moves on 7200000 ms.
  // Events passed over on the way simply become due.
  now_ms_ += (wanted + 86400000ULL - now) % 86400000ULL;
}

void Host::key(int k) { key_at(now_ms_, k); }
// Keys are kept in the order they are pressed, also when a test presses one
// now (from a hook) while later keys are already scripted.
void Host::key_at(uint64_t at_ms, int k) {
  // A key goes behind those of equal time, so text queued for one moment keeps its order.
  auto later = std::find_if(keys_.begin(), keys_.end(), [at_ms](const auto& e) { return e.first > at_ms; });
  keys_.emplace(later, at_ms, k);
}
void Host::keys(const std::string& text) { keys_at(now_ms_, text); }
void Host::keys_at(uint64_t at_ms, const std::string& text) {
  for (char c : text) key_at(at_ms, static_cast<uint8_t>(c));
}
void Host::line(const std::string& text) { lines_.push_back(text); }

Caller& Host::caller(int com) {
  auto it = callers_.find(com);
  if (it != callers_.end()) return *it->second;
  owned_.push_back(std::make_unique<Caller>(*this));
  // The map borrows the pointer that owned_ holds; the Caller itself stays put as the vector
  // grows, so references handed out remain valid.
  callers_[com] = owned_.back().get();
  return *owned_.back();
}

host::TimeOfDay Host::time_of_day() {
  uint64_t t = (start_of_day_ms_ + now_ms_) % 86400000ULL;
  host::TimeOfDay d;
  d.hour = static_cast<uint16_t>(t / 3600000);
  d.minute = static_cast<uint16_t>(t / 60000 % 60);
  d.second = static_cast<uint16_t>(t / 1000 % 60);
  d.hundredths = static_cast<uint16_t>(t / 10 % 100);
  return d;
}

uint64_t Host::next_event() const {
  uint64_t next = UINT64_MAX;
  for (const auto& k : keys_)
    if (k.first > now_ms_) next = std::min(next, k.first);
  for (const auto& [com, c] : callers_) next = std::min(next, c->next_due_after(now_ms_));
  return next;
}

// Time moves to the next scripted event or by the step, whichever is first.
// Events already due do not hold the clock: a waiting loop that does not
// take them (a caller's byte while no port is open) must still see time pass.
host::PortSet Host::idle_wait(int max_ms, host::PortSet sending, host::PortSet) {
  last_wait_limit_ms = max_ms;
  last_wait_sending = sending;
  ++idle_waits;
  // A negative limit means no limit, so the largest step applies.
  int step = max_ms < 0 ? max_idle_step_ms : std::min(max_ms, max_idle_step_ms);
  // Even a wait of 0 moves time by 1 ms, or a polling loop would stand still.
  if (step < 1) step = 1;
  // At 100 with a step of 1000 and a key due at 350, the clock stops at 350.
  now_ms_ = std::min(now_ms_ + static_cast<uint64_t>(step), next_event());
  return {};  // no line is watched: each is read after every wait
}

bool Host::key_waiting() {
  // Taken before the hook runs, so a key the hook presses shows only at the next look.
  const bool waiting = !keys_.empty() && keys_.front().first <= now_ms_;
  if (on_key_check) on_key_check(*this);
  return waiting;
}

int Host::read_key() {
  if (!key_waiting()) return host::kNoKey;
  int k = keys_.front().second;
  keys_.pop_front();
  return k;
}

long Host::read_line(char* buffer, std::size_t capacity) {
  if (lines_.empty() || keyboard_closed) return -1;
  std::string l = lines_.front();
  lines_.pop_front();
  // A longer answer is cut to capacity and its rest dropped; no terminator is written.
  std::size_t n = std::min(l.size(), capacity);
  std::memcpy(buffer, l.data(), n);
  return static_cast<long>(n);
}

void Host::text_out(const uint8_t* bytes, std::size_t n) {
  plain.append(reinterpret_cast<const char*>(bytes), n);
}

int Host::file_open(const char* path, host::OpenMode mode) {
  last_open_refused_ = false;
  if (auto left = opens_before_failure.find(path); left != opens_before_failure.end()) {
    // A count of 2 lets two attempts through and refuses the third; 0 refuses the first.
    if (left->second-- <= 0) {
      last_open_refused_ = true;
      return -1;
    }
  }
  int h = host::posix::file_open(path, mode);
  if (h >= 0) open_files_[h] = {path, 0};
  return h;
}

const char* Host::file_open_error() {
  return last_open_refused_ ? refusal.c_str() : host::posix::file_open_error();
}

long Host::file_read(int handle, void* buffer, std::size_t n) {
  auto it = open_files_.find(handle);
  if (it != open_files_.end()) {
    auto fail = failing_reads_after.find(it->second.first);
    if (fail != failing_reads_after.end()) {
      // The limit is a file position, not a total: with 100 allowed and 80 reached, a read of 50
      // is cut to 20 and the next fails, but seeking back makes reads work again.
      long left = fail->second - it->second.second;
      if (left <= 0) return -1;
      n = std::min<std::size_t>(n, static_cast<std::size_t>(left));
    }
  }
  long got = host::posix::file_read(handle, buffer, n);
  if (got > 0 && it != open_files_.end()) it->second.second += got;
  return got;
}

bool Host::file_seek(int handle, uint64_t offset) {
  auto it = open_files_.find(handle);
  if (it != open_files_.end()) it->second.second = static_cast<long>(offset);
  return host::posix::file_seek(handle, offset);
}

bool Host::file_close(int handle) {
  // The system may reuse the number, so its record must not outlive the handle.
  open_files_.erase(handle);
  return host::posix::file_close(handle);
}

bool Host::dir_list(const char* path, void (*found)(const char*, void*), void* context) {
  return host::posix::dir_list(path, found, context);
}
bool Host::path_exists(const char* path) { return host::posix::path_exists(path); }
bool Host::is_directory(const char* path) { return host::posix::is_directory(path); }
bool Host::get_cwd(char* buffer, std::size_t capacity) { return host::posix::get_cwd(buffer, capacity); }
bool Host::change_dir(const char* path) { return host::posix::change_dir(path); }

const char* Host::get_env(const char* name) {
  auto it = env.find(name);
  return it == env.end() ? nullptr : it->second.c_str();
}

bool Host::run_program(const char* path) {
  programs_run.emplace_back(path);
  if (on_program) on_program(*this);
  return true;
}

host::Status Host::open_transport(int com, host::Transport*& transport) {
  transport = nullptr;
  if (transport_fails) return host::Status::error(open_error);
  transport = &caller(com);
  return {};
}

// The Caller and its queue survive closing, so reopening the port continues the same script.
void Host::close_transport(int) {}

}  // namespace scripted
