// What the program puts in its own environment stays its own: a program it starts sees the
// environment it was started with.
#include "core/own_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace zelnar {
namespace {

bool has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(OwnEnvironment, AddsOnlyWhatWasNotGivenAndHandsOnTheEnvironmentAsStarted) {
  ::setenv("ZELNAR_TEST_GIVEN", "support", 1);
  ::unsetenv("ZELNAR_TEST_OWN");

  set_own_variable("ZELNAR_TEST_GIVEN", "ours");
  set_own_variable("ZELNAR_TEST_OWN", "ours");

  EXPECT_STREQ(std::getenv("ZELNAR_TEST_GIVEN"), "support");
  EXPECT_STREQ(std::getenv("ZELNAR_TEST_OWN"), "ours");
  EXPECT_EQ(own_variables(), std::vector<std::string>{"ZELNAR_TEST_OWN"});

  const auto started = environment_as_started();
  EXPECT_TRUE(has(started, "ZELNAR_TEST_GIVEN=support"));
  EXPECT_FALSE(std::any_of(started.begin(), started.end(), [](const std::string& entry) {
    return entry.rfind("ZELNAR_TEST_OWN=", 0) == 0;
  }));
  EXPECT_TRUE(has(started, std::string("PATH=") + std::getenv("PATH")));
}

}  // namespace
}  // namespace zelnar
