#include <gtest/gtest.h>

#include "host/scripted/scripted_host.h"
#include "platform/clock.h"
#include "platform/host_seam.h"
#include "platform/state.h"
#include "zddoor/kit.h"

namespace {

using namespace zddoor;

class TimeAccounting : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::reset_all_state();
    platform::attach_host(host);
  }
  // Start-up at this time of day, as it records the time on.
  void start_at(int h, int m, int s) {
    platform::reset_all_state();
    platform::attach_host(host);
    host.set_time(h, m, s);
    uint16_t hs;
    platform::gettime(timeonh, timeonm, timeons, hs);
  }
  scripted::Host host;
};

struct TimeOnCase {
  int start[3];
  int now[3];
  int16_t minutes;
};

TEST_F(TimeAccounting, TimeOnTruncatesAndCountsAcrossMidnight) {
  const TimeOnCase cases[] = {
      {{10, 0, 0}, {10, 0, 59}, 0},  {{10, 0, 0}, {10, 1, 0}, 1},      {{23, 59, 30}, {0, 0, 29}, 0},
      {{23, 59, 30}, {0, 0, 30}, 1}, {{12, 0, 0}, {11, 59, 59}, 1439}, {{8, 30, 15}, {8, 30, 15}, 0},
  };
  for (const TimeOnCase& c : cases) {
    start_at(c.start[0], c.start[1], c.start[2]);
    host.advance_to(c.now[0], c.now[1], c.now[2]);
    EXPECT_EQ(zdtimeon(), c.minutes) << c.start[0] << ":" << c.start[1] << " -> " << c.now[0] << ":"
                                     << c.now[1];
  }
}

// The wall clock going back or forward an hour (daylight saving, or a
// clock set by hand) during a session changes nothing: the time of day
// moves on with the monotonic clock from its reading at start-up.
TEST_F(TimeAccounting, WallClockStepsDoNotCountAsTimeOrAMidnight) {
  const struct {
    int start[3];
    int wall_after[3];
  } cases[] = {
      {{1, 59, 30}, {1, 0, 0}},  // the clocks go back at 02:00
      {{1, 59, 30}, {3, 0, 0}},  // the clocks go forward at 02:00
      {{23, 59, 30}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    start_at(c.start[0], c.start[1], c.start[2]);
    minutesleft = 60;
    host.advance(30000);
    host.set_time(c.wall_after[0], c.wall_after[1], c.wall_after[2]);
    EXPECT_EQ(zdtimeon(), 0) << c.wall_after[0];
    EXPECT_EQ(zdtimeleft(), 60);
    host.advance(30000);
    EXPECT_EQ(zdtimeon(), 1);
    uint16_t h, m, sec, hs;
    platform::gettime(h, m, sec, hs);
    EXPECT_EQ(seconds_of_day(h, m, sec), (seconds_of_day(c.start[0], c.start[1], c.start[2]) + 60) % 86400);
  }
}

TEST_F(TimeAccounting, TimeLeftGoesNegativeAndFollowsMinutesLeft) {
  start_at(10, 0, 0);
  host.advance_to(11, 1, 0);
  EXPECT_EQ(zdtimeleft(), -1);
  minutesleft = static_cast<int16_t>(minutesleft + 5);
  EXPECT_EQ(zdtimeleft(), 4);
  EXPECT_EQ(zdtimeon(), 61);
}

TEST_F(TimeAccounting, TimeLeftIsA16BitSubtraction) {
  start_at(10, 0, 0);
  host.advance_to(10, 2, 0);
  minutesleft = -32768;
  EXPECT_EQ(zdtimeleft(), 32766);
}

}  // namespace
