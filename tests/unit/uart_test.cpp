// The emulated UART and interrupt controllers on their own, through port
// reads and writes: register side effects, the interrupt path, and what
// reaches the host's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ports.h"
#include "serial_fixture.h"

namespace {

using platform::inportb;
using platform::outportb;
using serial_fixture::SerialLine;

constexpr uint16_t kBase = 0x3F8;
enum { RBR = 0, IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6 };

std::string delivered;
int interrupts = 0;
bool acknowledge = true;

// A minimal interrupt routine: drains COM1 and acknowledges the controller.
void drain_routine() {
  ++interrupts;
  while (inportb(kBase + LSR) & 0x01) delivered.push_back(static_cast<char>(inportb(kBase + RBR)));
  if (acknowledge) outportb(0x20, 0x20);
}

class Uart : public SerialLine {
 protected:
  void SetUp() override {
    SerialLine::SetUp();
    delivered.clear();
    interrupts = 0;
    acknowledge = true;
  }
  // Everything the interrupt path needs, each step undoable by the tests.
  void open_path() {
    platform::setvect(0x0C, drain_routine);
    outportb(kBase + IER, 0x01);
    outportb(kBase + MCR, 0x0B);
    outportb(0x21, inportb(0x21) & ~0x10);
  }
};

TEST_F(Uart, IdentificationShowsReceivedDataOnlyWhileEnabledAndWaiting) {
  EXPECT_EQ(inportb(kBase + IIR), 0x01);
  caller.send("ab");
  pump();
  EXPECT_EQ(inportb(kBase + IIR), 0x01) << "receive interrupt not enabled";
  EXPECT_EQ(inportb(kBase + LSR) & 0x01, 0x01);
  outportb(kBase + IER, 0x01);
  EXPECT_EQ(inportb(kBase + IIR) & 0x07, 0x04);
  outportb(kBase + IIR, 0xC1);
  EXPECT_EQ(inportb(kBase + IIR) & 0xC7, 0xC4) << "FIFO bits, and below the trigger level still data";
  EXPECT_EQ(inportb(kBase + RBR), 'a');
  EXPECT_EQ(inportb(kBase + RBR), 'b');
  EXPECT_EQ(inportb(kBase + LSR) & 0x01, 0x00);
  EXPECT_EQ(inportb(kBase + IIR) & 0x0F, 0x01);
}

TEST_F(Uart, ReadingTheTransmitterEmptyIdentificationClearsIt) {
  outportb(kBase + IER, 0x02);
  EXPECT_EQ(inportb(kBase + IIR), 0x02);
  EXPECT_EQ(inportb(kBase + IIR), 0x01);
  outportb(kBase + RBR, 'x');
  EXPECT_EQ(inportb(kBase + IIR), 0x02) << "room again after a write";
}

TEST_F(Uart, InterruptWaitsForEveryPartOfThePath) {
  caller.send("hi");
  pump();
  EXPECT_EQ(interrupts, 0) << "nothing enabled";
  open_path();
  outportb(kBase + MCR, 0x03);  // OUT2 off
  pump();
  EXPECT_EQ(interrupts, 0) << "OUT2 disconnects the interrupt";
  outportb(kBase + MCR, 0x0B);
  outportb(0x21, inportb(0x21) | 0x10);
  pump();
  EXPECT_EQ(interrupts, 0) << "line masked";
  outportb(0x21, inportb(0x21) & ~0x10);
  platform::setvect(0x0C, nullptr);
  pump();
  EXPECT_EQ(interrupts, 0) << "no routine installed";
  platform::setvect(0x0C, drain_routine);
  platform::disable();
  pump();
  EXPECT_EQ(interrupts, 0) << "interrupts disabled";
  platform::enable();
  pump();
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(delivered, "hi");
}

TEST_F(Uart, LineInServiceTakesNoFurtherInterruptUntilEndOfInterrupt) {
  open_path();
  acknowledge = false;
  caller.send("1");
  pump();
  caller.send("2");
  pump();
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(delivered, "1");
  outportb(0x20, 0x20);
  acknowledge = true;
  pump();
  EXPECT_EQ(interrupts, 2);
  EXPECT_EQ(delivered, "12");
}

TEST_F(Uart, SecondControllersLineNeedsTheCascadeOpen) {
  start({"bbsbook", "door.cfg", "10"});
  platform::setvect(0x72, drain_routine);
  outportb(kBase + IER, 0x01);
  outportb(kBase + MCR, 0x0B);
  outportb(0xA1, inportb(0xA1) & ~0x04);
  outportb(0x21, inportb(0x21) | 0x04);
  caller.send("c");
  pump();
  EXPECT_EQ(interrupts, 0) << "cascade masked on the first controller";
  outportb(0x21, inportb(0x21) & ~0x04);
  pump();
  EXPECT_EQ(delivered, "c");
}

TEST_F(Uart, LineSettingsReachTheHostOnceDlabIsCleared) {
  outportb(kBase + LCR, 0x83);
  outportb(kBase + RBR, 6);
  outportb(kBase + IER, 0);
  EXPECT_EQ(caller.bps, 0u) << "nothing while the divisor latch is open";
  outportb(kBase + LCR, 0x1A);
  EXPECT_EQ(caller.bps, 19200u);
  EXPECT_EQ(caller.data_bits, 7);
  EXPECT_EQ(caller.parity, 1);
  EXPECT_EQ(caller.stop_bits, 1);
  caller.bps = 0;
  outportb(kBase + LCR, 0x1A);
  EXPECT_EQ(caller.bps, 0u) << "unchanged settings are not told again";
}

TEST_F(Uart, ModemControlReachesTheHostOnlyWhenDtrOrRtsChange) {
  outportb(kBase + MCR, 0x0B);
  outportb(kBase + MCR, 0x0B);
  outportb(kBase + MCR, 0x03);  // OUT2 alone is not a line of the modem
  EXPECT_EQ(caller.modem_control_calls, 1);
  outportb(kBase + MCR, 0x01);
  EXPECT_EQ(caller.modem_control_calls, 2);
  EXPECT_TRUE(caller.dtr);
  EXPECT_FALSE(caller.rts);
}

TEST_F(Uart, LineWithoutModemControlIsAlwaysClearToSend) {
  caller.modem_lines = false;
  caller.cts = false;
  EXPECT_EQ(inportb(kBase + MSR) & 0x10, 0x10);
  outportb(kBase + MCR, 0x0B);
  EXPECT_EQ(caller.modem_control_calls, 0) << "nothing to set on such a line";
}

TEST_F(Uart, ModemStatusReportsChangesSinceTheLastRead) {
  EXPECT_EQ(inportb(kBase + MSR) & 0xB0, 0xB0);
  EXPECT_EQ(inportb(kBase + MSR) & 0x0F, 0x00);
  caller.dcd = false;
  caller.cts = false;
  uint8_t msr = inportb(kBase + MSR);
  EXPECT_EQ(msr & 0xF0, 0x00);
  EXPECT_EQ(msr & 0x09, 0x09) << "delta DCD and delta CTS";
}

TEST_F(Uart, FullTransmitBufferWaitsForTheLineToTakeBytes) {
  caller.send_room = 0;
  for (int i = 0; i < 4096; ++i) outportb(kBase + RBR, 'q');
  EXPECT_EQ(inportb(kBase + LSR) & 0x60, 0x00);
  caller.send_room = 100;
  EXPECT_EQ(inportb(kBase + LSR) & 0x60, 0x20) << "room again, not yet empty";
  caller.send_room = -1;
  pump();
  EXPECT_EQ(inportb(kBase + LSR) & 0x60, 0x60);
  EXPECT_EQ(caller.received.size(), 4096u);
}

TEST_F(Uart, ByteWrittenToAFullTransmitterOverrunsAndIsLost) {
  caller.send_room = 0;
  for (int i = 0; i < 4096; ++i) outportb(kBase + RBR, 'q');
  outportb(kBase + RBR, 'Z');
  caller.send_room = -1;
  pump();
  EXPECT_EQ(caller.received, std::string(4096, 'q'));
}

// The per-byte registers on both of their ways: the main flow's lock-free
// one, and the locked one that tracing forces. What the program reads and
// what reaches the line must not tell them apart.
std::vector<int> exercise_per_byte_registers(scripted::Caller& caller) {
  caller.received.clear();
  caller.modem_control_calls = 0;
  caller.gone = false;
  std::vector<int> seen;
  auto read = [&](int reg) { seen.push_back(inportb(kBase + reg)); };
  outportb(kBase + MCR, 0x0B);
  outportb(kBase + MCR, 0x0B);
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
    outportb(kBase + RBR, static_cast<uint8_t>('a' + i % 26));
    if (i % 1000 == 0 || i >= 4094) read(LSR);
  }
  caller.send_room = 10;
  read(LSR);
  outportb(kBase + RBR, '!');
  caller.send_room = -1;
  platform::serial_pump();
  read(LSR);
  outportb(kBase + LCR, 0x83);
  outportb(kBase + RBR, 0x30);  // the divisor's low byte, not a byte to send
  read(RBR);
  outportb(kBase + LCR, 0x03);
  outportb(kBase + IER, 0x02);
  read(IIR);
  read(IIR);
  outportb(kBase + RBR, 'x');
  read(IIR);
  outportb(kBase + IER, 0x00);
  caller.gone = true;
  platform::serial_pump();
  outportb(kBase + RBR, 'y');
  read(MSR);
  read(LSR);
  platform::serial_pump();
  seen.push_back(caller.modem_control_calls);
  for (char c : caller.received) seen.push_back(static_cast<uint8_t>(c));
  return seen;
}

TEST_F(Uart, LockFreeAndLockedRegisterAccessesAnswerAlike) {
  std::vector<int> lock_free = exercise_per_byte_registers(caller);
  start({"bbsbook", "door.cfg"});
  platform::port_trace(true);
  std::vector<int> locked = exercise_per_byte_registers(caller);
  platform::port_trace(false);
  EXPECT_GT(lock_free.size(), 4000u) << "the bytes reached the line";
  EXPECT_EQ(lock_free, locked);
}

TEST_F(Uart, UnmappedPortsFloatAndCgaStatusToggles) {
  EXPECT_EQ(inportb(0x300), 0xFF);
  uint8_t a = inportb(0x3DA), b = inportb(0x3DA);
  EXPECT_NE(a & 0x08, b & 0x08);
  outportb(0x3D8, 0x2D);
  EXPECT_EQ(inportb(0x3D8), 0x2D);
}

}  // namespace
