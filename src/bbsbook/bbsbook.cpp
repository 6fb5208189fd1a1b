#include "bbsbook/bbsbook.h"

#include "zddoor/zddoor.h"

namespace bbsbook {

void door_main() {}

}  // namespace bbsbook
