// A serial device or a pty named by its path. The line is raw with the
// speed and format the UART was given; on a device with modem lines, DTR
// and RTS are set and DCD and CTS read through the modem-control ioctls.
// A pty has none: it has carrier while its other end is open (a hang-up
// reads as EIO) and is always clear to send.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/clock.h"
#include "host/posix_descriptors.h"
#include "host/transports.h"

namespace host {
namespace {

struct Speed {
  uint32_t bps;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The nearest rate the line discipline offers (115200 / divisor is not
// always one of them: 16457 for divisor 7).
speed_t nearest_speed(uint32_t bps) {
  const Speed* best = &kSpeeds[0];
  for (const Speed& s : kSpeeds)
    if (std::labs(static_cast<long>(s.bps) - static_cast<long>(bps)) <
        std::labs(static_cast<long>(best->bps) - static_cast<long>(bps)))
      best = &s;
  return best->code;
}

class DeviceTransport : public FdTransport {
 public:
  DeviceTransport(int fd, bool modem_lines) : FdTransport(fd, fd, true), modem_lines_(modem_lines) {}

  bool has_modem_lines() const override { return modem_lines_; }
  // A pty holds its writer back; a serial device's far end keeps sending.
  bool pushes_back() const override { return !modem_lines_; }

  void set_line(uint32_t bps, int data_bits, int parity, int stop_bits) override {
    struct termios t;
    if (::tcgetattr(in_fd_, &t) != 0) return;
    speed_t code = nearest_speed(bps);
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | kSizes[(data_bits - 5) & 3];
    if (parity != 0) t.c_cflag |= PARENB | (parity == 2 ? PARODD : 0);
    if (stop_bits == 2) t.c_cflag |= CSTOPB;
    ::tcsetattr(in_fd_, TCSANOW, &t);
  }

  void set_modem_control(bool dtr, bool rts) override {
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (on) ::ioctl(in_fd_, TIOCMBIS, &on);
    if (off) ::ioctl(in_fd_, TIOCMBIC, &off);
  }

  bool carrier_detect() override { return !gone_ && (!modem_lines_ || (status() & TIOCM_CAR)); }
  bool clear_to_send() override { return !modem_lines_ || (status() & TIOCM_CTS); }

 private:
  // The driver reads the modem status before every byte; the lines are
  // asked again at most once a few milliseconds.
  int status() {
    uint64_t now = coarse_clock_ms();
    if (now - asked_ms_ >= 5 || asked_ms_ == 0) {
      asked_ms_ = now;
      if (::ioctl(in_fd_, TIOCMGET, &status_) != 0) status_ = 0;
    }
    return status_;
  }

  bool modem_lines_;
  int status_ = 0;
  uint64_t asked_ms_ = 0;
};

}  // namespace

Status open_device_transport(const char* path, std::unique_ptr<Transport>& transport) {
  int fd = posix::own_fd(::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd < 0) return Status::error(std::strerror(errno));
  struct termios t;
  if (::tcgetattr(fd, &t) != 0) {
    ::close(fd);
    return Status::error("not a terminal device");
  }
  ::cfmakeraw(&t);
  // Carrier is read from DCD by the door, not left to the line discipline;
  // closing must not drop DTR, so the BBS keeps the call.
  t.c_cflag = (t.c_cflag | CLOCAL | CREAD) & ~(HUPCL | CRTSCTS);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &t);
  int lines = 0;
  bool modem_lines = ::ioctl(fd, TIOCMGET, &lines) == 0;
  transport = std::make_unique<DeviceTransport>(fd, modem_lines);
  return {};
}

}  // namespace host
