#pragma once
// A fresh data directory per test with the schema in place, and the command table the pages
// dispatch through.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/command_table.h"
#include "common/sqlite_db.h"

namespace zelnar::store::testing {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// A new empty directory under the system's temporary directory.
std::string make_temp_dir();

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Dispatches and expects an answer; returns it parsed (keys in the order written).
  Ordered ok(const std::string& name, const Json& args = Json::object());
  // Dispatches and expects a refusal; returns its text.
  std::string refused(const std::string& name, const Json& args = Json::object());

  // A connection of the test's own to the same file, to seed and inspect rows.
  db::Connection raw();
  int64_t count(const std::string& sql);
  void exec(const std::string& sql);

  std::string root_;      // the temporary directory
  std::string data_dir_;  // the application data directory inside it
  CommandTable table_;
};

}  // namespace zelnar::store::testing
