#pragma once
// Hands the requests that the HTTP library reads on its connection threads to the host's
// server thread, which routes them strictly one after another. All database work of a running
// host thus happens on that one thread, so the memory each request's database connection takes
// is taken and given back by the same thread every time (with requests routed on whichever
// connection thread read them, the allocator kept returning that memory to the system and
// faulting it in again, a third of the host's time per request at worst).
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

namespace zelnar::lan {

class RouteLine {
 public:
  using Job = std::function<void()>;

  // On a connection thread: waits until the server thread has run `job`; what the job threw
  // is thrown here.
  void run(const Job& job);

  // On the server thread: runs the job handed in, if one comes within `wait`.
  void serve_for(std::chrono::milliseconds wait);

 private:
  std::mutex turn_;  // callers wait here, so the slot below holds one job at a time
  std::mutex mutex_;
  std::condition_variable handed_in_;
  std::condition_variable done_;
  const Job* job_ = nullptr;  // the job in the slot, until it has run
  std::exception_ptr thrown_;
};

}  // namespace zelnar::lan
