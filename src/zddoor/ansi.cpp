// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
void ansiout(char) {}
bool bindigit(char c) { return c >= 0x30 && c <= 0x39; }
String ascbin(const String& s, int16_t& n) { n = 0; return s; }
}
