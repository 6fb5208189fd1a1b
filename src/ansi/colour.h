// The PC's text colours in ANSI's words: the order of the colour bits, and
// the one colour sequence that states a whole attribute. Written once for
// the kit's output, its interpreter, the caller's filter and the sysop's
// terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ansi {

// The PC numbers its colour bits blue, green, red (bits 0, 1, 2), ANSI (and
// curses) red, green, blue. Swapping bits 0 and 2 is its own inverse, so
// the one table turns either order into the other.
constexpr uint8_t kOtherColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t ansi_of_pc(int colour) { return kOtherColourOrder[colour & 7]; }
constexpr uint8_t pc_of_ansi(int colour) { return kOtherColourOrder[colour & 7]; }

// The sequence for an attribute (bits 0-2 foreground, 3 intensity, 4-6
// background, 7 blink): ESC [ 0, then ;5 for blink, ;1 for intensity, the
// foreground ;3x and the background ;4x, then m. It begins with the reset,
// so no intensity or blink is left over from the colour before; 10 to 14
// bytes.
struct ColourSequence {
  char bytes[14];
  uint8_t size;
  constexpr std::string_view view() const { return {bytes, size}; }
};
constexpr std::array<ColourSequence, 256> kColourSequences = [] {
  std::array<ColourSequence, 256> table{};
  for (int a = 0; a < 256; ++a) {
    ColourSequence& c = table[a];
    auto add = [&c](std::string_view piece) {
      for (char ch : piece) c.bytes[c.size++] = ch;
    };
    add("\x1b[0");
    if (a & 0x80) add(";5");
    if (a & 0x08) add(";1");
    const char foreground[] = {';', '3', static_cast<char>('0' + ansi_of_pc(a)), 0};
    const char background[] = {';', '4', static_cast<char>('0' + ansi_of_pc(a >> 4)), 0};
    add(foreground);
    add(background);
    add("m");
  }
  return table;
}();
constexpr std::string_view colour_sequence(uint8_t attr) { return kColourSequences[attr].view(); }

}  // namespace ansi
