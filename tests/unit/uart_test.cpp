// The emulated UART and interrupt controllers on their own, through port
// reads and writes: register side effects, the interrupt path, and what
// reaches the host's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/serial_lines.h"
#include "platform/serial_reg.h"
#include "platform/uart_state.h"
#include "serial_fixture.h"

namespace {

using platform::inportb;
using platform::outportb;
using serial_fixture::SerialLine;

// COM1's standard base port; the registers are offsets from it.
constexpr uint16_t kBase = 0x3F8;
using namespace platform::serial_reg;
// COM1's standard line 4: its vector and its bit in the first controller's
// mask; line 10 is the second controller's bit 2, which cascades through
// the first controller's line 2.
constexpr int kLine4Vector = 0x0C, kLine10Vector = 0x72;
constexpr uint8_t kLine4Mask = 0x10, kLine10Mask = 0x04, kCascadeMask = 0x04;
constexpr uint8_t kInterruptsOn = DTR | RTS | MC_INT;

// Globals, because an interrupt routine is a plain function without arguments and can reach no
// fixture.
std::string delivered;
int interrupts = 0;
bool acknowledge = true;

// A minimal interrupt routine: drains COM1 and acknowledges the controller.
void drain_routine() {
  ++interrupts;
  while (inportb(kBase + LSR) & RX_RDY) delivered.push_back(static_cast<char>(inportb(kBase + RX)));
  // Without this end of interrupt the line stays in service and the controller holds back its next
  // interrupt; a test clears acknowledge to bring that about.
  if (acknowledge) outportb(ICR, EOI);
}

class Uart : public SerialLine {
 protected:
  void SetUp() override {
    SerialLine::SetUp();
    // The globals outlive each test, so they start afresh here.
    delivered.clear();
    interrupts = 0;
    acknowledge = true;
  }
  // Everything the interrupt path needs, each step undoable by the tests.
  void open_path() {
    platform::setvect(kLine4Vector, drain_routine);
    outportb(kBase + IER, RX_INT);
    outportb(kBase + MCR, kInterruptsOn);
    // A set bit masks a line, so clearing it opens the line; reading the mask first keeps the
    // other lines as they were.
    outportb(IMR, inportb(IMR) & ~kLine4Mask);
  }
};

TEST_F(Uart, IdentificationShowsReceivedDataOnlyWhileEnabledAndWaiting) {
  EXPECT_EQ(inportb(kBase + IIR), NO_INT);
  // Waiting data shows in the line status at once, but in the identification only after IER
  // enables the receive interrupt.
  caller.send("ab");
  pump();
  EXPECT_EQ(inportb(kBase + IIR), NO_INT) << "receive interrupt not enabled";
  EXPECT_EQ(inportb(kBase + LSR) & RX_RDY, RX_RDY);
  outportb(kBase + IER, RX_INT);
  EXPECT_EQ(inportb(kBase + IIR) & INT_MASK, RX_ID);
  outportb(kBase + FCR, FIFO_ENABLE | FIFO_TRIGGER_14);
  // Two bytes are far below the trigger of 14, yet they must be announced, or a short input would
  // wait for more.
  EXPECT_EQ(inportb(kBase + IIR) & (FIFOS_ON | INT_MASK), FIFOS_ON | RX_ID)
      << "FIFO bits, and below the trigger level still data";
  EXPECT_EQ(inportb(kBase + RX), 'a');
  EXPECT_EQ(inportb(kBase + RX), 'b');
  EXPECT_EQ(inportb(kBase + LSR) & RX_RDY, 0);
  EXPECT_EQ(inportb(kBase + IIR) & INT_ID_MASK, NO_INT);
}

TEST_F(Uart, ReadingTheTransmitterEmptyIdentificationClearsIt) {
  outportb(kBase + IER, THRE_INT);
  EXPECT_EQ(inportb(kBase + IIR), THRE_ID);
  // The first read took the identification away, though the transmitter is still empty.
  EXPECT_EQ(inportb(kBase + IIR), NO_INT);
  outportb(kBase + TX, 'x');
  EXPECT_EQ(inportb(kBase + IIR), THRE_ID) << "room again after a write";
}

TEST_F(Uart, InterruptWaitsForEveryPartOfThePath) {
  caller.send("hi");
  pump();
  EXPECT_EQ(interrupts, 0) << "nothing enabled";
  // Each part is closed before the others are opened: the interrupt is
  // taken the moment the whole path is open.
  platform::setvect(kLine4Vector, drain_routine);
  outportb(kBase + IER, RX_INT);
  outportb(IMR, inportb(IMR) & ~kLine4Mask);
  outportb(kBase + MCR, DTR | RTS);  // OUT2 off
  pump();
  EXPECT_EQ(interrupts, 0) << "OUT2 disconnects the interrupt";
  // The line is masked before OUT2 goes on; the other way round the path would be complete and the
  // interrupt taken too early.
  outportb(IMR, inportb(IMR) | kLine4Mask);
  outportb(kBase + MCR, kInterruptsOn);
  pump();
  EXPECT_EQ(interrupts, 0) << "line masked";
  platform::setvect(kLine4Vector, nullptr);
  outportb(IMR, inportb(IMR) & ~kLine4Mask);
  pump();
  EXPECT_EQ(interrupts, 0) << "no routine installed";
  // With interrupts off, installing the routine completes the rest of the path without setting it
  // off.
  platform::disable();
  platform::setvect(kLine4Vector, drain_routine);
  pump();
  EXPECT_EQ(interrupts, 0) << "interrupts disabled";
  platform::enable();
  // No pump comes between: the held interrupt is taken inside enable(). One is enough for both
  // bytes, as the routine reads until none is left.
  EXPECT_EQ(interrupts, 1) << "taken at enable()";
  EXPECT_EQ(delivered, "hi");
}

TEST_F(Uart, LineInServiceTakesNoFurtherInterruptUntilEndOfInterrupt) {
  open_path();
  acknowledge = false;
  caller.send("1");
  pump();
  // This byte arrives while the line is still in service, so it waits in the receiver and is not
  // lost.
  caller.send("2");
  pump();
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(delivered, "1");
  outportb(ICR, EOI);
  acknowledge = true;
  pump();
  EXPECT_EQ(interrupts, 2);
  EXPECT_EQ(delivered, "12");
}

TEST_F(Uart, SecondControllersLineNeedsTheCascadeOpen) {
  platform::uart_set_irq_line(1, 10);
  platform::setvect(kLine10Vector, drain_routine);
  outportb(kBase + IER, RX_INT);
  outportb(kBase + MCR, kInterruptsOn);
  outportb(IMR2, inportb(IMR2) & ~kLine10Mask);
  outportb(IMR, inportb(IMR) | kCascadeMask);
  caller.send("c");
  pump();
  EXPECT_EQ(interrupts, 0) << "cascade masked on the first controller";
  outportb(IMR, inportb(IMR) & ~kCascadeMask);
  pump();
  EXPECT_EQ(delivered, "c");
}

TEST_F(Uart, LineSettingsReachTheHostOnceDlabIsCleared) {
  // The low bits of LCR hold the data bits less 5, so 8 bits are written as 3. DLAB turns the
  // first two registers into the divisor latch.
  outportb(kBase + LCR, DLAB | (8 - 5));
  outportb(kBase + DLL, 6);
  outportb(kBase + DLH, 0);
  EXPECT_EQ(caller.bps, 0u) << "nothing while the divisor latch is open";
  // Leaving DLAB out closes the latch. 115200 / 6 = 19200 bps, and the whole setting, 7 data bits
  // with even parity and one stop bit, goes to the host in one go.
  outportb(kBase + LCR, EVEN_PARITY_BIT | PARITY_ON | (7 - 5));
  EXPECT_EQ(caller.bps, 19200u);
  EXPECT_EQ(caller.data_bits, 7);
  EXPECT_EQ(caller.parity, 1);
  EXPECT_EQ(caller.stop_bits, 1);
  // A zero put here by the test would be overwritten by any further call to the host.
  caller.bps = 0;
  outportb(kBase + LCR, EVEN_PARITY_BIT | PARITY_ON | (7 - 5));
  EXPECT_EQ(caller.bps, 0u) << "unchanged settings are not told again";
}

TEST_F(Uart, ModemControlReachesTheHostOnlyWhenDtrOrRtsChange) {
  outportb(kBase + MCR, kInterruptsOn);
  outportb(kBase + MCR, kInterruptsOn);
  outportb(kBase + MCR, DTR | RTS);  // OUT2 alone is not a line of the modem
  // Three writes make one call: the second repeats the first, and the third differs only in OUT2.
  EXPECT_EQ(caller.modem_control_calls, 1);
  outportb(kBase + MCR, DTR);
  EXPECT_EQ(caller.modem_control_calls, 2);
  EXPECT_TRUE(caller.dtr);
  EXPECT_FALSE(caller.rts);
}

TEST_F(Uart, LineWithoutModemControlIsAlwaysClearToSend) {
  caller.modem_lines = false;
  caller.cts = false;
  // CTS reads as set although the caller's own is off, so a program that waits for it before
  // sending does not hang.
  EXPECT_EQ(inportb(kBase + MSR) & CTS, CTS);
  outportb(kBase + MCR, kInterruptsOn);
  EXPECT_EQ(caller.modem_control_calls, 0) << "nothing to set on such a line";
}

TEST_F(Uart, ModemStatusReportsChangesSinceTheLastRead) {
  EXPECT_EQ(inportb(kBase + MSR) & (DCD | DSR | CTS), DCD | DSR | CTS);
  // The read above has already taken any earlier changes, so a second one shows none.
  EXPECT_EQ(inportb(kBase + MSR) & (DDCD | TERI | DDSR | DCTS), 0);
  caller.dcd = false;
  caller.cts = false;
  // Kept in a variable because reading clears the change bits: a second read for the second check
  // would find them gone.
  uint8_t msr = inportb(kBase + MSR);
  EXPECT_EQ(msr & (DCD | RI | DSR | CTS), 0);
  EXPECT_EQ(msr & (DDCD | DCTS), DDCD | DCTS) << "delta DCD and delta CTS";
}

TEST_F(Uart, FullTransmitBufferWaitsForTheLineToTakeBytes) {
  // With no room on the line nothing leaves the buffer, so exactly kTxCapacity writes fill it.
  caller.send_room = 0;
  for (int i = 0; i < static_cast<int>(platform::kTxCapacity); ++i) outportb(kBase + TX, 'q');
  EXPECT_EQ(inportb(kBase + LSR) & (TX_EMPTY | TX_RDY), 0);
  caller.send_room = 100;
  // Reading the status is itself enough to move bytes on to the line; there is no pump before it.
  EXPECT_EQ(inportb(kBase + LSR) & (TX_EMPTY | TX_RDY), TX_RDY) << "room again, not yet empty";
  caller.send_room = -1;
  pump();
  EXPECT_EQ(inportb(kBase + LSR) & (TX_EMPTY | TX_RDY), TX_EMPTY | TX_RDY);
  EXPECT_EQ(caller.received.size(), platform::kTxCapacity);
}

TEST_F(Uart, ByteWrittenToAFullTransmitterOverrunsAndIsLost) {
  caller.send_room = 0;
  for (int i = 0; i < static_cast<int>(platform::kTxCapacity); ++i) outportb(kBase + TX, 'q');
  outportb(kBase + TX, 'Z');
  caller.send_room = -1;
  pump();
  // The byte that came too late is dropped, and none already in the buffer is pushed out for it.
  EXPECT_EQ(caller.received, std::string(platform::kTxCapacity, 'q'));
}

// The per-byte registers on both of their ways: the main flow's lock-free
// one, and the locked one that tracing forces. What the program reads and
// what reaches the line must not tell them apart.
std::vector<int> exercise_per_byte_registers(scripted::Caller& caller) {
  // The function runs twice on one caller, so what the first run left there is cleared.
  caller.received.clear();
  caller.modem_control_calls = 0;
  caller.gone = false;
  std::vector<int> seen;
  auto read = [&](int reg) { seen.push_back(inportb(kBase + reg)); };
  outportb(kBase + MCR, kInterruptsOn);
  outportb(kBase + MCR, kInterruptsOn);
  read(MCR);
  read(MSR);
  read(MSR);
  caller.cts = false;
  read(MSR);
  read(MSR);
  caller.cts = true;
  caller.dcd = false;
  read(MSR);
  caller.dcd = true;
  read(MSR);
  caller.send_room = 0;
  for (int i = 0; i < 4100; ++i) {
    outportb(kBase + TX, static_cast<uint8_t>('a' + i % 26));
    // Reads the status at 0, 1000, 2000, 3000 and 4000, then after each of the last six writes,
    // 4094 to 4099: 11 reads in all.
    if (i % 1000 == 0 || i >= 4094) read(LSR);
  }
  caller.send_room = 10;
  read(LSR);
  outportb(kBase + TX, '!');
  caller.send_room = -1;
  platform::serial_pump();
  read(LSR);
  outportb(kBase + LCR, DLAB | (8 - 5));
  outportb(kBase + DLL, 0x30);  // the divisor's low byte, not a byte to send
  // DLAB is still set, so this reads the divisor's low byte and takes nothing from the receiver.
  read(RX);
  outportb(kBase + LCR, 8 - 5);
  outportb(kBase + IER, THRE_INT);
  read(IIR);
  read(IIR);
  outportb(kBase + TX, 'x');
  read(IIR);
  outportb(kBase + IER, 0);
  // From here on the caller has hung up; a write and the status reads must still answer alike on
  // both ways.
  caller.gone = true;
  platform::serial_pump();
  outportb(kBase + TX, 'y');
  read(MSR);
  read(LSR);
  platform::serial_pump();
  // The host's side joins the same list as the register reads, so one comparison covers both.
  seen.push_back(caller.modem_control_calls);
  for (char c : caller.received) seen.push_back(static_cast<uint8_t>(c));
  return seen;
}

TEST_F(Uart, LockFreeAndLockedRegisterAccessesAnswerAlike) {
  std::vector<int> lock_free = exercise_per_byte_registers(caller);
  start({"bbsbook", "door.cfg"});
  platform::port_trace(true);
  std::vector<int> locked = exercise_per_byte_registers(caller);
  // Tracing is switched off again so that the locked way does not stay in force afterwards.
  platform::port_trace(false);
  // Guards the comparison below, which two equally short lists would also pass.
  EXPECT_GT(lock_free.size(), 4000u) << "the bytes reached the line";
  EXPECT_EQ(lock_free, locked);
}

TEST_F(Uart, UnmappedPortsFloatAndCgaStatusToggles) {
  EXPECT_EQ(inportb(0x300), 0xFF);
  // The bit must differ between two reads in a row, so a program that polls for a change of the
  // retrace bit gets on.
  uint8_t a = inportb(0x3DA), b = inportb(0x3DA);
  EXPECT_NE(a & 0x08, b & 0x08);
  outportb(0x3D8, 0x2D);
  EXPECT_EQ(inportb(0x3D8), 0x2D);
}

}  // namespace
