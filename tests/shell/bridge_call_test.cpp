/*
 * Checks read_bridge_call, which turns a message text into either a BridgeCall (name and args) or
 * a BridgeRefusal, and accepts a message only when its "origin" string equals the expected shell
 * origin and it carries a string "name".
 */
#include "app/bridge_call.h"

#include <gtest/gtest.h>

namespace zelnar {
namespace {

constexpr const char* kOrigin = "zelnar://shell.localhost";

TEST(BridgeCall, TakesCallsOfTheShellOriginOnly) {
  const auto call = read_bridge_call(
      R"({"origin":"zelnar://shell.localhost","name":"cache_get","args":{"key":"k"}})", kOrigin);
  // Asserted first because std::get throws bad_variant_access when the variant holds a refusal.
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(call));
  EXPECT_EQ(std::get<BridgeCall>(call).name, "cache_get");
  EXPECT_EQ(std::get<BridgeCall>(call).args, nlohmann::json({{"key", "k"}}));

  const auto without_args =
      read_bridge_call(R"({"origin":"zelnar://shell.localhost","name":"cache_clear"})", kOrigin);
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(without_args));
  // A call without "args" still gets an empty JSON object, not null.
  EXPECT_EQ(std::get<BridgeCall>(without_args).args, nlohmann::json::object());
}

TEST(BridgeCall, RefusesOtherOriginsAndMalformedMessages) {
  // A longer origin that begins with the shell's own is refused too, so the origin is compared
  // whole and not by prefix; so are a non-string origin or name, a top-level array, and text that
  // is not JSON.
  const char* refused[] = {
      R"({"origin":"http://127.0.0.1:8003","name":"cache_get","args":{}})",
      R"({"origin":"zelnar://shell.localhost.evil.example","name":"cache_get"})",
      R"({"origin":"zelnar://other.localhost","name":"cache_get"})",
      R"({"origin":"null","name":"cache_get"})",
      R"({"name":"cache_get","args":{}})",
      R"({"origin":["zelnar://shell.localhost"],"name":"cache_get"})",
      R"({"origin":"zelnar://shell.localhost","args":{}})",
      R"({"origin":"zelnar://shell.localhost","name":7})",
      R"(["zelnar://shell.localhost","cache_get"])",
      "not json",
      "",
  };
  for (const char* message : refused) {
    EXPECT_TRUE(std::holds_alternative<BridgeRefusal>(read_bridge_call(message, kOrigin)))
        << message;
  }
}

}  // namespace
}  // namespace zelnar
