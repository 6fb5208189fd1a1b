// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
void display_status_line(bool) {}
void cursoroff() {}
void cursoron() {}
}
