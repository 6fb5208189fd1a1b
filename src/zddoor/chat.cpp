// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
void chat_mode() {}
void chatout(char) {}
void scrollup(int16_t) {}
void WrapLine(const String&, String& s2, char) { s2.clear(); }
}
