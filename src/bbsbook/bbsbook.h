// The listing door: title screen, menu and listing pages.
#pragma once

namespace bbsbook {

// The door's main sequence, run by the kit after start-up.
void door_main();

}  // namespace bbsbook
