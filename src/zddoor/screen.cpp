// Copies rectangles of the text screen, characters and attributes together,
// between video memory and a buffer, in absolute screen coordinates: the
// console's window, cursor and attribute are left alone.
#include <cstring>

#include "platform/console.h"
#include "platform/ports.h"
#include "zddoor/kit.h"

namespace zddoor {

platform::Kept<ScreenBuffers> screen_buffers;

namespace {

constexpr std::size_t kCellBytes = platform::kCellBytes;
constexpr std::size_t kRowBytes = platform::kRowBytes;

// The rectangle as byte counts: where its top left cell lies in video
// memory, how long one of its rows is, and how many rows it has.
struct Span {
  std::size_t offset;
  std::size_t row_bytes;
  int rows;
};

Span span_of(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  return {static_cast<std::size_t>(platform::cell_offset(left, top)),
          static_cast<std::size_t>(right - left + 1) * kCellBytes, bottom - top + 1};
}

// A CGA shows snow while video memory is written during the display: the
// copy waits for vertical retrace and runs with the video signal off (80
// columns, colour burst off, blink on), and the BIOS's mode turns it on
// again. Only while the console's snow check is on; start-up turns it off.
constexpr uint8_t kCgaModeVideoOff = 0x25;

void snow_guard_begin() {
  if (!platform::crt_checksnow()) return;
  while (!(platform::inportb(platform::kCgaStatus) & platform::kCgaVerticalRetrace)) {
  }
  platform::outportb(platform::kCgaMode, kCgaModeVideoOff);
}

void snow_guard_end() {
  if (platform::crt_checksnow()) platform::outportb(platform::kCgaMode, platform::bios_crt_mode());
}

}  // namespace

void Save80(int16_t left, int16_t top, int16_t right, int16_t bottom, void* buffer) {
  const Span s = span_of(left, top, right, bottom);
  const uint8_t* screen = platform::video_memory(VideoOffset) + s.offset;
  auto* out = static_cast<uint8_t*>(buffer);
  snow_guard_begin();
  for (int row = 0; row < s.rows; ++row, screen += kRowBytes, out += s.row_bytes)
    std::memcpy(out, screen, s.row_bytes);
  snow_guard_end();
}

void Restore80(int16_t left, int16_t top, int16_t right, int16_t bottom, const void* buffer) {
  const Span s = span_of(left, top, right, bottom);
  uint8_t* screen = platform::video_memory(VideoOffset) + s.offset;
  const auto* in = static_cast<const uint8_t*>(buffer);
  snow_guard_begin();
  for (int row = 0; row < s.rows; ++row, screen += kRowBytes, in += s.row_bytes)
    std::memcpy(screen, in, s.row_bytes);
  snow_guard_end();
}

}  // namespace zddoor
