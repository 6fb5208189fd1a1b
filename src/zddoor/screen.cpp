// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
platform::Kept<ScreenBuffers> screen_buffers;
void Save80(int16_t, int16_t, int16_t, int16_t, void*) {}
void Restore80(int16_t, int16_t, int16_t, int16_t, const void*) {}
}
