// The clock module at fixed moments under fixed time zones, against a float32 model of its
// arithmetic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "zel_module_test_support.h"
#include "zel_system_time.h"

ZEL_MODULE_LIBRARY_DECLARE(system);

namespace {

timeval fixed_moment{};
void fixed_time_of_day(timeval* now) { *now = fixed_moment; }

struct moment {
  const char* zone;
  long long seconds;
  long microseconds;
  int year, month, dayofweek, day, hour, minute, second;
};

// Local 13:30:15.250 on Saturday 14 March 2026 in UTC and in a zone 5:30 east; midnight and
// noon; 10:20:30 on Sunday 4 January 2026 in three zones; 1 us before midnight of 1 July.
const std::vector<moment> moments = {
    {"UTC0", 1773495015, 250000, 126, 2, 6, 14, 13, 30, 15},
    {"XST-5:30", 1773475215, 250000, 126, 2, 6, 14, 13, 30, 15},
    {"UTC0", 1773446400, 0, 126, 2, 6, 14, 0, 0, 0},
    {"UTC0", 1773489600, 0, 126, 2, 6, 14, 12, 0, 0},
    {"UTC0", 1767522030, 500, 126, 0, 0, 4, 10, 20, 30},
    {"XST-5:30", 1767502230, 500, 126, 0, 0, 4, 10, 20, 30},
    {"YST5", 1767540030, 500, 126, 0, 0, 4, 10, 20, 30},
    {"UTC0", 1782950399, 999999, 126, 6, 3, 1, 23, 59, 59},
};

class system_clock_test : public testing::Test {
 protected:
  void SetUp() override { zel_system_set_time_of_day(fixed_time_of_day); }
  void TearDown() override
  {
    zel_system_set_time_of_day(nullptr);
    unsetenv("TZ");
    tzset();
  }

  // The nine outputs after one run at the moment.
  std::vector<float> run_at(const moment& m)
  {
    setenv("TZ", m.zone, 1);
    tzset();
    fixed_moment.tv_sec = static_cast<time_t>(m.seconds);
    fixed_moment.tv_usec = m.microseconds;
    zel_test::driven_module clock(zel_module_system_cm, zel_module_system_dm, 3);
    clock.module->run();
    std::vector<float> r;
    for (const char* n : {"year", "month", "dayofweek", "day", "hour", "hour12", "minute", "second", "millisecond"})
      r.push_back(clock.output_param<ZEL_PARAM_FLOAT>(n)->value_current[0]);
    return r;
  }
};

TEST_F(system_clock_test, fixed_moments_against_the_model)
{
  std::string input;
  for (const moment& m : moments)
    input += std::to_string(m.second) + " " + std::to_string(m.minute) + " " + std::to_string(m.hour) + " " +
             std::to_string(m.microseconds) + "\n";
  const std::vector<std::string> lines =
      zel_test::python_model(std::string(ZEL_TEST_SOURCE_DIR) + "/clock_model.py", input);
  ASSERT_EQ(lines.size(), moments.size());
  for (size_t i = 0; i < moments.size(); ++i) {
    const moment& m = moments[i];
    SCOPED_TRACE(std::string(m.zone) + " " + std::to_string(m.seconds));
    const std::vector<float> v = run_at(m);
    EXPECT_EQ(v[0], (float)m.year);
    EXPECT_EQ(v[1], (float)m.month);
    EXPECT_EQ(v[2], (float)m.dayofweek);
    EXPECT_EQ(v[3], (float)m.day);
    const std::vector<std::string> w = zel_test::split(lines[i]);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(zel_test::hex(v[7]), w[0]) << "second";
    EXPECT_EQ(zel_test::hex(v[6]), w[1]) << "minute";
    EXPECT_EQ(zel_test::hex(v[4]), w[2]) << "hour";
    EXPECT_EQ(zel_test::hex(v[5]), w[3]) << "hour12";
    EXPECT_EQ(zel_test::hex(v[8]), w[4]) << "millisecond";
  }
}

TEST_F(system_clock_test, half_past_one_in_the_afternoon)
{
  const std::vector<float> v = run_at(moments[0]);
  EXPECT_EQ(v[7], 15.25f);
  EXPECT_NEAR(v[6], 30.254168f, 1e-5);
  EXPECT_NEAR(v[4], 13.504236f, 1e-5);
  EXPECT_NEAR(v[5], 1.504236f, 1e-5);
  EXPECT_EQ(v[8], 250.0f);
}

TEST_F(system_clock_test, midnight_and_noon_give_hour12_zero)
{
  EXPECT_EQ(run_at(moments[2])[5], 0.0f);
  EXPECT_EQ(run_at(moments[3])[5], 0.0f);
  EXPECT_EQ(run_at(moments[3])[4], 12.0f);
}

TEST_F(system_clock_test, one_microsecond_before_a_second_boundary_is_one_reading)
{
  // The whole second and its fraction come from the same moment: 59.999999 s, never a second
  // of the next minute with this fraction.
  const std::vector<float> v = run_at(moments.back());
  EXPECT_NEAR(v[7], 59.999999f, 1e-5);
  EXPECT_EQ(v[3], 1.0f);
  EXPECT_NEAR(v[8], 999.999f, 1e-3);
  // Rounded to float, 23:59:59.999999 reads as hour 24 (the model agrees bit for bit above).
  EXPECT_EQ(v[4], 24.0f);
}

}  // namespace
