/*
 * Checks run_invoke, which looks up a named command in a CommandTable, runs it with JSON
 * arguments, and writes either the result as JSON plus a newline to out with exit code 0, or one
 * error line to err with exit code 1. sample_table holds an inline command, one that runs on the
 * pool, and one that always throws CommandError.
 */
#include "app/invoke_cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zelnar {
namespace {

CommandTable sample_table() {
  CommandTable table;
  table.add("echo_text", Runs::kInline, [](const Args& args) { return Json(args.text("text")); });
  table.add("slow_sum", Runs::kPool,
            [](const Args& args) { return Json(args.integer("a") + args.integer("b")); });
  table.add("always_fails", Runs::kInline,
            [](const Args&) -> Json { throw CommandError("disk is full"); });
  return table;
}

TEST(InvokeCli, AnswersOnStdoutAndRefusalsOnStderr) {
  struct Case {
    const char* name;
    std::optional<std::string> json;
    int code;
    const char* out;
    const char* err;
  };
  // A missing JSON argument counts as no arguments, so only a command that needs a key fails on
  // it; "[1]" and unparseable text get the same message, quoting the input.
  const Case cases[] = {
      {"echo_text", R"({"text":"habari"})", 0, "\"habari\"\n", ""},
      {"slow_sum", R"({"a":2,"b":40})", 0, "42\n", ""},
      {"no_such", std::nullopt, 1, "", "Command no_such not found\n"},
      {"always_fails", std::nullopt, 1, "", "disk is full\n"},
      {"echo_text", std::nullopt, 1, "",
       "invalid args `text` for command `echo_text`: command echo_text missing required key "
       "text\n"},
      {"echo_text", "[1]", 1, "", "invalid JSON arguments: expected one JSON object, got [1]\n"},
      {"echo_text", "{broken", 1, "",
       "invalid JSON arguments: expected one JSON object, got {broken\n"},
  };
  const CommandTable table = sample_table();
  for (const Case& c : cases) {
    // Fresh streams for each case keep one case's output out of the next comparison.
    std::ostringstream out, err;
    EXPECT_EQ(run_invoke(table, c.name, c.json, out, err), c.code) << c.name;
    EXPECT_EQ(out.str(), c.out) << c.name;
    EXPECT_EQ(err.str(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace zelnar
