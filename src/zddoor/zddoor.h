// The door kit: everything a door program needs to run for one BBS caller.
//
// A door program provides its own main sequence and hands it to zddoor_run,
// which starts the session (configuration, drop file, serial port, local
// screen), runs the door, and ends the program through the exit handler on
// every way out. The session record below is the kit's data interface.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "platform/state.h"

namespace zddoor {

using platform::String;

// The session record: one caller's session, filled at start-up.
struct Session {
  String username;
  String userfirstname;
  String doorname;
  String callingfrom;
  String phonenumber;
  bool ansicolor = true;
  int16_t seclevel = 0;
  int32_t baudrate = 0;
  int16_t minutesleft = 60;
  String bbsname;
  String sysopname;
  int32_t lockedrate = 0;
  String doorfilepath;
  String useralias;
  bool errorcorrecting = false;
  int16_t nodenumber = 1;
  int16_t nonstandardirq = 0;
  bool configthere = false;
  int16_t comport = 0;
};

extern platform::Kept<Session> session;

// The record's fields by their own names. Each reference is bound during
// static initialisation, in an order across files that nothing fixes: it
// may be bound before `session` itself is constructed. That is sound only
// because binding takes the field's address and reads nothing; nothing may
// read or write through these names before main() runs, since the record's
// construction would then overwrite it. Resetting the record rebuilds it
// in place, so the names stay bound.
inline String& username = session->username;
inline String& userfirstname = session->userfirstname;
inline String& doorname = session->doorname;
inline String& callingfrom = session->callingfrom;
inline String& phonenumber = session->phonenumber;
inline bool& ansicolor = session->ansicolor;
inline int16_t& seclevel = session->seclevel;
inline int32_t& baudrate = session->baudrate;
inline int16_t& minutesleft = session->minutesleft;
inline String& bbsname = session->bbsname;
inline String& sysopname = session->sysopname;
inline int32_t& lockedrate = session->lockedrate;
inline String& doorfilepath = session->doorfilepath;
inline String& useralias = session->useralias;
inline bool& errorcorrecting = session->errorcorrecting;
inline int16_t& nodenumber = session->nodenumber;
inline int16_t& nonstandardirq = session->nonstandardirq;
inline bool& configthere = session->configthere;
inline int16_t& comport = session->comport;

// Runs start-up, then door(), then ends; returns the program's exit code.
// The exit handler has run exactly once when it returns.
int zddoor_run(int argc, const char* const* argv, void (*door)());

// A node's setup checked without a caller: the command line (CONFIG
// [/D:PATH] [IRQ]) and the configuration and drop file read as a session
// would read them, with nothing opened on the caller's line and no screen
// taken. Prints what the session would be, then what door_check adds, and
// returns 0; or prints the report the session would end with (without its
// bells), and returns 1. Nothing goes into the session log.
int zddoor_check(int argc, const char* const* argv, void (*door_check)());
// One line of a check's summary: the label in its column, then the value.
void zdcheckline(std::string_view label, std::string_view value);
// What a file is to the door, in a check's words: "found, readable",
// "missing", or "there, but cannot be read: " and the system's reason.
String zdfilestate(const String& name);

// Ends the program at once with the exit code; the exit handler runs.
[[noreturn]] void end_program(int code);

// Time accounting.
int16_t zdtimeon();
int16_t zdtimeleft();

// Upper-case copy, letters a to z only.
String makeup(const String& s);

// The drop-file existence test: opens for reading and writing, closes.
bool fileexists(const String& name);

// Serial link.
void open_port(int16_t p);
void set_port(int32_t baud, int16_t bits, int16_t parity, int16_t stopbit);
void close_port();
bool in_ready();
char get_serial();
bool carrier();
void puts_serial(const String& s);
void put_serial(char c);

// Output to both sides.
void zdwrite(const String& s);
void zdwriteln(const String& s);
void zdsetcolor(int16_t f, int16_t b);
int16_t zdgetforeground();
int16_t zdgetbackground();
void zdclrscr();
void zdgotoxy(int16_t x, int16_t y);

// Input.
char zdreadkey();
void zddisplayfilelines(const String& filename, int16_t lines);
bool zddetectansi();

}  // namespace zddoor
