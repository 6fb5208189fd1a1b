// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
char zdreadkey() { return 0; }
}
