// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
char kreadkey() { return 0; }
void repaint_saved_screen(const uint8_t*) {}
}
