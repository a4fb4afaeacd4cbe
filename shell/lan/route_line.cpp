/*
 * Passes jobs from any thread to one serving thread through a single slot: run parks a job and
 * blocks, and serve_for takes it, runs it outside the lock and reports any exception back.
 */
#include "lan/route_line.h"

namespace zelnar::lan {

void RouteLine::run(const Job& job) {
  std::lock_guard<std::mutex> turn(turn_);
  std::unique_lock<std::mutex> lock(mutex_);
  job_ = &job;
  thrown_ = nullptr;
  handed_in_.notify_one();
  done_.wait(lock, [this] { return job_ == nullptr; });
  if (thrown_) std::rethrow_exception(thrown_);
}

void RouteLine::serve_for(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!handed_in_.wait_for(lock, wait, [this] { return job_ != nullptr; })) return;
  // The reference stays valid because run blocks until job_ is cleared.
  const Job& job = *job_;
  lock.unlock();
  std::exception_ptr thrown;
  try {
    job();
  } catch (...) {
    thrown = std::current_exception();
  }
  lock.lock();
  thrown_ = thrown;
  job_ = nullptr;
  done_.notify_one();
}

}  // namespace zelnar::lan
