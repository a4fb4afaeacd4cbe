/*
 * Keeps answers in a mutex-guarded vector of entries. Each entry holds the lookup key, the row the
 * answer was written from, the answer text and a use stamp taken from a counter. find returns an
 * answer only when the stored row equals the row just read. keep replaces any entry for the same
 * lookup and evicts the least recently used entries until the new one fits under both bounds.
 */
#include "lan/answer_memo.h"

#include <algorithm>

namespace zelnar::lan {

size_t AnswerMemo::Entry::bytes() const {
  // Only string contents are counted, not the overhead of the vectors and strings themselves.
  size_t total = lookup.size() + answer.size();
  for (const std::string& column : row) total += column.size();
  return total;
}

AnswerMemo::Entries::iterator AnswerMemo::entry_for(const std::string& lookup) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const Entry& entry) { return entry.lookup == lookup; });
}

// Order does not matter, so the last entry takes the dropped one's place.
void AnswerMemo::drop(Entries::iterator it) {
  bytes_ -= it->bytes();
  if (it != entries_.end() - 1) *it = std::move(entries_.back());
  entries_.pop_back();
}

std::optional<std::string> AnswerMemo::find(const std::string& lookup,
                                            const std::vector<std::string>& row) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto entry = entry_for(lookup);
  if (entry == entries_.end() || entry->row != row) return std::nullopt;
  // A hit takes the next counter value, which moves the entry to last place for eviction.
  entry->last_used = ++clock_;
  return entry->answer;
}

void AnswerMemo::keep(const std::string& lookup, std::vector<std::string> row, std::string answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The old entry is dropped before the size check, so an answer too large to keep still removes
  // the stale one.
  if (const auto old = entry_for(lookup); old != entries_.end()) drop(old);
  Entry entry{lookup, std::move(row), std::move(answer), ++clock_};
  const size_t size = entry.bytes();
  if (size > kMaxBytes / 4) return;
  make_room(size);
  bytes_ += size;
  entries_.push_back(std::move(entry));
}

void AnswerMemo::make_room(size_t needed) {
  // This drops entries until fewer than kMaxEntries remain and the new size fits, so the memo
  // never holds more than 64 entries. Each drop is a linear scan for the smallest stamp.
  while (!entries_.empty() && (entries_.size() >= kMaxEntries || bytes_ + needed > kMaxBytes)) {
    drop(std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.last_used < b.last_used;
    }));
  }
}

size_t AnswerMemo::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace zelnar::lan
