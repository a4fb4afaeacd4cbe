#pragma once
// Connections for the reads. In WAL mode a reader sees the last committed state and neither
// waits for the writer nor holds it up, so a GET takes one of these instead of queueing for the
// write connection behind every other request. Writes keep their one connection.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sqlite_db.h"

namespace zelnar::backend {

class ReadPool {
 public:
  explicit ReadPool(std::string db_path) : db_path_(std::move(db_path)) {}

  // One connection for one request; it goes back to the pool when the lease ends.
  class Lease {
   public:
    Lease(ReadPool& pool, std::unique_ptr<db::Connection> conn)
        : pool_(pool), conn_(std::move(conn)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.give_back(std::move(conn_)); }
    db::Connection& connection() { return *conn_; }

   private:
    ReadPool& pool_;
    std::unique_ptr<db::Connection> conn_;
  };

  // An idle connection, or a new one: there are never more than requests served at once.
  Lease acquire();

 private:
  void give_back(std::unique_ptr<db::Connection> conn);

  std::string db_path_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<db::Connection>> idle_;
};

}  // namespace zelnar::backend
