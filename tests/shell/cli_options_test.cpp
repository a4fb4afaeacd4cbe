/*
 * Checks parse_cli, which reads the argument list into CliOptions: window mode by default, "invoke
 * NAME [JSON]" for one command, "--version", and "--data-dir" in both spaced and "=" forms.
 */
#include "app/cli_options.h"

#include <gtest/gtest.h>

namespace zelnar {
namespace {

using Mode = CliOptions::Mode;

TEST(CliOptions, ReadsTheProgramsCommandLines) {
  auto window = parse_cli({"--automation", "--data-dir", "/tmp/d"});
  EXPECT_EQ(window.mode, Mode::kWindow);
  EXPECT_TRUE(window.automation);
  EXPECT_EQ(window.data_dir, "/tmp/d");

  auto invoke = parse_cli({"--data-dir=/tmp/e", "invoke", "cache_get", R"({"key":"k"})"});
  EXPECT_EQ(invoke.mode, Mode::kInvoke);
  EXPECT_EQ(invoke.data_dir, "/tmp/e");
  EXPECT_EQ(invoke.command, "cache_get");
  EXPECT_EQ(invoke.command_json, R"({"key":"k"})");

  // "--data-dir" after the command name still counts, so options may stand anywhere on the line.
  auto no_json = parse_cli({"invoke", "cache_clear", "--data-dir", "/tmp/f"});
  EXPECT_EQ(no_json.command, "cache_clear");
  EXPECT_EQ(no_json.command_json, std::nullopt);
  EXPECT_EQ(no_json.data_dir, "/tmp/f");

  EXPECT_EQ(parse_cli({"--version"}).mode, Mode::kVersion);
  // Unknown arguments are collected in ignored, in order, instead of refused.
  EXPECT_EQ(parse_cli({"--sync", "x"}).ignored, (std::vector<std::string>{"--sync", "x"}));
}

// Each line must throw invalid_argument: a missing or empty data directory, invoke without a name,
// or more than one JSON argument.
TEST(CliOptions, RefusesIncompleteLines) {
  const std::vector<std::vector<std::string>> bad = {
      {"--data-dir"},
      {"--data-dir", ""},
      {"--data-dir="},
      {"invoke"},
      {"invoke", "cache_get", "{}", "extra"},
  };
  for (const auto& args : bad) EXPECT_THROW(parse_cli(args), std::invalid_argument);
}

}  // namespace
}  // namespace zelnar
