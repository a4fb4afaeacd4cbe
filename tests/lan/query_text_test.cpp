// Query decoding and UTF-8 repair of the LAN host.
#include "lan/query_text.h"

#include <gtest/gtest.h>

#include "lan/compact_json.h"

namespace zelnar::lan {
namespace {

struct DecodeCase {
  const char* input;
  const char* expected;
};

TEST(PercentDecode, FormRules) {
  const DecodeCase cases[] = {
      {"a+b", "a b"},
      {"shared%7C%2Fpharmacies", "shared|/pharmacies"},
      {"%7c", "|"},                            // lower-case hex digits
      {"100%", "100%"},                        // "%" at the end stays
      {"%4", "%4"},                            // one digit only
      {"%zz%41", "%zzA"},                      // invalid escape stays, the next one decodes
      {"%2B", "+"},                            // an encoded plus is a plus, not a space
      {"%E2%82%AC", "\xE2\x82\xAC"},           // a whole UTF-8 sequence
      {"%FF", "\xEF\xBF\xBD"},                 // a byte that is never UTF-8
      {"%E2%82", "\xEF\xBF\xBD"},              // a cut sequence is one replacement
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form: each byte replaced
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

TEST(Utf8, ValidityAndRepair) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  const Case cases[] = {
      {"plain", true, "plain"},
      {"\xF0\x9F\x92\x8A", true, "\xF0\x9F\x92\x8A"},
      {"a\xF0\x9F\x92", false, "a\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"\x80x", false, "\xEF\xBF\xBDx"},
      // Long ASCII runs with a sequence after, across or at the end of an eight-byte word.
      {"12345678\x80", false, "12345678\xEF\xBF\xBD"},
      {"1234567\xC3\xA9"
       "12345678",
       true,
       "1234567\xC3\xA9"
       "12345678"},
      {"0123456789abcdef\xC3", false, "0123456789abcdef\xEF\xBF\xBD"},
      {"0123456789abcde\xED\xA0\x80x", false,
       "0123456789abcde\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(repair_utf8(c.bytes), c.repaired) << c.bytes;
  }
}

TEST(QueryParam, FirstWinsAndBareNames) {
  struct Case {
    const char* query;
    const char* name;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"after=5&after=9", "after", "5"},
      {"status", "status", ""},
      {"status=", "status", ""},
      {"x=1&&status=failed", "status", "failed"},
      {"st%61tus=imported", "status", "imported"},  // names are decoded too
      {"a=1=2", "a", "1=2"},                        // only the first "=" splits
      {"after=1", "status", std::nullopt},
      {"", "key", std::nullopt},
      {"key=a+b%2Bc", "key", "a b+c"},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(c.query, c.name), c.expected) << c.query;
}

TEST(CompactJson, SortedKeysAndDepthLimit) {
  EXPECT_EQ(compact(Json{{"seq", 1}, {"duplicate", false}}), R"({"duplicate":false,"seq":1})");
  EXPECT_EQ(compact(Json("\xFF")), "\"\xEF\xBF\xBD\"");
  EXPECT_TRUE(parse_json("[[[1]]]"));
  EXPECT_FALSE(parse_json("{\"a\":"));
  // Brackets inside strings do not count towards the depth.
  EXPECT_TRUE(parse_json("\"" + std::string(5000, '[') + "\""));
  EXPECT_TRUE(parse_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  EXPECT_FALSE(
      parse_json(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
}

}  // namespace
}  // namespace zelnar::lan
