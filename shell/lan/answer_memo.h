#pragma once
// Answers of the host's single-row reads ("/lan/cache", "/lan/cache-like", "/lan/image") kept
// together with the row they were written from. The row itself is still read from the database
// on every request, so a write by any connection or process shows in the very next answer;
// what the memo saves is escaping and writing a large body again while its row is unchanged.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelnar::lan {

class AnswerMemo {
 public:
  // Bounds on what a running host keeps: entries, and bytes of rows plus answers.
  static constexpr size_t kMaxEntries = 64;
  static constexpr size_t kMaxBytes = 16u * 1024u * 1024u;

  // The answer kept for `lookup` when it was written from exactly these column values.
  std::optional<std::string> find(const std::string& lookup, const std::vector<std::string>& row);

  // Keeps `answer` for `lookup`, replacing what was kept for it; the least recently used
  // entries make room. An entry larger than kMaxBytes / 4 is not kept.
  void keep(const std::string& lookup, std::vector<std::string> row, std::string answer);

  size_t bytes() const;

 private:
  struct Entry {
    std::string lookup;
    std::vector<std::string> row;
    std::string answer;
    uint64_t last_used = 0;
    size_t bytes() const;
  };

  using Entries = std::vector<Entry>;

  Entries::iterator entry_for(const std::string& lookup);
  void drop(Entries::iterator it);
  void make_room(size_t needed);

  mutable std::mutex mutex_;
  Entries entries_;
  size_t bytes_ = 0;
  uint64_t clock_ = 0;
};

}  // namespace zelnar::lan
