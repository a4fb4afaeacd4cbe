/*
 * Keeps idle read connections for reuse: acquire takes one under the mutex or opens and configures
 * a new one outside it, and each Lease hands its connection back when it ends.
 */
#include "devbackend/read_pool.h"

#include "devbackend/schema.h"

namespace zelnar::backend {

ReadPool::Lease ReadPool::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(conn));
    }
  }
  auto conn = std::make_unique<db::Connection>(db::Connection::open(db_path_));
  configure_connection(*conn);
  return Lease(*this, std::move(conn));
}

void ReadPool::give_back(std::unique_ptr<db::Connection> conn) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(conn));
}

}  // namespace zelnar::backend
