// The listing door: title screen, menu and listing pages.
#pragma once

#include "zddoor/zddoor.h"

namespace bbsbook {

// Where a listing is: in the directory BBSBOOK_LISTINGS names, or else in
// the current one.
zddoor::String listing_path(const char* file);

// The door's main sequence, run by the kit after start-up.
void door_main();
// The door's part of a setup check: each listing, and whether it can be read.
void door_check();

}  // namespace bbsbook
