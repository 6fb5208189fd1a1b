// Placeholder until this part is built.
#include "platform/keyboard.h"
namespace platform {
bool crt_keypressed() { return false; }
uint8_t crt_readkey() { return 0; }
}
