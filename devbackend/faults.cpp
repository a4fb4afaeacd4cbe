/*
 * Holds the injected faults in a mutex-guarded list that requests consume one use at a time, in
 * the order added. It can also cut a client's connection by finding its socket through the
 * request's ports.
 */
#include "devbackend/faults.h"

#include <sys/socket.h>

#include <cctype>

#include "devbackend/connection_socket.h"

namespace zelnar::backend {

Fault FaultTable::parse(const Json& body) {
  Fault f;
  f.mode = body_text(body, "mode");
  if (f.mode != "drop" && f.mode != "delay" && f.mode != "status") {
    throw ApiError(422, "mode must be drop, delay or status");
  }
  f.method = body_text_or_null(body, "method").value_or("");
  // Stored in upper case so that take compares it to an upper-case method.
  for (char& c : f.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  f.path = body_text_or_null(body, "path").value_or("");
  f.count = static_cast<int>(body_number(body, "count", 1));
  f.delay_ms = static_cast<int>(body_number(body, "delay_ms", 0));
  f.status = static_cast<int>(body_number(body, "status", 500));
  if (f.count < 1) throw ApiError(422, "count must be at least 1");
  // The status range is checked only for status mode; other modes keep whatever was given.
  if (f.mode == "status" && (f.status < 100 || f.status > 599)) {
    throw ApiError(422, "status must be an HTTP status");
  }
  return f;
}

void FaultTable::add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void FaultTable::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultTable::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    // An empty path is found at position 0 of any path, so it matches everything.
    if (path.find(it->path) == std::string::npos) continue;
    // The copy is taken before the decrement, so the caller sees the count as it was; erase
    // happens only after the copy and the iterator is not used again.
    Fault taken = *it;
    if (--it->count <= 0) faults_.erase(it);
    return taken;
  }
  return std::nullopt;
}

bool drop_connection(int local_port, int remote_port) {
  const int fd = connection_socket(local_port, remote_port);
  if (fd < 0) return false;
  // An abortive close (RST) rather than a FIN: the client must not mistake the end of the
  // stream for an empty answer.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  // Only shut down, not closed: the descriptor still belongs to the HTTP server.
  shutdown(fd, SHUT_RDWR);
  return true;
}

}  // namespace zelnar::backend
