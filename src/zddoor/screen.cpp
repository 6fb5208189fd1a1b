// Copies rectangles of the text screen, characters and attributes together,
// between video memory and a buffer, in absolute screen coordinates: the
// console's window, cursor and attribute are left alone.
#include <cstring>

#include "platform/console.h"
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

}  // namespace

// No snow guard: it only changed the timing of copies on a CGA adapter, and
// this video memory is no adapter's.
void Save80(int16_t left, int16_t top, int16_t right, int16_t bottom, void* buffer) {
  const Span s = span_of(left, top, right, bottom);
  const uint8_t* screen = platform::video_memory(VideoOffset) + s.offset;
  auto* out = static_cast<uint8_t*>(buffer);
  for (int row = 0; row < s.rows; ++row, screen += kRowBytes, out += s.row_bytes)
    std::memcpy(out, screen, s.row_bytes);
}

void Restore80(int16_t left, int16_t top, int16_t right, int16_t bottom, const void* buffer) {
  const Span s = span_of(left, top, right, bottom);
  uint8_t* screen = platform::video_memory(VideoOffset) + s.offset;
  const auto* in = static_cast<const uint8_t*>(buffer);
  for (int row = 0; row < s.rows; ++row, screen += kRowBytes, in += s.row_bytes)
    std::memcpy(screen, in, s.row_bytes);
}

}  // namespace zddoor
