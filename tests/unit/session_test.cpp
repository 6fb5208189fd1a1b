#include <gtest/gtest.h>

#include "host/scripted/scripted_host.h"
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
  void start_at(int h, int m, int s) {
    timeonh = static_cast<uint16_t>(h);
    timeonm = static_cast<uint16_t>(m);
    timeons = static_cast<uint16_t>(s);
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
    host.set_time(c.now[0], c.now[1], c.now[2]);
    EXPECT_EQ(zdtimeon(), c.minutes) << c.start[0] << ":" << c.start[1] << " -> " << c.now[0] << ":"
                                     << c.now[1];
  }
}

TEST_F(TimeAccounting, TimeLeftGoesNegativeAndFollowsMinutesLeft) {
  start_at(10, 0, 0);
  host.set_time(11, 1, 0);
  EXPECT_EQ(zdtimeleft(), -1);
  minutesleft = static_cast<int16_t>(minutesleft + 5);
  EXPECT_EQ(zdtimeleft(), 4);
  EXPECT_EQ(zdtimeon(), 61);
}

TEST_F(TimeAccounting, TimeLeftIsA16BitSubtraction) {
  start_at(10, 0, 0);
  host.set_time(10, 2, 0);
  minutesleft = -32768;
  EXPECT_EQ(zdtimeleft(), 32766);
}

}  // namespace
