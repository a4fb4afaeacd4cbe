// The host's memo of single-row answers: an answer comes back only for the very row it was
// written from, and the memo stays within its bounds.
#include "lan/answer_memo.h"

#include <gtest/gtest.h>

namespace zelnar::lan {
namespace {

using Row = std::vector<std::string>;

// A kept answer is tied to both the lookup text and the exact row it was written from. find
// compares them and answers only when both match.
TEST(AnswerMemo, AnswersOnlyForTheSameRow) {
  AnswerMemo memo;
  memo.keep("/lan/cache\nk", {"body", "t1"}, "answer-1");
  EXPECT_EQ(memo.find("/lan/cache\nk", {"body", "t1"}), "answer-1");
  const struct {
    const char* what;
    std::string lookup;
    Row row;
  } misses[] = {
      {"other body, same length", "/lan/cache\nk", {"bodY", "t1"}},
      {"other time", "/lan/cache\nk", {"body", "t2"}},
      {"columns run together", "/lan/cache\nk", {"bodyt", "1"}},
      {"fewer columns", "/lan/cache\nk", {"body"}},
      {"other lookup", "/lan/cache-like\nk", {"body", "t1"}},
  };
  // "columns run together" gives the same joined text as "body" + "t1", and "fewer columns" drops
  // one, so the row is compared column by column, not as one joined string.
  for (const auto& miss : misses)
    EXPECT_EQ(memo.find(miss.lookup, miss.row), std::nullopt) << miss.what;

  // Keeping again under the same lookup replaces the earlier entry: the old row no longer finds
  // anything.
  memo.keep("/lan/cache\nk", {"new body", "t2"}, "answer-2");
  EXPECT_EQ(memo.find("/lan/cache\nk", {"new body", "t2"}), "answer-2");
  EXPECT_EQ(memo.find("/lan/cache\nk", {"body", "t1"}), std::nullopt);
}

// The memo is bounded both by entry count and by total bytes.
TEST(AnswerMemo, StaysWithinItsBoundsDroppingTheLeastRecentlyUsed) {
  AnswerMemo memo;
  const auto lookup = [](size_t n) { return "/lan/cache\n" + std::to_string(n); };
  for (size_t n = 0; n < AnswerMemo::kMaxEntries; ++n) memo.keep(lookup(n), {"row"}, "answer");
  // A hit counts as use, so lookup(1) becomes the least recently used entry and is the one evicted
  // when entry kMaxEntries + 1 arrives.
  ASSERT_TRUE(memo.find(lookup(0), {"row"}));  // now the most recently used
  memo.keep(lookup(AnswerMemo::kMaxEntries), {"row"}, "answer");
  EXPECT_TRUE(memo.find(lookup(0), {"row"}));
  EXPECT_FALSE(memo.find(lookup(1), {"row"}));
  EXPECT_TRUE(memo.find(lookup(AnswerMemo::kMaxEntries), {"row"}));

  // Row and answer both count toward the bytes, so each entry is two sixteenths. Twelve of them
  // exceed the bound, older ones go, and the newest, 111, stays.
  const std::string big(AnswerMemo::kMaxBytes / 16, 'x');  // entries of an eighth
  for (size_t n = 0; n < 12; ++n) memo.keep(lookup(100 + n), {big}, big);
  EXPECT_LE(memo.bytes(), AnswerMemo::kMaxBytes);
  EXPECT_TRUE(memo.find(lookup(111), {big}));

  // An answer of half the byte bound is not kept at all: find misses right after keep.
  const std::string huge(AnswerMemo::kMaxBytes / 2, 'x');
  memo.keep(lookup(200), {"row"}, huge);
  EXPECT_FALSE(memo.find(lookup(200), {"row"}));
}

}  // namespace
}  // namespace zelnar::lan
