// The pairing key comparison and the slow-down of an address that keeps guessing.
#include "lan/pairing_key.h"

#include <gtest/gtest.h>

namespace zelnar::lan {
namespace {

using std::chrono::seconds;

TEST(KeysMatch, SameVerdictAsByteComparison) {
  const struct {
    std::string given;
    std::string expected;
  } cases[] = {
      {"12345678", "12345678"},
      {"12345679", "12345678"},
      {"1234567", "12345678"},
      {"123456789", "12345678"},
      {"", "12345678"},
      {"", ""},
      {"x", ""},
      {std::string("1234\0"
                   "678",
                   8),
       "12345678"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keys_match(c.given, c.expected), c.given == c.expected)
        << "'" << c.given << "' vs '" << c.expected << "'";
  }
}

class KeyGateTest : public ::testing::Test {
 protected:
  KeyGate gate_{"12345678"};
  KeyGate::Clock::time_point t0_ = KeyGate::Clock::now();

  void fail_times(const std::string& address, size_t count, KeyGate::Clock::time_point at) {
    for (size_t i = 0; i < count; ++i) ASSERT_FALSE(gate_.admit("00000000", address, at));
  }
};

TEST_F(KeyGateTest, TenFailuresLockTheAddressForAMinute) {
  fail_times("10.0.0.5", 9, t0_);
  EXPECT_TRUE(gate_.admit("12345678", "10.0.0.5", t0_ + seconds(1)));  // nine: still open
  fail_times("10.0.0.5", 1, t0_ + seconds(2));                         // the tenth
  EXPECT_FALSE(gate_.admit("12345678", "10.0.0.5", t0_ + seconds(3)));
  EXPECT_FALSE(gate_.admit("12345678", "10.0.0.5", t0_ + seconds(61)));
  EXPECT_TRUE(gate_.admit("12345678", "10.0.0.6", t0_ + seconds(3)));  // others unaffected
  EXPECT_TRUE(gate_.admit("12345678", "10.0.0.5", t0_ + seconds(62)));
}

TEST_F(KeyGateTest, MissingKeysCountAndOldFailuresExpire) {
  for (int i = 0; i < 9; ++i) ASSERT_FALSE(gate_.admit(std::nullopt, "10.0.0.7", t0_));
  // The nine failures are more than a minute old when the next one comes: no lock.
  fail_times("10.0.0.7", 1, t0_ + seconds(60));
  EXPECT_TRUE(gate_.admit("12345678", "10.0.0.7", t0_ + seconds(60)));
}

TEST_F(KeyGateTest, RequestsRefusedDuringTheLockDoNotExtendIt) {
  fail_times("10.0.0.8", 10, t0_);
  for (int s = 1; s < 60; s += 5)
    EXPECT_FALSE(gate_.admit("12345678", "10.0.0.8", t0_ + seconds(s)));
  EXPECT_TRUE(gate_.admit("12345678", "10.0.0.8", t0_ + seconds(60)));
  // After the lock the count starts afresh: one more wrong key does not lock again.
  fail_times("10.0.0.8", 1, t0_ + seconds(61));
  EXPECT_TRUE(gate_.admit("12345678", "10.0.0.8", t0_ + seconds(61)));
}

TEST_F(KeyGateTest, ManyAddressesStayBounded) {
  // Thousands of one-off guessers from different addresses do not lock a newcomer out.
  for (int i = 0; i < 5000; ++i) fail_times("10.1." + std::to_string(i), 1, t0_);
  EXPECT_TRUE(gate_.admit("12345678", "10.2.0.1", t0_ + seconds(61)));
  fail_times("10.1.7", 1, t0_ + seconds(1));
  EXPECT_TRUE(gate_.admit("12345678", "10.1.7", t0_ + seconds(1)));
}

TEST_F(KeyGateTest, ManyAddressesTogetherSpendOneBudget) {
  ASSERT_TRUE(gate_.admit("12345678", "10.0.0.1", t0_));  // a paired computer
  // 180 wrong keys from 20 addresses, nine each: none of them reaches its own limit.
  for (int a = 0; a < 20; ++a) {
    for (int i = 0; i < 9; ++i) gate_.admit("00000000", "10.3." + std::to_string(a), t0_);
  }
  const struct {
    const char* address;
    int at_seconds;
    bool admitted;
  } cases[] = {
      {"10.9.9.9", 1, false},  // a newcomer is not even compared while the budget is spent
      {"10.3.4", 1, false},    // nor is a guesser
      {"10.0.0.1", 1, true},   // the paired computer goes on working
      {"10.9.9.9", 30, false},
      {"10.9.9.9", 60, true},  // the failures have left the window; refusals did not extend it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gate_.admit("12345678", c.address, t0_ + seconds(c.at_seconds)), c.admitted)
        << c.address << " at " << c.at_seconds << " s";
  }
}

}  // namespace
}  // namespace zelnar::lan
