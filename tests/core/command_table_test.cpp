// The command table: argument reading by type, the rejection texts the pages receive, and
// how answers are written.
#include "core/command_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zelnar {
namespace {

// What reading key "k" of `args` as one type gives: the value as JSON, or the refusal text.
using Reader = std::function<Json(const Args&)>;

// Runs the reader on Args built from the JSON under the command name "probe" and turns either
// outcome into one comparable string: the value's dump, or "refused: " plus the CommandError text.
// Only CommandError is caught, so any other exception thrown by a reader fails the test.
std::string read(const Reader& reader, const Json& args) {
  try {
    // The name "probe" passed here is the command name that appears in every refusal text, which
    // is why refusal() below writes it into its prefix.
    return reader(Args(args, "probe")).dump();
  } catch (const CommandError& e) {
    // The prefix keeps a refused read apart from a read whose value happens to dump as the same
    // text.
    return std::string("refused: ") + e.what();
  }
}

// Builds the exact text read() gives for a refused key k: the shared prefix naming key and
// command, then the reason. For example, refusal("x") gives "refused: invalid args `k` for command
// `probe`: x".
std::string refusal(const std::string& reason) {
  return "refused: invalid args `k` for command `probe`: " + reason;
}

TEST(Args, ConvertsEachArgumentTypeOrRefusesWithTheReason) {
  const Reader text = [](const Args& a) { return Json(a.text("k")); };
  const Reader text_or_null = [](const Args& a) {
    const auto v = a.text_or_null("k");
    // A left-out key and a JSON null both give an empty optional, shown as "<absent>", while a
    // present value of the wrong type is still refused.
    return v ? Json(*v) : Json("<absent>");
  };
  const Reader integer = [](const Args& a) { return Json(a.integer("k")); };
  const Reader bytes = [](const Args& a) { return Json(a.bytes("k")); };
  const Reader port = [](const Args& a) { return Json(a.port("k")); };
  const Reader boolean = [](const Args& a) { return Json(a.boolean("k")); };
  // The missing-key reason names command and key again inside the prefix. Args that are not an
  // object at all, such as an array, give this same text.
  const std::string missing = refusal("command probe missing required key k");

  // Each reader is held by reference; the lambdas above outlive the array. The cases pin the
  // ranges: integer takes all of i64 and refuses 2^63 and fractions, each byte must be 0 to 255,
  // port must be 0 to 65535, and no type is converted from text or numbers.
  const struct {
    const char* name;
    const Reader& reader;
    Json args;
    std::string expected;
  } cases[] = {
      {"text", text, {{"k", "abc"}}, "\"abc\""},
      {"text missing", text, Json::object(), missing},
      {"text null", text, {{"k", nullptr}}, refusal("invalid type: null, expected a string")},
      {"text number", text, {{"k", 5}}, refusal("invalid type: integer `5`, expected a string")},
      {"args not an object", text, Json::array({"abc"}), missing},
      {"text or null given", text_or_null, {{"k", "x"}}, "\"x\""},
      {"text or null left out", text_or_null, Json::object(), "\"<absent>\""},
      {"text or null null", text_or_null, {{"k", nullptr}}, "\"<absent>\""},
      {"text or null wrong",
       text_or_null,
       {{"k", true}},
       refusal("invalid type: boolean `true`, expected a string")},
      {"integer", integer, {{"k", -42}}, "-42"},
      {"integer max", integer, {{"k", 9223372036854775807LL}}, "9223372036854775807"},
      {"integer too big",
       integer,
       {{"k", 9223372036854775808ULL}},
       refusal("invalid value: integer `9223372036854775808`, expected i64")},
      {"integer fraction",
       integer,
       {{"k", 2.5}},
       refusal("invalid type: floating point `2.5`, expected i64")},
      {"integer text", integer, {{"k", "5"}}, refusal("invalid type: string \"5\", expected i64")},
      {"integer missing", integer, Json::object(), missing},
      {"bytes", bytes, {{"k", {0, 128, 255}}}, "[0,128,255]"},
      {"bytes empty", bytes, {{"k", Json::array()}}, "[]"},
      {"byte 256", bytes, {{"k", {1, 256}}}, refusal("invalid value: integer `256`, expected u8")},
      {"byte -1", bytes, {{"k", {-1}}}, refusal("invalid value: integer `-1`, expected u8")},
      {"byte fraction",
       bytes,
       {{"k", {1.5}}},
       refusal("invalid type: floating point `1.5`, expected u8")},
      {"bytes not an array",
       bytes,
       {{"k", "ab"}},
       refusal("invalid type: string \"ab\", expected a sequence")},
      {"port", port, {{"k", 65535}}, "65535"},
      {"port 0", port, {{"k", 0}}, "0"},
      {"port too big",
       port,
       {{"k", 65536}},
       refusal("invalid value: integer `65536`, expected u16")},
      {"port negative", port, {{"k", -1}}, refusal("invalid value: integer `-1`, expected u16")},
      {"boolean", boolean, {{"k", false}}, "false"},
      {"boolean number",
       boolean,
       {{"k", 1}},
       refusal("invalid type: integer `1`, expected a boolean")},
  };
  // The case name is streamed so a failing line says which case broke.
  for (const auto& c : cases) EXPECT_EQ(read(c.reader, c.args), c.expected) << c.name;
}

TEST(Args, RecordReadersReportTheirReasonUnderTheOuterKey) {
  // Converts one JSON value to an integer, throwing the same reasons the plain integer reader
  // gives.
  const auto whole = [](const Json& v) { return json_integer(v); };
  // Applies `whole` to each element. A bad element is reported under the outer key k with the
  // element's own reason, not under an index.
  const Reader array = [&](const Args& a) { return Json(a.array_of<int64_t>("k", whole)); };
  // Applies `whole` to the whole value at k, so a plain 3 passes where the array reader asks for a
  // sequence.
  const Reader record = [&](const Args& a) { return Json(a.record("k", whole)); };
  EXPECT_EQ(read(array, {{"k", {1, 2}}}), "[1,2]");
  EXPECT_EQ(read(array, {{"k", {1, 2.5}}}),
            refusal("invalid type: floating point `2.5`, expected i64"));
  // A non-array at k is refused as "expected a sequence" before any element is converted.
  EXPECT_EQ(read(array, {{"k", 3}}), refusal("invalid type: integer `3`, expected a sequence"));
  EXPECT_EQ(read(record, {{"k", 3}}), "3");
  EXPECT_EQ(read(record, {{"k", "x"}}), refusal("invalid type: string \"x\", expected i64"));
}

TEST(CommandTable, DispatchAnswersTextsOrRefusals) {
  CommandTable table;
  table.add("echo", Runs::kInline, [](const Args& a) {
    // The handler builds the object with "z" first, but plain Json orders keys by name, so the
    // answer text is {"a":1,"z":"q"}.
    return Json{{"z", a.text("z")}, {"a", 1}};
  });
  // add_ordered takes an ordered_json handler, whose keys keep insertion order in the answer: "z"
  // stays before "a".
  table.add_ordered("ordered", Runs::kInline, [](const Args&) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["z"] = 1;
    out["a"] = nullptr;
    return out;
  });
  table.add("nothing", Runs::kInline, [](const Args&) { return Json(nullptr); });
  // A std::runtime_error from a handler becomes a reply with ok false whose text is the
  // exception's message.
  table.add("fails", Runs::kInline,
            [](const Args&) -> Json { throw std::runtime_error("database is locked"); });
  // The byte \xff is not valid UTF-8; the answer carries the three-byte replacement character EF
  // BF BD in its place.
  table.add("raw", Runs::kInline, [](const Args&) { return Json(std::string("caf\xff")); });

  // Each case gives a command name, its args and the expected ok flag and text. "echo" appears
  // twice: once answered, and once refused because key z is missing. An unknown name is answered,
  // not thrown.
  const struct {
    std::string name;
    Json args;
    bool ok;
    std::string text;
  } cases[] = {
      {"echo", {{"z", "q"}}, true, R"({"a":1,"z":"q"})"},
      {"ordered", Json::object(), true, R"({"z":1,"a":null})"},
      {"nothing", Json::object(), true, "null"},
      {"fails", Json::object(), false, "database is locked"},
      {"echo", Json::object(), false,
       "invalid args `z` for command `echo`: command echo missing required key z"},
      {"missing", Json::object(), false, "Command missing not found"},
      // Text that is not valid UTF-8 is answered with a replacement, not a failure.
      {"raw", Json::object(), true, "\"caf\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    // dispatch reports every outcome through Reply, so no case needs a try block.
    const Reply reply = table.dispatch(c.name, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.name;
    EXPECT_EQ(reply.text, c.text) << c.name;
  }
  // find gives a pointer to the registered entry, keeping the Runs mode it was added with, and
  // nullptr for an unknown name.
  EXPECT_EQ(table.find("ordered")->runs, Runs::kInline);
  EXPECT_EQ(table.find("missing"), nullptr);
}

}  // namespace
}  // namespace zelnar
