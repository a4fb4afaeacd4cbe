// The database file: where it lives, its schema and migration, what an unusable data
// directory answers, and two connections sharing the file.
#include "store/database.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "common/app_paths.h"
#include "store/store_commands.h"
#include "store_fixture.h"

namespace zelnar::store::testing {
namespace {

// One valid call of every store command, for checks that hold for all of them.
const std::vector<std::pair<std::string, Json>>& every_command() {
  // Built once on first use and handed out by reference. Each entry is a command name with the
  // smallest arguments it accepts, and the calls are ordered so that every read follows the write
  // it reads. The registration test compares this list's size with the command table, so a command
  // added to the table but not listed here makes that test fail.
  static const std::vector<std::pair<std::string, Json>> calls = {
      {"save_dashboard_snapshot", {{"pharmacyId", "p1"}}},
      {"get_dashboard_snapshot", {{"pharmacyId", "p1"}}},
      {"save_pos_inventory", {{"pharmacyId", "p1"}, {"items", Json::array()}}},
      {"list_pos_inventory", {{"pharmacyId", "p1"}}},
      {"search_pos_inventory", {{"pharmacyId", "p1"}, {"query", "a"}}},
      {"apply_local_sale_to_pos_inventory", {{"pharmacyId", "p1"}, {"items", Json::array()}}},
      {"upsert_local_pos_batch",
       {{"pharmacyId", "p1"},
        {"item",
         {{"inventory_id", "i"}, {"medicine_id", "m"}, {"brand_name", "B"}, {"quantity", 1}}}}},
      {"save_profile_photo", {{"userId", "u1"}, {"bytes", {1, 2}}}},
      {"get_profile_photo", {{"userId", "u1"}}},
      {"save_receipt", {{"id", "r"}, {"pharmacyId", "p1"}, {"payloadJson", "{}"}}},
      {"get_receipt", {{"id", "r"}}},
      {"list_receipts", {{"pharmacyId", "p1"}, {"limit", 5}}},
      {"auth_save",
       {{"identifier", "712345678"},
        {"salt", "s"},
        {"hash", "h"},
        {"iterations", 150000},
        {"authJson", "{}"}}},
      {"auth_get", {{"identifier", "712345678"}}},
      {"cache_put", {{"key", "k"}, {"body", "b"}}},
      {"cache_get", {{"key", "k"}}},
      {"cache_get_like", {{"prefix", "k"}}},
      {"cache_last_synced", {{"prefix", "k"}}},
      {"cache_prune", {{"days", 7}}},
      {"cache_clear", Json::object()},
      {"image_put", {{"url", "u"}, {"dataUrl", "data:"}}},
      {"image_get", {{"url", "u"}}},
      {"image_has", {{"url", "u"}}},
  };
  return calls;
}

using DatabaseTest = StoreTest;

TEST_F(DatabaseTest, FreshStartCreatesAPrivateFileWithTheWholeSchema) {
  // Sorted by name, tables and indexes mixed, because the query below orders by name; the NOT LIKE
  // filter keeps SQLite's own bookkeeping objects out of the comparison.
  const std::vector<std::string> expected = {"api_cache",
                                             "dashboard_snapshot",
                                             "idx_pos_inventory_brand",
                                             "idx_pos_inventory_medicine",
                                             "idx_receipts_pharmacy_created",
                                             "image_cache",
                                             "offline_auth",
                                             "pos_inventory_cache",
                                             "profile_photo",
                                             "receipts"};
  std::vector<std::string> names;
  auto conn = raw();
  auto select = conn.prepare(
      "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') "
      "AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (select.step()) names.push_back(select.text(0));
  EXPECT_EQ(names, expected);

  // Two stat buffers, both zero-initialised, one for the database file and one for its directory.
  struct stat file {
  }, dir{};
  ASSERT_EQ(::stat((data_dir_ + "/zelnar.sqlite").c_str(), &file), 0);
  ASSERT_EQ(::stat(data_dir_.c_str(), &dir), 0);
  // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode, so a
  // regular file reads 0600 and the directory 0700.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(db_path(), data_dir_ + "/zelnar.sqlite");
}

TEST_F(DatabaseTest, EveryCommandIsRegisteredAndWorksOnAFreshFile) {
  // Equal sizes plus a successful find for each listed name mean the table holds exactly these
  // commands, with none left untested.
  EXPECT_EQ(table_.names().size(), every_command().size());
  for (const auto& [name, args] : every_command()) {
    ASSERT_NE(table_.find(name), nullptr) << name;
    EXPECT_EQ(table_.find(name)->runs, Runs::kInline) << name;
    ok(name, args);
  }
}

// A second init_db on a file that already has the current schema must be a no-op for data and must
// only remove the extra stock index created below.
TEST_F(DatabaseTest, StartingAgainOnACurrentFileKeepsEverything) {
  ok("save_pos_inventory",
     {{"pharmacyId", "p1"},
      {"items",
       {{{"inventory_id", "i"}, {"medicine_id", "m"}, {"brand_name", "B"}, {"quantity", 3}}}}});
  ok("cache_put", {{"key", "k"}, {"body", "b"}});
  // An index earlier versions kept for the stock list goes; the rows stay.
  exec(
      "CREATE INDEX idx_pos_inventory_batch_choice ON pos_inventory_cache (pharmacy_id, "
      "medicine_id, expiry_date, inventory_id, brand_name, quantity, cached_at)");
  init_db();
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_inventory_cache"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                  "'idx_pos_inventory_batch_choice'"),
            0);
}

// The old stock table has one row per medicine (primary key pharmacy_id, medicine_id) and no
// inventory_id column. init_db recognises it by the missing column, drops it with its rows and
// creates the batch table, while rows in the other tables are kept.
TEST_F(DatabaseTest, AnOldOneRowPerMedicineStockTableIsDroppedAndRecreated) {
  exec(
      "DROP TABLE pos_inventory_cache;"
      "CREATE TABLE pos_inventory_cache (pharmacy_id TEXT NOT NULL, medicine_id TEXT NOT NULL,"
      " brand_name TEXT NOT NULL, quantity INTEGER, cached_at TEXT NOT NULL,"
      " PRIMARY KEY (pharmacy_id, medicine_id));"
      "INSERT INTO pos_inventory_cache VALUES ('p1', 'm1', 'Amox', 4, '2024-01-01T00:00:00Z');"
      "INSERT INTO api_cache VALUES ('k', 'body', '2024-01-01T00:00:00Z');"
      "INSERT INTO receipts VALUES ('r', 'p1', NULL, '{}', '2024-01-01T00:00:00Z');"
      "INSERT INTO offline_auth VALUES ('id', 's', 'h', 1, '{}', '2024-01-01T00:00:00Z');");
  init_db();
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('pos_inventory_cache') "
                  "WHERE name = 'inventory_id'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_inventory_cache"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM offline_auth"), 1);
  // The new table takes batches again.
  ok("upsert_local_pos_batch",
     {{"pharmacyId", "p1"},
      {"item",
       {{"inventory_id", "i"}, {"medicine_id", "m1"}, {"brand_name", "Amox"}, {"quantity", 2}}}});
  EXPECT_EQ(ok("list_pos_inventory", {{"pharmacyId", "p1"}}).size(), 1u);
}

// A regular file sits where a parent directory is needed, so creating the data directory fails
// with "Not a directory". Every command and init_db must report that one text, prefixed with the
// step that failed.
TEST_F(DatabaseTest, ADataDirectoryThroughAFileFailsEveryCommandWithTheCreateText) {
  const std::string blocker = root_ + "/afile";
  std::ofstream(blocker) << "not a directory";
  set_data_dir_override(blocker + "/data");
  const std::string expected = "could not create app data dir: Not a directory (os error 20)";
  for (const auto& [name, args] : every_command()) {
    EXPECT_EQ(refused(name, args), expected) << name;
  }
  // ADD_FAILURE runs only if init_db returns. Any exception other than runtime_error is not caught
  // here and fails the test on its own.
  try {
    init_db();
    ADD_FAILURE() << "init_db succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), expected);
  }
}

// Restores one environment variable when the test ends.
class EnvGuard {
 public:
  // Saves the current value, if there is one, and unsets the variable for the rest of the test.
  // The destructor puts back only a value that existed, so a variable that was unset before stays
  // as the test leaves it.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    ::unsetenv(name);
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
  }

 private:
  // Points at the caller's string. The test passes literals, which outlive the guard.
  const char* name_;
  std::optional<std::string> old_;
};

// With the override cleared and all three variables unset, there is nothing left to resolve a data
// directory from, so both a read and a write command report the resolve text.
TEST_F(DatabaseTest, NoHomeDirectoryFailsWithTheResolveText) {
  EnvGuard data("ZELNAR_DATA_DIR"), xdg("XDG_DATA_HOME"), home("HOME");
  set_data_dir_override("");
  EXPECT_EQ(refused("cache_get", {{"key", "k"}}),
            "could not resolve app data dir: no home directory found");
  EXPECT_EQ(refused("save_profile_photo", {{"userId", "u"}, {"bytes", {1}}}),
            "could not resolve app data dir: no home directory found");
}

// Each case spoils a data directory in a different way. A command's refusal and init_db's
// exception can differ: init_db names the step that failed (migrate or initialize) before SQLite's
// message, while cache_get answers the error from its own query.
TEST_F(DatabaseTest, AnUnusableFileGivesTheOpenMigrateOrSchemaText) {
  const struct {
    const char* name;
    std::function<void(const std::string& dir)> spoil;
    std::string command_text;  // what cache_get answers afterwards
    std::string init_text;
  } cases[] = {
      {"the file is a directory",
       [](const std::string& dir) { std::filesystem::create_directories(dir + "/zelnar.sqlite"); },
       "could not open local database: Is a directory (os error 21)",
       "could not open local database: Is a directory (os error 21)"},
      {"the file is not a database",
       [](const std::string& dir) {
         std::filesystem::create_directories(dir);
         // 4096 bytes with no SQLite header. The file opens, but the first read fails with "file
         // is not a database".
         std::ofstream(dir + "/zelnar.sqlite") << std::string(4096, 'x');
       },
       "file is not a database", "could not migrate pos_inventory_cache: file is not a database"},
      {"a receipts table without created_at",
       [](const std::string& dir) {
         std::filesystem::create_directories(dir);
         db::Connection::open(dir + "/zelnar.sqlite")
             .exec("CREATE TABLE receipts (id TEXT PRIMARY KEY, pharmacy_id TEXT)");
       },
       "no such table: api_cache",
       "could not initialize local database: no such column: created_at"},
  };
  // Each case gets a fresh directory named spoilt0, spoilt1 and so on, so files spoilt by an
  // earlier case cannot affect a later one.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root_ + "/spoilt" + std::to_string(n++);
    c.spoil(dir);
    set_data_dir_override(dir);
    EXPECT_EQ(refused("cache_get", {{"key", "k"}}), c.command_text);
    try {
      init_db();
      ADD_FAILURE() << "init_db succeeded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.init_text);
    }
  }
}

// A second connection holds the write lock for about a second. cache_put must wait for the lock to
// be released rather than fail, which is why both rows are present at the end.
TEST_F(DatabaseTest, AWriteWaitsForAnotherConnectionsShortLock) {
  std::promise<void> locked;
  std::thread holder([&] {
    auto conn = raw();
    // BEGIN IMMEDIATE takes the write lock at once rather than at the first write, so the lock is
    // held before the promise is fulfilled.
    conn.exec("BEGIN IMMEDIATE; INSERT INTO api_cache VALUES ('held', 'x', 'now');");
    locked.set_value();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    conn.exec("COMMIT");
  });
  // Blocks until the holder has the lock, so the cache_put below always meets a locked file.
  locked.get_future().wait();
  ok("cache_put", {{"key", "k"}, {"body", "b"}});
  // Joining before the count makes sure the holder's COMMIT has run, so its row is visible too.
  holder.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache"), 2);
}

}  // namespace
}  // namespace zelnar::store::testing
