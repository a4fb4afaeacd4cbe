/*
 * Gives each test its own temporary directory, a database with the schema in place, and the store
 * commands registered on a fresh command table. Tests call the commands through ok or refused and
 * inspect rows through a separate connection to the same SQLite file.
 */
#include "store_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "common/app_paths.h"
#include "store/database.h"
#include "store/store_commands.h"

namespace zelnar::store::testing {

std::string make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelnar-store-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the pattern string's own buffer is passed.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void StoreTest::SetUp() {
  root_ = make_temp_dir();
  data_dir_ = root_ + "/data";
  // The override is set before init_db so the schema is created inside this test's directory.
  set_data_dir_override(data_dir_);
  init_db();
  register_store_commands(table_);
}

void StoreTest::TearDown() {
  set_data_dir_override("");
  std::filesystem::remove_all(root_);
}

Ordered StoreTest::ok(const std::string& name, const Json& args) {
  const Reply reply = table_.dispatch(name, args);
  EXPECT_TRUE(reply.ok) << name << " " << args.dump() << " refused: " << reply.text;
  return reply.ok ? Ordered::parse(reply.text) : Ordered();
}

std::string StoreTest::refused(const std::string& name, const Json& args) {
  const Reply reply = table_.dispatch(name, args);
  EXPECT_FALSE(reply.ok) << name << " " << args.dump() << " answered: " << reply.text;
  return reply.text;
}

db::Connection StoreTest::raw() {
  return db::Connection::open(data_dir_ + "/zelnar.sqlite");
}

int64_t StoreTest::count(const std::string& sql) {
  auto conn = raw();
  auto select = conn.prepare(sql);
  return select.step() ? select.int64(0) : -1;
}

void StoreTest::exec(const std::string& sql) {
  raw().exec(sql);
}

}  // namespace zelnar::store::testing
