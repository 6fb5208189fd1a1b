// The UART driver against the emulated UART and interrupt controllers:
// tables, register sequences, the receive ring and the flow-control rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/uart_state.h"
#include "serial_fixture.h"

namespace platform {
// Must stay in the namespace of PortAccess, because GoogleTest finds a PrintTo by
// argument-dependent lookup; elsewhere a failed comparison would print raw bytes.
void PrintTo(const PortAccess& a, std::ostream* os) {
  // Indexed by the event's numeric value, so the names must follow the order of PortEvent.
  static const char* names[] = {"read", "write", "cli", "sti", "setvect"};
  *os << names[static_cast<int>(a.event)] << "(" << std::hex << a.port << "," << int(a.value) << ")";
}
}  // namespace platform

namespace {

using platform::PortAccess;
using platform::PortEvent;
using serial_fixture::SerialLine;
using namespace zddoor;

// The PC timer's input clock divided by its full 16-bit count, about 18.2 ticks a second.
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

PortAccess rd(uint16_t port, uint8_t v) { return {PortEvent::read, port, v}; }
PortAccess wr(uint16_t port, uint8_t v) { return {PortEvent::write, port, v}; }
PortAccess cli() { return {PortEvent::cli, 0, 0}; }
PortAccess sti() { return {PortEvent::sti, 0, 0}; }
// The trace puts the vector number in the port field and, in the value field, 1 when the handler
// is installed and 0 when the old one is put back.
PortAccess vect(uint16_t vector, bool installed) { return {PortEvent::setvect, vector, installed}; }

TEST_F(SerialLine, DivisorIsTheRateInto115200Truncated) {
  struct Case {
    int32_t rate;
    uint16_t divisor;
  } cases[] = {{300, 384}, {1200, 96}, {2400, 48}, {9600, 12},  {14400, 8},
               {19200, 6}, {38400, 3}, {57600, 2}, {115200, 1}, {16800, 6}};
  open_remote();
  for (const Case& c : cases) {
    set_port(c.rate, 8, 0, 1);
    // 0x80 is the divisor latch bit: while it is set, 0x3F8 and 0x3F9 give the low and high
    // divisor bytes. It must be cleared again below, or data and interrupt accesses would hit the
    // divisor instead.
    platform::outportb(0x3FB, 0x83);
    uint16_t latched = static_cast<uint16_t>(platform::inportb(0x3F8) | platform::inportb(0x3F9) << 8);
    platform::outportb(0x3FB, 0x03);
    // 115200 / 16800 is 6.86, cut to 6, so the line really runs at 19200.
    EXPECT_EQ(latched, c.divisor) << c.rate;
    EXPECT_EQ(caller.bps, 115200u / c.divisor) << c.rate;
  }
  // The last case left divisor 6, which is where the expected 19200 comes from.
  set_port(0, 8, 0, 1);
  EXPECT_EQ(caller.bps, 19200u) << "a rate of 0 leaves the divisor as it was";
}

// The register holds data bits minus 5 in its low two bits, 0x04 for a second stop bit, 0x08 for
// parity and 0x10 for even parity: 7 bits with parity 1 give 2 + 0x08 + 0x10 = 0x1A. The last four
// rows each hold one value outside the supported range, and each gives 0x07: 8 bits, no parity,
// two stop bits.
TEST_F(SerialLine, LineControlFollowsBitsParityAndStopBits) {
  struct Case {
    int16_t bits, parity, stop;
    uint8_t lcr;
  } cases[] = {{8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {7, 2, 1, 0x0A}, {8, 0, 2, 0x07},
               {9, 0, 1, 0x07}, {8, 3, 1, 0x07}, {8, 0, 3, 0x07}, {4, 0, 1, 0x07}};
  open_remote();
  for (const Case& c : cases) {
    set_data_format(c.bits, c.parity, c.stop);
    EXPECT_EQ(platform::inportb(0x3FB), c.lcr) << c.bits << " " << c.parity << " " << c.stop;
  }
  set_data_format(7, 1, 1);
  EXPECT_EQ(caller.data_bits, 7);
  EXPECT_EQ(caller.parity, 1);
  EXPECT_EQ(caller.stop_bits, 1);
}

TEST_F(SerialLine, PortAndInterruptLineChooseVectorMaskAndController) {
  struct Case {
    int16_t com, irq;
    uint16_t vector;
    uint8_t mask;
    uint16_t controller;
  } cases[] = {{1, 0, 0x0C, 0x10, 0x20}, {2, 0, 0x0B, 0x08, 0x20}, {3, 0, 0x0C, 0x10, 0x20},
               {4, 0, 0x0B, 0x08, 0x20}, {1, 5, 0x0D, 0x20, 0x20}, {2, 10, 0x72, 0x04, 0xA0},
               {1, 15, 0x77, 0x80, 0xA0}};
  for (const Case& c : cases) {
    start({"bbsbook", "door.cfg"});
    // The emulated UART and the driver are told separately and must agree, or the interrupt
    // arrives on a line nobody handles. Both come after start(), which resets them.
    platform::uart_set_irq_line(c.com, c.irq);
    nonstandardirq = c.irq;
    // Read before the port opens, so the write expected below proves that only this line's bit was
    // cleared.
    uint8_t before = platform::inportb(c.controller + 1);
    platform::port_trace(true);
    open_remote(c.com);
    std::vector<PortAccess> t = traced();
    EXPECT_NE(std::find(t.begin(), t.end(), vect(c.vector, true)), t.end()) << c.com << "/" << c.irq;
    EXPECT_NE(std::find(t.begin(), t.end(), wr(c.controller + 1, before & ~c.mask)), t.end())
        << c.com << "/" << c.irq;

    // Bytes arrive through that line, one interrupt after another, so each
    // ended with the end-of-interrupt commands its controllers need.
    scripted::Caller& line = host.caller(c.com);
    platform::port_trace(true);
    line.send("a");
    pump();
    int eois_second = 0, eois_first = 0;
    for (const PortAccess& a : traced()) {
      if (a == wr(0xA0, 0x20)) ++eois_second;
      if (a == wr(0x20, 0x20)) ++eois_first;
    }
    EXPECT_EQ(eois_second, c.controller == 0xA0 ? 1 : 0);
    EXPECT_EQ(eois_first, 1);
    // A controller still waiting for its end-of-interrupt would hold this second byte back.
    line.send("b");
    pump();
    EXPECT_EQ(take_all(), "ab") << c.com << "/" << c.irq;
  }
}

TEST_F(SerialLine, OpenRunsTheHardwareSequenceInOrder) {
  platform::port_trace(true);
  open_port(1);
  std::vector<PortAccess> expected = {
      rd(0x3F8, 0),    rd(0x3FA, 0x01), cli(),           vect(0x0C, true),
      rd(0x3FC, 0x00), wr(0x3FC, 0x0B), wr(0x3F9, 0x01), rd(0x21, 0xB8),
      wr(0x21, 0xA8),  sti(),           wr(0x3FA, 0xC1),
  };
  EXPECT_EQ(traced(), expected);
  EXPECT_TRUE(port_open);
  EXPECT_TRUE(caller.dtr);
  EXPECT_TRUE(caller.rts);
}

TEST_F(SerialLine, CloseMasksTheLineAndLeavesOnlyDtrRaised) {
  open_remote();
  platform::port_trace(true);
  close_port();
  // The reverse of opening: the line is masked and the UART silenced before the old vector
  // returns, so no interrupt can reach a handler that is gone. Modem control goes from 0x0B to
  // 0x03 by dropping OUT2, then to 0x01 by dropping RTS.
  std::vector<PortAccess> expected = {
      wr(0x3FA, 0x00), cli(),           rd(0x21, 0xA8),  wr(0x21, 0xB8),
      wr(0x3F9, 0x00), rd(0x3FC, 0x0B), wr(0x3FC, 0x03), vect(0x0C, false),
      sti(),           rd(0x3FC, 0x03), wr(0x3FC, 0x01),
  };
  EXPECT_EQ(traced(), expected);
  EXPECT_FALSE(port_open);
  EXPECT_TRUE(caller.dtr);
  EXPECT_FALSE(caller.rts);

  platform::port_trace(true);
  close_port();
  EXPECT_TRUE(traced().empty()) << "closing a closed port does nothing";
}

TEST_F(SerialLine, OpenOutsideOneToFourOrTwiceDoesNothing) {
  platform::port_trace(true);
  open_port(0);
  open_port(5);
  EXPECT_FALSE(port_open);
  EXPECT_TRUE(traced().empty());

  open_remote();
  // These bytes wait in the ring during the second open, which would lose them if it set the port
  // up again.
  caller.send("kept");
  pump();
  platform::port_trace(true);
  open_port(1);
  EXPECT_TRUE(traced().empty());
  EXPECT_EQ(take_all(), "kept") << "a second open leaves the ring as it was";
}

TEST_F(SerialLine, RingWrapsPastItsEnd) {
  open_remote();
  // The ring holds 1023 bytes, as the next test shows, so 100 more after these 1000 have been read
  // must run past its end.
  std::string first(1000, 'a'), second;
  for (int i = 0; i < 100; ++i) second.push_back(static_cast<char>('0' + i % 10));
  caller.send(first);
  pump();
  EXPECT_EQ(take_all(), first);
  caller.send(second);
  pump();
  EXPECT_EQ(take_all(), second);
}

TEST_F(SerialLine, FullRingKeepsTheWaitingBytesAndDropsNewOnes) {
  open_remote();
  std::string sent;
  // The repeating alphabet makes a lost or shifted byte visible. Of the 1030 bytes, the last 7
  // find no room.
  for (int i = 0; i < 1030; ++i) sent.push_back(static_cast<char>('A' + i % 26));
  caller.send(sent);
  pump();
  EXPECT_EQ(take_all(), sent.substr(0, 1023));
  caller.send("next");
  pump();
  EXPECT_EQ(take_all(), "next") << "reading frees the ring again";
}

// The value 255 alone does not say whether a byte was there, so callers must ask in_ready before
// get_serial.
TEST_F(SerialLine, EmptyRingGives255AndOnlyInReadyTellsARealOne) {
  open_remote();
  EXPECT_FALSE(in_ready());
  EXPECT_EQ(static_cast<uint8_t>(get_serial()), 255);
  EXPECT_FALSE(in_ready());
  caller.send("\xFF");
  pump();
  EXPECT_TRUE(in_ready());
  EXPECT_EQ(static_cast<uint8_t>(get_serial()), 255);
  EXPECT_FALSE(in_ready());
}

TEST_F(SerialLine, XonAndXoffAreNeverStored) {
  open_remote();
  // The literal is split because a hex escape takes every hex digit that follows: "\x13b" would be
  // one escape, not XOFF and the letter b. It ends with XON so that no hold is left.
  caller.send(
      "a\x13"
      "b\x11"
      "c\x13\x11");
  pump();
  EXPECT_EQ(take_all(), "abc");
}

TEST_F(SerialLine, XoffHoldsOutputUntilXonOrAnyOtherByte) {
  struct Case {
    const char* release;
    // XON only releases the hold, while any other byte releases it and is also kept as a key.
    const char* stored;
  } cases[] = {{"\x11", ""}, {"k", "k"}};
  for (const Case& c : cases) {
    start({"bbsbook", "door.cfg"});
    open_remote();
    caller.received.clear();
    caller.send("\x13");
    pump();
    uint64_t t0 = host.now_ms();
    // The release is scheduled before put_serial is called, since that call does not return while
    // the hold lasts. Its idle passes move the scripted clock on to the release.
    caller.send_at(t0 + 5000, c.release);
    put_serial('x');
    pump();
    EXPECT_GE(host.now_ms(), t0 + 5000) << "held until the caller released it";
    EXPECT_EQ(caller.received, "x");
    EXPECT_EQ(take_all(), c.stored);
  }
}

TEST_F(SerialLine, XoffHoldEndsOnCarrierLossAndTheByteIsStillOffered) {
  open_remote();
  caller.send("\x13");
  pump();
  // Losing DCD ends the hold but does not stop output, so the byte still goes to the line; only a
  // line that has hung up takes nothing more.
  caller.dcd = false;
  put_serial('x');
  pump();
  EXPECT_EQ(caller.received, "x");
}

TEST_F(SerialLine, XoffHoldEndsWhenTheProgramIsAskedToStop) {
  open_remote();
  caller.send("\x13");
  pump();
  host.stop = true;
  // The wait notices the stop request and leaves by exception, so put_serial does not return to
  // its caller.
  EXPECT_THROW(put_serial('x'), platform::Halt);
}

TEST_F(SerialLine, ByteWithoutClearToSendIsDroppedAfterTheBudget) {
  open_remote();
  caller.cts = false;
  uint64_t t0 = host.now_ms();
  put_serial('x');
  double waited = static_cast<double>(host.now_ms() - t0) / 1000.0;
  // 2160 ticks at about 18.2 a second are 118.6 seconds. The margin allows for a few ticks of 55
  // ms each.
  EXPECT_NEAR(waited, 2160 / kTicksPerSecond, 0.2);
  caller.cts = true;
  put_serial('y');
  pump();
  EXPECT_EQ(caller.received, "y");
}

// A line that takes nothing while output waits is a caller who has hung
// up: after 120 s of the door's clock (the first byte past the UART's
// buffer has waited out its own budget by then), the carrier drops and the
// waits for the transmitter end.
TEST_F(SerialLine, TransmitterThatNeverEmptiesHangsUpAfterTwoMinutes) {
  open_remote();
  caller.send_room = 0;
  uint64_t t0 = host.now_ms();
  // The first kTxCapacity bytes only fill the buffer, and the next one is the first to wait. If
  // each of the remaining 99 waited out its own budget too, the loop would take hours of scripted
  // time, so the total near 120 seconds shows that the hang-up ends their waits.
  for (int i = 0; i < static_cast<int>(platform::kTxCapacity) + 100; ++i) put_serial('z');
  double waited = static_cast<double>(host.now_ms() - t0) / 1000.0;
  EXPECT_NEAR(waited, 120.0, 1.1);
  EXPECT_FALSE(carrier());
  caller.send_room = -1;
  // The hang-up is lasting: a change in what the caller can take does not bring the line back.
  put_serial('!');
  pump();
  EXPECT_EQ(caller.received, "") << "nothing is sent on a line that has hung up";
}

// However slowly the caller reads, a byte taken within each 120 s keeps
// the line up; the clock counts from the last byte taken.
TEST_F(SerialLine, SlowReaderIsNeverCutOff) {
  open_remote();
  caller.send_room = 0;
  puts_serial(String("a page the caller reads slowly"));
  pump();
  // Five rounds of 119 seconds come to almost ten minutes, far beyond the limit, but one byte
  // leaves in each round and restarts the count. That is why exactly five characters, "a pag",
  // arrive.
  for (int i = 0; i < 5; ++i) {
    host.advance(119000);
    pump();
    caller.send_room = 1;
    pump();
    caller.send_room = 0;
    EXPECT_TRUE(carrier()) << "round " << i;
  }
  // The limit is exact: at 119,999 ms after the last byte the line is up, and one millisecond
  // later it is down.
  host.advance(119999);
  pump();
  EXPECT_TRUE(carrier());
  host.advance(1);
  pump();
  EXPECT_FALSE(carrier());
  EXPECT_EQ(caller.received, "a pag");
}

// Under an XOFF hold the door sends nothing, so nothing waits for the line:
// the hold outlasts the two minutes after which a line that takes nothing
// is hung up (until the inactivity guard, three minutes on).
TEST_F(SerialLine, XoffHoldLongerThanTwoMinutesKeepsTheLine) {
  open_remote();
  caller.send("\x13");
  pump();
  uint64_t t0 = host.now_ms();
  // 170 seconds lies between the two limits, past the 120 of a stalled line and short of the 180
  // of the inactivity guard.
  caller.send_at(t0 + 170000, "\x11");
  put_serial('x');
  pump();
  EXPECT_GE(host.now_ms(), t0 + 170000);
  EXPECT_EQ(caller.received, "x");
  EXPECT_TRUE(carrier());
}

TEST_F(SerialLine, OutputLeavesInBatchesAndAllOfItArrives) {
  open_remote();
  String s("Hello, caller!\r\n");
  for (int i = 0; i < 10; ++i) puts_serial(s);
  EXPECT_EQ(caller.received, "") << "buffered until the next pump";
  pump();
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "Hello, caller!\r\n";
  EXPECT_EQ(caller.received, expected);
}

TEST_F(SerialLine, UnchangedModemControlReachesTheLineOnce) {
  open_remote();
  // Counted from here, because opening the port has already set the signals.
  int calls = caller.modem_control_calls;
  for (int i = 0; i < 50; ++i) put_serial('.');
  EXPECT_EQ(caller.modem_control_calls, calls);
  close_port();
  // Closing writes modem control twice, but dropping OUT2 changes nothing the caller can see. Only
  // the fall of RTS reaches the line, hence one call.
  EXPECT_EQ(caller.modem_control_calls, calls + 1);
}

TEST_F(SerialLine, CarrierFollowsDcdAndTheEndOfTheLine) {
  open_remote();
  EXPECT_TRUE(carrier());
  caller.dcd = false;
  EXPECT_FALSE(carrier());
  caller.dcd = true;
  caller.input_ended = true;
  // The end of input is noticed only when the line is serviced.
  pump();
  EXPECT_FALSE(carrier()) << "end of input with nothing left to read is loss of carrier";
}

// The caller's last keys come before the carrier drops: while they wait in
// the UART's FIFO (no interrupt taken yet) or in the ring, the carrier
// holds, and the line still takes output.
TEST_F(SerialLine, EndOfInputDropsTheCarrierOnlyOnceTheLastKeysAreRead) {
  open_remote();
  caller.send("5Q");
  caller.input_ended = true;
  platform::outportb(0x3F8 + 1, 0);  // receive interrupt off: the bytes stay in the FIFO
  pump();
  EXPECT_FALSE(in_ready());
  EXPECT_TRUE(carrier()) << "bytes still in the FIFO";
  // With the receive interrupt back on, the next pump moves the waiting bytes from the FIFO to the
  // ring, still ahead of the loss of carrier.
  platform::outportb(0x3F8 + 1, 1);
  pump();
  EXPECT_TRUE(carrier());
  EXPECT_EQ(get_serial(), '5');
  EXPECT_TRUE(carrier());
  EXPECT_EQ(get_serial(), 'Q');
  EXPECT_FALSE(carrier());
  // The end of input closes only the caller's sending side. Carrier reads as lost, yet output
  // still goes through, unlike after a failed write.
  puts_serial(String("still read"));
  pump();
  EXPECT_EQ(caller.received, "still read") << "output goes on after the caller's end of input";
}

TEST_F(SerialLine, FailedWriteToTheLineIsLossOfCarrier) {
  open_remote();
  caller.send("x");  // a byte that came before the hang-up
  pump();
  caller.gone = true;  // refuses what the door sends
  put_serial('a');
  pump();
  EXPECT_TRUE(carrier()) << "the caller's last byte is still to be read";
  EXPECT_EQ(get_serial(), 'x');
  EXPECT_FALSE(carrier());
  caller.gone = false;
  // With clear to send off, a byte on a live line would wait out its budget of almost two minutes,
  // so an unmoved clock after 5000 bytes proves that none was waited for. The line accepts writes
  // again, so the empty result is the driver's doing.
  caller.cts = false;
  uint64_t t0 = host.now_ms();
  for (int i = 0; i < 5000; ++i) put_serial('b');
  pump();
  EXPECT_EQ(host.now_ms(), t0) << "no byte waits on a line that has hung up";
  EXPECT_EQ(caller.received, "") << "nothing more is written";
}

TEST_F(SerialLine, RemoteRateWithoutAPortSendsNothingAndKeepsCarrier) {
  // A nonzero rate marks the session as remote, while port 0 is refused by open_port. Carrier must
  // still read as present, or such a session would look like a caller who hung up.
  baudrate = 2400;
  comport = 0;
  open_port(comport);
  set_port(2400, 8, 0, 1);
  platform::port_trace(true);
  puts_serial(String("nobody hears this"));
  EXPECT_TRUE(carrier());
  EXPECT_FALSE(in_ready());
  EXPECT_TRUE(traced().empty()) << "no device is touched";
  pump();
  EXPECT_EQ(caller.received, "");
}

TEST_F(SerialLine, LineThatCannotBeOpenedEndsStartUpWithItsReason) {
  host.transport_fails = true;
  host.open_error = "Unable to open COM1 (/dev/ttyS0): No such file or directory";
  // Written out instead of EXPECT_THROW so that the exit code carried by Halt can be checked. The
  // message goes to the host's plain output, with the host's own reason after the error prefix.
  try {
    open_port(1);
    FAIL() << "open_port returned";
  } catch (const platform::Halt& h) {
    EXPECT_EQ(h.code, 0);
  }
  EXPECT_EQ(host.plain, "\a\a\xFE ERROR: Unable to open COM1 (/dev/ttyS0): No such file or directory\r\n");
  EXPECT_FALSE(port_open);
}

}  // namespace
