// bbsbook CONFIG [/L | IRQ]: the BBS listing door.
#include "bbsbook/bbsbook.h"
#include "host/linux_host.h"
#include "platform/platform.h"
#include "zddoor/zddoor.h"

int main(int argc, char** argv) {
  platform::attach_host(host::linux_host());
  return zddoor::zddoor_run(argc, argv, bbsbook::door_main);
}
