/*
 * Starts a door from reset platform state with a command line built as main() would get it, then
 * lets callers read characters and attributes back from the video cells.
 */
#include "scripted_door/scripted_door.h"

#include <vector>

#include "platform/board.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/state.h"
#include "zddoor/zddoor.h"

namespace scripted {

int run(Host& h, std::initializer_list<const char*> args, void (*door)()) {
  platform::reset_all_state();
  platform::attach_host(h);
  platform::set_board(platform::Board{});  // the board the door has on Linux
  std::vector<const char*> argv{"bbsbook"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The null ends argv but is not counted in argc: two args make four entries and an argc of 3.
  argv.push_back(nullptr);
  return zddoor::zddoor_run(static_cast<int>(argv.size() - 1), argv.data(), door);
}

std::string screen_row(int row) {
  const uint8_t* cells = platform::video_cells();
  std::string s;
  // Columns count from 1; trailing blanks stay, so the row is kScreenCols characters long.
  for (int col = 1; col <= platform::kScreenCols; ++col)
    s.push_back(static_cast<char>(cells[platform::cell_offset(col, row)]));
  return s;
}

// The attribute byte follows its character in the cell, hence the + 1.
uint8_t attr_at(int col, int row) { return platform::video_cells()[platform::cell_offset(col, row) + 1]; }
char char_at(int col, int row) {
  return static_cast<char>(platform::video_cells()[platform::cell_offset(col, row)]);
}

}  // namespace scripted
