// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
void zdwrite(const String&) {}
void zdwriteln(const String&) {}
void zdsetcolor(int16_t, int16_t) {}
int16_t zdgetforeground() { return 7; }
int16_t zdgetbackground() { return 0; }
void zdclrscr() {}
void zdgotoxy(int16_t, int16_t) {}
String ibmtoansi(int16_t) { return {}; }
void setcolor(int16_t, int16_t) {}
void ansistring(const String&) {}
}
