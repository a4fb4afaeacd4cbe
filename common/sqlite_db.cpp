/*
 * Implements the RAII wrappers. `open` yields a Connection that owns the sqlite3 handle. `prepare`
 * yields a Statement that owns its sqlite3_stmt and keeps the connection's raw handle for error
 * messages, so a Statement is only meaningful while its Connection lives. Transaction issues
 * BEGIN, COMMIT and ROLLBACK through the connection. Every failing engine call becomes a DbError
 * carrying the handle's current message.
 */
#include "common/sqlite_db.h"

namespace zelnar::db {

Connection Connection::open(const std::string& path, int busy_timeout_ms) {
  sqlite3* db = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails; its message is more specific than
    // the bare code's text, and the handle still has to be closed (closing a null handle does
    // nothing).
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw DbError(message);
  }
  // Extended codes let a message distinguish, for example, a unique-constraint failure from other
  // constraint failures.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busy_timeout_ms);
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old handle is closed before the other's is taken; the other is left holding nullptr, so
    // its destructor closes nothing.
    sqlite3_close(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { sqlite3_close(db_); }

void Connection::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // sqlite3_exec allocates its own error text, which only sqlite3_free may release; the handle's
    // message is the fallback when none was written.
    std::string message = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    throw DbError(message);
  }
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the view need not be NUL-terminated; any text after the first
  // statement is ignored, as no tail pointer is kept.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    throw DbError(sqlite3_errmsg(db_));
  }
  return Statement(db_, stmt);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view's storage may end right after this
  // call.
  check_bind(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind_null(int index) {
  check_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any code other than ROW or DONE, such as a busy lock outlasting the timeout or a constraint
  // failure, throws.
  throw DbError(sqlite3_errmsg(db_));
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  // Clearing the bindings after the reset makes a reused statement start with every parameter
  // NULL, so a value from the previous row never leaks into the next.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // The text is fetched before its byte count, because asking for text can convert the value and
  // change that count; the count also keeps embedded NULs. A NULL column yields "".
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

std::optional<std::string> Statement::text_or_null(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<double> Statement::real_or_null(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}

// DEFERRED takes no lock until the first read or write inside the transaction.
Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.exec("BEGIN DEFERRED"); }

Transaction::~Transaction() {
  // The rollback's result is ignored because a destructor must not throw.
  if (!done_) sqlite3_exec(conn_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  try {
    conn_.exec("COMMIT");
  } catch (...) {
    // done_ is set first so the destructor does not roll back a second time; the original DbError
    // is rethrown.
    done_ = true;
    sqlite3_exec(conn_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  done_ = true;
}

}  // namespace zelnar::db
