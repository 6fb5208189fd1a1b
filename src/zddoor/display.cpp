// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
void zddisplayfilelines(const String&, int16_t) {}
}
