// Placeholder until this part is built.
#include "platform/console.h"
namespace platform {
namespace { uint8_t cells[4000]; }
uint8_t* video_cells() { return cells; }
void crt_window(int, int, int, int) {}
int crt_window_left() { return 1; }
int crt_window_top() { return 1; }
int crt_window_right() { return 80; }
int crt_window_bottom() { return 25; }
void crt_gotoxy(int, int) {}
int crt_wherex() { return 1; }
int crt_wherey() { return 1; }
void crt_clrscr() {}
void crt_clreol() {}
uint8_t crt_textattr() { return 7; }
void crt_set_textattr(uint8_t) {}
void crt_putch(uint8_t) {}
void crt_write(std::string_view) {}
void crt_writeln(std::string_view) {}
bool crt_readln(String&) { return false; }
void crt_set_checksnow(bool) {}
bool crt_checksnow() { return false; }
void crt_screen_begin() {}
bool crt_screen_taken() { return false; }
void crt_flush(bool) {}
int video_mode_at_start() { return 3; }
uint16_t bios_cursor_shape() { return 0x0607; }
void bios_set_cursor_shape(uint8_t, uint8_t) {}
uint8_t* video_memory(uint16_t) { return cells; }
}
