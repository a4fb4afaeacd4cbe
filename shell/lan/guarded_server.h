#pragma once
// The LAN host's HTTP server: the HTTP library's server, with two limits the host needs because
// anyone on the network can connect before showing a pairing key. A connection gets kHeadTime
// to send its whole request head, however slowly its bytes trickle in, and one address holds
// at most kConnectionsPerAddress connections at once (more are closed at once, unanswered).
// With enough worker threads for the connections of one address and some to spare, a stranger
// can thus neither wait out the connection threads nor fill them, and a paired computer is
// answered as soon as it asks.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zelnar::lan {

class GuardedServer : public httplib::Server {
 public:
  static constexpr std::chrono::milliseconds kHeadTime{2000};
  // A computer's shell makes at most four host calls at once; twice that leaves room.
  static constexpr size_t kConnectionsPerAddress = 8;
  static constexpr size_t kWorkerThreads = 2 * kConnectionsPerAddress;

  GuardedServer();

 private:
  // Replaces the library's own handling of an accepted connection: one request, read through a
  // stream that keeps the head's deadline.
  bool process_and_close_socket(socket_t sock) override;

  bool take_place(const std::string& address);
  void leave_place(const std::string& address);

  std::mutex mutex_;
  std::unordered_map<std::string, size_t> open_by_address_;
};

}  // namespace zelnar::lan
