#include "lan/pairing_key.h"

#include <sodium.h>

#include <algorithm>

namespace zelnar::lan {

namespace {

// Above this many tracked addresses, those without a recent failure are dropped.
constexpr size_t kTrackedAddressLimit = 1024;
// A pharmacy's computers are a handful; this bounds what strangers could make the host keep.
constexpr size_t kKnownAddressLimit = 64;

}  // namespace

bool keys_match(std::string_view given, std::string_view expected) {
  // sodium_memcmp compares equal lengths only; a text of another length is compared with the
  // expected key itself so the work done stays the same, and the verdict is still "differs".
  const bool same_length = given.size() == expected.size();
  const char* other = same_length ? given.data() : expected.data();
  const bool same_bytes = sodium_memcmp(other, expected.data(), expected.size()) == 0;
  return same_length && same_bytes;
}

bool KeyGate::admit(std::optional<std::string_view> given, const std::string& address,
                    Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (locked(address, now) || budget_spent(address, now)) return false;
  if (given && keys_match(*given, key_)) {
    remember_success(address);
    return true;
  }
  count_failure(address, now);
  return false;
}

bool KeyGate::budget_spent(const std::string& address, Clock::time_point now) {
  while (!recent_failures_.empty() && now - recent_failures_.front() >= kWindow) {
    recent_failures_.pop_front();
  }
  if (recent_failures_.size() < kMaxFailuresOverall) return false;
  return std::find(known_addresses_.begin(), known_addresses_.end(), address) ==
         known_addresses_.end();
}

void KeyGate::remember_success(const std::string& address) {
  const auto it = std::find(known_addresses_.begin(), known_addresses_.end(), address);
  if (it != known_addresses_.end()) known_addresses_.erase(it);
  known_addresses_.push_back(address);
  if (known_addresses_.size() > kKnownAddressLimit) known_addresses_.pop_front();
}

bool KeyGate::locked(const std::string& address, Clock::time_point now) {
  const auto it = failures_.find(address);
  if (it == failures_.end() || !it->second.locked_until) return false;
  if (now < *it->second.locked_until) return true;
  failures_.erase(it);
  return false;
}

void KeyGate::count_failure(const std::string& address, Clock::time_point now) {
  if (failures_.size() >= kTrackedAddressLimit) forget_quiet_addresses(now);
  recent_failures_.push_back(now);
  if (recent_failures_.size() > kMaxFailuresOverall) recent_failures_.pop_front();
  Failures& entry = failures_[address];
  while (!entry.times.empty() && now - entry.times.front() >= kWindow) entry.times.pop_front();
  entry.times.push_back(now);
  if (entry.times.size() >= kMaxFailures) entry.locked_until = now + kWindow;
}

void KeyGate::forget_quiet_addresses(Clock::time_point now) {
  for (auto it = failures_.begin(); it != failures_.end();) {
    const Failures& entry = it->second;
    const bool lock_over = !entry.locked_until || now >= *entry.locked_until;
    const bool window_over = entry.times.empty() || now - entry.times.back() >= kWindow;
    it = lock_over && window_over ? failures_.erase(it) : std::next(it);
  }
}

}  // namespace zelnar::lan
