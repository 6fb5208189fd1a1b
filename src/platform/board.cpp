/*
 * Keeps one shared Board that set_board overwrites whole and board() exposes read-only.
 */
#include "platform/board.h"

#include "platform/state.h"

namespace platform {
namespace {

Kept<Board> the_board;

}  // namespace

void set_board(const Board& b) { *the_board = b; }

const Board& board() { return *the_board; }

}  // namespace platform
