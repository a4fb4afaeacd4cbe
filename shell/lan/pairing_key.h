#pragma once
// The pairing key check of the LAN host. The key is eight digits, so an address that keeps
// guessing is slowed down: after kMaxFailures missing or wrong keys within kWindow it is
// refused without comparison until kWindow passes after its last counted failure.
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelnar::lan {

// Byte-for-byte equality whose running time does not depend on where the texts differ.
bool keys_match(std::string_view given, std::string_view expected);

class KeyGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kMaxFailures = 10;
  static constexpr std::chrono::seconds kWindow{60};

  explicit KeyGate(std::string key) : key_(std::move(key)) {}

  // True when a request from `address` carrying `given` (none: no header) may go on.
  bool admit(std::optional<std::string_view> given, const std::string& address,
             Clock::time_point now);

 private:
  struct Failures {
    std::deque<Clock::time_point> times;  // counted failures within the window, oldest first
    std::optional<Clock::time_point> locked_until;
  };

  bool locked(const std::string& address, Clock::time_point now);
  void count_failure(const std::string& address, Clock::time_point now);
  void forget_quiet_addresses(Clock::time_point now);

  const std::string key_;
  std::mutex mutex_;
  std::unordered_map<std::string, Failures> failures_;
};

}  // namespace zelnar::lan
