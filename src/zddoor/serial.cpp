// Placeholder until this part is built.
#include "zddoor/kit.h"
namespace zddoor {
void open_port(int16_t) {}
void set_port(int32_t, int16_t, int16_t, int16_t) {}
void close_port() {}
bool in_ready() { return false; }
char get_serial() { return char(255); }
bool carrier() { return true; }
void puts_serial(const String&) {}
void put_serial(char) {}
void set_baud(int32_t) {}
void set_data_format(int16_t, int16_t, int16_t) {}
void fifo(int16_t) {}
void handler() {}
}
