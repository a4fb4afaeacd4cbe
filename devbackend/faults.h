#pragma once
// Test-only fault injection (enabled by --faults): the next matching requests can lose
// their answer after the write committed ("drop"), be delayed, or be refused with a status.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devbackend/api.h"

namespace zelnar::backend {

struct Fault {
  std::string mode;    // "drop", "delay" or "status"
  std::string method;  // empty: any method
  std::string path;    // substring of the request path; empty: any path
  int count = 1;
  int delay_ms = 0;
  int status = 500;
};

class FaultTable {
 public:
  // Validates a control body; throws ApiError 422 on a bad one.
  static Fault parse(const Json& body);
  void add(Fault fault);
  void clear();
  // Takes one use of the first fault matching the request, when any.
  std::optional<Fault> take(const std::string& method, const std::string& path);

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;
};

// Ends the client's connection at once, without an answer: finds the accepted socket by the
// peer's port and shuts it down both ways, so the client sees a transport failure.
bool drop_connection(int local_port, int remote_port);

}  // namespace zelnar::backend
