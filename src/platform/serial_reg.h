// The serial line's hardware, one register or bit a line: the 8250/16550
// UART's registers as offsets from its base address with their bits, and
// the ports and command of the 8259 interrupt controllers that the serial
// interrupt goes through. The door kit's driver, the emulated UART and the
// tests all name the hardware with these. They are the names of the DOS
// driver they model, upper case as hardware constants are.
#pragma once

#include <cstdint>

namespace platform::serial_reg {

// --- Registers: offsets from the UART's base address ---------------------
constexpr uint16_t RX = 0;   // receive buffer (read)
constexpr uint16_t TX = 0;   // transmit holding register (write)
constexpr uint16_t DLL = 0;  // divisor latch, low byte (while DLAB is set)
constexpr uint16_t DLH = 1;  // divisor latch, high byte (while DLAB is set)
constexpr uint16_t IER = 1;  // interrupt enable
constexpr uint16_t IIR = 2;  // interrupt identification (read)
constexpr uint16_t FCR = 2;  // FIFO control (write; 16550)
constexpr uint16_t LCR = 3;  // line control
constexpr uint16_t MCR = 4;  // modem control
constexpr uint16_t LSR = 5;  // line status
constexpr uint16_t MSR = 6;  // modem status
constexpr uint16_t SCR = 7;  // scratch

// --- IER: interrupt enable bits -------------------------------------------
constexpr uint8_t RX_INT = 0x01;    // received data (and the 16550's time-out)
constexpr uint8_t THRE_INT = 0x02;  // transmit holding register empty
constexpr uint8_t MS_INT = 0x08;    // modem status changed
constexpr uint8_t IER_BITS = 0x0F;  // the bits the register keeps

// --- IIR: interrupt identification ----------------------------------------
constexpr uint8_t NO_INT = 0x01;       // no interrupt pending
constexpr uint8_t INT_MASK = 0x07;     // the identification, time-out bit aside
constexpr uint8_t INT_ID_MASK = 0x0F;  // the identification with the time-out bit
constexpr uint8_t MS_ID = 0x00;        // modem status changed
constexpr uint8_t THRE_ID = 0x02;      // transmit holding register empty
constexpr uint8_t RX_ID = 0x04;        // received data
constexpr uint8_t TIMEOUT_ID = 0x0C;   // character time-out (16550); masks to RX_ID
constexpr uint8_t FIFOS_ON = 0xC0;     // both set while the FIFOs are on (16550)

// --- FCR: FIFO control bits -----------------------------------------------
constexpr uint8_t FIFO_ENABLE = 0x01;      // FIFOs on
constexpr uint8_t FIFO_CLEAR_RX = 0x02;    // empty the receive FIFO
constexpr uint8_t FIFO_TRIGGER_1 = 0x00;   // receive interrupt at 1 byte
constexpr uint8_t FIFO_TRIGGER_4 = 0x40;   // ... at 4 bytes
constexpr uint8_t FIFO_TRIGGER_8 = 0x80;   // ... at 8 bytes
constexpr uint8_t FIFO_TRIGGER_14 = 0xC0;  // ... at 14 bytes
constexpr int FIFO_TRIGGER_SHIFT = 6;      // the trigger level's two bits

// --- LCR: line control bits -----------------------------------------------
constexpr uint8_t WORD_LENGTH = 0x03;      // data bits less five
constexpr uint8_t TWO_STOP = 0x04;         // two stop bits (1.5 with five data bits)
constexpr uint8_t PARITY_ON = 0x08;        // a parity bit is sent and checked
constexpr uint8_t EVEN_PARITY_BIT = 0x10;  // even parity, else odd
constexpr uint8_t LINE_FORMAT = 0x3F;      // data bits, stop bits and parity
constexpr uint8_t DLAB = 0x80;             // divisor latch access

// --- MCR: modem control bits ----------------------------------------------
constexpr uint8_t DTR = 0x01;       // data terminal ready
constexpr uint8_t RTS = 0x02;       // request to send
constexpr uint8_t MC_INT = 0x08;    // OUT2: connects the interrupt output to the bus
constexpr uint8_t LOOPBACK = 0x10;  // local loopback
constexpr uint8_t MCR_BITS = 0x1F;  // the bits the register keeps

// --- LSR: line status bits ------------------------------------------------
constexpr uint8_t RX_RDY = 0x01;    // a received byte is waiting
constexpr uint8_t TX_RDY = 0x20;    // transmit holding register empty
constexpr uint8_t TX_EMPTY = 0x40;  // transmitter empty: everything has gone

// --- MSR: modem status bits -----------------------------------------------
constexpr uint8_t DCTS = 0x01;  // CTS changed since the last read
constexpr uint8_t DDSR = 0x02;  // DSR changed since the last read
constexpr uint8_t TERI = 0x04;  // RI ended since the last read
constexpr uint8_t DDCD = 0x08;  // DCD changed since the last read
constexpr uint8_t CTS = 0x10;   // clear to send
constexpr uint8_t DSR = 0x20;   // data set ready
constexpr uint8_t RI = 0x40;    // ring indicator
constexpr uint8_t DCD = 0x80;   // data carrier detect

// --- The 8259 interrupt controllers ---------------------------------------
constexpr uint16_t ICR = 0x20;   // first controller's command port
constexpr uint16_t IMR = 0x21;   // first controller's mask register
constexpr uint16_t ICR2 = 0xA0;  // second controller's command port
constexpr uint16_t IMR2 = 0xA1;  // second controller's mask register
constexpr uint8_t EOI = 0x20;    // non-specific end of interrupt
// The interrupt vector an AT's controllers raise for line 0..15: 08h-0Fh
// for the first controller's lines, 70h-77h for the second's.
constexpr uint16_t line_vector(int line) {
  return static_cast<uint16_t>(line < 8 ? 0x08 + line : 0x70 + line - 8);
}

}  // namespace platform::serial_reg
