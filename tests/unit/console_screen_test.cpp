// The door's screen on a watcher's terminal (a pty here) never waits for
// the terminal: frames presented while it takes nothing are merged into the
// one drawn when it reads again, never queued.
#include "host/console_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace {

// Letters running through the alphabet from `first` on, in light grey on
// black: no two neighbours alike, so no frame is drawn short.
void fill(uint8_t* cells, char first, int shift = 0) {
  for (std::size_t i = 0; i < host::kScreenBytes; i += 2) {
    cells[i] = static_cast<uint8_t>(first + (i / 2 + static_cast<std::size_t>(shift)) % 26);
    cells[i + 1] = 7;
  }
}

class ConsoleScreenOnAPty : public ::testing::Test {
 protected:
  void SetUp() override {
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    screen_ = std::make_unique<host::ConsoleScreen>(::dup(slave_), ::dup(slave_), "xterm");
    ASSERT_TRUE(screen_->open());
  }
  void TearDown() override {
    screen_.reset();
    ::close(slave_);
    ::close(master_);
  }
  // Reads what the terminal has been sent, handing it more as it goes.
  std::string take_all() {
    std::string got;
    char buffer[4096];
    for (;;) {
      ssize_t r = ::read(master_, buffer, sizeof buffer);
      if (r > 0) {
        got.append(buffer, static_cast<std::size_t>(r));
        continue;
      }
      if (!screen_->output_waiting()) return got;
      screen_->pump();
    }
  }

  int master_ = -1, slave_ = -1;
  std::unique_ptr<host::ConsoleScreen> screen_;
  uint8_t cells_[host::kScreenBytes];
};

TEST_F(ConsoleScreenOnAPty, FramesPresentedWhileTheTerminalTakesNothingAreMergedNotQueued) {
  fill(cells_, 'a');
  screen_->present(cells_, host::kAllScreenRows, 1, 1, true);
  take_all();
  fill(cells_, 'a', 1);
  screen_->present(cells_, host::kAllScreenRows, 1, 1, true);
  const std::size_t one_frame = take_all().size();
  ASSERT_GT(one_frame, 1000u);

  // Nobody reads: frames go until the terminal's buffer is full and output
  // waits; then `more` frames, and the last one, capital letters.
  auto taken_after_stall = [&](int more) {
    int shift = 2;
    for (int i = 0; i < 1000 && !screen_->output_waiting(); ++i) {
      fill(cells_, 'a', shift++ % 26);
      screen_->present(cells_, host::kAllScreenRows, 1, 1, true);
    }
    EXPECT_TRUE(screen_->output_waiting());
    // What the pty had taken goes; the frame it stopped in still waits.
    char buffer[4096];
    while (::read(master_, buffer, sizeof buffer) > 0) {
    }
    EXPECT_TRUE(screen_->output_waiting());
    for (int i = 0; i < more; ++i) {
      fill(cells_, 'a', shift++ % 26);
      screen_->present(cells_, host::kAllScreenRows, 1, 1, true);
    }
    fill(cells_, 'A');
    screen_->present(cells_, host::kAllScreenRows, 1, 1, true);
    std::string after = take_all();
    EXPECT_NE(after.find("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << "the last frame is drawn";
    EXPECT_FALSE(screen_->output_waiting());
    return after.size();
  };
  const std::size_t after_one = taken_after_stall(0);
  const std::size_t after_a_hundred = taken_after_stall(100);
  EXPECT_LT(after_a_hundred, after_one + one_frame) << "frames were queued";
}

TEST_F(ConsoleScreenOnAPty, TheDetachKeyIsNoKeyOfTheDoor) {
  ASSERT_EQ(::write(master_,
                    "a\x1d"
                    "b",
                    3),
            3);
  screen_->key_input_seen();
  ASSERT_TRUE(screen_->key_waiting());
  EXPECT_EQ(screen_->read_key(), 'a');
  EXPECT_EQ(screen_->read_key(), 'b');
  EXPECT_EQ(screen_->read_key(), host::kNoKey);
  EXPECT_TRUE(screen_->detach_asked());
}

}  // namespace
