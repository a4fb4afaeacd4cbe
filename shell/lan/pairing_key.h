#pragma once
// The pairing key check of the LAN host. The key is eight digits, so guessing is slowed down
// twice over. An address that keeps guessing is refused without comparison, after
// kMaxFailures missing or wrong keys within kWindow, until kWindow passes after its last counted
// failure. And since a guesser may come from many addresses, all of them together get
// kMaxFailuresOverall counted failures within kWindow; beyond that, only addresses that have
// shown the right key before are still compared, until older failures leave the window.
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
  static constexpr size_t kMaxFailuresOverall = 60;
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
  bool budget_spent(const std::string& address, Clock::time_point now);
  void count_failure(const std::string& address, Clock::time_point now);
  void remember_success(const std::string& address);
  void forget_quiet_addresses(Clock::time_point now);

  const std::string key_;
  std::mutex mutex_;
  std::unordered_map<std::string, Failures> failures_;
  std::deque<Clock::time_point> recent_failures_;  // of every address, oldest first
  // Addresses that have shown the right key, so paired computers keep working while strangers
  // use up the budget; the newest kKnownAddressLimit are kept.
  std::deque<std::string> known_addresses_;
};

}  // namespace zelnar::lan
