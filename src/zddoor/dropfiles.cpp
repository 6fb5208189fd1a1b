// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
bool fileexists(const String&) { return false; }
void door_sys() {}
void dorinfo1_def() {}
void callinfo_bbs() {}
void sfdoors_dat() {}
void chain_txt() {}
void tritel_sys() {}
void pcboard() {}
}
