// Turning what ncurses reads from the sysop's terminal into the PC's keys:
// an ordinary key as its CP437 byte, an extended key as kExtended | scan code.
#pragma once

namespace host {

// One input as ncurses' get_wch() gives it: a character (Unicode), or a
// function-key code (KEY_F(1), KEY_HOME, ...).
struct TermInput {
  bool function_key = false;
  int code = 0;
};

// Where the decoder takes its inputs from. next() never waits: ncurses has
// already waited the escape delay before it hands over a lone ESC.
class TermInputSource {
 public:
  virtual ~TermInputSource() = default;
  // false when no input is waiting right now.
  virtual bool next(TermInput& in) = 0;
};

class KeyDecoder {
 public:
  // Decodes the next keystroke from the waiting inputs into key: a PC key,
  // or kNoKey for an input that has no PC meaning (it is swallowed).
  // Returns false when no input was waiting at all.
  bool decode(TermInputSource& source, int& key);

 private:
  bool take(TermInputSource& source, TermInput& in);
  int after_escape(TermInputSource& source);
  int sequence(TermInputSource& source, int introducer);

  bool held_ = false;  // an input read ahead that belongs to the next key
  TermInput held_input_;
};

// The PC keys decoded and not yet read, oldest first.
class KeyQueue {
 public:
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == kCapacity; }
  void push(int key) { keys_[(head_ + count_++) % kCapacity] = key; }
  int pop() {
    int key = keys_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return key;
  }
  void clear() { count_ = 0; }

 private:
  static constexpr int kCapacity = 64;
  int keys_[kCapacity] = {};
  int head_ = 0, count_ = 0;
};

// ncurses' wide-character input on the current screen as the decoder's
// source; a resize that ncurses reports sets `resized` and is no input.
class CursesInput : public TermInputSource {
 public:
  explicit CursesInput(bool& resized) : resized_(resized) {}
  bool next(TermInput& in) override;

 private:
  bool& resized_;
};

// Sets the current ncurses screen's modes that the decoder and the renderer
// rely on: Enter read as CR, function keys decoded, reads that never wait,
// a short escape delay, and frames drawn whole even while a key is waiting.
// The terminal's own modes (raw, no echo) are the caller's to set.
void term_key_modes();

// Whether a terminal's key input has ended: ncurses reads end of input as
// no key, and a hung-up terminal reads as ready for ever, so either shows
// as the descriptor being ready with nothing to read. A live terminal that
// is ready always has bytes waiting.
bool term_input_ended(int fd);

// The PC key of an ncurses function-key code, or kNoKey.
int term_function_key(int code);
// The PC key of a character typed on the terminal, or kNoKey.
int term_character_key(int code);
// The PC key of Alt with the character typed after it, or kNoKey.
int term_alt_key(int code);
// The PC key of an escape sequence that ncurses did not know: introducer
// '[' or 'O', then the rest of it up to and including its final byte.
int term_sequence_key(int introducer, const char* body);

}  // namespace host
