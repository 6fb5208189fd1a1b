// Copying rectangles of the text screen to a buffer and back: the packed
// buffer layout, and the console's cursor and attribute left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/ports.h"
#include "platform/state.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using namespace zddoor;

class Screen : public ::testing::Test {
 protected:
  // Characters run from 33 to 112 and attributes from 7 to 175 in steps of 7. Both fit in a byte
  // without wrapping, so a copy that is off by a row or a column shows up as a wrong value.
  Screen() {
    platform::reset_all_state();
    platform::attach_host(host);
    // Every cell different: the character from its column, the attribute
    // from its row.
    uint8_t* cells = platform::video_cells();
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        cells[platform::cell_offset(col, row)] = static_cast<uint8_t>(' ' + col);
        cells[platform::cell_offset(col, row) + 1] = static_cast<uint8_t>(row * 7);
      }
    }
  }
  scripted::Host host;
};

TEST_F(Screen, OneRowOfSeventyNineColumnsFills158Bytes) {
  uint8_t buffer[platform::kRowBytes];
  // 0xAA is 170, neither a character used on this screen nor a multiple of 7, so no cell can leave
  // it behind. The 79 columns take 158 bytes, and the last two bytes must keep the filler.
  std::memset(buffer, 0xAA, sizeof buffer);
  Save80(1, 5, 79, 5, buffer);
  for (int col = 1; col <= 79; ++col) {
    EXPECT_EQ(buffer[platform::cell_offset(col, 1)], scripted::char_at(col, 5)) << col;
    EXPECT_EQ(buffer[platform::cell_offset(col, 1) + 1], scripted::attr_at(col, 5)) << col;
  }
  EXPECT_EQ(buffer[158], 0xAA);
  EXPECT_EQ(buffer[159], 0xAA);
}

TEST_F(Screen, FourRowsFillTheScrollBufferRowAfterRow) {
  // Screen rows 18 to 21 become buffer rows 1 to 4. At the full 80 columns the packed layout
  // equals the screen's, so cell_offset can index the buffer as well.
  uint8_t* buffer = screen_buffers->scrollbuffer;
  Save80(1, 18, 80, 21, buffer);
  for (int k = 1; k <= 4; ++k) {
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(buffer[platform::cell_offset(col, k)], scripted::char_at(col, 17 + k));
      ASSERT_EQ(buffer[platform::cell_offset(col, k) + 1], scripted::attr_at(col, 17 + k));
    }
  }
}

TEST_F(Screen, InnerRectangleIsPackedWithoutGapsAndRestoredInPlace) {
  // Three columns, two rows, two bytes a cell: 12 bytes, with no room for a gap between rows.
  uint8_t buffer[3 * 2 * 2];
  Save80(3, 2, 5, 3, buffer);
  // Columns 3 to 5 of row 2, then of row 3, six bytes a row.
  EXPECT_EQ(buffer[0], scripted::char_at(3, 2));
  // Column 5 is the third cell of its row, so its attribute is at 2 * 2 + 1 = 5, and the next row
  // starts at 6.
  EXPECT_EQ(buffer[5], scripted::attr_at(5, 2));
  EXPECT_EQ(buffer[6], scripted::char_at(3, 3));
  EXPECT_EQ(buffer[7], scripted::attr_at(3, 3));

  uint8_t before[platform::kScreenBytes];
  std::memcpy(before, platform::video_cells(), sizeof before);
  // Letters are the characters and numbers the attributes. The third pair, c and 3, belongs at
  // column 5 of row 2, and the fourth, d and 4, opens row 3 at column 3.
  const uint8_t marks[12] = {'a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5, 'f', 6};
  Restore80(3, 2, 5, 3, marks);
  const uint8_t* cells = platform::video_cells();
  EXPECT_EQ(cells[platform::cell_offset(3, 2)], 'a');
  EXPECT_EQ(cells[platform::cell_offset(5, 2) + 1], 3);
  EXPECT_EQ(cells[platform::cell_offset(3, 3)], 'd');
  EXPECT_EQ(cells[platform::cell_offset(5, 3) + 1], 6);
  // Nothing outside the rectangle moved.
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      if (row < 2 || row > 3 || col < 3 || col > 5) {
        ASSERT_EQ(cells[platform::cell_offset(col, row)], before[platform::cell_offset(col, row)]);
        ASSERT_EQ(cells[platform::cell_offset(col, row) + 1], before[platform::cell_offset(col, row) + 1]);
      }
}

TEST_F(Screen, WholeScreenRoundTripKeepsEveryCellCursorAndAttribute) {
  // 0xB800 is the colour adapter's text segment and 0xB000 the monochrome one. With either value
  // the copies must reach the same emulated cells.
  for (uint16_t segment : {uint16_t{0xB800}, uint16_t{0xB000}}) {
    SCOPED_TRACE(segment);
    VideoOffset = segment;
    uint8_t before[platform::kScreenBytes];
    std::memcpy(before, platform::video_cells(), sizeof before);
    // The window is set before the cursor, since setting a window sends the cursor home. It also
    // ends at row 23, while the copies below must cover all 25 rows.
    platform::crt_window(1, 1, 80, 23);
    platform::crt_gotoxy(17, 9);
    platform::crt_set_textattr(0x1E);

    Save80(1, 1, 80, 25, screen_buffers->videobuffer);
    // With the cells zeroed, the comparison passes only if Restore80 writes every one of them
    // back.
    std::memset(platform::video_cells(), 0, platform::kScreenBytes);
    Restore80(1, 1, 80, 25, screen_buffers->videobuffer);

    EXPECT_EQ(std::memcmp(platform::video_cells(), before, sizeof before), 0);
    EXPECT_EQ(platform::crt_wherex(), 17);
    EXPECT_EQ(platform::crt_wherey(), 9);
    EXPECT_EQ(platform::crt_textattr(), 0x1E);
  }
}

// While the snow check is on, each copy waits for retrace, turns the video
// signal off and gives the BIOS's mode back afterwards; once start-up has
// turned the check off, a copy touches no port.
TEST_F(Screen, SnowGuardWrapsEachCopyOnlyWhileTheSnowCheckIsOn) {
  using platform::PortAccess;
  uint8_t buffer[platform::kRowBytes];
  // Keeps the last status value read before the first mode write, which is the state of the beam
  // when the copy was let through. A status read after that write, or an access to another port,
  // fails the test.
  auto mode_writes_and_last_status = [](uint8_t& status) {
    std::vector<uint8_t> writes;
    for (std::size_t i = 0; i < platform::port_trace_size(); ++i) {
      const PortAccess& a = platform::port_trace_at(i);
      if (a.event == platform::PortEvent::read && a.port == platform::kCgaStatus && writes.empty())
        status = a.value;
      else if (a.event == platform::PortEvent::write && a.port == platform::kCgaMode)
        writes.push_back(a.value);
      else
        ADD_FAILURE() << "port " << a.port;
    }
    return writes;
  };
  ASSERT_TRUE(platform::crt_checksnow());
  for (bool save : {true, false}) {
    // Starts a fresh trace on each pass, so the two mode writes expected below belong to one copy
    // alone.
    platform::port_trace(true);
    if (save)
      Save80(1, 5, 79, 5, buffer);
    else
      Restore80(1, 5, 79, 5, buffer);
    uint8_t status = 0;
    // Bit 3 of the CGA mode register enables the video signal: it is clear in 0x25, written before
    // the copy, and set in 0x29, written after it.
    EXPECT_EQ(mode_writes_and_last_status(status), (std::vector<uint8_t>{0x25, 0x29})) << save;
    // Bit 3 of the status register is set during vertical retrace, when the copy cannot disturb
    // the picture.
    EXPECT_TRUE(status & 0x08) << "the copy began in vertical retrace";
  }
  platform::crt_set_checksnow(false);
  platform::port_trace(true);
  Save80(1, 5, 79, 5, buffer);
  Restore80(1, 5, 79, 5, buffer);
  EXPECT_EQ(platform::port_trace_size(), 0u);
  platform::port_trace(false);
}

}  // namespace
