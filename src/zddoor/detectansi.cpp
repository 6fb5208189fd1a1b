// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
bool zddetectansi() { return true; }
int16_t timedmodemchar(int16_t) { return -1; }
}
